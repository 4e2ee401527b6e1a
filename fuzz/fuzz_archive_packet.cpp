// Archive packets from a device (or a device calling in): the packet
// checks, decryption, the record check, both record views, every value text
// and the CSV book.
#include <cstddef>
#include <cstdint>

#include "core/archives/archive_book.h"
#include "core/archives/archive_packet.h"
#include "core/archives/archive_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace tarn;
  const auto reply = DecodeArchivePacket(data, size);
  // The record views also take raw bytes, as a Tarn System reader block does.
  const uint8_t* record = data;
  std::size_t length = size;
  std::size_t body = size + 4;
  if (reply) {
    record = reply->record.data();
    length = reply->record.size();
    body = reply->bodyLength;
  }
  (void)ArchiveRecordAccepted(record, body);
  if (const auto m = ReadMeterRecord(record, length)) {
    for (std::size_t i = 0; i < m->values.size(); ++i) {
      (void)ArchiveColumnTitle(m->values[i], static_cast<int>(i));
      (void)FormatArchiveValue(m->values[i].format, m->values[i].value);
      (void)ArchiveNumericValue(m->values[i].format, m->values[i].value);
    }
    (void)RecordTimeText(m->time);
    (void)ManufacturerLetters(m->manufacture);
  }
  if (const auto mb = ReadModbusRecord(record, length)) (void)RecordTimeText(mb->time);
  ArchiveBook book;
  book.add(std::vector<uint8_t>(record, record + length), 1);
  (void)ArchiveCsvText(book.pages());
  return 0;
}

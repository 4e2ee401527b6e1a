/*
 * Runs meter-list transfers as step machines: begin returns the first request, and each reply
 * either sends the next request, waits for another command code, finishes or fails. Reading asks
 * for chunks up to the long form's length from offset 0 and checks each answer's head against the
 * slot and offset asked. After each chunk it tries the short CRC, then the long one, and when
 * neither matches it starts a fresh pass, up to kMaxReads passes. Writing and updating send the
 * held list in chunks at offsets the device names, then a closing command for the slot. Clearing
 * is a single request.
 */
#include "core/modules/meter_list_transfer.h"

#include <algorithm>

#include "core/common/bytes.h"
#include "core/link/commands.h"

namespace tarn {

std::vector<uint8_t> MeterChunkPayload(const MeterListChunk& head, const uint8_t* data) {
  // The chunk head is the module word at 0, the offset at 2 and the size at 6. With no data only
  // the head is sent, as a read request, and size bytes are copied from data otherwise.
  std::vector<uint8_t> p(kMeterChunkHead + (data ? head.size : 0), 0);
  writeLe16(p.data(), head.module);
  writeLe32(p.data() + 2, head.offset);
  writeLe32(p.data() + 6, head.size);
  if (data) std::copy(data, data + head.size, p.begin() + kMeterChunkHead);
  return p;
}

bool ReadMeterChunkHead(const uint8_t* payload, std::size_t size, MeterListChunk& head) {
  // A payload too short for the head is refused before anything is read from it.
  if (payload == nullptr || size < kMeterChunkHead) return false;
  head.module = readLe16(payload);
  head.offset = readLe32(payload + 2);
  head.size = readLe32(payload + 6);
  return true;
}

std::vector<uint8_t> SlotPayload(uint16_t slot) {
  std::vector<uint8_t> p(2);
  writeLe16(p.data(), slot);
  return p;
}

// --- read ---------------------------------------------------------------------

TransferStep MeterListReadTransfer::begin() { return restart(); }

TransferStep MeterListReadTransfer::restart() {
  // reads_ counts whole passes, so the limit caps complete re-reads and not single chunks.
  if (reads_ >= kMaxReads)
    return TransferStep::failed("The meter list of slot " + std::to_string(slot_ + 1) +
                                " could not be read: neither of its checksums matched in " + std::to_string(reads_) +
                                " reads.");
  ++reads_;
  // Each pass starts from an empty list and no form, so bytes from a failed pass never feed a CRC
  // check.
  list_ = TMBusDeviceList{};
  form_ = MeterListForm::None;
  progress_ = TransferProgress{};
  // The form is unknown until a CRC matches, so progress is measured against the longer length.
  progress_.bytesTotal = TMBusDeviceList::kLongLength;
  return request(0);
}

TransferStep MeterListReadTransfer::request(uint32_t offset) {
  asked_ = offset;
  // For example, at offset 2300 only 54 bytes are left, so the chunk asks for the smaller of those
  // and kMeterChunkMax.
  const uint32_t left = uint32_t(TMBusDeviceList::kLongLength) - offset;
  TransferRequest r;
  r.command = cmdReadMeterList;
  r.payload = MeterChunkPayload(MeterListChunk{slot_, offset, std::min<uint32_t>(uint32_t(kMeterChunkMax), left)});
  r.retries = 2;
  return TransferStep::send(std::move(r));
}

TransferStep MeterListReadTransfer::failedAt(uint32_t at, const std::string& what) const {
  return TransferStep::failed("The " + title() + " failed at byte " + std::to_string(at) + ": " + what + ".");
}

TransferStep MeterListReadTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  // Replies to other commands are ignored while this one is awaited.
  if (code != cmdReadMeterList) return TransferStep::wait();
  MeterListChunk head;
  if (!ReadMeterChunkHead(payload, size, head)) return failedAt(asked_, "the answer has no chunk head");
  if (head.module != slot_) return failedAt(asked_, "the answer is for slot " + std::to_string(head.module + 1));
  if (head.offset != asked_) return failedAt(asked_, "the answer is for byte " + std::to_string(head.offset));
  // The size must not exceed a chunk, the bytes actually present after the head, or the long
  // form's end. ReadMeterChunkHead has already ensured size is at least the head, so the
  // subtraction cannot wrap.
  if (head.size > kMeterChunkMax || head.size > size - kMeterChunkHead ||
      std::size_t(head.offset) + head.size > TMBusDeviceList::kLongLength)
    return failedAt(asked_, "the answer's size " + std::to_string(head.size) + " does not fit");
  std::copy(payload + kMeterChunkHead, payload + kMeterChunkHead + head.size, list_.data() + head.offset);
  const uint32_t offset = head.offset + head.size;
  progress_.bytesDone = offset;

  // The short form is tried first once 1900 bytes are in, the same order as MatchingMeterListForm.
  if (offset >= 1900 && MeterListCrcMatches(list_, MeterListForm::Short)) {
    form_ = MeterListForm::Short;
    return TransferStep::done();
  }
  if (offset >= 2350 && MeterListCrcMatches(list_, MeterListForm::Long)) {
    form_ = MeterListForm::Long;
    return TransferStep::done();
  }
  // Reading goes on while the device still returns data below 2350. An empty chunk, or reaching
  // the end with no match, starts a new pass.
  if (head.size != 0 && offset < 2350) return request(offset);
  return restart();
}

// --- write / update -------------------------------------------------------------

MeterListWriteTransfer::MeterListWriteTransfer(Kind kind, uint16_t slot, const TMBusDeviceList& list,
                                               MeterListForm form)
    : kind_(kind), slot_(slot), list_(list), length_(uint32_t(MeterListLength(form))) {}

uint16_t MeterListWriteTransfer::chunkCommand() const {
  return kind_ == Kind::Write ? cmdWriteMeterList : cmdUpdateMeterList;
}

TransferStep MeterListWriteTransfer::begin() {
  // length_ is 0 when the form was None, so nothing is sent.
  if (length_ == 0) return TransferStep::failed("The " + title() + " needs a meter list read from the device first.");
  progress_.bytesTotal = length_;
  return chunk(0);
}

TransferStep MeterListWriteTransfer::chunk(uint32_t offset) {
  lastOffset_ = offset;
  // The last chunk is cut to what remains; for example, with length 1904 and offset 1900, at most
  // 4 bytes are sent.
  const uint32_t size = std::min<uint32_t>(uint32_t(kMeterChunkMax), length_ - offset);
  chunks_.push_back(size);
  TransferRequest r;
  r.command = chunkCommand();
  r.payload = MeterChunkPayload(MeterListChunk{slot_, offset, size}, list_.data() + offset);
  return TransferStep::send(std::move(r));
}

TransferStep MeterListWriteTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  if (finishing_) {
    const uint16_t expected = kind_ == Kind::Write ? cmdStoreMeterListReply : cmdUpdateMeterListDoneReply;
    if (code != expected) return TransferStep::wait();
    return TransferStep::done();
  }
  if (code != chunkCommand()) return TransferStep::wait();
  auto failed = [&](const std::string& what) {
    return TransferStep::failed("The " + title() + " failed at byte " + std::to_string(lastOffset_) + ": " + what +
                                ".");
  };
  MeterListChunk head;
  if (!ReadMeterChunkHead(payload, size, head)) return failed("the answer has no chunk head");
  if (head.module != slot_) return failed("the answer is for slot " + std::to_string(head.module + 1));
  // The device's next offset must move forward and stay within the list. An offset equal to
  // length_ means every byte has arrived.
  if (head.offset <= lastOffset_ || head.offset > length_)
    return failed("the device asks for byte " + std::to_string(head.offset) + " next");
  progress_.bytesDone = head.offset;
  // The device may acknowledge fewer bytes than were sent, so the next chunk starts from the
  // offset it names.
  if (head.offset < length_) return chunk(head.offset);
  // From here on, chunk answers are ignored and only the closing reply ends the transfer.
  finishing_ = true;
  TransferRequest r;
  r.command = kind_ == Kind::Write ? cmdStoreMeterList : cmdUpdateMeterListDone;
  r.payload = SlotPayload(slot_);
  return TransferStep::send(std::move(r));
}

// --- clear ----------------------------------------------------------------------

TransferStep MeterListClearTransfer::begin() {
  TransferRequest r;
  r.command = cmdClearMeterList;
  r.payload = SlotPayload(slot_);
  return TransferStep::send(std::move(r));
}

TransferStep MeterListClearTransfer::reply(uint16_t code, const uint8_t*, std::size_t) {
  // Any other reply code leaves the clear waiting.
  if (code != cmdClearMeterList) return TransferStep::wait();
  return TransferStep::done();
}

}  // namespace tarn

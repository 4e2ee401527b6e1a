// Meter list input from outside: CSV files and device chunk answers.
// An accepted CSV file exports and reads back to the same rows; a read
// transfer fed arbitrary answers ends (or waits) without touching bytes
// outside its list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/modules/meter_list.h"
#include "core/modules/meter_list_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (const auto rows = tarn::ReadMeterListCsv(text, 470, why)) {
    const auto again = tarn::ReadMeterListCsv(tarn::MeterListCsv(*rows), 470, why);
    if (!again || again->size() != rows->size()) std::abort();
    for (std::size_t i = 0; i < rows->size(); ++i)
      if ((*again)[i].deviceId != (*rows)[i].deviceId || (*again)[i].mbusNb != (*rows)[i].mbusNb) std::abort();
  }
  // The input cut into answers: a length byte, then that many bytes.
  tarn::MeterListReadTransfer read(0);
  read.start();
  std::size_t at = 0;
  while (at < size && !read.finished()) {
    const std::size_t n = std::min<std::size_t>(data[at] * 4u, size - at - 1);
    read.onReply(0x2007, data + at + 1, n);
    at += 1 + n;
  }
  if (read.succeeded() && tarn::MatchingMeterListForm(read.list()) == tarn::MeterListForm::None) std::abort();
  return 0;
}

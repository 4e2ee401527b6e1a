/*
 * Converts T4 text to tenths and back, and runs the single request that sends a T4 value and keeps
 * the value the device answers with.
 */
#include "core/modules/qvu_t4.h"

#include "core/common/bytes.h"
#include "core/link/commands.h"

namespace tarn {

// Scans once: '.' or the separator opens the decimal part, and digits fill whole (at most five) or
// the one tenth. "12.3" gives 123, "12." gives 120, ".5" gives 5, and "6553.6" gives 65536, which
// is refused.
std::optional<uint16_t> ParseT4Tenths(const std::string& text, char decimalSeparator) {
  uint32_t whole = 0, tenths = 0;
  int digits = 0, decimals = 0;
  bool point = false;
  for (char c : text) {
    if (c == '.' || c == decimalSeparator) {
      if (point) return std::nullopt;
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (point) {
        if (++decimals > 1) return std::nullopt;
        tenths = uint32_t(c - '0');
      } else {
        if (++digits > 5) return std::nullopt;
        whole = whole * 10 + uint32_t(c - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  // Refuses text without any digit, such as a lone point.
  if (digits == 0 && decimals == 0) return std::nullopt;
  const uint32_t v = whole * 10 + tenths;
  if (v > 0xFFFF) return std::nullopt;
  return uint16_t(v);
}

std::string T4Text(uint16_t tenths, char decimalSeparator) {
  std::string s = std::to_string(tenths / 10);
  if (tenths % 10) s += std::string(1, decimalSeparator) + std::to_string(tenths % 10);
  return s;
}

TransferStep QvuT4Transfer::begin() {
  TransferRequest r;
  r.command = cmdQvuT4Update;
  r.payload.resize(4);
  writeLe16(r.payload.data(), 1);
  writeLe16(r.payload.data() + 2, tenths_);
  return TransferStep::send(std::move(r));
}

TransferStep QvuT4Transfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  // An answer too short to carry the value is not taken.
  if (code != cmdQvuT4Update || size < 4) return TransferStep::wait();
  answer_ = readLe16(payload + 2);
  return TransferStep::done();
}

}  // namespace tarn

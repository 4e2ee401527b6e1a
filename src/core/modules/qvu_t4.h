#pragma once
// "QVU-4 T4 update" of an M-Bus module of type 1: 0x0300 with the 16-bit
// word 1 and the T4 value x 10; the answer carries the value the device
// holds now at payload offset 2.
#include <cstdint>
#include <optional>
#include <string>

#include "core/link/transfer.h"

namespace tarn {

// The T4 text as tenths: a decimal number 0 ... 6553.5 with '.' or the given
// separator, at most one decimal; nothing for anything else.
std::optional<uint16_t> ParseT4Tenths(const std::string& text, char decimalSeparator);
// 123 -> "12.3" (with the separator), 100 -> "10".
std::string T4Text(uint16_t tenths, char decimalSeparator);

class QvuT4Transfer : public TransferEngine {
 public:
  explicit QvuT4Transfer(uint16_t tenths) : tenths_(tenths) {}
  std::string title() const override { return "QVU-4 T4 update"; }
  // The value the device answered with (valid after success).
  uint16_t answer() const { return answer_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  uint16_t tenths_;
  uint16_t answer_ = 0;
};

}  // namespace tarn

// libFuzzer target: the text-parsing stores of the module value binding.
//
// Input: 8 bytes of binding (format, control, address, MIN, MAX, MUL choice,
// decimal separator, record fill), then the text the user typed. Checks that
// no store writes outside its field, that bit-field kinds keep the other
// bits, that an address or text shown after a store reads back the same, and
// that a number formatted for display parses to the same value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/modules/value_binding.h"
#include "core/modules/value_text.h"

using namespace tarn;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr std::size_t kRecord = 128;
constexpr double kMuls[] = {1, 10, 100, 1000, 0.1, 0.5, 0, -1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  TRagesObj b;
  b.Format = static_cast<t_ValueType>(data[0] % 21);  // 20 is no kind at all
  const int control = data[1] % 3;
  b.Addr = data[2] % (kRecord + 8);
  b.MIN = int8_t(data[3]);
  b.MAX = double(uint32_t(data[4]) << (data[5] % 25));
  b.MUL = kMuls[data[5] % 8];
  const char sep = (data[6] & 1) ? ',' : '.';
  const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);

  uint8_t record[kRecord];
  for (std::size_t i = 0; i < kRecord; ++i) record[i] = uint8_t(data[7] + i * 37);
  uint8_t before[kRecord];
  std::memcpy(before, record, kRecord);

  bool stored = false;
  if (control == 0) {
    stored = StoreEditText(record, kRecord, b, text, sep).stored;
  } else if (control == 1) {
    stored = StoreComboIndex(record, kRecord, b, text.empty() ? -1 : int(int8_t(text[0])));
  } else {
    stored = StoreCheck(record, kRecord, b, !text.empty() && (text[0] & 1));
  }

  // Nothing outside the field; for bit-field kinds nothing outside its bits.
  const std::size_t width = BoundWidth(b);
  for (std::size_t i = 0; i < kRecord; ++i) {
    const bool inField = stored && i >= b.Addr && i < b.Addr + width;
    if (!inField) check(record[i] == before[i]);
  }
  if (stored && b.Format >= vltByteXOR_0x01 && b.Format <= vltByteXOR_0xC0) {
    uint8_t bits = 0;
    if (b.Format <= vltByteXOR_0x80) bits = uint8_t(1u << (b.Format - vltByteXOR_0x01));
    if (b.Format == vltByteXOR_0x7F) bits = 0x7F;
    if (b.Format == vltByteXOR_0xC0) bits = 0xC0;
    check((record[b.Addr] & ~bits) == (before[b.Addr] & ~bits));
  }

  // What was stored reads back.
  if (stored && control == 0 && b.Format == vltIPaddress) {
    const auto shown = ShowEditText(record, kRecord, b, sep);
    check(shown.has_value() && ParseDottedAddress(*shown) == ParseDottedAddress(text));
  }
  if (stored && control == 0 && b.Format == vltText) {
    const auto shown = ShowEditText(record, kRecord, b, sep);
    const std::string expect = text.substr(0, width).c_str();
    check(shown.has_value() && *shown == expect);
  }

  // Display text of a parsed number reads back as the same number.
  if (const auto v = ParseDecimal(text, sep)) {
    const std::string shown = FormatPlainDecimal(*v, sep);
    const auto again = ParseDecimal(shown, sep);
    check(again.has_value() && *again == *v);
  }
  return 0;
}

/*
 * Converts between the raw bytes of a bound field and what an edit box, combo box or check box
 * shows. Each Show and Store call first checks Supports for the control, then checks that the
 * field's BoundWidth bytes lie inside the record, and only then reads or writes. Bit-field kinds
 * go through fieldBits, takeBits and putBits; numeric kinds go through readNumber and writeNumber,
 * with MUL applied by scale.
 */
#include "core/modules/value_binding.h"

#include <cmath>

#include "core/common/bytes.h"
#include "core/modules/value_text.h"

namespace tarn {

namespace {

// The bits of the byte a bit-field kind owns; 0 for the other kinds.
uint8_t fieldBits(t_ValueType f) {
  // The eight single-bit kinds are consecutive, so their offset from vltByteXOR_0x01 is the bit
  // number: vltByteXOR_0x04 (12) gives 1 << 2 = 4.
  if (f >= vltByteXOR_0x01 && f <= vltByteXOR_0x80) return uint8_t(1u << (f - vltByteXOR_0x01));
  if (f == vltByteXOR_0x7F) return 0x7F;
  if (f == vltByteXOR_0xC0) return 0xC0;
  return 0;
}

bool isNumeric(t_ValueType f) { return (f >= vltByte && f <= vltLongWord) || f == vltByteXOR_0x7F; }

// A MUL of 0, infinity or NaN would make the shown or stored value unusable, so it counts as 1.
double scale(const TRagesObj& b) { return (b.MUL == 0 || !std::isfinite(b.MUL)) ? 1.0 : b.MUL; }

// Field lies inside the record (no overflow in Addr + width).
bool inside(const TRagesObj& b, std::size_t size, std::size_t width) {
  // Addr is compared with size first so that size - Addr cannot wrap; a zero width, which comes
  // from an unusable format, is refused.
  return width > 0 && b.Addr <= size && width <= size - b.Addr;
}

// The stored integer of a numeric kind, at its width and signedness.
int64_t readNumber(const uint8_t* p, t_ValueType f) {
  // Signed kinds are cast before widening, so the bytes FF FF read as -1 under vltSmallInt and as
  // 65535 under vltWord.
  switch (f) {
    case vltByte: return p[0];
    case vltShortInt: return int8_t(p[0]);
    case vltSmallInt: return int16_t(readLe16(p));
    case vltWord: return readLe16(p);
    case vltLongInt: return int32_t(readLe32(p));
    case vltLongWord: return readLe32(p);
    case vltByteXOR_0x7F: return p[0] & 0x7F;
    default: return 0;
  }
}

void writeNumber(uint8_t* p, t_ValueType f, int64_t v) {
  // Through uint64_t the value is cut to the field's low bits: -1 stored as vltWord becomes FF FF.
  const uint64_t u = static_cast<uint64_t>(v);
  switch (f) {
    case vltByte:
    case vltShortInt: p[0] = uint8_t(u); break;
    case vltSmallInt:
    case vltWord: writeLe16(p, uint16_t(u)); break;
    case vltLongInt:
    case vltLongWord: writeLe32(p, uint32_t(u)); break;
    case vltByteXOR_0x7F: p[0] = uint8_t((p[0] & 0x80) | (u & 0x7F)); break;
    default: break;
  }
}

// Puts value into the kind's bits of the byte; the other bits stay.
void putBits(uint8_t& byte, uint8_t bits, unsigned value) {
  // The shift is the position of the lowest set bit of bits, so bits must be nonzero; the callers
  // use it only when fieldBits gave a mask. For 0xC0 the shift is 6: value 2 sets 0x80, and value
  // 5 keeps only (5 << 6) & 0xC0 = 0x40.
  unsigned shift = 0;
  while (!((bits >> shift) & 1)) ++shift;
  byte = uint8_t((byte & ~bits) | ((value << shift) & bits));
}

unsigned takeBits(uint8_t byte, uint8_t bits) {
  unsigned shift = 0;
  while (!((bits >> shift) & 1)) ++shift;
  // With 0xC0 over the byte 0x9F, this gives 0x80 >> 6 = 2.
  return unsigned(byte & bits) >> shift;
}

}  // namespace

bool Supports(BoundControl control, t_ValueType f) {
  switch (control) {
    case BoundControl::EditBox:
      return (f >= vltByte && f <= vltText) || f == vltByteXOR_0x7F;
    case BoundControl::ComboBox:
      return f == vltByte || f == vltByteIndex || f == vltByteXOR_0x01 || f == vltByteXOR_0x80 ||
             f == vltByteXOR_0x7F || f == vltByteXOR_0xC0;
    case BoundControl::CheckBox:
      return f == vltByte || f == vltByteIndex || (f >= vltByteXOR_0x01 && f <= vltByteXOR_0x80);
  }
  return false;
}

std::size_t BoundWidth(const TRagesObj& b) {
  switch (b.Format) {
    case vltSmallInt:
    case vltWord: return 2;
    case vltLongInt:
    case vltLongWord:
    case vltIPaddress: return 4;
    case vltText:
      // A field of MAX bytes whose last byte is never written.
      if (!(b.MAX >= 1) || b.MAX > 1e9) return 0;
      return std::size_t(b.MAX) - 1;
    default: return (b.Format >= vltByte && b.Format <= vltByteXOR_0xC0) ? 1 : 0;
  }
}

std::optional<bool> ShowCheck(const uint8_t* record, std::size_t size, const TRagesObj& b) {
  if (!record || !Supports(BoundControl::CheckBox, b.Format) || !inside(b, size, 1)) return std::nullopt;
  const uint8_t byte = record[b.Addr];
  const uint8_t bits = fieldBits(b.Format);
  // A plain byte counts as checked for any nonzero value; a bit kind looks only at its own bit.
  return bits ? (byte & bits) != 0 : byte != 0;
}

std::optional<int> ShowComboIndex(const uint8_t* record, std::size_t size, const TRagesObj& b) {
  if (!record || !Supports(BoundControl::ComboBox, b.Format) || !inside(b, size, 1)) return std::nullopt;
  const uint8_t byte = record[b.Addr];
  const uint8_t bits = fieldBits(b.Format);
  return int(bits ? takeBits(byte, bits) : byte);
}

std::optional<std::string> ShowEditText(const uint8_t* record, std::size_t size, const TRagesObj& b,
                                        char decimalSeparator) {
  const std::size_t width = BoundWidth(b);
  if (!record || !Supports(BoundControl::EditBox, b.Format) || !inside(b, size, width)) return std::nullopt;
  const uint8_t* p = record + b.Addr;
  if (b.Format == vltIPaddress) return FormatDottedAddress(p);
  if (b.Format == vltText) {
    std::size_t n = 0;
    while (n < width && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  return FormatPlainDecimal(double(readNumber(p, b.Format)) / scale(b), decimalSeparator);
}

bool StoreCheck(uint8_t* record, std::size_t size, const TRagesObj& b, bool checked) {
  if (!record || !Supports(BoundControl::CheckBox, b.Format) || !inside(b, size, 1)) return false;
  uint8_t& byte = record[b.Addr];
  const uint8_t bits = fieldBits(b.Format);
  if (bits)
    byte = uint8_t(checked ? (byte | bits) : (byte & ~bits));
  else
    byte = checked ? 1 : 0;
  return true;
}

bool StoreComboIndex(uint8_t* record, std::size_t size, const TRagesObj& b, int itemIndex) {
  if (!record || itemIndex < 0 || !Supports(BoundControl::ComboBox, b.Format) || !inside(b, size, 1)) return false;
  uint8_t& byte = record[b.Addr];
  const uint8_t bits = fieldBits(b.Format);
  if (bits)
    putBits(byte, bits, unsigned(itemIndex));
  else
    byte = uint8_t(itemIndex);
  return true;
}

EditStoreResult StoreEditText(uint8_t* record, std::size_t size, const TRagesObj& b, const std::string& text,
                              char decimalSeparator) {
  EditStoreResult result;
  const std::size_t width = BoundWidth(b);
  if (!record || !Supports(BoundControl::EditBox, b.Format) || !inside(b, size, width)) return result;
  uint8_t* p = record + b.Addr;

  if (b.Format == vltIPaddress) {
    const auto addr = ParseDottedAddress(text);
    if (!addr) return result;
    for (std::size_t i = 0; i < 4; ++i) p[i] = (*addr)[i];
    result.stored = true;
    return result;
  }
  if (b.Format == vltText) {
    // Writes all width bytes: longer text is cut and shorter text is padded with NUL, so no old
    // character survives past the new end.
    for (std::size_t i = 0; i < width; ++i) p[i] = i < text.size() ? uint8_t(text[i]) : 0;
    result.stored = true;
    return result;
  }
  if (!isNumeric(b.Format)) return result;

  const auto number = ParseDecimal(text, decimalSeparator);
  if (!number) return result;
  double v = *number;
  // With MIN 0, MAX 100 and MUL 10, "123.4" is clamped to 100, stores 1000, and sets correctedText
  // to "100".
  if (v > b.MAX) {
    v = b.MAX;
    result.correctedText = FormatPlainDecimal(b.MAX, decimalSeparator);
  } else if (v < b.MIN) {
    v = b.MIN;
    result.correctedText = FormatPlainDecimal(b.MIN, decimalSeparator);
  }
  const auto stored = RoundHalfEven(v * scale(b));
  // When rounding gives no value, the field is left as it was and stored stays false.
  if (!stored) return result;
  writeNumber(p, b.Format, *stored);
  result.stored = true;
  return result;
}

}  // namespace tarn

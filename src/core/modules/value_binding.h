#pragma once
// Value binding of the module pages: one editor control tied to one field of
// the record being edited. The binding (TRagesObj) names where the field is
// and how it is stored; the functions below show a field as the control
// needs it (text, check state, item index) and store what the control holds.
// They work on bytes alone, so the pages, the files and the simulator share
// them, and they never touch a byte outside the bound field, nor, for the
// bit-field kinds, a bit outside the field's bits.
//
// The notification a check box may carry (FEvent) and the detaching of
// change handlers while a value is shown belong to the control layer; it
// calls these functions and then its notification when a store returns true.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/common/record.h"

namespace tarn {

// How a bound field is stored; the byte values are fixed.
enum t_ValueType : uint8_t {
  vltPointer = 0,
  vltByte = 1,
  vltShortInt = 2,
  vltSmallInt = 3,
  vltWord = 4,
  vltLongInt = 5,
  vltLongWord = 6,
  vltIPaddress = 7,
  vltText = 8,
  vltByteIndex = 9,
  vltByteXOR_0x01 = 10,
  vltByteXOR_0x02 = 11,
  vltByteXOR_0x04 = 12,
  vltByteXOR_0x08 = 13,
  vltByteXOR_0x10 = 14,
  vltByteXOR_0x20 = 15,
  vltByteXOR_0x40 = 16,
  vltByteXOR_0x80 = 17,
  vltByteXOR_0x7F = 18,  // bits 0-6, bit 7 kept
  vltByteXOR_0xC0 = 19,  // bits 6-7, bits 0-5 kept
};

enum class BoundControl { EditBox, ComboBox, CheckBox };

// One binding. Addr is the offset of the field's first byte inside the bound
// record (for a module slot: TFullModuleConfig::blockOffset(slot) plus the
// layout field's offset). MIN and MAX bound numeric edit boxes in shown
// units; for vltText MAX is one more than the number of characters stored
// (the field is MAX bytes, its last byte is never written). Shown value =
// stored value / MUL; a MUL of 0 or not finite counts as 1.
struct TRagesObj {
  std::size_t Addr = 0;
  double MIN = 0;
  double MAX = 0;
  double MUL = 1;
  t_ValueType Format = vltPointer;
};

// The bindings SetEditBox, SetComboBox and SetCheckBox make.
inline TRagesObj EditBinding(std::size_t addr, double min, double max, double mul, t_ValueType format) {
  return TRagesObj{addr, min, max, mul, format};
}
inline TRagesObj ComboBinding(std::size_t addr, double min, double max, t_ValueType format) {
  return TRagesObj{addr, min, max, 1, format};
}
inline TRagesObj CheckBinding(std::size_t addr, t_ValueType format) { return TRagesObj{addr, 0, 0, 1, format}; }

// Whether a control of that kind can show and store the format. An
// unsupported binding leaves the control's display as it was (the Show
// functions give nothing) and a change stores nothing.
bool Supports(BoundControl control, t_ValueType format);

// Bytes the binding reads and writes starting at Addr (vltText: MAX - 1);
// 0 for vltPointer, an unknown format or a vltText MAX below 1.
std::size_t BoundWidth(const TRagesObj& b);

// --- Showing -------------------------------------------------------------
// Each gives nothing when the control does not support the format or the
// field does not lie inside the record.

std::optional<bool> ShowCheck(const uint8_t* record, std::size_t size, const TRagesObj& b);
std::optional<int> ShowComboIndex(const uint8_t* record, std::size_t size, const TRagesObj& b);
// Numbers in plain decimal notation with the given separator; vltIPaddress
// as dotted decimal; vltText as its raw 8-bit bytes up to the first 0 (at
// most MAX - 1; code page conversion is the caller's).
std::optional<std::string> ShowEditText(const uint8_t* record, std::size_t size, const TRagesObj& b,
                                        char decimalSeparator);

// --- Storing -------------------------------------------------------------
// Each returns whether the field was written.

// vltByte/vltByteIndex: the byte := 1 or 0; vltByteXOR_0x01..0x80: the bit.
bool StoreCheck(uint8_t* record, std::size_t size, const TRagesObj& b, bool checked);
// vltByte/vltByteIndex: the byte := index; vltByteXOR_0x01 and 0x80: the bit
// := index bit 0; vltByteXOR_0x7F: bits 0-6; vltByteXOR_0xC0: bits 6-7. A
// negative index (no selection) stores nothing.
bool StoreComboIndex(uint8_t* record, std::size_t size, const TRagesObj& b, int itemIndex);

struct EditStoreResult {
  bool stored = false;
  // Set when the number was outside MIN..MAX: the bound that was stored, as
  // the edit box should now show it.
  std::optional<std::string> correctedText;
};
// Numeric kinds: the text read as a decimal number, put into MIN..MAX
// (MAX first), times MUL, rounded to the nearest integer (halves to even);
// the low 8, 16 or 32 bits stored (vltByteXOR_0x7F: bits 0-6, bit 7 kept).
// vltIPaddress: four dotted parts. vltText: the raw 8-bit text, at most
// MAX - 1 bytes, NUL padded; byte MAX - 1 left alone. Text that does not
// convert stores nothing.
EditStoreResult StoreEditText(uint8_t* record, std::size_t size, const TRagesObj& b, const std::string& text,
                              char decimalSeparator);

// --- The same over a record ---------------------------------------------

template <std::size_t N>
std::optional<bool> ShowCheck(const Record<N>& r, const TRagesObj& b) {
  return ShowCheck(r.data(), N, b);
}
template <std::size_t N>
std::optional<int> ShowComboIndex(const Record<N>& r, const TRagesObj& b) {
  return ShowComboIndex(r.data(), N, b);
}
template <std::size_t N>
std::optional<std::string> ShowEditText(const Record<N>& r, const TRagesObj& b, char decimalSeparator) {
  return ShowEditText(r.data(), N, b, decimalSeparator);
}
template <std::size_t N>
bool StoreCheck(Record<N>& r, const TRagesObj& b, bool checked) {
  return StoreCheck(r.data(), N, b, checked);
}
template <std::size_t N>
bool StoreComboIndex(Record<N>& r, const TRagesObj& b, int itemIndex) {
  return StoreComboIndex(r.data(), N, b, itemIndex);
}
template <std::size_t N>
EditStoreResult StoreEditText(Record<N>& r, const TRagesObj& b, const std::string& text, char decimalSeparator) {
  return StoreEditText(r.data(), N, b, text, decimalSeparator);
}

}  // namespace tarn

#pragma once
// Record fields under the names the user knows them by.
//
// A record's field descriptors (core/common/record.h) say where a value is;
// a naming table says what the user calls it and how it reads: one row per
// field, with its path as the pages show it ("UART1 / Baud rate") and its
// format (a number, a list entry, an address, ...). Records read through
// their tables give named values (the command line's JSON, listings), and
// two records compared through them give changes in the user's terms
// ("UART1 / Baud rate: 9600 -> 19200") for the upload question, `tarnctl
// diff` and the backups alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/record.h"

namespace tarn {

enum class FieldFormat {
  Unsigned,  // little-endian unsigned number, 1, 2 or 4 bytes
  Signed,    // little-endian signed number
  Float,     // Single, "#0.0###"
  Text,      // 8-bit device text up to the first NUL; CR reads '^'
  Secret,    // text the pages hide (passwords, PIN): "(set)" or "(empty)"
  Flag,      // a byte: 0 "Off", anything else "On"
  Bits,      // bits [shift, shift + count) of a little-endian word; count 1 reads "Off"/"On"
  Choice,    // a list index (a byte, or bits of a word): the list entry's text
  Address,   // 4 bytes "a.b.c.d"
  Mac,       // 6 bytes "00:1A:2B:3C:4D:5E"
  Hex,       // a word in hexadecimal, "0x0000002A"
  Bytes,     // opaque bytes in hexadecimal
};

struct NamedField {
  std::string path;
  FieldFormat format = FieldFormat::Unsigned;
  std::size_t off = 0;
  std::size_t width = 1;  // bytes
  unsigned shift = 0;     // Bits, and Choice over bits
  unsigned count = 0;     // Bits/Choice: bits; 0 means the whole word
  int bias = 0;           // Choice: entry = stored value + bias (time zones)
  const char* const* items = nullptr;  // Choice
  std::size_t itemCount = 0;
};

// One field's value as the user reads it.
struct FieldValue {
  std::string path;
  FieldFormat format = FieldFormat::Unsigned;
  std::string text;
  // Unsigned, Signed, Flag, Bits (0/1 for one bit), Choice (the stored index):
  // the number itself.
  long long number = 0;
  double real = 0;  // Float
};

struct FieldChange {
  std::string path;
  std::string oldText;
  std::string newText;
};

// "UART1 / Baud rate: 9600 -> 19200"
std::string FieldChangeText(const FieldChange& c);

// --- building tables from descriptors ---------------------------------------

template <typename T>
NamedField NumberField(std::string path, Scalar<T> f) {
  NamedField n;
  n.path = std::move(path);
  n.off = f.off;
  n.width = sizeof(T);
  if constexpr (std::is_same_v<T, float>)
    n.format = FieldFormat::Float;
  else
    n.format = std::is_signed_v<T> ? FieldFormat::Signed : FieldFormat::Unsigned;
  return n;
}
template <typename T>
NamedField HexField(std::string path, Scalar<T> f) {
  NamedField n = NumberField(std::move(path), f);
  n.format = FieldFormat::Hex;
  return n;
}
NamedField TextField(std::string path, Text f, bool secret = false);
NamedField FlagField(std::string path, U8 f);
NamedField BitField(std::string path, Bit f);
// Bits of a word at off: count bits from shift; width the word's bytes.
NamedField BitsField(std::string path, std::size_t off, std::size_t width, unsigned shift, unsigned count);
// The bits of a byte that no other row names, as hexadecimal (mask them in).
NamedField OtherBitsField(std::string path, std::size_t off, uint8_t mask);
// A list index: count bits from shift of the word at off (count 0: the
// whole word); the entry is the stored value + bias.
NamedField ChoiceOver(std::string path, std::size_t off, std::size_t width, unsigned shift, unsigned count,
                      const char* const* items, std::size_t itemCount, int bias = 0);
template <std::size_t N>
NamedField ChoiceField(std::string path, U8 f, const char* const (&items)[N], int bias = 0) {
  return ChoiceOver(std::move(path), f.off, 1, 0, 0, items, N, bias);
}
NamedField AddressField(std::string path, std::size_t off);
NamedField MacField(std::string path, std::size_t off);
NamedField BytesField(std::string path, std::size_t off, std::size_t len);

// --- reading and comparing ---------------------------------------------------

// Every field of the table read from bytes (size must cover the table).
std::vector<FieldValue> ReadFields(const std::vector<NamedField>& table, const uint8_t* bytes, std::size_t size);

// The fields that read differently in a and b, in table order. Tables may
// differ where a record has two readings of the same bytes (a path found in
// only one of them reads "" on the other side). Opaque byte runs report the
// span of bytes that differ.
std::vector<FieldChange> DiffFields(const std::vector<NamedField>& tableA, const uint8_t* a,
                                    const std::vector<NamedField>& tableB, const uint8_t* b, std::size_t size);

// Bytes of [0, size) that no row of the table covers (a table check).
std::vector<std::size_t> UncoveredBytes(const std::vector<NamedField>& table, std::size_t size);

}  // namespace tarn

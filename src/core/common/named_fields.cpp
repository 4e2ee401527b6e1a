/*
 * Turns record descriptors into naming rows, reads a byte buffer through a table of those rows as
 * user-facing text, and compares two buffers row by row. The builder functions fill a NamedField
 * with an offset, a byte width and, for partial words, a bit shift and count. ReadFields walks the
 * table, silently skips any row that does not fit in size, and formats each row by its FieldFormat
 * through Word and Part. DiffFields reads each row on both sides through ReadFields of a one-row
 * table, matches the two tables by path, and falls back to RawText when two texts read alike.
 */
#include "core/common/named_fields.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/common/bytes.h"
#include "core/common/codepage.h"

namespace tarn {

std::string FieldChangeText(const FieldChange& c) { return c.path + ": " + c.oldText + " -> " + c.newText; }

// Width is the whole text field; ReadFields stops earlier at the first NUL.
NamedField TextField(std::string path, Text f, bool secret) {
  NamedField n;
  n.path = std::move(path);
  n.format = secret ? FieldFormat::Secret : FieldFormat::Text;
  n.off = f.off;
  n.width = f.len;
  return n;
}

// Width stays at the default of 1, so a flag is a single byte.
NamedField FlagField(std::string path, U8 f) {
  NamedField n;
  n.path = std::move(path);
  n.format = FieldFormat::Flag;
  n.off = f.off;
  return n;
}

// A one-byte word with a one-bit Bits row, which ReadFields shows as "On"/"Off".
NamedField BitField(std::string path, Bit f) { return BitsField(std::move(path), f.off, 1, f.bit, 1); }

NamedField BitsField(std::string path, std::size_t off, std::size_t width, unsigned shift, unsigned count) {
  NamedField n;
  n.path = std::move(path);
  n.format = FieldFormat::Bits;
  n.off = off;
  n.width = width;
  n.shift = shift;
  n.count = count;
  return n;
}

NamedField OtherBitsField(std::string path, std::size_t off, uint8_t mask) {
  // A mask is a run of bits here in every use; take its lowest bit and length.
  unsigned shift = 0;
  while (shift < 8 && !((mask >> shift) & 1u)) ++shift;
  // For example, 0xF0 gives shift 4 and count 4, and 0xFC gives shift 2 and count 6.
  unsigned count = 0;
  while (shift + count < 8 && ((mask >> (shift + count)) & 1u)) ++count;
  NamedField n = BitsField(std::move(path), off, 1, shift, count);
  // Hex keeps the count, so RawText and the digit count both use only the masked bits.
  n.format = FieldFormat::Hex;
  return n;
}

// Only the items pointer is stored, so the list it points to must outlive every table that holds
// the row.
NamedField ChoiceOver(std::string path, std::size_t off, std::size_t width, unsigned shift, unsigned count,
                      const char* const* items, std::size_t itemCount, int bias) {
  NamedField n;
  n.path = std::move(path);
  n.format = FieldFormat::Choice;
  n.off = off;
  n.width = width;
  n.shift = shift;
  n.count = count;
  n.bias = bias;
  n.items = items;
  n.itemCount = itemCount;
  return n;
}

// Width 4 makes ReadFields skip the row unless all four bytes lie inside size.
NamedField AddressField(std::string path, std::size_t off) {
  NamedField n;
  n.path = std::move(path);
  n.format = FieldFormat::Address;
  n.off = off;
  n.width = 4;
  return n;
}

NamedField MacField(std::string path, std::size_t off) {
  NamedField n;
  n.path = std::move(path);
  n.format = FieldFormat::Mac;
  n.off = off;
  n.width = 6;
  return n;
}

NamedField BytesField(std::string path, std::size_t off, std::size_t len) {
  NamedField n;
  n.path = std::move(path);
  n.format = FieldFormat::Bytes;
  n.off = off;
  n.width = len;
  return n;
}

namespace {

// Widths 1 and 2 read that many little-endian bytes; every other width reads four.
uint32_t Word(const NamedField& f, const uint8_t* b) {
  const uint8_t* p = b + f.off;
  switch (f.width) {
    case 1: return p[0];
    case 2: return readLe16(p);
    default: return readLe32(p);
  }
}

// The field's bits of its word (the whole word when count is 0).
uint32_t Part(const NamedField& f, const uint8_t* b) {
  const uint32_t w = Word(f, b);
  // A count of 32 or more returns the whole word, because 1u << 32 is undefined for a 32-bit
  // unsigned.
  if (f.count == 0 || f.count >= 32) return w;
  // For example, shift 7 and count 25 give (w >> 7) & 0x1FFFFFF.
  return (w >> f.shift) & ((1u << f.count) - 1u);
}

// Uppercase byte pairs separated by single spaces, such as "0A 1B"; two[4] holds a space, two
// digits and the NUL.
std::string HexBytes(const uint8_t* p, std::size_t n) {
  std::string s;
  char two[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, i ? " %02X" : "%02X", p[i]);
    s += two;
  }
  return s;
}

std::string FloatText(float v) {
  char text[64];
  // Four decimals first, then trimmed; 2.5 gives "2.5000" and then "2.5", and 3 gives "3.0".
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(v));
  std::string s = text;
  // "#0.0###": at least one decimal, trailing zeros beyond it dropped.
  if (s.find('.') != std::string::npos) {
    while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  }
  return s;
}

// What the field stores, as hexadecimal: its bits for a part of a word,
// else its bytes.
std::string RawText(const NamedField& f, const uint8_t* b) {
  // Only partial-word formats with a nonzero count print their bits. Every other row, including a
  // Flag, prints its raw bytes, so flag bytes 01 and 02 differ here even though both read "On".
  if (f.count != 0 && (f.format == FieldFormat::Bits || f.format == FieldFormat::Choice ||
                       f.format == FieldFormat::Hex)) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", Part(f, b));
    return text;
  }
  return HexBytes(b + f.off, f.width);
}

}  // namespace

// Because rows that do not fit are skipped, the result can be shorter than the table. Positions in
// it then no longer line up with table rows; only path identifies a value.
std::vector<FieldValue> ReadFields(const std::vector<NamedField>& table, const uint8_t* b, std::size_t size) {
  std::vector<FieldValue> out;
  out.reserve(table.size());
  for (const NamedField& f : table) {
    if (f.off + f.width > size) continue;
    FieldValue v;
    v.path = f.path;
    v.format = f.format;
    const uint8_t* p = b + f.off;
    switch (f.format) {
      case FieldFormat::Unsigned:
        v.number = Word(f, b);
        v.text = std::to_string(v.number);
        break;
      case FieldFormat::Signed: {
        const uint32_t w = Word(f, b);
        // Sign extension follows the width: a byte 0xFF reads -1, not 255.
        v.number = f.width == 1 ? int8_t(w) : f.width == 2 ? int16_t(w) : int32_t(w);
        v.text = std::to_string(v.number);
        break;
      }
      case FieldFormat::Float:
        v.real = readLeF32(p);
        v.text = FloatText(static_cast<float>(v.real));
        break;
      case FieldFormat::Text:
      case FieldFormat::Secret: {
        std::size_t n = 0;
        while (n < f.width && p[n] != 0) ++n;
        std::string raw(reinterpret_cast<const char*>(p), n);
        if (f.format == FieldFormat::Secret) {
          // A secret never shows its content, only whether its first byte is non-NUL.
          v.text = n ? "(set)" : "(empty)";
        } else {
          // CR is replaced before the code page conversion, so it reads '^' and does not break a
          // listing line.
          std::replace(raw.begin(), raw.end(), '\r', '^');
          v.text = DeviceTextToUtf8(raw);
        }
        break;
      }
      case FieldFormat::Flag:
        v.number = p[0] != 0;
        v.text = v.number ? "On" : "Off";
        break;
      case FieldFormat::Bits:
        v.number = Part(f, b);
        v.text = f.count == 1 ? (v.number ? "On" : "Off") : std::to_string(v.number);
        break;
      case FieldFormat::Choice: {
        v.number = Part(f, b);
        // The bias moves the stored value onto a list position; for example, stored 3 with bias -1
        // selects entry 2. An out-of-range entry shows the stored value, such as "(3)".
        const long long entry = v.number + f.bias;
        if (entry >= 0 && static_cast<std::size_t>(entry) < f.itemCount)
          v.text = f.items[entry];
        else
          v.text = "(" + std::to_string(v.number) + ")";  // a value the list does not have
        break;
      }
      case FieldFormat::Address:
        v.text = std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
                 std::to_string(p[3]);
        break;
      case FieldFormat::Mac: {
        char text[18];
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", p[0], p[1], p[2], p[3], p[4], p[5]);
        v.text = text;
        break;
      }
      case FieldFormat::Hex: {
        v.number = Part(f, b);
        char text[16];
        // Digit count: with a count, one digit per 4 bits rounded up, so 25 bits give 7 digits;
        // without one, two digits per byte, so a 4-byte word gives 8.
        std::snprintf(text, sizeof text, "0x%0*llX", int(f.count ? (f.count + 3) / 4 : f.width * 2),
                      static_cast<unsigned long long>(v.number));
        v.text = text;
        break;
      }
      case FieldFormat::Bytes:
        v.text = HexBytes(p, f.width);
        break;
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Both a and b must hold size bytes. Changes come in tableA order, followed by rows whose paths
// appear only in tableB.
std::vector<FieldChange> DiffFields(const std::vector<NamedField>& tableA, const uint8_t* a,
                                    const std::vector<NamedField>& tableB, const uint8_t* b, std::size_t size) {
  std::vector<FieldChange> changes;
  // Paths of the other table, for the rows one reading has and the other not.
  std::map<std::string, const NamedField*> inB;
  // emplace keeps the first row when tableB repeats a path.
  for (const NamedField& f : tableB) inB.emplace(f.path, &f);
  std::map<std::string, bool> seen;

  // Reads a single row; a row that does not fit in size reads as "".
  auto one = [&](const NamedField& f, const uint8_t* rec) {
    const auto v = ReadFields({f}, rec, size);
    return v.empty() ? std::string() : v.front().text;
  };

  for (const NamedField& fa : tableA) {
    seen[fa.path] = true;
    const auto it = inB.find(fa.path);
    const NamedField* fb = it == inB.end() ? nullptr : it->second;
    // The byte-span comparison indexes a and b at the same offset, so it applies only when both
    // tables place the row identically.
    if (fb && fa.format == FieldFormat::Bytes && fb->off == fa.off && fb->width == fa.width) {
      // Opaque bytes: the span that differs.
      std::size_t first = fa.width, last = 0;
      for (std::size_t i = 0; i < fa.width; ++i)
        if (a[fa.off + i] != b[fa.off + i]) {
          first = std::min(first, i);
          last = i;
        }
      if (first == fa.width) continue;
      const std::string where = first == last ? " [byte " + std::to_string(first) + "]"
                                              : " [bytes " + std::to_string(first) + "-" + std::to_string(last) + "]";
      changes.push_back({fa.path + where, HexBytes(a + fa.off + first, last - first + 1),
                         HexBytes(b + fa.off + first, last - first + 1)});
      continue;
    }
    const std::string oldText = one(fa, a);
    // A path absent from tableB reads "(none)" as its new text.
    const std::string newText = fb ? one(*fb, b) : std::string("(none)");
    if (oldText != newText) {
      changes.push_back({fa.path, oldText, newText});
      continue;
    }
    // Texts that read the same over different stored values (a secret, a
    // flag byte of 1 and 2, a Single beyond the digits shown): the stored
    // value tells them apart.
    if (fb && RawText(fa, a) != RawText(*fb, b)) {
      // A secret reports "(changed)" and no raw bytes, so its content is never printed.
      if (fa.format == FieldFormat::Secret)
        changes.push_back({fa.path, oldText, "(changed)"});
      else
        changes.push_back({fa.path, oldText + " [" + RawText(fa, a) + "]", newText + " [" + RawText(*fb, b) + "]"});
    }
  }
  for (const NamedField& fb : tableB)
    if (!seen.count(fb.path)) changes.push_back({fb.path, "(none)", one(fb, b)});
  return changes;
}

std::vector<std::size_t> UncoveredBytes(const std::vector<NamedField>& table, std::size_t size) {
  std::vector<bool> covered(size, false);
  for (const NamedField& f : table)
    for (std::size_t i = f.off; i < f.off + f.width && i < size; ++i) covered[i] = true;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < size; ++i)
    if (!covered[i]) out.push_back(i);
  return out;
}

}  // namespace tarn

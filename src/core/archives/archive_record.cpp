/*
 * Turns the bytes of one archive record into values and texts. The acceptance test decides whether
 * a reply's record is passed on at all, then either the meter view (a 15-byte head and 13-byte
 * slots) or the MODBUS view (a 12-byte head and register blocks) splits it without reading past
 * the size given. Slots and stamps then become column titles, cell texts and plot numbers. Value
 * formats are numbered 0..16, and the byte counts, the texts and the plot numbers each switch on
 * those same numbers, so a new format is added in each. Date texts go through ArchiveTextOptions
 * and fall back to a fixed yyyy.mm.dd layout.
 */
#include "core/archives/archive_record.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/archives/names.h"
#include "core/common/bytes.h"
#include "core/common/codepage.h"

namespace tarn {

namespace {

// Encodes a code point as UTF-8 in one, two or three bytes; in this file it carries only the
// decimal separator, so ',' stays a single byte.
std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
  // A double of any magnitude is written whole (1e300 has 301 digits).
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // vsnprintf consumes ap, so a copy is kept for a second pass when the text does not fit the
  // 128-byte buffer.
  va_copy(again, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string out;
  // n is the full length the text needs; reaching the buffer size means the text was cut, so it is
  // formatted again into a string with room for the terminating NUL, which is then trimmed off.
  if (n >= 0 && static_cast<std::size_t>(n) >= sizeof buf) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(n));
  } else if (n >= 0) {
    out.assign(buf, static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

// The value bytes a format reads (format 14 reads up to its first NUL).
std::size_t ValueBytes(uint8_t format) {
  switch (format) {
    case 0: case 8: case 11: return 1;
    case 1: case 2: case 9: case 12: return 2;
    case 3: case 4: case 5: case 10: case 13: return 4;
    case 7: return 7;
    case 6: case 14: case 16: return 8;
    default: return 0;  // a fixed text
  }
}

// Writes the n low bits of v, most significant first: Bits(5, 8) gives "00000101".
std::string Bits(uint64_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}

// Upper-case hex padded with zeros to the given width: Hex(0x1A, 4) gives "001A".
std::string Hex(uint64_t v, int digits) {
  std::string s = Printf("%0*llX", digits, static_cast<unsigned long long>(v));
  return s;
}

// Byte 0 ends up lowest because each earlier byte is shifted in after the later ones.
uint64_t Le64(const std::array<uint8_t, 8>& v) {
  uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | v[static_cast<std::size_t>(i)];
  return x;
}

std::string DefaultDateTime(const CivilStamp& t) {
  return Printf("%04d.%02d.%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// An index missing from its name table shows as "?" and the number, e.g. "?77".
std::string NameOrUnknown(const char* name, long long index, bool inTable) {
  return inTable ? std::string(name) : "?" + std::to_string(index);
}

}  // namespace

// Gregorian rules: 2000 and 2024 have a 29 February, 1900 does not; a year outside 1..9999 or any
// field out of range is invalid.
bool IsValidStamp(const CivilStamp& t) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  if (t.hour < 0 || t.minute < 0 || t.second < 0 || t.year < 1 || t.year > 9999) return false;
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  const int limit = days[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
  return t.day <= limit;
}

// p must hold six bytes. The year byte counts from 2000, so 0..255 gives 2000..2255; nothing is
// checked here, so IsValidStamp is left to the caller.
CivilStamp StampFromCurTime(const uint8_t* p) {
  CivilStamp t;
  t.second = p[0];
  t.minute = p[1];
  t.hour = p[2];
  t.day = p[3];
  t.month = p[4];
  t.year = 2000 + p[5];
  return t;
}

// The "MODB" tag sits at record bytes 6..9, where a meter record keeps its ID, so a record shorter
// than 10 bytes is never MODBUS.
bool IsModbusRecord(const uint8_t* r, std::size_t n) { return r && n >= 10 && std::memcmp(r + 6, "MODB", 4) == 0; }

bool ArchiveRecordAccepted(const uint8_t* r, std::size_t b) {
  // b counts the 4-byte Code/Addr word, so the record itself is b - 4 bytes; b < 16 is tested
  // first so b - 4 never wraps.
  if (!r || b < 16 || b - 4 < 15) return false;
  if (r[14] == 0) return false;
  // The slot test compares b, not the record size, with the head and slots: VCount 2 needs b >=
  // 41, which leaves a 37-byte record whose last four slot bytes are absent.
  return IsModbusRecord(r, b - 4) || b >= kMeterHeaderSize + kSlotSize * r[14];
}

std::optional<MeterRecord> ReadMeterRecord(const uint8_t* r, std::size_t n) {
  // Head offsets: time at 0..5, ID at 6..9, manufacturer at 10..11, then modific, count index and
  // VCount at 12, 13 and 14.
  if (!r || n < kMeterHeaderSize) return std::nullopt;
  MeterRecord m;
  m.time = StampFromCurTime(r);
  m.id = readLe32(r + 6);
  m.manufacture = readLe16(r + 10);
  m.modific = r[12];
  m.countIndex = r[13];
  m.vcount = r[14];
  if (m.vcount > kMaxSlots) return std::nullopt;
  for (int i = 0; i < m.vcount; ++i) {
    // Slot i starts at 15 + 13 * i: slot 2 at 41, with its five head bytes at 41..45 and its value
    // at 46..53.
    const std::size_t at = kMeterHeaderSize + kSlotSize * static_cast<std::size_t>(i);
    // The acceptance test counts the Code/Addr word, so a record may end up
    // to four bytes inside its last slots: those values are missing, not
    // read from beyond.
    if (at + 5 > n) break;
    ArchiveSlot s;
    s.quantity = r[at];
    s.unit = r[at + 1];
    s.storageTariff = r[at + 2];
    s.subunitFunction = r[at + 3];
    s.format = r[at + 4];
    // Up to eight value bytes are copied; the rest of value keeps its zeros.
    const std::size_t have = std::min<std::size_t>(8, n - (at + 5));
    std::memcpy(s.value.data(), r + at + 5, have);
    // Shown when the bytes its format reads are there.
    s.complete = have >= ValueBytes(s.format) ||
                 (s.format == 14 && std::memchr(r + at + 5, 0, have) != nullptr);
    m.values.push_back(s);
  }
  return m;
}

std::optional<ModbusRecord> ReadModbusRecord(const uint8_t* r, std::size_t n) {
  // Head: time at 0..5, "MODB" at 6..9, slave address at 10, block count at 11. Each block has a
  // little-endian start address, a length byte and that many data bytes.
  if (!r || n < kModbusHeaderSize || !IsModbusRecord(r, n)) return std::nullopt;
  ModbusRecord m;
  std::memcpy(m.rawTime.data(), r, 6);
  m.time = StampFromCurTime(r);
  m.formatId.assign(reinterpret_cast<const char*>(r + 6), 4);
  m.slaveAddr = r[10];
  m.blockCount = r[11];
  std::size_t at = kModbusHeaderSize;
  for (int b = 0; b < m.blockCount; ++b) {
    if (at + 3 > n) {
      m.truncated = true;
      break;
    }
    ModbusBlock blk;
    blk.startAddr = readLe16(r + at);
    blk.dataLen = r[at + 2];
    // A block longer than what is left keeps the bytes that arrived; the cursor then equals n and
    // the loop stops at this block.
    const std::size_t have = std::min<std::size_t>(blk.dataLen, n - (at + 3));
    blk.data.assign(r + at + 3, r + at + 3 + have);
    blk.truncated = have < blk.dataLen;
    at += 3 + have;
    m.blocks.push_back(std::move(blk));
    if (m.blocks.back().truncated) {
      m.truncated = true;
      break;
    }
  }
  return m;
}

// Three 5-bit fields, high to low; a zero field gives '@'.
std::string ManufacturerLetters(uint16_t code) {
  std::string s(3, ' ');
  s[0] = static_cast<char>(0x40 + ((code >> 10) & 0x1F));
  s[1] = static_cast<char>(0x40 + ((code >> 5) & 0x1F));
  s[2] = static_cast<char>(0x40 + (code & 0x1F));
  return s;
}

std::string ArchiveColumnTitle(const ArchiveSlot& s, int index) {
  // Storage number, ",T" tariff, ",S" subunit, ",F" function, ",[" unit "]".
  std::string q;
  // A qualifier appears only when it is nonzero, and storage has no prefix: storageTariff 0x21
  // gives "1,T2".
  if (s.storage() != 0) q += std::to_string(s.storage());
  if (s.tariff() != 0) q += ",T" + std::to_string(s.tariff());
  if (s.subunit() != 0) q += ",S" + std::to_string(s.subunit());
  if (s.function() != 0) q += ",F" + std::to_string(s.function());
  const std::string unit = NameOrUnknown(UnitName(s.unit), s.unit, kUnitNames.contains(s.unit));
  // A unit whose table name is empty adds no brackets.
  if (!unit.empty()) q += ",[" + unit + "]";
  const std::string quantity = NameOrUnknown(QuantityName(s.quantity), s.quantity, kQuantityNames.contains(s.quantity));
  // The index shown is one-based.
  return quantity + q + " {" + std::to_string(index + 1) + "}";
}

// Writes three decimals, then strips trailing zeros: 2.500 gives "2.5" and 3.000 gives "3";
// -0.0004 rounds to "-0.000" and ends as "0".
std::string FormatFixed3(double v, char32_t sep) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  std::string s = Printf("%.3f", v);
  const auto dot = s.find('.');
  if (dot != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  const auto d = s.find('.');
  // The separator goes in as UTF-8, so a multi-byte separator makes the text longer.
  if (d != std::string::npos) s.replace(d, 1, Utf8Of(sep));
  return s;
}

std::string FormatArchiveValue(uint8_t format, const std::array<uint8_t, 8>& v, const ArchiveTextOptions& o) {
  const uint8_t* p = v.data();
  switch (format) {
    // Integer formats, all little-endian: 0 and 1 are unsigned 8 and 16 bits, 2 and 3 signed 16
    // and 32 bits, and 4 unsigned 32 bits.
    case 0: return std::to_string(p[0]);
    case 1: return std::to_string(readLe16(p));
    case 2: return std::to_string(static_cast<int16_t>(readLe16(p)));
    case 3: return std::to_string(static_cast<int32_t>(readLe32(p)));
    case 4: return std::to_string(readLe32(p));
    case 5: {
      float f;
      std::memcpy(&f, p, 4);
      return FormatFixed3(f, o.decimalSeparator);
    }
    case 6: {
      double d;
      std::memcpy(&d, p, 8);
      return FormatFixed3(d, o.decimalSeparator);
    }
    // Seven bytes: a little-endian year, then month, day, hour, minute and second.
    case 7: {
      CivilStamp t;
      t.year = readLe16(p);
      t.month = p[2];
      t.day = p[3];
      t.hour = p[4];
      t.minute = p[5];
      t.second = p[6];
      if (!IsValidStamp(t))
        return Printf("Ivalid datetime %4d.%2d.%2d %2d:%2d:%2d", t.year, t.month, t.day, t.hour, t.minute, t.second);
      return o.dateTime ? o.dateTime(t) : DefaultDateTime(t);
    }
    // Formats 8..10 show the 8, 16 or 32 low bits in binary, 11..13 in hex with 2, 4 or 8 digits,
    // and 16 the whole eight bytes as 16 hex digits.
    case 8: return Bits(p[0], 8);
    case 9: return Bits(readLe16(p), 16);
    case 10: return Bits(readLe32(p), 32);
    case 11: return Hex(p[0], 2);
    case 12: return Hex(readLe16(p), 4);
    case 13: return Hex(readLe32(p), 8);
    // Takes at most eight bytes, up to the first NUL, and converts them from the device code page.
    case 14: {
      std::string bytes;
      for (uint8_t c : v) {
        if (c == 0) break;
        bytes += static_cast<char>(c);
      }
      return DeviceTextToUtf8(bytes);
    }
    case 15: return "nezinau kur naudoti";
    case 16: return Hex(Le64(v), 16);
    default: return "Nera formato";
  }
}

// Bit and hex formats give their unsigned value; a NaN or infinite float or double gives nothing.
std::optional<double> ArchiveNumericValue(uint8_t format, const std::array<uint8_t, 8>& v) {
  const uint8_t* p = v.data();
  switch (format) {
    case 0: case 8: case 11: return p[0];
    case 1: case 9: case 12: return readLe16(p);
    case 2: return static_cast<int16_t>(readLe16(p));
    case 3: return static_cast<int32_t>(readLe32(p));
    case 4: case 10: case 13: return readLe32(p);
    case 5: {
      float f;
      std::memcpy(&f, p, 4);
      if (!std::isfinite(f)) return std::nullopt;
      return f;
    }
    case 6: {
      double d;
      std::memcpy(&d, p, 8);
      if (!std::isfinite(d)) return std::nullopt;
      return d;
    }
    case 16: return static_cast<double>(Le64(v));
    default: return std::nullopt;
  }
}

// An invalid stamp, such as all-zero time bytes (month 0), gives "Bad time" without calling
// dateTime.
std::string RecordTimeText(const CivilStamp& t, const ArchiveTextOptions& o) {
  if (!IsValidStamp(t)) return "Bad time";
  return o.dateTime ? o.dateTime(t) : DefaultDateTime(t);
}

}  // namespace tarn

#pragma once
// A device record *is* its bytes. Fields are named accessors at fixed
// offsets, declared once per record as constexpr descriptors that read like
// the record's documented layout:
//
//   struct TDeviceConfig : Record<1168> {
//     static constexpr U16  DeviceType{0};
//     static constexpr Text HostName{20, 16};
//   };
//   cfg.get(TDeviceConfig::DeviceType); cfg.set(TDeviceConfig::DeviceType, 1);
//
// Decode-then-encode is the identity by construction: nothing but the bytes
// is stored, so reserved bytes and overlays survive untouched.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/common/bytes.h"

namespace tarn {

// A scalar field: T is one of uint8_t, int8_t, uint16_t, int16_t, uint32_t,
// int32_t, float (Single).
template <typename T>
struct Scalar {
  std::size_t off;
  static constexpr std::size_t width = sizeof(T);
  constexpr std::size_t end() const { return off + width; }
};
using U8 = Scalar<uint8_t>;
using I8 = Scalar<int8_t>;
using U16 = Scalar<uint16_t>;
using I16 = Scalar<int16_t>;
using U32 = Scalar<uint32_t>;
using I32 = Scalar<int32_t>;
using F32 = Scalar<float>;

// A run of scalars of one type (count entries, packed).
template <typename T>
struct ScalarArray {
  std::size_t off;
  std::size_t count;
  constexpr Scalar<T> operator[](std::size_t i) const { return Scalar<T>{off + i * sizeof(T)}; }
  constexpr std::size_t end() const { return off + count * sizeof(T); }
};

// Fixed-width 8-bit text (device code page), NUL padded, no terminator when full.
struct Text {
  std::size_t off;
  std::size_t len;
  constexpr std::size_t end() const { return off + len; }
};

// Opaque bytes: reserved areas, addresses, MACs, nested blobs.
struct Raw {
  std::size_t off;
  std::size_t len;
  constexpr std::size_t end() const { return off + len; }
};

// A nested record R at a fixed offset.
template <typename R>
struct Sub {
  std::size_t off;
  constexpr std::size_t end() const { return off + R::Size; }
};

// count nested records R packed one after another.
template <typename R>
struct SubArray {
  std::size_t off;
  std::size_t count;
  constexpr Sub<R> operator[](std::size_t i) const { return Sub<R>{off + i * R::Size}; }
  constexpr std::size_t end() const { return off + count * R::Size; }
};

// One bit of a flag byte (bit 0 = least significant). For a bit of a wider
// little-endian word, bit n lives in byte off + n / 8 as bit n % 8.
struct Bit {
  std::size_t off;
  unsigned bit;
  constexpr std::size_t end() const { return off + 1; }
};
constexpr Bit WordBit(std::size_t off, unsigned n) { return Bit{off + n / 8, n % 8}; }

// count fixed-width texts of len bytes each, packed (phone number lists).
struct TextArray {
  std::size_t off;
  std::size_t len;
  std::size_t count;
  constexpr Text operator[](std::size_t i) const { return Text{off + i * len, len}; }
  constexpr std::size_t end() const { return off + count * len; }
};

// A field f of the record R that sits at s, as a field of the outer record:
// cfg.set(Nested(TDeviceConfig::UART[1], t_uart_set::TCPPort), 4001) writes
// in place without copying the nested record out and back.
template <typename R, typename F>
constexpr F Nested(Sub<R> s, F f) {
  if (f.end() > R::Size) throw std::out_of_range("nested field past the end of its record");
  f.off += s.off;
  return f;
}

// True when the fields, in the order given, follow each other with no gap
// from offset `from` and end exactly at `to`. Used in static_asserts to check
// a field table against the record's documented layout.
template <typename... F>
constexpr bool Tiles(std::size_t from, std::size_t to, const F&... f) {
  std::size_t pos = from;
  bool ok = true;
  ((ok = ok && f.off == pos, pos = f.end()), ...);
  return ok && pos == to;
}

template <std::size_t N>
struct Record {
  static constexpr std::size_t Size = N;
  std::array<uint8_t, N> bytes{};

  // True when a field lies wholly inside this record; use in static_asserts
  // next to the field table.
  template <typename F>
  static constexpr bool fits(const F& f) {
    return f.end() <= N;
  }

  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
  static constexpr std::size_t size() { return N; }

  template <typename T>
  T get(Scalar<T> f) const {
    check(f.end());
    const uint8_t* p = bytes.data() + f.off;
    if constexpr (std::is_same_v<T, float>) {
      return readLeF32(p);
    } else if constexpr (sizeof(T) == 1) {
      return static_cast<T>(p[0]);
    } else if constexpr (sizeof(T) == 2) {
      return static_cast<T>(readLe16(p));
    } else {
      static_assert(sizeof(T) == 4, "unsupported field width");
      return static_cast<T>(readLe32(p));
    }
  }

  template <typename T, typename V>
  void set(Scalar<T> f, V value) {
    check(f.end());
    uint8_t* p = bytes.data() + f.off;
    const T v = static_cast<T>(value);
    if constexpr (std::is_same_v<T, float>) {
      writeLeF32(p, v);
    } else if constexpr (sizeof(T) == 1) {
      p[0] = static_cast<uint8_t>(v);
    } else if constexpr (sizeof(T) == 2) {
      writeLe16(p, static_cast<uint16_t>(v));
    } else {
      writeLe32(p, static_cast<uint32_t>(v));
    }
  }

  // Raw 8-bit text up to the first NUL (or the full width). Conversion to and
  // from the device code page is the caller's (see core/common/codepage.h).
  std::string get(Text f) const {
    check(f.end());
    std::size_t n = 0;
    while (n < f.len && bytes[f.off + n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes.data() + f.off), n);
  }
  // Stores at most len bytes and pads the rest with NUL.
  void set(Text f, const std::string& s) {
    check(f.end());
    for (std::size_t i = 0; i < f.len; ++i)
      bytes[f.off + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : 0;
  }

  bool get(Bit f) const {
    check(f.end());
    return (bytes[f.off] >> f.bit) & 1u;
  }
  // Changes only the one bit; the other bits of the byte stay as they are.
  void set(Bit f, bool on) {
    check(f.end());
    const uint8_t m = uint8_t(1u << f.bit);
    bytes[f.off] = on ? uint8_t(bytes[f.off] | m) : uint8_t(bytes[f.off] & ~m);
  }

  std::vector<uint8_t> get(Raw f) const {
    check(f.end());
    return std::vector<uint8_t>(bytes.begin() + f.off, bytes.begin() + f.off + f.len);
  }
  // Copies min(len, v.size()) bytes; the rest of the field is left as it is.
  void set(Raw f, const std::vector<uint8_t>& v) {
    check(f.end());
    for (std::size_t i = 0; i < f.len && i < v.size(); ++i) bytes[f.off + i] = v[i];
  }

  template <typename R>
  R get(Sub<R> f) const {
    check(f.end());
    R r;
    for (std::size_t i = 0; i < R::Size; ++i) r.bytes[i] = bytes[f.off + i];
    return r;
  }
  template <typename R>
  void set(Sub<R> f, const R& r) {
    check(f.end());
    for (std::size_t i = 0; i < R::Size; ++i) bytes[f.off + i] = r.bytes[i];
  }

  // Decoding from a buffer: takes the first N bytes; false (record
  // unchanged) when fewer than N are available.
  bool assign(const uint8_t* p, std::size_t n) {
    if (n < N || p == nullptr) return false;
    for (std::size_t i = 0; i < N; ++i) bytes[i] = p[i];
    return true;
  }

  friend bool operator==(const Record& a, const Record& b) { return a.bytes == b.bytes; }
  friend bool operator!=(const Record& a, const Record& b) { return !(a == b); }

 private:
  static void check(std::size_t end) {
    if (end > N) throw std::out_of_range("record field past the end of its record");
  }
};

}  // namespace tarn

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

#pragma once
// Bit fields inside a little-endian word of a record: the module blocks pack
// status, switches, tariffs and device settings into parts of one byte or
// word. A store clears the field's bits and puts the new value into them; the
// other bits of the word are never changed.
//
//   static constexpr Bits<uint8_t> ExtSwitch{0, 6, 2};   // byte 0, bits 6-7
//   setBits(block, ExtSwitch, 2); getBits(block, ExtSwitch);
#include <cstddef>
#include <cstdint>

#include "core/common/record.h"

namespace tarn {

// T is the storage word (uint8_t, uint16_t or uint32_t) at byte offset off;
// the field is width bits starting at bit shift of that word.
template <typename T>
struct Bits {
  std::size_t off;
  unsigned shift;
  unsigned width;
  constexpr std::size_t end() const { return off + sizeof(T); }
  // The field's bits in place within the word.
  constexpr T mask() const {
    return static_cast<T>(((width >= 32 ? 0xFFFFFFFFull : ((1ull << width) - 1)) << shift) &
                          static_cast<T>(~T(0)));
  }
  // True when the bits lie inside the word; use in static_asserts.
  constexpr bool valid() const { return width > 0 && shift + width <= sizeof(T) * 8; }
};

template <std::size_t N, typename T>
T getBits(const Record<N>& r, Bits<T> f) {
  return static_cast<T>((r.get(Scalar<T>{f.off}) & f.mask()) >> f.shift);
}

// Stores the low width bits of v; the word's other bits keep their values.
template <std::size_t N, typename T, typename V>
void setBits(Record<N>& r, Bits<T> f, V v) {
  const T word = r.get(Scalar<T>{f.off});
  const T put = static_cast<T>((static_cast<uint64_t>(v) << f.shift) & f.mask());
  r.set(Scalar<T>{f.off}, static_cast<T>((word & static_cast<T>(~f.mask())) | put));
}

}  // namespace tarn

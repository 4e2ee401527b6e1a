#pragma once
// A fixed list of texts addressed by a stored 0-based index.
#include <cstddef>

namespace tarn {

struct ValueList {
  const char* const* items;
  std::size_t count;

  std::size_t size() const { return count; }
  const char* const* begin() const { return items; }
  const char* const* end() const { return items + count; }
  bool contains(long long index) const { return index >= 0 && static_cast<std::size_t>(index) < count; }
  // Text of an entry; "" for an index that is not one.
  const char* text(long long index) const { return contains(index) ? items[index] : ""; }
};

template <std::size_t N>
constexpr ValueList MakeValueList(const char* const (&items)[N]) {
  return ValueList{items, N};
}

}  // namespace tarn

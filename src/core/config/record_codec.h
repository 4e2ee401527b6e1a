#pragma once
// Records to and from the bytes that travel in frames and files. A record is
// its bytes, so encoding copies them out and decoding copies them in; decoding
// refuses a buffer shorter than the record and reads only the record's first
// Size bytes of a longer one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarn {

template <typename R>
std::optional<R> DecodeRecord(const uint8_t* data, std::size_t size) {
  R r;
  if (!r.assign(data, size)) return std::nullopt;
  return r;
}

template <typename R>
std::optional<R> DecodeRecord(const std::vector<uint8_t>& data) {
  return DecodeRecord<R>(data.data(), data.size());
}

template <typename R>
std::vector<uint8_t> EncodeRecord(const R& r) {
  return std::vector<uint8_t>(r.bytes.begin(), r.bytes.end());
}

}  // namespace tarn

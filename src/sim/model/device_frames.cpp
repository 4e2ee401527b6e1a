#include "sim/model/device_frames.h"

#include "core/common/bytes.h"

namespace tarn::sim {

std::vector<uint8_t> NoiseBytes(std::size_t n) {
  std::vector<uint8_t> b(n);
  uint8_t x = 0x5D;
  for (std::size_t i = 0; i < n; ++i) {
    x = static_cast<uint8_t>(x * 37 + 11);
    b[i] = x == (kReplyMarker & 0xFF) ? static_cast<uint8_t>(x + 1) : x;
  }
  return b;
}

void RequestScanner::append(const uint8_t* data, std::size_t count) {
  if (data == nullptr) return;
  buf_.insert(buf_.end(), data, data + count);
}

namespace {

constexpr uint8_t kMarkerByte = kRequestMarker & 0xFF;  // "<"

// The length of a frame that could start at p (0 when none can: no marker,
// or a length below 7 or above the largest frame).
std::size_t plausibleLength(const uint8_t* p, std::size_t left) {
  if (left < 4 || p[0] != kMarkerByte || p[1] != kMarkerByte) return 0;
  const std::size_t length = readLe16(p + 2);
  return length < kFrameOverhead || length > kMaxFrameSize ? 0 : length;
}

bool checksumOk(const uint8_t* p, std::size_t length) {
  uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  return sum == p[length - 1];
}

}  // namespace

void RequestScanner::drop(std::size_t n, bool noise) {
  if (noise) noise_ += n;
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
}

std::optional<RequestFrame> RequestScanner::next() {
  for (;;) {
    // Drop everything before the first "<<"; a lone "<" at the end may be
    // the first half of a marker and stays.
    std::size_t start = 0;
    while (start < buf_.size() &&
           !(buf_[start] == kMarkerByte && (start + 1 == buf_.size() || buf_[start + 1] == kMarkerByte)))
      ++start;
    if (start > 0) drop(start, true);
    if (buf_.size() < 4) return std::nullopt;

    const std::size_t length = plausibleLength(buf_.data(), buf_.size());
    if (length == 0) {
      drop(1, true);  // not a frame start
      continue;
    }
    const bool whole = buf_.size() >= length;
    if (whole && checksumOk(buf_.data(), length)) {
      RequestFrame r;
      r.command = readLe16(&buf_[4]);
      r.payload.assign(buf_.begin() + 6, buf_.begin() + static_cast<std::ptrdiff_t>(length - 1));
      drop(length, false);
      return r;
    }
    // This candidate is unfinished or does not add up. If a whole frame that
    // adds up starts within the bytes it claims, the candidate was noise (a
    // stray "<" before a request, say) and the search goes on from there.
    const std::size_t span = whole ? length : buf_.size();
    std::size_t later = 1;
    for (; later < span; ++later) {
      const std::size_t n = plausibleLength(buf_.data() + later, buf_.size() - later);
      if (n && later + n <= buf_.size() && checksumOk(buf_.data() + later, n)) break;
    }
    if (later < span) {
      drop(later, true);
      continue;
    }
    if (!whole) return std::nullopt;  // wait for the rest
    RequestFrame bad;
    bad.command = readLe16(&buf_[4]);
    bad.checksumOk = false;
    drop(length, false);
    return bad;
  }
}

}  // namespace tarn::sim

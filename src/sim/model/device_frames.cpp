#include "sim/model/device_frames.h"

#include "core/common/bytes.h"

namespace tarn::sim {

std::vector<uint8_t> BuildReplyFrame(uint16_t command, const uint8_t* payload, std::size_t payloadLength) {
  if (payload == nullptr) payloadLength = 0;
  if (payloadLength > kMaxPayload) return {};
  const std::size_t length = payloadLength + kFrameOverhead;
  std::vector<uint8_t> f(length);
  writeLe16(&f[0], kReplyMarker);
  writeLe16(&f[2], static_cast<uint16_t>(length));
  writeLe16(&f[4], command);
  for (std::size_t i = 0; i < payloadLength; ++i) f[6 + i] = payload[i];
  uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + f[i]);
  f[length - 1] = sum;
  return f;
}

void RequestScanner::append(const uint8_t* data, std::size_t count) {
  if (data == nullptr) return;
  buf_.insert(buf_.end(), data, data + count);
}

std::optional<RequestFrame> RequestScanner::next() {
  constexpr uint8_t kMarkerByte = kRequestMarker & 0xFF;  // "<"
  for (;;) {
    // Drop everything before the first "<<"; a lone "<" at the end may be
    // the first half of a marker and stays.
    std::size_t start = 0;
    while (start < buf_.size() &&
           !(buf_[start] == kMarkerByte && (start + 1 == buf_.size() || buf_[start + 1] == kMarkerByte)))
      ++start;
    if (start > 0) {
      noise_ += start;
      buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start));
    }
    if (buf_.size() < 4) return std::nullopt;

    const std::size_t length = readLe16(&buf_[2]);
    if (length < kFrameOverhead || length > kMaxFrameSize) {
      // Not a frame start: skip this marker byte and look again.
      ++noise_;
      buf_.erase(buf_.begin());
      continue;
    }
    if (buf_.size() < length) return std::nullopt;

    uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + buf_[i]);
    RequestFrame r;
    r.command = readLe16(&buf_[4]);
    r.checksumOk = sum == buf_[length - 1];
    if (r.checksumOk) r.payload.assign(buf_.begin() + 6, buf_.begin() + static_cast<std::ptrdiff_t>(length - 1));
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(length));
    return r;
  }
}

}  // namespace tarn::sim

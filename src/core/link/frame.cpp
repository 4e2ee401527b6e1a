#include "core/link/frame.h"

#include <algorithm>

#include "core/common/bytes.h"

namespace tarn {

namespace {
std::vector<uint8_t> writeFrame(uint16_t marker, uint16_t command, const uint8_t* payload, std::size_t payloadLength) {
  const std::size_t length = payloadLength + kFrameOverhead;
  std::vector<uint8_t> f(length);
  writeLe16(&f[0], marker);
  writeLe16(&f[2], static_cast<uint16_t>(length));
  writeLe16(&f[4], command);
  for (std::size_t i = 0; i < payloadLength; ++i) f[6 + i] = payload[i];
  uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; ++i) sum = static_cast<uint8_t>(sum + f[i]);
  f[length - 1] = sum;
  return f;
}
}  // namespace

std::vector<uint8_t> BuildFrame(uint16_t command, const uint8_t* payload, std::size_t payloadLength,
                                bool expectReply, WaitState* wait) {
  if (payload == nullptr) payloadLength = 0;
  if (payloadLength > kMaxPayload) return {};
  if (expectReply && wait) {
    wait->WaitCommand = 1;
    wait->LastCommand = command;
  }
  return writeFrame(kRequestMarker, command, payload, payloadLength);
}

std::vector<uint8_t> BuildReplyFrame(uint16_t command, const uint8_t* payload, std::size_t payloadLength) {
  if (payload == nullptr) payloadLength = 0;
  if (payloadLength > kMaxPayload) return {};
  return writeFrame(kReplyMarker, command, payload, payloadLength);
}

FrameFound FindFrame(const uint8_t* data, std::size_t count, bool clearWait, WaitState* wait) {
  FrameFound r;
  if (data == nullptr) return r;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t left = count - i;
    if (left <= 6) break;  // nothing later can hold a frame either
    if (readLe16(data + i) != kReplyMarker) continue;
    const std::size_t length = readLe16(data + i + 2);
    if (length <= 6 || length > left) continue;
    uint8_t sum = 0;
    for (std::size_t k = 0; k + 1 < length; ++k) sum = static_cast<uint8_t>(sum + data[i + k]);
    if (sum != data[i + length - 1]) return r;  // a bad checksum is not skipped over
    const uint16_t command = readLe16(data + i + 4);
    if (clearWait && wait) {
      if (!isMeterListCommand(wait->LastCommand)) {
        wait->WaitCommand = 0;
        wait->LastCommand = 0;
        if (wait->restartStatusPoll) wait->restartStatusPoll();
      }
      if (wait->onRecognised) wait->onRecognised(command);
    }
    r.command = command;
    r.payload = data + i + 6;
    r.payloadLength = length - kFrameOverhead;
    r.frameOffset = i;
    return r;
  }
  return r;
}

void TakeFrames(std::vector<uint8_t>& buf, const std::function<bool(uint16_t, const uint8_t*, std::size_t)>& take) {
  std::vector<uint8_t> sums;
  for (;;) {
    const uint8_t* d = buf.data();
    const std::size_t n = buf.size();
    // Running byte sums, so that checking a candidate costs the same for a
    // frame of 7 bytes as for one of 4100: a device that sends a stream of
    // near-frames (heads whose checksum never adds up) costs one pass.
    // Extended only as far as a candidate needs.
    if (sums.size() < n + 1) sums.resize(n + 1);
    sums[0] = 0;
    std::size_t summed = 0;
    auto sumTo = [&](std::size_t end) {
      for (; summed < end; ++summed) sums[summed + 1] = static_cast<uint8_t>(sums[summed] + d[summed]);
      return sums[end];
    };
    std::size_t keep = n;  // where what may still become a frame starts
    std::size_t at = n, length = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (d[i] != 0x3E) continue;
      const std::size_t left = n - i;
      if (left == 1) {  // perhaps the first byte of a marker
        keep = std::min(keep, i);
        break;
      }
      if (d[i + 1] != 0x3E) continue;
      if (left < 4) {  // a head not yet whole
        keep = std::min(keep, i);
        break;
      }
      const std::size_t len = readLe16(d + i + 2);
      if (len < kFrameOverhead || len > kMaxFrameSize) continue;
      if (len > left) {
        keep = std::min(keep, i);
        continue;  // a whole frame may still come later in the buffer
      }
      const uint8_t sum = static_cast<uint8_t>(sumTo(i + len - 1) - sumTo(i));
      if (sum != d[i + len - 1]) continue;
      at = i;
      length = len;
      break;
    }
    if (at == n) {
      buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(keep));
      return;
    }
    const uint16_t command = readLe16(d + at + 4);
    const std::vector<uint8_t> payload(d + at + 6, d + at + length - 1);
    buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(at + length));
    if (!take(command, payload.data(), payload.size())) return;
  }
}

void ApplyTcpMask(uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) data[i] ^= kTcpMask;
}

std::vector<uint8_t> MaskedCopy(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out(frame);
  ApplyTcpMask(out.data(), out.size());
  return out;
}

std::size_t Reassembly::append(const uint8_t* p, std::size_t n) {
  if (rule_ == Overflow::DropOld) {
    if (RecIndex + n > buf_.size()) RecIndex = 0;
    if (n > buf_.size()) n = buf_.size();
  } else if (RecIndex + n > buf_.size()) {
    // Bytes in front of the first possible reply marker can never belong to
    // a reply (the tail of a reply cut off by a request sent meanwhile):
    // they make room first, so they cannot crowd out the next reply.
    std::size_t start = 0;
    while (start < RecIndex && !(buf_[start] == 0x3E && (start + 1 == RecIndex || buf_[start + 1] == 0x3E))) ++start;
    discard(start);
    if (RecIndex + n > buf_.size()) n = buf_.size() - RecIndex;
  }
  for (std::size_t i = 0; i < n; ++i) buf_[RecIndex + i] = p[i];
  RecIndex += n;
  return n;
}

void Reassembly::discard(std::size_t n) {
  if (n >= RecIndex) {
    RecIndex = 0;
    return;
  }
  std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(n), buf_.begin() + static_cast<std::ptrdiff_t>(RecIndex), buf_.begin());
  RecIndex -= n;
}

namespace {
// The CRC of every byte value, eight steps of the reflected polynomial at
// once: firmware images run to megabytes.
struct Crc16Table {
  uint16_t entry[256];
  constexpr Crc16Table() : entry() {
    for (int v = 0; v < 256; ++v) {
      uint16_t crc = static_cast<uint16_t>(v);
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
      entry[v] = crc;
    }
  }
};
constexpr Crc16Table kCrc16;
}  // namespace

uint16_t Crc16(const uint8_t* data, std::size_t count) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16.entry[(crc ^ data[i]) & 0xFF]);
  return crc;
}

bool ModuleChecksum(uint8_t* record, std::size_t size) {
  if (record == nullptr || size < 4) return false;
  uint32_t s = 0xAA55;
  for (std::size_t i = 0; i < size - 4; ++i)
    s = s + (((s >> 1) + record[i]) ^ 0x55AAu);
  uint8_t* tail = record + size - 4;
  const bool ok = readLe32(tail) == s;
  writeLe32(tail, s);
  return ok;
}

}  // namespace tarn

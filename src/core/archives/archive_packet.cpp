#include "core/archives/archive_packet.h"

#include <algorithm>

#include "core/archives/aes128.h"
#include "core/common/bytes.h"

namespace tarn {

uint8_t ArchiveCheckByte(const uint8_t* p, std::size_t n) {
  uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= p[i];
  return x;
}

namespace {
uint8_t XorOf(const uint8_t* p, std::size_t n) { return ArchiveCheckByte(p, n); }
void fail(std::string* why, const char* text) {
  if (why) *why = text;
}
}  // namespace

std::vector<uint8_t> BuildArchiveRequest(int array, uint8_t code, uint32_t addr, uint32_t password, uint16_t function) {
  std::vector<uint8_t> p(kArchiveRequestSize, 0);
  p[0] = 0x3E;
  p[1] = 0x3E;
  p[4] = static_cast<uint8_t>(kArchiveRequestSize - 6);  // N = 21
  // Password word: the password shifted left by 8 bits.
  writeLe32(p.data() + 14, password << 8);
  p[18] = 1;
  const uint16_t f = function ? function : static_cast<uint16_t>(kArchiveFunctionBase + array);
  p[20] = static_cast<uint8_t>(f & 0xFF);
  p[21] = static_cast<uint8_t>(f >> 8);
  writeLe32(p.data() + 22, (addr << 8) | code);
  p[26] = XorOf(p.data() + 6, 20);
  return p;
}

std::vector<uint8_t> BuildArchiveReply(uint32_t deviceId, uint16_t function, uint8_t code, uint32_t addr,
                                       const std::vector<uint8_t>& record) {
  const std::size_t n = 16 + 4 + record.size() + 1;
  std::vector<uint8_t> p(n + 6, 0);
  p[0] = 0x3C;
  p[1] = 0x3C;
  p[4] = static_cast<uint8_t>(n & 0xFF);
  p[5] = static_cast<uint8_t>(n >> 8);
  writeLe32(p.data() + 6, deviceId);
  p[20] = static_cast<uint8_t>(function & 0xFF);
  p[21] = static_cast<uint8_t>(function >> 8);
  writeLe32(p.data() + 22, (addr << 8) | code);
  std::copy(record.begin(), record.end(), p.begin() + 26);
  p[n + 5] = XorOf(p.data() + 6, n - 1);
  return p;
}

std::optional<ArchiveReply> DecodeArchivePacket(const uint8_t* data, std::size_t size, std::string* why) {
  if (!data || size < kArchiveHeadSize + 5) return fail(why, "packet too short"), std::nullopt;
  if (readLe16(data) != kArchiveReplyMarker) return fail(why, "wrong marker"), std::nullopt;
  const std::size_t n = readLe16(data + 4);
  // The length must cover the head, the Code/Addr word and the check byte,
  // and lie within what arrived.
  if (n < 16 + 4 + 1 || n + 6 > size) return fail(why, "length does not fit the packet"), std::nullopt;
  if (XorOf(data + 6, n - 1) != data[n + 5]) return fail(why, "bad check byte"), std::nullopt;
  ArchiveReply r;
  r.deviceId = readLe32(data + 6);
  const uint16_t function = readLe16(data + 20);
  r.encrypted = (function & kArchiveEncrypted) != 0;
  r.function = function & static_cast<uint16_t>(~kArchiveEncrypted);
  r.bodyLength = n - 17;
  if (r.bodyLength - 4 > kArchiveRecordMax) return fail(why, "record longer than 795 bytes"), std::nullopt;
  std::vector<uint8_t> body(data + kArchiveHeadSize, data + kArchiveHeadSize + r.bodyLength);
  if (r.encrypted) {
    // The device encrypts whole 16-byte blocks: a final partial block is
    // completed from what follows it in the received packet (the check
    // byte, ...), zeros past the end of what arrived, and decrypted as a
    // whole block; only the body's own bytes are kept.
    const std::size_t rounded = (r.bodyLength + 15) / 16 * 16;
    std::vector<uint8_t> blocks(rounded, 0);
    const std::size_t available = std::min(rounded, size - kArchiveHeadSize);
    std::copy(data + kArchiveHeadSize, data + kArchiveHeadSize + available, blocks.begin());
    if (!DecryptArchivePacket(blocks.data(), blocks.size()))
      return fail(why, "the body could not be decrypted"), std::nullopt;
    std::copy(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(r.bodyLength), body.begin());
  }
  const uint32_t word = readLe32(body.data());
  r.code = static_cast<uint8_t>(word & 0xFF);
  r.addr = word >> 8;
  r.record.assign(body.begin() + 4, body.end());
  return r;
}

}  // namespace tarn

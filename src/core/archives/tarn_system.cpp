/*
 * Builds Tarn System request packets and bodies, decodes received packets, cuts a byte stream into
 * packets and reads non-record replies. A request has a 6-byte head made of two marker bytes and
 * the 16-bit length n at offset 4. The n bytes that follow hold the device ID at 6, the password
 * word at 14, the function at 20 and the body at 22, with a check byte last. DecodeTarnPacket
 * reads the same layout back, while TarnPacketStream frames only by marker and length and leaves
 * checking to the decoder.
 */
#include "core/archives/tarn_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/archives/aes128.h"
#include "core/common/bytes.h"

namespace tarn {

namespace {

// Covers n - 1 bytes from offset 6, meaning everything after the head up to the check byte.
uint8_t XorOf(const uint8_t* p, std::size_t n) { return ArchiveCheckByte(p, n); }

// why may be null. The comma form `return Fail(...), std::nullopt` records the reason and fails in
// one statement.
void Fail(std::string* why, const char* text) {
  if (why) *why = text;
}

void PutLe16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

}  // namespace

// n counts 16 fixed bytes, the body and the check byte. Example: an empty body gives n = 17, a
// 23-byte packet and the check byte at offset 22. The device ID at 6..9 stays 0.
std::vector<uint8_t> BuildTarnRequest(uint16_t function, const std::vector<uint8_t>& body, uint32_t password) {
  const std::size_t n = 16 + body.size() + 1;
  std::vector<uint8_t> p(n + 6, 0);
  // 0x3E is ASCII '>', the request marker written twice.
  p[0] = 0x3E;
  p[1] = 0x3E;
  p[4] = static_cast<uint8_t>(n & 0xFF);
  p[5] = static_cast<uint8_t>(n >> 8);
  // The password word: the password shifted left by 8 bits, so byte 14 is 0.
  writeLe32(p.data() + 14, password << 8);
  p[18] = 1;
  p[20] = static_cast<uint8_t>(function & 0xFF);
  p[21] = static_cast<uint8_t>(function >> 8);
  std::copy(body.begin(), body.end(), p.begin() + 22);
  // The check byte lands at offset n+5, the last byte of the packet.
  p[n + 5] = XorOf(p.data() + 6, n - 1);
  return p;
}

std::vector<uint8_t> TarnReadConfigBody() { return {0, 0, 3, 0}; }

// The configuration is taken by value, so sealing changes only this copy and not the caller's.
std::vector<uint8_t> TarnWriteConfigBody(TFullModuleConfig config) {
  SealModuleConfig(config);
  std::vector<uint8_t> body = {0, 0, 2, 0};
  body.insert(body.end(), config.bytes.begin(), config.bytes.end());
  return body;
}

std::vector<uint8_t> TarnExecuteBody(uint8_t moduleIndex) { return {moduleIndex, 1, 0, 0}; }

// Example: 21.46 gives 214.6 tenths, which rounds to 215 and is sent as 00 02 D7 00. NaN,
// infinity, negatives below -0.05 and anything above 6553.5 give nothing.
std::optional<std::vector<uint8_t>> TarnT4Body(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double tenths = std::round(value * 10.0);
  if (tenths < 0 || tenths > 65535) return std::nullopt;
  std::vector<uint8_t> body = {0, 2};
  PutLe16(body, static_cast<uint16_t>(tenths));
  return body;
}

// month must be 1..12, since t is indexed by month - 1. The +1 moves Sakamoto's 0..6 onto the
// device's 1..7.
int TarnDayOfWeek(int year, int month, int day) {
  // Sakamoto's method: 0 = Sunday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = year - (month < 3 ? 1 : 0);
  const int w = (y + y / 4 - y / 100 + y / 400 + t[(month - 1) % 12] + day) % 7;
  return w + 1;
}

// On the 1..7 scale Thursday is 5 and Wednesday is 4.
int TarnWeeksInYear(int year) {
  // A year has 53 ISO weeks when it starts on a Thursday, or is a leap year
  // starting on a Wednesday.
  const int jan1 = TarnDayOfWeek(year, 1, 1);  // 1 Sunday .. 7 Saturday
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return (jan1 == 5 || (leap && jan1 == 4)) ? 53 : 52;
}

// year - 2000 is cast to a byte, so only years 2000..2255 come through unchanged.
std::vector<uint8_t> TarnSetClockBody(const TarnClock& t) {
  return {0,
          0,
          0,
          0,
          static_cast<uint8_t>(t.second),
          static_cast<uint8_t>(t.minute),
          static_cast<uint8_t>(t.hour),
          static_cast<uint8_t>(t.day),
          static_cast<uint8_t>(t.month),
          static_cast<uint8_t>(t.year - 2000),
          static_cast<uint8_t>(TarnDayOfWeek(t.year, t.month, t.day)),
          static_cast<uint8_t>(TarnWeeksInYear(t.year))};
}

// The value 1 as a little-endian 32-bit word, then three zero words.
std::vector<uint8_t> TarnDeleteArraysBody() {
  std::vector<uint8_t> body(16, 0);
  body[0] = 1;
  return body;
}

// Three little-endian words, the two output bytes and two zero bytes make ten bytes in all.
std::vector<uint8_t> TarnOutputsBody(bool out1, bool out2) {
  std::vector<uint8_t> body;
  PutLe16(body, 0x0097);
  PutLe16(body, 1);
  PutLe16(body, 0);
  body.push_back(out1 ? 1 : 0);
  body.push_back(out2 ? 1 : 0);
  body.push_back(0);
  body.push_back(0);
  return body;
}

// kTarnPacket serves as both request and reply code, so whole packets pass through the transfer
// unchanged.
ArchiveReadStyle TarnReading(bool tarnSystemNumbers) {
  ArchiveReadStyle s{kTarnPacket, kTarnPacket};
  s.functionBase = tarnSystemNumbers ? kTarnArraysTarnSystem : kArchiveFunctionBase;
  s.countShown = true;
  return s;
}

// Checks run in order: minimum size, marker, a length that fits, then the check byte. why gets the
// first failure.
std::optional<TarnPacket> DecodeTarnPacket(const uint8_t* data, std::size_t size, std::string* why) {
  if (!data || size < kArchiveHeadSize + 1) return Fail(why, "packet too short"), std::nullopt;
  if (readLe16(data) != kArchiveReplyMarker) return Fail(why, "wrong marker"), std::nullopt;
  const std::size_t n = readLe16(data + 4);
  // Bytes past n + 6 are allowed; decryption below may read them.
  if (n < 16 + 1 || n + 6 > size) return Fail(why, "length does not fit the packet"), std::nullopt;
  if (XorOf(data + 6, n - 1) != data[n + 5]) return Fail(why, "bad check byte"), std::nullopt;
  TarnPacket p;
  p.deviceId = readLe32(data + 6);
  const uint16_t function = readLe16(data + 20);
  p.encrypted = (function & kArchiveEncrypted) != 0;
  p.function = function & static_cast<uint16_t>(~kArchiveEncrypted);
  // The body is the n bytes minus the 16 fixed ones and the check byte.
  const std::size_t b = n - 17;
  p.body.assign(data + kArchiveHeadSize, data + kArchiveHeadSize + b);
  if (p.encrypted && b > 0) {
    // Whole 16-byte blocks, completed from what follows the body.
    const std::size_t rounded = (b + 15) / 16 * 16;
    std::vector<uint8_t> blocks(rounded, 0);
    const std::size_t available = std::min(rounded, size - kArchiveHeadSize);
    std::copy(data + kArchiveHeadSize, data + kArchiveHeadSize + available, blocks.begin());
    if (!DecryptArchivePacket(blocks.data(), blocks.size()))
      return Fail(why, "the body could not be decrypted"), std::nullopt;
    // Only the first b decrypted bytes replace the body; the padding is thrown away.
    std::copy(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(b), p.body.begin());
  }
  return p;
}

void TarnPacketStream::append(const uint8_t* data, std::size_t size) {
  // Consumed bytes are erased only once they fill at least half the buffer, so each byte is moved
  // a bounded number of times.
  if (start_ > 0 && start_ >= buf_.size() / 2) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buf_.insert(buf_.end(), data, data + size);
}

std::optional<std::vector<uint8_t>> TarnPacketStream::next() {
  for (;;) {
    // Up to the next "<<" marker.
    std::size_t at = start_;
    while (at + 1 < buf_.size() && !(buf_[at] == m_ && buf_[at + 1] == m_)) ++at;
    if (at + 1 >= buf_.size()) {
      // Keep a last marker byte: it may begin the next marker.
      const std::size_t keep = (!buf_.empty() && at < buf_.size() && buf_[at] == m_) ? 1 : 0;
      const std::size_t drop = buf_.size() - start_ - keep;
      dropped_ += drop;
      start_ += drop;
      return std::nullopt;
    }
    dropped_ += at - start_;
    start_ = at;
    // The length field at offset 4 has not arrived yet; the marker stays at start_.
    if (buf_.size() - start_ < 6) return std::nullopt;
    const std::size_t n = readLe16(buf_.data() + start_ + 4);
    // Skipping one byte rather than two still finds a marker that starts one byte later, as in
    // three marker bytes in a row.
    if (n < 17 || n + 6 > kMaxPacket) {
      // No packet has this length: the marker was a pair of data bytes.
      ++start_;
      ++dropped_;
      continue;
    }
    // An incomplete packet stays buffered from its marker until append brings the rest.
    if (buf_.size() - start_ < n + 6) return std::nullopt;
    std::vector<uint8_t> packet(buf_.begin() + static_cast<std::ptrdiff_t>(start_),
                                buf_.begin() + static_cast<std::ptrdiff_t>(start_ + n + 6));
    start_ += n + 6;
    return packet;
  }
}

std::optional<TFullModuleConfig> TarnModuleConfigReply(const std::vector<uint8_t>& body) {
  // Body byte 2 must be 3, and the configuration bytes after the 4-byte head must all be present
  // and pass ModuleConfigSealed.
  if (body.size() < 4 + TFullModuleConfig::Size || body[2] != 3) return std::nullopt;
  TFullModuleConfig cfg;
  std::memcpy(cfg.bytes.data(), body.data() + 4, TFullModuleConfig::Size);
  if (!ModuleConfigSealed(cfg)) return std::nullopt;
  return cfg;
}

std::string TarnExecuteText(const std::vector<uint8_t>& body) {
  if (body.size() < 4) return {};
  // The word at bytes 2..3 is read as signed. Example: FF FF is -1, which gives "Bad module index"
  // before byte 1 is looked at.
  const auto word = static_cast<int16_t>(readLe16(body.data() + 2));
  if (word < 0) return "Bad module index";
  if (body[1] == 1) return "Module " + std::to_string(body[0]) + " executed";
  return {};
}

std::vector<int32_t> TarnModuleStates(const std::vector<uint8_t>& body) {
  std::vector<int32_t> states;
  if (body.size() < 4) return states;
  const uint32_t count = readLe32(body.data());
  const std::size_t arrived = (body.size() - 4) / 4;
  // Example: count 10 with a 16-byte body gives (16 - 4) / 4 = 3 states.
  const std::size_t n = std::min<std::size_t>({count, arrived, 6});
  for (std::size_t i = 0; i < n; ++i) states.push_back(static_cast<int32_t>(readLe32(body.data() + 4 + 4 * i)));
  return states;
}

std::string TarnModuleStateText(int32_t state) { return state < 0 ? "Off" : std::to_string(state); }

std::optional<TarnIo> TarnIoReply(const std::vector<uint8_t>& body) {
  // Outputs are read from bytes 6 and 7 and inputs from 8 and 9; any nonzero byte counts as on.
  if (body.size() < 10 || body[0] != 0x97) return std::nullopt;
  return TarnIo{body[6] != 0, body[7] != 0, body[8] != 0, body[9] != 0};
}

std::string TarnReplyText(uint16_t function) {
  switch (function) {
    case kTarnSetClock: return "Device time successfully changed";
    case kTarnDeleteArrays: return "Device arrays successfully deleted";
    case kTarnBadCrc: return "Bad CRC";
    case kTarnWrongLength: return "WRONG LENGTH";
    default: return {};
  }
}

}  // namespace tarn

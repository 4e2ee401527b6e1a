/*
 * Buffers logged blocks in a byte-bounded queue that merges consecutive blocks of one link and
 * direction. It also renders bytes as hex or text, and finds frames in a record by scanning for a
 * valid marker, length and checksum. add feeds the queue and trims from the oldest end, take hands
 * records out oldest first, and takeDropped reports and resets what trimming discarded.
 * FramesInRecord picks the scanner by link, and DecodedLogLine joins its frame names with the hex
 * text.
 */
#include "core/link/traffic_log.h"

#include <cstdio>

#include "core/archives/archive_packet.h"
#include "core/common/bytes.h"
#include "core/link/commands.h"
#include "core/link/frame.h"

namespace tarn {

void TrafficQueue::add(LinkKind link, Direction dir, const uint8_t* data, std::size_t size, int64_t nowMs) {
  if (!data || size == 0) return;
  // Only the newest record is ever extended, and it keeps the time of its first block. A block on
  // another link or in the other direction starts a new record even if an older record matches.
  if (!records_.empty() && records_.back().direction == dir && records_.back().link == link) {
    records_.back().bytes.insert(records_.back().bytes.end(), data, data + size);
  } else {
    TrafficRecord r;
    r.link = link;
    r.direction = dir;
    r.timeMs = nowMs;
    r.bytes.assign(data, data + size);
    records_.push_back(std::move(r));
  }
  bytes_ += size;
  // Trimming after every add keeps bytes_ at or under limit_ between calls.
  trim();
}

void TrafficQueue::trim() {
  while (bytes_ > limit_ && !records_.empty()) {
    TrafficRecord& oldest = records_.front();
    const std::size_t over = bytes_ - limit_;
    // With limit 10 and records of 4 and 8 bytes, the oldest whole record goes (12 becomes 8). A
    // lone 15-byte record instead loses its first 5 bytes and stays.
    if (records_.size() == 1 && oldest.bytes.size() > over) {
      // One record larger than the limit: its oldest bytes go.
      oldest.bytes.erase(oldest.bytes.begin(), oldest.bytes.begin() + static_cast<std::ptrdiff_t>(over));
      bytes_ -= over;
      dropped_.bytes += over;
      return;
    }
    bytes_ -= oldest.bytes.size();
    dropped_.bytes += oldest.bytes.size();
    ++dropped_.records;
    records_.pop_front();
  }
}

// The queue must not be empty. Bytes taken out are subtracted but not counted as dropped.
TrafficRecord TrafficQueue::take() {
  TrafficRecord r = std::move(records_.front());
  records_.pop_front();
  bytes_ -= r.bytes.size();
  return r;
}

void TrafficQueue::clear() {
  records_.clear();
  bytes_ = 0;
}

TrafficQueue::Dropped TrafficQueue::takeDropped() {
  const Dropped d = dropped_;
  dropped_ = {};
  return d;
}

std::string TrafficText(const uint8_t* data, std::size_t size, bool hex) {
  static const char* const digits = "0123456789ABCDEF";
  std::string t;
  t.reserve(hex ? size * 3 : size);
  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (hex) {
      t += digits[b >> 4];
      t += digits[b & 15];
      t += ' ';
    } else if (b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 127)) {
      t += static_cast<char>(b);
    } else if (b == 176) {
      t += "\xC2\xB0";
    } else {
      t += '.';
    }
  }
  return t;
}

const char* LinkFilterName(LinkKind link) {
  switch (link) {
    case LinkKind::Usb: return "USB";
    case LinkKind::Ethernet: return "Ethr";
    case LinkKind::Udp: return "UDP";
    case LinkKind::TarnReader: return "TIS";
  }
  return "?";
}

namespace {

std::string Hex4(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v & 0xFFFFu);
  return buf;
}

std::string NameOf(uint16_t code) {
  const std::string_view n = CommandName(code);
  return n.empty() ? Hex4(code) : std::string(n) + " (" + Hex4(code) + ")";
}

// Frames of the command set: a marker, a length that fits, a checksum that
// adds up.
std::vector<LoggedFrame> CommandFrames(const uint8_t* p, std::size_t n) {
  std::vector<LoggedFrame> out;
  std::size_t i = 0;
  while (i + kFrameOverhead <= n) {
    const uint16_t marker = readLe16(p + i);
    if (marker != kRequestMarker && marker != kReplyMarker) {
      ++i;
      continue;
    }
    const std::size_t len = readLe16(p + i + 2);
    // The length field counts the whole frame from its marker to its checksum. A length that is
    // impossible or runs past the data means the marker bytes were chance, so scanning moves on by
    // one byte.
    if (len < kFrameOverhead || len > kMaxFrameSize || i + len > n) {
      ++i;
      continue;
    }
    uint8_t sum = 0;
    // The checksum is the 8-bit sum, wrapping at 256, of every frame byte before the last one,
    // which holds it.
    for (std::size_t k = 0; k + 1 < len; ++k) sum = static_cast<uint8_t>(sum + p[i + k]);
    if (sum != p[i + len - 1]) {
      ++i;
      continue;
    }
    LoggedFrame f;
    f.offset = i;
    f.length = len;
    f.code = readLe16(p + i + 4);
    f.name = NameOf(f.code);
    out.push_back(std::move(f));
    // A valid frame is skipped as a whole, so bytes inside it are never read as another frame's
    // start.
    i += len;
  }
  return out;
}

std::vector<LoggedFrame> ArchivePackets(const uint8_t* p, std::size_t n) {
  std::vector<LoggedFrame> out;
  std::size_t i = 0;
  while (i + kArchiveHeadSize + 1 <= n) {
    const uint16_t marker = readLe16(p + i);
    if (marker != kArchiveRequestMarker && marker != kArchiveReplyMarker) {
      ++i;
      continue;
    }
    // The length field at offset 4 leaves out the first 6 bytes: a field of 30 gives a 36-byte
    // packet.
    const std::size_t len = readLe16(p + i + 4) + 6;
    if (len < kArchiveHeadSize + 1 || i + len > n) {
      ++i;
      continue;
    }
    uint8_t x = 0;
    // The check byte is the XOR of the bytes from offset 6 up to the one before it; the first 6
    // bytes are outside it.
    for (std::size_t k = 6; k + 1 < len; ++k) x ^= p[i + k];
    if (x != p[i + len - 1]) {
      ++i;
      continue;
    }
    LoggedFrame f;
    f.offset = i;
    f.length = len;
    f.code = readLe16(p + i + 20) & static_cast<uint16_t>(~kArchiveEncrypted);
    const bool archive = (f.code >= kArchiveFunctionBase && f.code < kArchiveFunctionBase + 4) || (f.code >= 8 && f.code < 12);
    const bool encrypted = (readLe16(p + i + 20) & kArchiveEncrypted) != 0;
    // The Code byte is read only for an unencrypted archive Function whose packet is long enough
    // to hold it. Otherwise archiveCode stays -1 and the name leaves it out.
    if (archive && !encrypted && len >= kArchiveHeadSize + 5) f.archiveCode = p[i + kArchiveHeadSize];
    f.name = "Function " + Hex4(f.code) + (f.archiveCode >= 0 ? " Code " + std::to_string(f.archiveCode) : "");
    out.push_back(std::move(f));
    i += len;
  }
  return out;
}

}  // namespace

std::vector<LoggedFrame> FramesInRecord(LinkKind link, Direction dir, const std::vector<uint8_t>& bytes) {
  if (link == LinkKind::TarnReader) return ArchivePackets(bytes.data(), bytes.size());
  if (link == LinkKind::Ethernet && dir == Direction::Sent) {
    // The record stays as logged; only a copy is unmasked for decoding.
    std::vector<uint8_t> clear = bytes;
    ApplyTcpMask(clear.data(), clear.size());
    return CommandFrames(clear.data(), clear.size());
  }
  return CommandFrames(bytes.data(), bytes.size());
}

std::string DecodedLogLine(const TrafficRecord& r, const std::string& timeText) {
  std::string line = timeText + " " + LinkFilterName(r.link) + (r.direction == Direction::Sent ? " sent " : " received ");
  const std::vector<LoggedFrame> frames = FramesInRecord(r.link, r.direction, r.bytes);
  if (frames.empty()) {
    line += "-";
  } else {
    for (std::size_t i = 0; i < frames.size(); ++i) line += (i ? ", " : "") + frames[i].name;
  }
  line += " | ";
  std::string hex = TrafficText(r.bytes.data(), r.bytes.size(), true);
  // Drops the trailing space that TrafficText puts after the last byte.
  if (!hex.empty()) hex.pop_back();
  return line + hex;
}

std::vector<uint8_t> ConvertHexDump(const std::string& text, const ConvertTime& now) {
  std::vector<uint8_t> nibbles;
  for (char c : text) {
    if (c >= '0' && c <= '9') nibbles.push_back(static_cast<uint8_t>(c - '0'));
    else if (c >= 'A' && c <= 'F') nibbles.push_back(static_cast<uint8_t>(c - 'A' + 10));
    else if (c >= 'a' && c <= 'f') nibbles.push_back(static_cast<uint8_t>(c - 'a' + 10));
  }
  // Characters other than hex digits are skipped, and an odd last digit is dropped: "1 2 3" gives
  // the byte 0x12 after the time prefix.
  if (nibbles.size() < 2) return {};
  std::vector<uint8_t> block = {static_cast<uint8_t>(now.second), static_cast<uint8_t>(now.minute),
                                static_cast<uint8_t>(now.hour),   static_cast<uint8_t>(now.day),
                                static_cast<uint8_t>(now.month),  static_cast<uint8_t>(now.year % 100)};
  for (std::size_t i = 0; i + 1 < nibbles.size(); i += 2)
    block.push_back(static_cast<uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
  return block;
}

}  // namespace tarn

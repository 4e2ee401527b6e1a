#pragma once
// What the log window keeps and shows of the traffic: queued records (one
// per run of blocks in one direction on one link, with the time of its
// first block), the text a record is shown as, the frames a record holds
// with their command names, and the decoded log's lines.
//
// The queue is bounded: while the window is stopped (or cannot keep up) it
// keeps the newest records up to its byte limit and counts what it dropped,
// so a flood of traffic can never exhaust memory.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/link/traffic.h"

namespace tarn {

struct TrafficRecord {
  LinkKind link = LinkKind::Usb;
  Direction direction = Direction::Sent;
  int64_t timeMs = 0;  // when its first block came (ms since the epoch)
  std::vector<uint8_t> bytes;
};

class TrafficQueue {
 public:
  // The most bytes kept waiting.
  static constexpr std::size_t kDefaultLimit = 8u << 20;
  explicit TrafficQueue(std::size_t limitBytes = kDefaultLimit) : limit_(limitBytes) {}

  // A block of size 0 is ignored; a block in the direction (and on the
  // link) of the newest record is appended to it, else it starts a record.
  void add(LinkKind link, Direction dir, const uint8_t* data, std::size_t size, int64_t nowMs);
  bool empty() const { return records_.empty(); }
  std::size_t size() const { return records_.size(); }
  std::size_t bytes() const { return bytes_; }
  // The oldest record, taken out.
  TrafficRecord take();
  void clear();
  // What the limit made the queue drop since the last call (records, bytes).
  struct Dropped {
    std::size_t records = 0, bytes = 0;
  };
  Dropped takeDropped();

 private:
  void trim();
  std::deque<TrafficRecord> records_;
  std::size_t bytes_ = 0;
  std::size_t limit_;
  Dropped dropped_;
};

// A block as the text box shows it: with hex, every byte as two upper-case
// hexadecimal digits and a space; otherwise TAB, LF, CR, 32..127 and 176 as
// themselves (176, the degree sign, as "°" in UTF-8) and every other byte as
// ".". The result is UTF-8.
std::string TrafficText(const uint8_t* data, std::size_t size, bool hex);

// A whole frame of the command set (or, on the Tarn System link, a whole
// archive packet) found in a record.
struct LoggedFrame {
  std::size_t offset = 0;  // in the record's bytes
  std::size_t length = 0;
  uint16_t code = 0;       // command, or the packet's Function (bit 15 cleared)
  int archiveCode = -1;    // Tarn System archive packets: Code; -1 otherwise
  // "cmdReadConfig (0x0800)", "Function 0x0511 Code 2", "0x1234" for a code
  // the command set does not define.
  std::string name;
};
// Sent frames on the TCP link are logged masked; they are unmasked first.
std::vector<LoggedFrame> FramesInRecord(LinkKind link, Direction dir, const std::vector<uint8_t>& bytes);

// "USB", "Ethr", "UDP", "TIS".
const char* LinkFilterName(LinkKind link);

// One line of the decoded log: time (local, with milliseconds), link,
// direction, the frames' names and the bytes in hexadecimal.
//   "12:00:01.250 Ethr sent cmdReadConfig (0x0800) | 3C 3C 07 00 00 08 80"
std::string DecodedLogLine(const TrafficRecord& r, const std::string& timeText);

// "&Convert": the hexadecimal digits of text, two by two, behind a 6-byte
// prefix of the given time (second, minute, hour, day, month, year % 100).
// Nothing for text without a whole byte.
struct ConvertTime {
  int second, minute, hour, day, month, year;
};
std::vector<uint8_t> ConvertHexDump(const std::string& text, const ConvertTime& now);

}  // namespace tarn

#pragma once
// Device frames: "<<" requests from the program, ">>" replies from a device.
//
//   offset 0  Marker   0x3C3C request / 0x3E3E reply
//          2  Length   payload + 7
//          4  Command
//          6  Payload  Length - 7 bytes
//   Length-1  Checksum additive, modulo 256, over the preceding bytes
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarn {

constexpr uint16_t kRequestMarker = 0x3C3C;
constexpr uint16_t kReplyMarker = 0x3E3E;
constexpr std::size_t kFrameOverhead = 7;
constexpr std::size_t kMaxFrameSize = 4100;
constexpr std::size_t kMaxPayload = kMaxFrameSize - kFrameOverhead;  // 4093

// Every byte on a TCP configuration connection (device link and update link)
// is XORed with this mask, in both directions. USB, UDP and the log port are
// not masked.
constexpr uint8_t kTcpMask = 0xA5;

// Reassembly buffer capacities.
constexpr std::size_t kUsbReceiveCapacity = 4096;
constexpr std::size_t kTcpReceiveCapacity = 2048;

// Request/reply bookkeeping of one link (each DeviceLink owns one): every
// request that expects a reply marks it, and the next valid reply clears
// it.
struct WaitState {
  int32_t WaitCommand = 0;   // 1 while a request is outstanding; idle tick counter of the status poll
  uint16_t LastCommand = 0;  // code of the outstanding request, 0 when none

  // Called when a valid reply clears the wait state: the live status poll
  // restarts its timer so its next poll comes one full period later.
  std::function<void()> restartStatusPoll;
  // Called for every frame recognised with ClearWait, before dispatch
  // (busy lamp, write-in-progress flags).
  std::function<void(uint16_t command)> onRecognised;
};

// Meter list transfers (0x2006..0x200D) keep the wait state across replies.
inline bool isMeterListCommand(uint16_t c) { return c >= 0x2006 && c <= 0x200D; }

// Builds a request frame. With expectReply the wait state (when given) is
// marked before the frame is built. A payload longer than kMaxPayload cannot
// be framed: the result is then empty and the wait state is not touched.
std::vector<uint8_t> BuildFrame(uint16_t command, const uint8_t* payload, std::size_t payloadLength,
                                bool expectReply, WaitState* wait = nullptr);
inline std::vector<uint8_t> BuildFrame(uint16_t command, const std::vector<uint8_t>& payload,
                                       bool expectReply, WaitState* wait = nullptr) {
  return BuildFrame(command, payload.data(), payload.size(), expectReply, wait);
}

// A reply frame as a device sends it (marker 0x3E3E); the simulator and
// tests build replies with it. Empty when the payload does not fit a frame.
std::vector<uint8_t> BuildReplyFrame(uint16_t command, const uint8_t* payload, std::size_t payloadLength);
inline std::vector<uint8_t> BuildReplyFrame(uint16_t command, const std::vector<uint8_t>& payload) {
  return BuildReplyFrame(command, payload.data(), payload.size());
}

struct FrameFound {
  int command = -1;                 // -1: no complete valid frame
  const uint8_t* payload = nullptr; // view into the searched buffer (frame offset 6)
  std::size_t payloadLength = 0;    // Length - 7
  std::size_t frameOffset = 0;      // where the frame starts in the buffer
  bool found() const { return command >= 0; }
};

// Finds the first complete reply frame in data[0..count). A candidate with a
// bad checksum ends the search with no frame. With clearWait, a found frame
// clears the wait state (unless a meter list transfer is outstanding) and
// runs the recognition hooks.
FrameFound FindFrame(const uint8_t* data, std::size_t count, bool clearWait, WaitState* wait = nullptr);

// Takes every complete valid reply frame out of a receive buffer, in
// arrival order, as bytes arrive: each is removed with whatever came before
// it and handed to take (command, payload); take returns false to stop (the
// buffer's owner has gone). What is left keeps only bytes that may still
// become a frame: from the first reply marker whose frame is not complete
// yet. Bytes that can never be part of one (no marker, a length outside a
// frame's, a checksum that does not add up) are dropped, so nothing in
// front of a reply can push it out and the buffer stays below one frame.
void TakeFrames(std::vector<uint8_t>& buffer, const std::function<bool(uint16_t, const uint8_t*, std::size_t)>& take);

void ApplyTcpMask(uint8_t* data, std::size_t count);
std::vector<uint8_t> MaskedCopy(const std::vector<uint8_t>& frame);

// Receive-side reassembly of one link.
//
// USB: a report that would overflow 4096 bytes drops the partial data first.
// TCP: bytes beyond 2048 are dropped; every send empties the buffer.
class Reassembly {
 public:
  enum class Overflow { DropOld, DropNew };
  Reassembly(std::size_t capacity, Overflow rule) : buf_(capacity), rule_(rule) {}
  static Reassembly usb() { return Reassembly(kUsbReceiveCapacity, Overflow::DropOld); }
  static Reassembly tcp() { return Reassembly(kTcpReceiveCapacity, Overflow::DropNew); }

  // Appends bytes by the link's overflow rule; returns how many were kept.
  std::size_t append(const uint8_t* p, std::size_t n);
  // Runs FindFrame over the buffer. The result's payload views this buffer
  // and stays valid until the next append/clear.
  FrameFound find(WaitState* wait) const { return FindFrame(buf_.data(), RecIndex, true, wait); }
  void clear() { RecIndex = 0; }
  // Drops the first n bytes (a frame that was found and dropped), keeping
  // what followed it.
  void discard(std::size_t n);

  const uint8_t* data() const { return buf_.data(); }
  std::size_t size() const { return RecIndex; }
  std::size_t capacity() const { return buf_.size(); }

  std::size_t RecIndex = 0;

 private:
  std::vector<uint8_t> buf_;
  Overflow rule_;
};

// CRC-16 with the MODBUS parameters (init 0xFFFF, reflected poly 0xA001, no
// final XOR). "123456789" -> 0x4B37; no bytes -> 0xFFFF.
uint16_t Crc16(const uint8_t* data, std::size_t count);

// The 32-bit seal of the module configuration and the array-reader blocks:
// computed over the first size-4 bytes and written into the last 4 bytes
// (little-endian). Returns whether the stored value already matched.
bool ModuleChecksum(uint8_t* record, std::size_t size);

}  // namespace tarn

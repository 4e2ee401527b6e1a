#pragma once
// The Tarn System link: bare archive packets (core/archives/archive_packet.h)
// exchanged with the device's remote-server module on its own TCP port
// (37777), as a remote Tarn System server talks to it. No frames: every
// request is one packet with marker ">>", DeviceID 0 and the password word,
// every reply one packet with marker "<<".
//
//   Function  request body                              reply
//   0x0511+a  Addr/Code (a reading of array a)          records (0x8511+a: encrypted)
//   8+a       the same, Tarn System numbering           records (0x8008+a: encrypted)
//   5         00 00 03 00 read module configuration     00 00 03 00 + 804 bytes
//   5         00 00 02 00 + 804 bytes: write it
//   6         index, 1, 0, 0: start a module scan       index, 1, word (< 0: bad index)
//             (255: reboot); 0, 2, T4 x 10: QVU-4 T4
//   12        0,0,0,0, s, min, h, day, month, year-2000, day of week (1 Sunday), weeks in the year
//   13        1 (32-bit), three 32-bit zeros: delete arrays
//   32        none: module states                       count (32-bit), count x 32-bit states
//   0x0023    0x0097, 1, 0 (16-bit each), OUT1, OUT2, 0, 0   body[0] 0x97: OUT1 OUT2 IN1 IN2 at 6..9
//   errors    0x7F01 "Bad CRC", 0x7F06 "WRONG LENGTH"
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/archives/archive_transfer.h"
#include "core/modules/module_config.h"

namespace tarn {

constexpr uint16_t kTarnDefaultPort = 37777;

// Not a command of the frame protocol: a transfer request or reply under
// this code is one whole Tarn System packet, sent and handed back as it is.
constexpr uint16_t kTarnPacket = 0xFFFF;

enum TarnFunction : uint16_t {
  kTarnModuleConfig = 5,
  kTarnExecute = 6,
  kTarnArraysTarnSystem = 8,  // 8 + array
  kTarnSetClock = 12,
  kTarnDeleteArrays = 13,
  kTarnSlavesFound = 32,
  kTarnOutputs = 0x0023,
  kTarnBadCrc = 0x7F01,
  kTarnWrongLength = 0x7F06,
};

// One request packet. The password is the user's number (at most 7
// digits): bytes 15..17 hold its three low bytes, lowest first; byte 14 is 0.
std::vector<uint8_t> BuildTarnRequest(uint16_t function, const std::vector<uint8_t>& body, uint32_t password);

// Request bodies.
std::vector<uint8_t> TarnReadConfigBody();
// The module configuration with its check value made anew.
std::vector<uint8_t> TarnWriteConfigBody(TFullModuleConfig config);
// A module scan of module 0..5, or 255: the device reboots.
std::vector<uint8_t> TarnExecuteBody(uint8_t moduleIndex);
// The QVU-4 T4 value as typed (tenths rounded); nothing for a value that
// does not fit 16 bits.
std::optional<std::vector<uint8_t>> TarnT4Body(double value);
struct TarnClock {
  int year, month, day, hour, minute, second;
};
// The clock request from a calendar time: day of the week 1 = Sunday .. 7 =
// Saturday, weeks in the year 52 or 53 (ISO 8601), year - 2000.
std::vector<uint8_t> TarnSetClockBody(const TarnClock& t);
int TarnDayOfWeek(int year, int month, int day);   // 1 Sunday .. 7 Saturday
int TarnWeeksInYear(int year);                     // 52 or 53
std::vector<uint8_t> TarnDeleteArraysBody();
std::vector<uint8_t> TarnOutputsBody(bool out1, bool out2);

// The reading of one array on this link: bare packets, function 8 + array
// with "Tarn System" ticked, else 0x0511 + array.
ArchiveReadStyle TarnReading(bool tarnSystemNumbers);

// A received packet, checked: its marker, length and check byte.
struct TarnPacket {
  uint32_t deviceId = 0;
  uint16_t function = 0;  // bit 15 cleared
  bool encrypted = false;
  std::vector<uint8_t> body;  // decrypted
};
std::optional<TarnPacket> DecodeTarnPacket(const uint8_t* data, std::size_t size, std::string* why = nullptr);

// Packets out of a byte stream: one packet split over several arrivals is
// put together, several in one arrival come out one by one. Bytes before a
// marker ("<<" from a device; ">>" on the device's side) are passed over; a length that cannot be a packet's drops the
// marker and the search goes on from the next byte. next() hands out whole
// packets by their length, checked or not (a bad check byte is the
// reader's to judge).
class TarnPacketStream {
 public:
  // The longest packet taken: a module configuration reply (26 + 804 + 1)
  // with room to spare; a longer length is no packet.
  static constexpr std::size_t kMaxPacket = 1024;
  explicit TarnPacketStream(uint16_t marker = kArchiveReplyMarker) : m_(static_cast<uint8_t>(marker & 0xFF)) {}
  void append(const uint8_t* data, std::size_t size);
  std::optional<std::vector<uint8_t>> next();
  std::size_t buffered() const { return buf_.size() - start_; }
  // Bytes passed over since the start (what was no packet).
  std::size_t dropped() const { return dropped_; }

 private:
  uint8_t m_;  // the marker is this byte twice
  std::vector<uint8_t> buf_;
  std::size_t start_ = 0;
  std::size_t dropped_ = 0;
};

// What a reply says, for the replies that are not records.
// Function 5: the module configuration when body byte 2 is 3 and the 804
// bytes after the 4-byte head pass their check; nothing otherwise.
std::optional<TFullModuleConfig> TarnModuleConfigReply(const std::vector<uint8_t>& body);
// Function 6: "Bad module index", "Module %d executed", or empty.
std::string TarnExecuteText(const std::vector<uint8_t>& body);
// Function 32: the states of modules 0..5 that arrived (a count past 6 or
// past the bytes that came is cut to them).
std::vector<int32_t> TarnModuleStates(const std::vector<uint8_t>& body);
// "Off" for a negative state, else the number.
std::string TarnModuleStateText(int32_t state);
// Function 0x0023: OUT1, OUT2, IN1, IN2 when body byte 0 is 0x97 and the
// ten bytes are there.
struct TarnIo {
  bool out1, out2, in1, in2;
};
std::optional<TarnIo> TarnIoReply(const std::vector<uint8_t>& body);
// The fixed texts of functions 12, 13, 0x7F01, 0x7F06; empty for others.
std::string TarnReplyText(uint16_t function);

}  // namespace tarn

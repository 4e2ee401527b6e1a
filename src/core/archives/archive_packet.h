#pragma once
// The inner packet of archive transfers (frame 0x0008 to the device, 0x0818
// back): a 22-byte head, a body, and an XOR check byte.
//
//   0  Marker   ">>" (0x3E3E) to the device, "<<" (0x3C3C) from it
//   2  two reserved zero bytes
//   4  Length   N: bytes from offset 6 to the end, the check byte included
//   6  DeviceID (0 in requests)
//  10  reserved
//  14  password word: the password's three low bytes at 15..17
//  18  1 in every request
//  20  Function 0x0511 + array; bit 15 set in a reply: the body is encrypted
//  22  body (N - 17 bytes): Code (bits 0-7) and Addr (bits 8-31), then a record
//  N+5 check: XOR of the bytes from offset 6 up to it
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn {

constexpr uint16_t kArchiveRequestMarker = 0x3E3E;
constexpr uint16_t kArchiveReplyMarker = 0x3C3C;
constexpr uint16_t kArchiveFunctionBase = 0x0511;
constexpr uint16_t kArchiveEncrypted = 0x8000;
constexpr std::size_t kArchiveHeadSize = 22;
constexpr std::size_t kArchiveRequestSize = 27;
constexpr std::size_t kArchiveRecordMax = 795;

enum ArchiveCode : uint8_t {
  kArchiveStart = 0,      // request: from the beginning
  kArchiveContinue = 1,   // reply: no record, continue from Addr
  kArchiveNext = 2,       // request: the record after Addr / reply: a record follows
  kArchiveEnd = 3,        // reply: end of the array, a record may follow
  kArchiveRepeat = 4,     // request: the record at Addr again
};

// The check byte of a packet: the XOR of the n bytes from offset 6 up to it.
uint8_t ArchiveCheckByte(const uint8_t* fromOffset6, std::size_t n);

// A read request (27 bytes) for one array (0..3).
std::vector<uint8_t> BuildArchiveRequest(int array, uint8_t code, uint32_t addr, uint32_t password,
                                         uint16_t function = 0);

struct ArchiveReply {
  uint32_t deviceId = 0;
  uint16_t function = 0;  // bit 15 cleared
  bool encrypted = false;
  uint8_t code = 0;
  uint32_t addr = 0;
  // The record after the Code/Addr word (B - 4 bytes, at most 795).
  std::vector<uint8_t> record;
  std::size_t bodyLength = 0;  // B
  int array() const { return function - kArchiveFunctionBase; }
};

// A packet as a device sends it (marker "<<"); the simulator and tests build
// replies with it. function is sent as given (bit 15 marks an encrypted body,
// which the caller has already encrypted).
std::vector<uint8_t> BuildArchiveReply(uint32_t deviceId, uint16_t function, uint8_t code, uint32_t addr,
                                       const std::vector<uint8_t>& record);

// Reads a packet from a device. Nothing (why says what) for a wrong marker,
// a length that does not fit what arrived, a bad check byte, or a body too
// short for its Code/Addr word. An encrypted body is decrypted first (see
// DecryptArchiveBody); a record longer than 795 bytes is refused.
std::optional<ArchiveReply> DecodeArchivePacket(const uint8_t* data, std::size_t size, std::string* why = nullptr);

}  // namespace tarn

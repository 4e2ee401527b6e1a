#pragma once
// The message center's side of one device connection, without I/O: a
// device configured to call a remote server connects, offers its archive
// arrays, registration data and event messages as bare archive packets
// (marker "<<" from the device, ">>" back), and this conversation answers
// them: it pulls every array the device lists, hands each record to the
// record sink, acknowledges events and writes a readable trace.
//
//   list (Code 6) -> start (1) -> records (2) ... -> end (3) -> next listed array ... -> [close]
//
// Beyond the device's own server: packets split over several arrivals or
// several in one are taken whole (TarnPacketStream); an encrypted event
// body is decrypted in whole blocks within the packet; a reading is bounded
// like every archive reading (rising addresses, three "continue" answers at
// one address, a record limit per array), and a bad check byte is answered
// with the repeat request at most three times in a row.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archives/tarn_system.h"

namespace tarn {

class MessageCenterSession {
 public:
  // The record sink: the record (from packet offset 26), B (the body
  // length) and the device ID; answers 0 not shown, 1 shown, 2 shown and
  // stop receiving (ShowArchiveRecord's answer).
  using RecordSink = std::function<int(const std::vector<uint8_t>& record, std::size_t bodyLength, uint32_t deviceId)>;

  struct Output {
    std::vector<std::vector<uint8_t>> send;  // packets to send, in order
    std::vector<std::string> trace;          // trace lines, in order
    bool close = false;                      // close the connection after sending
  };

  MessageCenterSession(uint32_t password, bool closeWhenEnd, RecordSink sink, int maxRecords = 100000);

  // Bytes as they arrive; what they complete is answered. peerIp and the
  // time text ("2026-12-13 12:00:01:250") go into the trace.
  Output onBytes(const uint8_t* data, std::size_t size, const std::string& peerIp, const std::string& timeText);

  uint32_t ActyveArrays = 0;
  uint32_t Arr = 0;       // Function of the last request, minus 8
  uint32_t LastAddr = 0;  // Addr of the last request
  int32_t ReadIndex = 0;  // records shown since the last start of an array

  // The two packets the center sends.
  static std::vector<uint8_t> Request(uint16_t function, uint32_t password, uint32_t addr, uint8_t code);
  static std::vector<uint8_t> Acknowledgement(uint16_t function);

 private:
  void onPacket(const std::vector<uint8_t>& packet, const std::string& peerIp, const std::string& timeText, Output& out);
  void request(uint16_t function, uint32_t addr, uint8_t code, Output& out);
  void endReading(const std::string& why, Output& out);

  uint32_t password_;
  bool closeWhenEnd_;
  RecordSink sink_;
  int maxRecords_;
  TarnPacketStream stream_{kArchiveReplyMarker};
  uint16_t function_ = 0;  // the archive Function being pulled
  uint8_t lastCode_ = 0;
  int repeats_ = 0;
  bool haveAddress_ = false;
  uint32_t lastAddress_ = 0;
  int continues_ = 0;
  int records_ = 0;
};

}  // namespace tarn

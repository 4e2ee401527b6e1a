#pragma once
// Reading one archive array record by record, and erasing all arrays, as
// engines without I/O (core/link/transfer.h). The device paces the reading:
// each reply 0x0818 gives the next request 0x0008.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/archives/archive_packet.h"
#include "core/config/device_config.h"
#include "core/link/transfer.h"

namespace tarn {

// The password word of archive requests: the SMS password of a device
// whose configuration has SMS settings, else 0.
uint32_t ArchivePassword(const TDeviceConfig& cfg);

// How a reading is carried. The configuration port wraps each packet in a
// frame (0x0008 out, 0x0818 back) and counts every record answer; the Tarn
// System link (core/archives/tarn_system.h) sends bare packets, may ask with
// the Tarn System function numbers (8 + array), and counts only the records
// the archive window took.
struct ArchiveReadStyle {
  uint16_t requestCommand;
  uint16_t replyCommand;
  uint16_t functionBase = kArchiveFunctionBase;
  // ReadIndex adds what the record sink answered (0 or 1) instead of 1 for
  // every record answer, and the end says "Complete, Read %d records".
  bool countShown = false;
};
ArchiveReadStyle ConfigPortReading();

class ArchiveReadTransfer : public TransferEngine {
 public:
  // Takes one accepted record (the bytes after the Code/Addr word, B, the
  // answering device's ID): 0 not shown, 1 shown, 2 shown and the user asked
  // to stop receiving.
  using RecordSink = std::function<int(const std::vector<uint8_t>& record, std::size_t bodyLength, uint32_t deviceId)>;

  // The most records read from one array: a device whose array never ends
  // (or that never stops answering) cannot make a reading run forever.
  static constexpr int kDefaultMaxRecords = 100000;

  // password: the device's SMS password when its configuration has SMS
  // settings, else 0.
  ArchiveReadTransfer(int array, uint32_t password, RecordSink sink, int maxRecords = kDefaultMaxRecords,
                      ArchiveReadStyle style = ConfigPortReading());
  std::string title() const override { return "reading of array " + std::to_string(array_); }

  int array() const { return array_; }
  // Records counted so far (ReadIndex).
  int readIndex() const { return readIndex_; }
  // The address asked for last.
  uint32_t address() const { return addr_; }
  // After success: "Array %d empty", "Complete" ("Complete, Read %d records"
  // on the Tarn System link), or that the user stopped.
  const std::string& endMessage() const { return endMessage_; }
  bool stoppedByUser() const { return stopped_; }
  // "Array N: reading stopped after K records at address A (reason)".
  std::string stoppedText(const std::string& reason) const;

  // After a packet that fails its checks the last request goes again
  // unchanged, this many times before the reading ends. The device's own
  // readers do not repeat on this path; the bounded repeat is this
  // program's addition.
  static constexpr int kRepeats = 3;
  // Record addresses rise: a record at or below the address before it ends
  // the reading. "Continue from Addr" answers may name the address before
  // them, at most this many times at one address.
  static constexpr int kContinueLimit = 3;

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;
  TransferStep timedOut() override { return TransferStep::failed(stoppedText("no answer from the device")); }
  TransferStep linkLost() override { return TransferStep::failed(stoppedText("the connection to the device was lost")); }

 private:
  TransferStep request(uint8_t code, uint32_t addr);
  // Checks a reply's address against the one before it; a failure when the
  // reading cannot go on.
  std::optional<TransferStep> checkAddress(uint8_t code, uint32_t addr);

  int array_;
  uint32_t password_;
  ArchiveReadStyle style_;
  RecordSink sink_;
  int readIndex_ = 0;
  uint32_t addr_ = 0;
  uint8_t lastCode_ = kArchiveStart;
  int maxRecords_;
  int repeats_ = 0;
  bool haveAddress_ = false;  // a reply named an address (lastAddress_)
  uint32_t lastAddress_ = 0;
  int continues_ = 0;  // "continue" answers at lastAddress_
  bool stopped_ = false;
  std::string endMessage_;
};

// 0x050F -> 0x0510: every archive array erased. The device answers only
// when the erase is done, which takes far longer than an ordinary reply.
inline constexpr int kArchiveEraseTimeoutMs = 120000;
class ArchiveEraseTransfer : public TransferEngine {
 public:
  std::string title() const override { return "erasing of all archive arrays"; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;
};

}  // namespace tarn

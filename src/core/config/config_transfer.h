#pragma once
// Device conversations about the configuration record, as engines without
// I/O (core/link/transfer.h): reading it, identifying the device, writing it,
// and reading the device clock.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/common/named_fields.h"
#include "core/common/record_source.h"
#include "core/config/device_config.h"
#include "core/config/live_records.h"
#include "core/link/transfer.h"

namespace tarn {

// Requests that only read are asked again this many times when their reply
// does not come in time.
constexpr int kReadRetries = 2;

// Who a device is, as a configuration read tells.
struct DeviceSummary {
  uint16_t deviceType = 0;
  std::string typeName;  // "BREL", "BRReader", "" for another type
  uint16_t version = 0;
  int32_t id = 0;
  std::string hostName;
  std::string mac;         // "00:1A:2B:3C:4D:5E"
  std::string address;     // the Ethernet address in use, "a.b.c.d"
  std::string buildDate;   // the firmware build date text
};
DeviceSummary SummarizeDevice(const TFullDeviceConfig& full);

// 0x0800 -> 0x0800 with the 1610-byte TFullDeviceConfig.
class ConfigReadTransfer : public TransferEngine {
 public:
  std::string title() const override { return "configuration read"; }
  const TFullDeviceConfig& result() const { return full_; }
  TDeviceConfig config() const { return full_.get(TFullDeviceConfig::Config); }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  TFullDeviceConfig full_;
};

// Identifies the device behind a link: a configuration read, summarised.
class IdentifyTransfer : public ConfigReadTransfer {
 public:
  std::string title() const override { return "device identification"; }
  DeviceSummary summary() const { return SummarizeDevice(result()); }
};

// Writes a configuration:
//   1. reads the device's present configuration (0x0800): the device's
//      identity, and what a backup keeps;
//   2. refuses a record of unknown origin, or one read from another device;
//   3. a record loaded from a file of another device (another ID) keeps
//      the connected device's identity (type, version, ID, connection type,
//      MAC address, host name), as reading a file into a connected device's
//      pages does; the device's own file is written as saved, with the type
//      and version the device has now;
//   4. hands the present configuration to beforeWrite (the backup); a false
//      answer ends the transfer with its reason and nothing is written;
//   5. sends the 1168 bytes (0x0801), and after 0x0802 reads the
//      configuration back (0x0800): the write is done only when the device
//      holds what was sent (its own check value aside); a difference fails
//      it, naming the fields the device did not take.
// What step 3 makes of a record before it is sent to the device whose
// configuration is present (the upload question shows the changes of this).
TDeviceConfig ConfigToWrite(const TDeviceConfig& record, const RecordSource& source, const TDeviceConfig& present);
// The fields a device read back after a write holds otherwise than written,
// as "written -> held"; the device's own check value does not count.
std::vector<FieldChange> ConfigReadBackDifferences(const TDeviceConfig& written, const TDeviceConfig& back);

class ConfigWriteTransfer : public TransferEngine {
 public:
  // Gets the device's configuration as read just before the write; false
  // with a reason stops the write.
  using BeforeWrite = std::function<bool(const TFullDeviceConfig& present, std::string& why)>;

  ConfigWriteTransfer(const TDeviceConfig& record, RecordSource source, BeforeWrite beforeWrite = {});
  std::string title() const override { return "configuration write"; }

  // The device's configuration before the write (after step 1).
  const TFullDeviceConfig& before() const { return before_; }
  // What was (or would have been) sent.
  const TDeviceConfig& written() const { return outgoing_; }
  // What the device holds after the write (after the read-back).
  const TFullDeviceConfig& after() const { return after_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;
  std::string requestText() const override {
    switch (phase_) {
      case Phase::ReadPresent: return "the read of the present configuration before the configuration write";
      case Phase::Write: return "the configuration write";
      case Phase::ReadBack: return "the read-back of the configuration write";
    }
    return "the configuration write";
  }

 private:
  enum class Phase { ReadPresent, Write, ReadBack };
  TDeviceConfig record_;
  RecordSource source_;
  BeforeWrite beforeWrite_;
  Phase phase_ = Phase::ReadPresent;
  TFullDeviceConfig before_;
  TFullDeviceConfig after_;
  TDeviceConfig outgoing_;
};

// 0x081E -> 0x081F with the 24-byte TDevDateTime.
class ClockReadTransfer : public TransferEngine {
 public:
  std::string title() const override { return "clock read"; }
  const TDevDateTime& result() const { return clock_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  TDevDateTime clock_;
};

// "yyyy.mm.dd hh:nn:ss", the way the device clock is shown.
std::string DeviceClockText(const TDevDateTime& t);

}  // namespace tarn

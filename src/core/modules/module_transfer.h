#pragma once
// Device conversations about the module configuration, as engines without
// I/O (core/link/transfer.h).
#include <cstdint>
#include <functional>
#include <string>

#include "core/common/named_fields.h"
#include "core/common/record_source.h"
#include "core/config/device_config.h"
#include "core/link/transfer.h"
#include "core/modules/module_config.h"

namespace tarn {

// 0x050B -> 0x050B with the 804-byte TFullModuleConfig.
class ModuleReadTransfer : public TransferEngine {
 public:
  std::string title() const override { return "module configuration read"; }
  const TFullModuleConfig& result() const { return modules_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;

 private:
  TFullModuleConfig modules_;
};

// Writes a module configuration. The device does not acknowledge 0x050C, so
// the write is checked by reading the record back:
//   1. reads the configuration (0x0800) for the device's ID, refusing a
//      record of unknown origin or one read from another device;
//   2. reads the present module configuration (0x050B) and hands both to
//      beforeWrite (the backup); a false answer stops with its reason;
//   3. seals the record with the module checksum and sends it (0x050C);
//   4. reads it back (0x050B): success when the device holds what was sent.
//      The words the device keeps itself (SystemEvents, ModuleCount) and the
//      seal over them are not compared.
// A device that finds the seal wrong answers "Bad CRC" before the read-back.
class ModuleWriteTransfer : public TransferEngine {
 public:
  using BeforeWrite = std::function<bool(const TFullDeviceConfig& presentConfig,
                                         const TFullModuleConfig& presentModules, std::string& why)>;

  ModuleWriteTransfer(const TFullModuleConfig& record, RecordSource source, BeforeWrite beforeWrite = {});
  std::string title() const override { return "module configuration write"; }

  const TFullDeviceConfig& deviceConfig() const { return config_; }
  const TFullModuleConfig& before() const { return before_; }
  // The sealed record as sent.
  const TFullModuleConfig& written() const { return outgoing_; }
  // What the device held when it was read back (valid once readBackTaken()).
  const TFullModuleConfig& readBack() const { return back_; }
  bool readBackTaken() const { return backTaken_; }

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;
  TransferStep sent() override;

 private:
  enum class Phase { ReadConfig, ReadPresent, Write, ReadBack };
  TFullModuleConfig record_;
  RecordSource source_;
  BeforeWrite beforeWrite_;
  Phase phase_ = Phase::ReadConfig;
  TFullDeviceConfig config_;
  TFullModuleConfig before_;
  TFullModuleConfig outgoing_;
  TFullModuleConfig back_;
  bool backTaken_ = false;
};

// The settings that differ between what was written and what the device
// read back, by name; the words the device keeps itself and the seal are
// left out.
std::vector<FieldChange> ModuleReadBackDifferences(const TFullModuleConfig& written, const TFullModuleConfig& back);

// Whether the device holds the module configuration that was written: every
// byte but SystemEvents, ModuleCount and the seal.
bool SameModuleSettings(const TFullModuleConfig& a, const TFullModuleConfig& b);

}  // namespace tarn

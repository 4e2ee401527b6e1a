/*
 * Drives the module configuration exchanges with the device as reply-driven step machines. Each
 * begin, reply and sent call returns the next TransferStep and updates progress. The read sends
 * one read command and decodes its answer. The write reads the device configuration to decide
 * whether the record may go to this device, and reads the present module configuration for the
 * optional beforeWrite check. It then sends the sealed record, reads it back and compares them,
 * leaving out the system events, module count and CRC bytes.
 */
#include "core/modules/module_transfer.h"

#include "core/config/config_transfer.h"
#include "core/link/commands.h"
#include "core/modules/module_fields.h"

namespace tarn {

// --- module configuration read ----------------------------------------------

TransferStep ModuleReadTransfer::begin() {
  progress_ = {0, 1, 0, TFullModuleConfig::Size};
  return TransferStep::send({cmdReadModuleConfig, {}, true, kReadRetries});
}

TransferStep ModuleReadTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  // Replies to other commands are ignored rather than failing the read.
  if (code != cmdReadModuleConfig) return TransferStep::wait();
  if (!DecodeFullModuleConfig(payload, size, modules_)) return tooShort(size, TFullModuleConfig::Size);
  progress_ = {1, 1, TFullModuleConfig::Size, TFullModuleConfig::Size};
  return TransferStep::done();
}

// --- module configuration write ---------------------------------------------

bool SameModuleSettings(const TFullModuleConfig& a, const TFullModuleConfig& b) {
  for (std::size_t i = 0; i < TFullModuleConfig::Size; ++i) {
    if (i >= TFullModuleConfig::SystemEvents.off && i < TFullModuleConfig::SystemEvents.end()) continue;
    if (i == TFullModuleConfig::ModuleCount.off) continue;
    if (i >= TFullModuleConfig::CRC.off) continue;
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}

std::vector<FieldChange> ModuleReadBackDifferences(const TFullModuleConfig& written, const TFullModuleConfig& back) {
  // The read-back copy takes the written values of the left-out fields, so DiffRecords lists only
  // differences in the settings themselves.
  TFullModuleConfig b = back;
  b.set(TFullModuleConfig::SystemEvents, written.get(TFullModuleConfig::SystemEvents));
  b.set(TFullModuleConfig::ModuleCount, written.get(TFullModuleConfig::ModuleCount));
  b.set(TFullModuleConfig::CRC, written.get(TFullModuleConfig::CRC));
  return DiffRecords(written, b);
}

ModuleWriteTransfer::ModuleWriteTransfer(const TFullModuleConfig& record, RecordSource source,
                                         BeforeWrite beforeWrite)
    : record_(record), source_(std::move(source)), beforeWrite_(std::move(beforeWrite)), outgoing_(record) {}

TransferStep ModuleWriteTransfer::begin() {
  // An unknown origin is refused before anything is sent to the device.
  if (source_.origin == RecordOrigin::Unknown)
    return TransferStep::failed(WriteRefusal(source_, 0, "module configuration"));
  phase_ = Phase::ReadConfig;
  // Four steps: device configuration read, present module read, write, and read-back, weighted by
  // their byte sizes.
  progress_ = {0, 4, 0, TFullDeviceConfig::Size + 3 * TFullModuleConfig::Size};
  return TransferStep::send({cmdReadConfig, {}, true, kReadRetries});
}

TransferStep ModuleWriteTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  switch (phase_) {
    case Phase::ReadConfig: {
      if (code != cmdReadConfig) return TransferStep::wait();
      if (size < TFullDeviceConfig::Size) return tooShort(size, TFullDeviceConfig::Size);
      config_.assign(payload, size);
      progress_.unitsDone = 1;
      progress_.bytesDone = TFullDeviceConfig::Size;
      // The device's ID decides, through WriteRefusal, whether this record may go to it; an empty
      // text means it may.
      const int32_t id = config_.get(TFullDeviceConfig::Config).get(TDeviceConfig::ID);
      const std::string refusal = WriteRefusal(source_, id, "module configuration");
      if (!refusal.empty()) return TransferStep::failed(refusal);
      phase_ = Phase::ReadPresent;
      return TransferStep::send({cmdReadModuleConfig, {}, true, kReadRetries});
    }
    case Phase::ReadPresent: {
      if (code != cmdReadModuleConfig) return TransferStep::wait();
      if (!DecodeFullModuleConfig(payload, size, before_)) return tooShort(size, TFullModuleConfig::Size);
      progress_.unitsDone = 2;
      progress_.bytesDone += TFullModuleConfig::Size;
      if (beforeWrite_) {
        std::string why;
        // A refusal from the hook ends the transfer before the write is sent.
        if (!beforeWrite_(config_, before_, why)) return TransferStep::failed(why + " Nothing was written.");
      }
      outgoing_ = record_;
      // The record is sealed afresh from the unchanged record_ on each run, and this sealed copy
      // is what the read-back is compared with.
      SealModuleConfig(outgoing_);
      phase_ = Phase::Write;
      // Sent with no reply expected and no retries; the move to read-back happens in sent().
      return TransferStep::send({cmdWriteModuleConfig, EncodeFullModuleConfig(outgoing_), false, 0});
    }
    case Phase::Write:
      return TransferStep::wait();  // nothing answers the write itself
    case Phase::ReadBack: {
      if (code != cmdReadModuleConfig) return TransferStep::wait();
      TFullModuleConfig back;
      if (!DecodeFullModuleConfig(payload, size, back)) return tooShort(size, TFullModuleConfig::Size);
      back_ = back;
      // The read-back is kept even when the comparison below fails.
      backTaken_ = true;
      progress_ = {4, 4, progress_.bytesTotal, progress_.bytesTotal};
      if (!SameModuleSettings(back, outgoing_))
        return TransferStep::failed("The device did not keep the module configuration that was written.");
      return TransferStep::done();
    }
  }
  return TransferStep::wait();
}

TransferStep ModuleWriteTransfer::sent() {
  // Only the write phase acts on this call; in every other phase it changes nothing.
  if (phase_ != Phase::Write) return TransferStep::wait();
  progress_.unitsDone = 3;
  progress_.bytesDone += TFullModuleConfig::Size;
  phase_ = Phase::ReadBack;
  return TransferStep::send({cmdReadModuleConfig, {}, true, kReadRetries});
}

}  // namespace tarn

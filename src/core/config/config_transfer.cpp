/*
 * Drives the conversations about the configuration record as engines that only decide the next
 * step: begin() names the first request, and reply() takes each answer and returns wait, a
 * failure, the next request or done. Answers with another code get wait, so they do not disturb
 * the engine. The write engine moves through ReadPresent, Write and ReadBack, keeping before_,
 * outgoing_ and after_ as each stage completes. A write succeeds only when the record read back
 * matches what was sent. SummarizeDevice and DeviceClockText turn received records into display
 * text.
 */
#include "core/config/config_transfer.h"

#include <cstdio>

#include "core/common/device_text.h"
#include "core/config/config_fields.h"
#include "core/config/devconf_file.h"
#include "core/config/value_lists.h"
#include "core/link/commands.h"

namespace tarn {

DeviceSummary SummarizeDevice(const TFullDeviceConfig& full) {
  const TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  const TDinamicValues live = full.get(TFullDeviceConfig::_DinVal);
  DeviceSummary s;
  s.deviceType = cfg.get(TDeviceConfig::DeviceType);
  s.typeName = DeviceTypeName(s.deviceType);
  s.version = cfg.get(TDeviceConfig::Version);
  s.id = cfg.get(TDeviceConfig::ID);
  s.hostName = GetDeviceText(cfg, TDeviceConfig::HostName);
  const Taddr6 mac = cfg.get(TDeviceConfig::MACAddr);
  char text[18];
  // Six bytes as two hex digits each, plus five colons, make 17 characters; text holds those and
  // the terminator.
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac.bytes[0], mac.bytes[1], mac.bytes[2],
                mac.bytes[3], mac.bytes[4], mac.bytes[5]);
  s.mac = text;
  const t_local local = live.get(TDinamicValues::_local);
  // The address comes from the live block, so it is the one the device uses now rather than the
  // configured _network.
  s.address = TaddrToString(local.get(t_local::_network).get(t_network::IP));
  s.buildDate = GetDeviceText(live, TDinamicValues::CompillingDate);
  return s;
}

// --- configuration read ------------------------------------------------------

TransferStep ConfigReadTransfer::begin() {
  // One request, counted as the whole 1610-byte reply.
  progress_ = {0, 1, 0, TFullDeviceConfig::Size};
  return TransferStep::send({cmdReadConfig, {}, true, kReadRetries});
}

TransferStep ConfigReadTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  if (code != cmdReadConfig) return TransferStep::wait();
  // A shorter payload fails the read; a longer one is accepted.
  if (size < TFullDeviceConfig::Size) return tooShort(size, TFullDeviceConfig::Size);
  full_.assign(payload, size);
  progress_ = {1, 1, TFullDeviceConfig::Size, TFullDeviceConfig::Size};
  return TransferStep::done();
}

// --- configuration write -----------------------------------------------------

TDeviceConfig ConfigToWrite(const TDeviceConfig& record, const RecordSource& source, const TDeviceConfig& present) {
  // Only a record loaded from a file is adjusted; records of any other origin go out exactly as
  // given.
  if (source.origin != RecordOrigin::LoadedFromFile) return record;
  // A file with another ID takes the connected device's identity fields through
  // MergeDeviceIdentity.
  if (record.get(TDeviceConfig::ID) != present.get(TDeviceConfig::ID)) return MergeDeviceIdentity(record, present);
  // The device's own file: its settings as saved, on the firmware the
  // device runs now.
  TDeviceConfig out = record;
  out.set(TDeviceConfig::DeviceType, present.get(TDeviceConfig::DeviceType));
  out.set(TDeviceConfig::Version, present.get(TDeviceConfig::Version));
  return out;
}

std::vector<FieldChange> ConfigReadBackDifferences(const TDeviceConfig& written, const TDeviceConfig& back) {
  return DiffRecords(written, back);  // the device's own check value aside
}

// outgoing_ starts as the record, so written() has a value even when the transfer stops before
// ConfigToWrite runs.
ConfigWriteTransfer::ConfigWriteTransfer(const TDeviceConfig& record, RecordSource source, BeforeWrite beforeWrite)
    : record_(record), source_(std::move(source)), beforeWrite_(std::move(beforeWrite)), outgoing_(record) {}

TransferStep ConfigWriteTransfer::begin() {
  // Refused before anything goes out when the origin alone decides it.
  if (source_.origin == RecordOrigin::Unknown) return TransferStep::failed(WriteRefusal(source_, 0, "configuration"));
  phase_ = Phase::ReadPresent;
  // There are three units: read present, write, read back. The byte total covers both full reads
  // and the write: 2 x 1610 + 1168 = 4388.
  progress_ = {0, 3, 0, 2 * TFullDeviceConfig::Size + TDeviceConfig::Size};
  return TransferStep::send({cmdReadConfig, {}, true, kReadRetries});
}

TransferStep ConfigWriteTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  switch (phase_) {
    case Phase::ReadPresent: {
      if (code != cmdReadConfig) return TransferStep::wait();
      if (size < TFullDeviceConfig::Size) return tooShort(size, TFullDeviceConfig::Size);
      before_.assign(payload, size);
      progress_.unitsDone = 1;
      progress_.bytesDone = TFullDeviceConfig::Size;
      const TDeviceConfig present = before_.get(TFullDeviceConfig::Config);
      // The refusal is checked again now that the device's ID is known; an empty string means the
      // write may go ahead.
      const std::string refusal = WriteRefusal(source_, present.get(TDeviceConfig::ID), "configuration");
      if (!refusal.empty()) return TransferStep::failed(refusal);
      // The record is adapted to the device just read, so the read-back is compared with what is
      // actually sent.
      outgoing_ = ConfigToWrite(record_, source_, present);
      if (beforeWrite_) {
        std::string why;
        // The hook's refusal ends the transfer before any write request has gone out.
        if (!beforeWrite_(before_, why)) return TransferStep::failed(why + " Nothing was written.");
      }
      phase_ = Phase::Write;
      // The same bytes stored twice leave the device as once: safe to repeat.
      return TransferStep::send({cmdWriteConfig, EncodeDeviceConfig(outgoing_), true, 1});
    }
    case Phase::Write:
      // Only the write reply moves on; any other code leaves the engine waiting.
      if (code != cmdWriteConfigReply) return TransferStep::wait();
      // The answer says the request arrived, not that the settings were
      // stored: what the device holds now is read back.
      progress_.unitsDone = 2;
      // bytesDone becomes 1610 + 1168 = 2778.
      progress_.bytesDone += TDeviceConfig::Size;
      phase_ = Phase::ReadBack;
      return TransferStep::send({cmdReadConfig, {}, true, kReadRetries});
    case Phase::ReadBack: {
      if (code != cmdReadConfig) return TransferStep::wait();
      if (size < TFullDeviceConfig::Size) return tooShort(size, TFullDeviceConfig::Size);
      after_.assign(payload, size);
      // Units and bytes show as complete before the comparison, whether it then passes or fails.
      progress_ = {3, 3, progress_.bytesTotal, progress_.bytesTotal};
      const std::vector<FieldChange> diff = ConfigReadBackDifferences(outgoing_, after_.get(TFullDeviceConfig::Config));
      if (diff.empty()) return TransferStep::done();
      std::string fields;
      // Differing fields are joined with "; ", so two changes read "first; second".
      for (const FieldChange& c : diff) fields += (fields.empty() ? "" : "; ") + FieldChangeText(c);
      return TransferStep::failed("The device answered the configuration write but did not keep it: " + fields +
                                  " (written -> held).");
    }
  }
  // Reached only if phase_ holds none of the three phases.
  return TransferStep::wait();
}

// --- clock read --------------------------------------------------------------

TransferStep ClockReadTransfer::begin() {
  progress_ = {0, 1, 0, TDevDateTime::Size};
  return TransferStep::send({cmdGetClock, {}, true, kReadRetries});
}

TransferStep ClockReadTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  // The clock answer has its own reply code, unlike the configuration read, whose answer repeats
  // the request code.
  if (code != cmdGetClockReply) return TransferStep::wait();
  if (size < TDevDateTime::Size) return tooShort(size, TDevDateTime::Size);
  clock_.assign(payload, size);
  progress_ = {1, 1, TDevDateTime::Size, TDevDateTime::Size};
  return TransferStep::done();
}

std::string DeviceClockText(const TDevDateTime& t) {
  char text[64];
  // Each field is widened to int for %d, and the widths pad with zeros, so month 3 prints as 03.
  std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", int(t.get(TDevDateTime::year)),
                int(t.get(TDevDateTime::month)), int(t.get(TDevDateTime::days)), int(t.get(TDevDateTime::hours)),
                int(t.get(TDevDateTime::minutes)), int(t.get(TDevDateTime::seconds)));
  return text;
}

}  // namespace tarn

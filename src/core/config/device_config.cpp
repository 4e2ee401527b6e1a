/*
 * Implements the rules and codecs declared with the configuration records, and folds live
 * input/output replies into a full configuration. The codecs hand the work to the generic
 * EncodeRecord and DecodeRecord. The Take functions check the reply first and write only into the
 * _DinVal block, leaving cfg untouched when they return false.
 */
#include "core/config/device_config.h"

#include "core/link/commands.h"

namespace tarn {

bool IoBlockHoldsLocation(const TDeviceConfig& cfg) {
  // Reads the HoldsLocation flag through the location reading of the IO overlay.
  return cfg.get(Nested(TDeviceConfig::IO::GPSloaction, tGPSloaction::HoldsLocation));
}

Taddr6 MacFromId(const Taddr6& mac, int32_t id) {
  Taddr6 out = mac;
  // Bytes 2-5 take id most significant first, so id 0x01020304 yields xx:xx:01:02:03:04.
  writeBe32(out.data() + 2, static_cast<uint32_t>(id));
  return out;
}

std::vector<uint8_t> EncodeDeviceConfig(const TDeviceConfig& cfg) { return EncodeRecord(cfg); }

std::optional<TDeviceConfig> DecodeDeviceConfig(const uint8_t* data, std::size_t size) {
  return DecodeRecord<TDeviceConfig>(data, size);
}

std::optional<TDeviceConfig> DecodeDeviceConfig(const std::vector<uint8_t>& data) {
  return DecodeRecord<TDeviceConfig>(data);
}

std::vector<uint8_t> EncodeFullDeviceConfig(const TFullDeviceConfig& full) { return EncodeRecord(full); }

std::optional<TFullDeviceConfig> DecodeFullDeviceConfig(const uint8_t* data, std::size_t size) {
  return DecodeRecord<TFullDeviceConfig>(data, size);
}

std::optional<TFullDeviceConfig> DecodeFullDeviceConfig(const std::vector<uint8_t>& data) {
  return DecodeRecord<TFullDeviceConfig>(data);
}

bool TakeIoControlAnswer(TFullDeviceConfig& cfg, const uint8_t* p, std::size_t size) {
  // Offsets 6-9 are read, so at least 10 bytes are needed; only the low byte of
  // kInputOutputFunction is compared with p[0].
  if (p == nullptr || size < 10 || p[0] != (kInputOutputFunction & 0xFF)) return false;
  const auto inout = Nested(TFullDeviceConfig::_DinVal, TDinamicValues::_inout_);
  // Two bytes are folded into one value as first + 2 x second, so inputs 1 and 1 give 3.
  cfg.set(Nested(inout, t_inout_struct::IN_Values), uint32_t(p[8]) + 2u * p[9]);
  cfg.set(Nested(inout, t_inout_struct::OUT_Values), uint32_t(p[6]) + 2u * p[7]);
  return true;
}

bool TakeInputsOutputs(TFullDeviceConfig& cfg, const uint8_t* p, std::size_t size) {
  const std::optional<t_inout_struct> io = DecodeInOut(p, size);
  if (!io) return false;
  cfg.set(Nested(TFullDeviceConfig::_DinVal, TDinamicValues::_inout_), *io);
  return true;
}

}  // namespace tarn

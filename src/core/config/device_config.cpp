#include "core/config/device_config.h"

namespace tarn {

bool IoBlockHoldsLocation(const TDeviceConfig& cfg) {
  return cfg.get(Nested(TDeviceConfig::IO::GPSloaction, tGPSloaction::HoldsLocation));
}

Taddr6 MacFromId(const Taddr6& mac, int32_t id) {
  Taddr6 out = mac;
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

}  // namespace tarn

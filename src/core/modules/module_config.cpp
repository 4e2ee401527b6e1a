/*
 * Converts the packed 804-byte module record to and from plain bytes, and checks or rewrites its
 * 32-bit seal with the module checksum.
 */
#include "core/modules/module_config.h"

#include "core/link/frame.h"

namespace tarn {

bool DecodeFullModuleConfig(const uint8_t* data, std::size_t size, TFullModuleConfig& out) {
  return out.assign(data, size);
}

std::vector<uint8_t> EncodeFullModuleConfig(const TFullModuleConfig& cfg) {
  return std::vector<uint8_t>(cfg.bytes.begin(), cfg.bytes.end());
}

bool SealModuleConfig(TFullModuleConfig& cfg) { return ModuleChecksum(cfg.data(), cfg.size()); }

bool ModuleConfigSealed(const TFullModuleConfig& cfg) {
  // ModuleChecksum rewrites the CRC of what it is given, so checking a copy leaves cfg unchanged.
  TFullModuleConfig copy = cfg;
  return ModuleChecksum(copy.data(), copy.size());
}

}  // namespace tarn

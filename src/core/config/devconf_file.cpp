/*
 * Reads and writes .devconf files as the raw record bytes and adapts a file's record to a
 * connected device. Length is the only check: a file that is not exactly the record size is
 * rejected. Reading stops one byte past that size, so a longer file still fails the check.
 * MergeDeviceIdentity copies the identity fields of the connected record over the file's record.
 */
#include "core/config/devconf_file.h"

#include "core/shell/ini.h"

namespace tarn {

std::optional<TDeviceConfig> ParseDevConfFile(const std::string& bytes) {
  if (bytes.size() != kDevConfFileSize) return std::nullopt;
  return DecodeDeviceConfig(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<TDeviceConfig> ReadDevConfFile(const std::string& path) {
  std::string bytes;
  // One byte more than a configuration is enough to tell a longer file.
  if (!ReadFileBytes(path, bytes, kDevConfFileSize + 1)) return std::nullopt;
  return ParseDevConfFile(bytes);
}

bool WriteDevConfFile(const std::string& path, const TDeviceConfig& cfg) {
  return WriteFileAtomic(path, std::string(cfg.bytes.begin(), cfg.bytes.end()));
}

TDeviceConfig MergeDeviceIdentity(const TDeviceConfig& fromFile, const TDeviceConfig& connected) {
  using C = TDeviceConfig;
  TDeviceConfig out = fromFile;
  out.set(C::DeviceType, connected.get(C::DeviceType));
  out.set(C::Version, connected.get(C::Version));
  out.set(C::ID, connected.get(C::ID));
  out.set(C::ConnType, connected.get(C::ConnType));
  out.set(C::MACAddr, connected.get(C::MACAddr));
  // The host name as its 16 bytes, whatever follows its terminator.
  constexpr Raw hostNameBytes{C::HostName.off, C::HostName.len};
  // Copying the raw bytes carries any bytes after the name's terminator as well.
  out.set(hostNameBytes, connected.get(hostNameBytes));
  return out;
}

std::string ProposedDevConfName(const std::string& deviceIdText) { return deviceIdText + " device config"; }

std::string WithDevConfExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A name that already has a dot, or an empty name (path ending in '/'), is left unchanged:
  // "a/cfg.bin" stays as it is, while "a/cfg" becomes "a/cfg.devconf".
  if (name.empty() || name.find('.') != std::string::npos) return path;
  return path + kDevConfExtension;
}

}  // namespace tarn

#pragma once
// Device configuration files (.devconf): the 1168 bytes of TDeviceConfig as
// they travel to the device, nothing before or after. A file is recognised by
// its length alone; the record's CRC is stored like any other field.
#include <cstddef>
#include <optional>
#include <string>

#include "core/config/device_config.h"

namespace tarn {

constexpr std::size_t kDevConfFileSize = TDeviceConfig::Size;
constexpr const char* kDevConfExtension = ".devconf";
constexpr const char* kDevConfFilter = "Binary device config files (*.devconf)";

// The configuration a file's bytes hold; nothing unless exactly 1168 bytes.
std::optional<TDeviceConfig> ParseDevConfFile(const std::string& bytes);
// Reads path; nothing when it cannot be read or is not 1168 bytes long.
std::optional<TDeviceConfig> ReadDevConfFile(const std::string& path);
// Writes the 1168 bytes atomically (the old file stays whole on failure).
bool WriteDevConfFile(const std::string& path, const TDeviceConfig& cfg);

// A configuration from a file put into a connected device keeps the device's
// identity: DeviceType, Version, ID, ConnType, MACAddr and HostName come from
// connected, every other byte from fromFile.
TDeviceConfig MergeDeviceIdentity(const TDeviceConfig& fromFile, const TDeviceConfig& connected);

// The name proposed when a configuration is saved: "<Device ID> device config".
std::string ProposedDevConfName(const std::string& deviceIdText);

// path with ".devconf" appended when its file name has no extension.
std::string WithDevConfExtension(const std::string& path);

}  // namespace tarn

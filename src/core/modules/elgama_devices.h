#pragma once
// The meter list of an Elgama module (type 18): DeviceCount at byte 20 and
// up to 16 TElgDevice entries after it. The count comes from the device or
// a file, so it is never trusted (module_scripts.h works on min(count, 16)).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/modules/module_config.h"
#include "core/modules/module_scripts.h"

namespace tarn {

inline constexpr RecordListLayout kElgDeviceList{TElgamaBlock::DeviceCount.off, TElgamaBlock::Devices.off,
                                                 TElgDevice::Size, TElgamaBlock::kMaxDevices};
static_assert(kElgDeviceList.firstOffset + 16 * 6 == TElgamaBlock::ReadArchives.off);

// The fields of one meter as the device dialog shows them.
struct ElgDeviceFields {
  uint32_t id = 0;
  unsigned meterType = 0;  // ElgMeterTypeNames
  unsigned interface = 0;  // ElgInterfaceNames
  unsigned baudrate = 0;   // BaudRateNames
  unsigned protocol = 1;   // ElgProtocolNames
  unsigned factor = 0;     // ElgFactorNames
};

ElgDeviceFields ElgFieldsOf(const TElgDevice& d);
// Puts the fields into d's settings word, keeping bit 0 (enabled); false
// (d unchanged) when a field does not fit its bits.
bool PutElgFields(TElgDevice& d, const ElgDeviceFields& f);
// A new meter: enabled, with the fields.
std::optional<TElgDevice> NewElgDevice(const ElgDeviceFields& f);

std::vector<std::string> ElgDeviceColumns();  // Nb, Device ID, Device type, Interface, Baudrate, Protocol, Factor
// One row per meter in use; a field without a name shows its number.
std::vector<ListRow> ElgDeviceRows(const TModuleBlock& b);
TElgDevice ElgDeviceAt(const TModuleBlock& b, std::size_t index);
bool ElgDeviceEnabled(const TModuleBlock& b, std::size_t index);
// Sets or clears bit 0 of the meter's settings; false for a row not in use.
bool SetElgDeviceEnabled(TModuleBlock& b, std::size_t index, bool on);

}  // namespace tarn

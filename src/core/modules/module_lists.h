#pragma once
// Fixed value lists of the module blocks. A list field stores the 0-based
// index of an entry, so the order and the texts are part of the format; the
// texts are the device's own (odd spellings included) and are UTF-8.
#include <cstddef>
#include <cstdint>

namespace tarn {

// A read-only view of one module list (compile-time arrays; the device
// record lists are ValueList in core/common/value_list.h).
class ModuleValueList {
 public:
  template <std::size_t N>
  constexpr ModuleValueList(const char* const (&items)[N]) : items_(items), count_(N) {}
  constexpr std::size_t size() const { return count_; }
  // The entry's text, or nullptr past the end of the list.
  constexpr const char* text(std::size_t index) const { return index < count_ ? items_[index] : nullptr; }
  constexpr const char* operator[](std::size_t index) const { return text(index); }
  constexpr const char* const* begin() const { return items_; }
  constexpr const char* const* end() const { return items_ + count_; }

 private:
  const char* const* items_;
  std::size_t count_;
};

namespace lists {
// Interface of a module: entry 5 reads "Kest wavecard" on the M-Bus, MODBUS
// Reader and ABB pages and "Waveport" on the MODBUS and wave pages.
inline constexpr const char* Interface[] = {"RS-232", "RS-485", "MBus", "CL", "Inv. CL", "Kest wavecard", "TTL"};
inline constexpr const char* InterfaceWaveport[] = {"RS-232", "RS-485", "MBus", "CL", "Inv. CL", "Waveport", "TTL"};
inline constexpr const char* BaudRate[] = {"300",  "600",   "1200",  "2400",  "4800",
                                           "9600", "19200", "38400", "57600", "115200"};
inline constexpr uint32_t BaudRateValue[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr const char* Parity[] = {"None", "Odd", "Even", "Mark", "Sapce"};
inline constexpr const char* Array[] = {"Array 0", "Array 1", "Array 2", "Array 3", "Not archived"};
inline constexpr uint8_t kNotArchived = 4;
// The M-Bus page offers the fourth entry; the other pages the first three.
inline constexpr const char* ExtSwitchMBus[] = {"Off", "OUT1", "OUT0", "OUT0+OUT1"};
inline constexpr const char* ExtSwitch[] = {"Off", "OUT1", "OUT0"};
inline constexpr const char* Status[] = {"Off", "On"};

// Options byte of type 8 (Multical) and type 23 (Sempal).
inline constexpr const char* MulticalDevice[] = {"auto detect", "Multical 601/602/801", "Multical |||/66C"};
inline constexpr const char* SempalDevice[] = {"СВТУ-11",       "СВТУ-10М Мх",    "СВТУ-10М Мх RP",
                                               "СВТУ-10М 5Мх",  "СВТУ-10М 5Мх RP", "НМВ-93.02",
                                               "СВТУ-10",       "СВТУ-10М"};

// Scripts and events.
inline constexpr const char* MBusFunction[] = {"Instant", "Maximum", "Minimum", "During error"};
inline constexpr const char* EventKind[] = {"Off", "MIN", "MAX", "Change"};
inline constexpr const char* MODBUSValueFormat[] = {"word",  "short",           "ulong",  "ulong (swapped)",
                                                    "long",  "long (swapped)",  "float",  "float (swapped)",
                                                    "double", "double (swapped)"};
inline constexpr const char* MODBUSFunction[] = {"Holding Registers (3)", "Input Registers (4)"};

// Elgama.
inline constexpr const char* ElgInterface[] = {"RS-232", "RS-485", "MBus", "CL", "Ethernet"};
inline constexpr const char* ElgMeterType[] = {"EMS",  "EMSA", "LZQM",         "GEM(f)",      "EMSKA",
                                               "EPQM", "EPQS", "GAMA100(G3M)", "GAMA300(G3M)"};
inline constexpr const char* ElgProtocol[] = {"DLMS (G3B)", "IEC1142 (G3A)", "IEC62056-21"};
inline constexpr const char* ElgFactor[] = {"*1", "*10", "*100", "*1000"};

// ESMB.
inline constexpr const char* ESMBStatus[] = {"Off", "UART connection", "ETHERNET connection"};
inline constexpr const char* ESMBInterface[] = {"RS-232", "RS-485"};

// HEAT System.
inline constexpr const char* HeatKind[] = {"Pressure", "Temperatures", "Inputs"};
inline constexpr const char* HeatSensor[] = {
    "No name",        "Temperature 1",  "Temperature 2",  "Temperature 3",  "Temperature 4",  "Temperature 5",
    "Temperature 6",  "Temperature 7",  "Temperature 8",  "Temperature 9",  "Temperature 10", "Temperature 11",
    "Temperature 12", "Temperature 13", "Temperature 14", "Temperature 15", "Temperature 16"};
inline constexpr const char* HeatInput[] = {"Normal open", "Normal Close"};

// Interface the device uses to reach the remote server (TarnEnable bit 1).
inline constexpr const char* RemoteInterface[] = {"Ethernet", "GPRS"};
}  // namespace lists

inline constexpr ModuleValueList InterfaceNames{lists::Interface};
inline constexpr ModuleValueList InterfaceNamesWaveport{lists::InterfaceWaveport};
inline constexpr ModuleValueList BaudRateNames{lists::BaudRate};
inline constexpr ModuleValueList ParityNames{lists::Parity};
inline constexpr ModuleValueList ArrayNames{lists::Array};
inline constexpr ModuleValueList ExtSwitchNamesMBus{lists::ExtSwitchMBus};
inline constexpr ModuleValueList ExtSwitchNames{lists::ExtSwitch};
inline constexpr ModuleValueList StatusNames{lists::Status};
inline constexpr ModuleValueList MulticalDeviceNames{lists::MulticalDevice};
inline constexpr ModuleValueList SempalDeviceNames{lists::SempalDevice};
inline constexpr ModuleValueList MBusFunctionNames{lists::MBusFunction};
inline constexpr ModuleValueList EventKindNames{lists::EventKind};
inline constexpr ModuleValueList MODBUSValueFormatNames{lists::MODBUSValueFormat};
inline constexpr ModuleValueList MODBUSFunctionNames{lists::MODBUSFunction};
inline constexpr ModuleValueList ElgInterfaceNames{lists::ElgInterface};
inline constexpr ModuleValueList ElgMeterTypeNames{lists::ElgMeterType};
inline constexpr ModuleValueList ElgProtocolNames{lists::ElgProtocol};
inline constexpr ModuleValueList ElgFactorNames{lists::ElgFactor};
inline constexpr ModuleValueList ESMBStatusNames{lists::ESMBStatus};
inline constexpr ModuleValueList ESMBInterfaceNames{lists::ESMBInterface};
inline constexpr ModuleValueList HeatKindNames{lists::HeatKind};
inline constexpr ModuleValueList HeatSensorNames{lists::HeatSensor};
inline constexpr ModuleValueList HeatInputNames{lists::HeatInput};
inline constexpr ModuleValueList RemoteInterfaceNames{lists::RemoteInterface};

static_assert(InterfaceNames.size() == 7 && BaudRateNames.size() == 10 && ParityNames.size() == 5 &&
              ArrayNames.size() == 5 && SempalDeviceNames.size() == 8 && MODBUSValueFormatNames.size() == 10 &&
              ElgMeterTypeNames.size() == 9 && HeatSensorNames.size() == 17);

}  // namespace tarn

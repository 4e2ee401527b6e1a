/*
 * Defines the text lists behind the device records' list-index fields, each built from a constant
 * array of labels. It also holds lookups that turn a stored number into its text, clamp or refuse
 * numbers outside a list, and name a device type or firmware family. Everything here is constant
 * data and functions without side effects.
 */
#include "core/config/value_lists.h"

#include "core/config/device_config.h"

namespace tarn {

namespace {

// The eighth baud rate is labelled "56700" on the device pages; the label is
// kept as the device's users know it.
const char* const kBaudRates[] = {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "56700", "115200"};
const char* const kParities[] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const kDataBits[] = {"5", "6", "7", "8"};
const char* const kStopBits[] = {"1", "2"};
const char* const kInterfaces[] = {"Ethernet", "GPRS"};
const char* const kConnectionTypes[] = {"Ethernet connection", "GSM connection", "GPRS connection"};
// The list has 25 entries, and entry k is zone k - 12, so "0" sits at entry 12.
const char* const kTimeZones[] = {"-12", "-11", "-10", "-9", "-8", "-7", "-6", "-5", "-4", "-3", "-2", "-1", "0",
                                  "+1",  "+2",  "+3",  "+4", "+5", "+6", "+7", "+8", "+9", "+10", "+11", "+12"};
const char* const kUart0Modes[] = {"Disabled", "Enabled - M-Bus", "Enabled - CL", "Enabled - Inv CL"};
const char* const kUart1Modes[] = {"Disabled",
                                   "Enabled - RS-232",
                                   "Enabled - RS-485",
                                   "Enabled - MODBUS RS-232",
                                   "Enabled - MODBUS RS-485",
                                   "Enabled - TTL"};
const char* const kUart2Modes[] = {"Disabled", "Enabled", "Enabled transparent mode", "Enabled transparent RS232"};
const char* const kOnOff[] = {"Off", "On"};
const char* const kExtBoardTypes[] = {"Unknown", "DI16", "DIO8+8", "DO10-220V"};
const char* const kSensorNames[] = {"No name",        "Temperature 1",  "Temperature 2",  "Temperature 3",
                                    "Temperature 4",  "Temperature 5",  "Temperature 6",  "Temperature 7",
                                    "Temperature 8",  "Temperature 9",  "Temperature 10", "Temperature 11",
                                    "Temperature 12", "Temperature 13", "Temperature 14", "Temperature 15",
                                    "Temperature 16"};

// This empty list is returned for a channel that has no mode list.
const ValueList kNoEntries{nullptr, 0};

}  // namespace

// Each list keeps its array's order, and that order is the stored index, so reordering the labels
// changes what stored records mean.
const ValueList kBaudRateList = MakeValueList(kBaudRates);
const ValueList kParityList = MakeValueList(kParities);
const ValueList kDataBitsList = MakeValueList(kDataBits);
const ValueList kStopBitsList = MakeValueList(kStopBits);
const ValueList kInterfaceList = MakeValueList(kInterfaces);
const ValueList kConnectionTypeList = MakeValueList(kConnectionTypes);
const ValueList kTimeZoneList = MakeValueList(kTimeZones);
const ValueList kUart0ModeList = MakeValueList(kUart0Modes);
const ValueList kUart1ModeList = MakeValueList(kUart1Modes);
const ValueList kUart2ModeList = MakeValueList(kUart2Modes);
const ValueList kOnOffList = MakeValueList(kOnOff);
const ValueList kExtBoardTypeList = MakeValueList(kExtBoardTypes);
const ValueList kSensorNameList = MakeValueList(kSensorNames);

const ValueList& UartModeList(std::size_t channel) {
  switch (channel) {
    case 0: return kUart0ModeList;
    case 1: return kUart1ModeList;
    case 2: return kUart2ModeList;
    default: return kNoEntries;
  }
}

const char* ExtBoardTypeName(uint8_t boardType) {
  // A type past the list's end (4 and up with the four names here) falls back to entry 0,
  // "Unknown".
  return kExtBoardTypeList.contains(boardType) ? kExtBoardTypeList.text(boardType) : kExtBoardTypeList.text(0);
}

const char* OneWireSensorName(uint8_t addr) {
  return addr >= 1 && addr <= 16 ? kSensorNameList.text(addr) : kSensorNameList.text(0);
}

// For example, zone -5 gives entry 7 ("-5") and zone 13 gives -1.
int TimeZoneListIndex(int8_t zone) { return zone >= -12 && zone <= 12 ? zone + 12 : -1; }

// Clamping reads -3 as entry 0 (-12) and 30 as entry 24 (+12); entry 12 gives 0.
int8_t TimeZoneFromListIndex(int index) {
  if (index < 0) index = 0;
  if (index > 24) index = 24;
  return static_cast<int8_t>(index - 12);
}

const char* DeviceTypeName(uint16_t deviceType) {
  switch (deviceType) {
    case 1: return "BREL";
    case 10: return "BRReader";
    default: return "";
  }
}

const char* FirmwareFamilyName(uint16_t deviceType, uint16_t version) {
  static const char* const brel[] = {"BREL", "BREL200"};
  static const char* const reader[] = {"BRReader", "BRReader200", "BRReader400"};
  // The variant picks a name from the family's array. BREL has two names and BRReader three, so a
  // BREL variant of 2 or a BRReader variant of 3 gives "", just as any other device type does.
  const uint16_t variant = FirmwareVariant(version);
  if (deviceType == 1 && variant < 2) return brel[variant];
  if (deviceType == 10 && variant < 3) return reader[variant];
  return "";
}

}  // namespace tarn

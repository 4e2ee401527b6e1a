#pragma once
// Value lists of the device records: a list-index field stores the 0-based
// index of an entry; the texts are the ones the pages show. One source for the
// pages, the files and the simulator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/common/value_list.h"

namespace tarn {

// Serial port settings (t_port_set).
extern const ValueList kBaudRateList;  // "300" ... "115200" (index 8 reads "56700")
extern const ValueList kParityList;    // none, odd, even, mark, space
extern const ValueList kDataBitsList;  // 5, 6, 7, 8
extern const ValueList kStopBitsList;  // 1, 2

// Interface of NTP and of a channel's remote connection: "Ethernet", "GPRS".
extern const ValueList kInterfaceList;
// ConnType: "Ethernet connection", "GSM connection", "GPRS connection".
extern const ValueList kConnectionTypeList;
// Time zone list of the NTP client: "-12" ... "0" ... "+12"; entry = zone + 12.
extern const ValueList kTimeZoneList;

// Mode lists of the three serial channels.
extern const ValueList kUart0ModeList;
extern const ValueList kUart1ModeList;
extern const ValueList kUart2ModeList;
// Mode list of UART channel 0-2; an empty list for any other channel.
const ValueList& UartModeList(std::size_t channel);

// SMS "Status": "Off", "On".
extern const ValueList kOnOffList;

// Extension board types: "Unknown", "DI16", "DIO8+8", "DO10-220V".
extern const ValueList kExtBoardTypeList;
// Board type text; a type the list does not have reads "Unknown".
const char* ExtBoardTypeName(uint8_t boardType);

// 1-Wire sensor names: "No name", "Temperature 1" ... "Temperature 16".
extern const ValueList kSensorNameList;
// Name of a sensor Addr: 1-16 "Temperature n", anything else "No name".
const char* OneWireSensorName(uint8_t addr);

// Time zone <-> list entry. A zone outside -12..+12 has no entry (-1).
int TimeZoneListIndex(int8_t zone);
int8_t TimeZoneFromListIndex(int index);  // index clamped to the list

// DeviceType 1 "BREL", 10 "BRReader"; "" for any other value.
const char* DeviceTypeName(uint16_t deviceType);
// Firmware image family of a device: by DeviceType and Version / 200
// (BREL: "BREL", "BREL200"; BRReader: "BRReader", "BRReader200",
// "BRReader400"); "" when there is none.
const char* FirmwareFamilyName(uint16_t deviceType, uint16_t version);

}  // namespace tarn

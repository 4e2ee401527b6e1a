#pragma once
// Rules of the configuration editor that do not need a window: which page a
// node of the options tree shows, which device types the editor serves, and
// the texts it shows for device values.
#include <cstdint>
#include <optional>
#include <string>

#include "core/config/live_records.h"

namespace tarn {

// Questions put before a configuration is written to the device or the
// device's defaults are restored.
constexpr const char* kAskChangeDeviceConfiguration = "Really change device configuration";
constexpr const char* kAskSetDefaultConfiguration = "Really set default device configuration";

// Settings pages in page-control order.
enum SettingsPage : int {
  kPageGeneral = 0,
  kPageUart0 = 1,
  kPageUart1 = 2,
  kPageUart2 = 3,
  kPageModem = 4,
  kPageDiscret = 5,     // inputs/outputs
  kPageLocalSettings = 6,  // connection status
  kPageAllModules = 7,
  kPageExtBoards = 8,
  kSettingsPageCount = 9,
};

// Sub-pages of the Modem page.
enum ModemSubPage : int { kModemDialing = 0, kModemHangup = 1, kModemListening = 2, kModemSms = 3 };

// Options tree node data: top-level node r (0-based) carries r + 1, child c
// of top-level node r carries 1000 * (r + 1) + c.
constexpr int kListeningNodeData = 5002;

struct PageChoice {
  int page;          // settings page; may be out of range for odd node data
  int modemSubPage;  // sub-page of the Modem page
};
// The page and Modem sub-page a node shows. version is the Version of the
// current configuration, nothing when none has been read: with SMS settings
// (Version 400 and later) the "Listening" node shows the SMS sub-page.
PageChoice ChoosePage(int nodeData, std::optional<uint16_t> version);

// Text of the Modem child node at kListeningNodeData.
const char* ListeningNodeText(uint16_t version);

// The editor shows configurations of DeviceType 1 (BREL) and 10 (BRReader).
constexpr bool EditorServesDeviceType(uint16_t deviceType) { return deviceType == 1 || deviceType == 10; }
// Message for a device another program configures: "You need execute \"%s\"
// program" with that program's name, or "You need execute program" when the
// type has no program.
std::string OtherProgramMessage(uint16_t deviceType);

// "Device version" line: 1.57 with two decimals, then Version as three digits.
std::string DeviceVersionText(uint16_t version, char32_t decimalSeparator);

// "yyyy.mm.dd hh:nn:ss"; empty when the record is not a valid date and time.
std::string DevDateTimeText(const TDevDateTime& t);

// Status words: eight upper-case hexadecimal digits.
std::string StatusWordText(uint32_t w);

}  // namespace tarn

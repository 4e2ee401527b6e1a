#pragma once
// What the I/O page shows of the device's live values, the requests that
// change outputs and sensor names, and the once-a-second poll's choice of
// what to send. Plain rules; the window only shows them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/device_config.h"
#include "core/config/live_records.h"

namespace tarn {

// Shown when a value cannot be formatted.
constexpr const char* kNoValueText = "- - -";

// Analog input row "Values": "V.VV V [I.II mA]" from millivolts. The current
// is the voltage over the 118.86 ohm shunt, corrected for the input stage
// (below 0.1446 mA it reads 0). "- - -" for a value that is no number.
std::string AnalogValueText(float millivolts, char32_t decimalSeparator);
// "Power" row (Version 400 and later): "V.VVV V".
std::string PowerValueText(float millivolts, char32_t decimalSeparator);
constexpr bool ShowsPowerRow(uint16_t version) { return version >= 400; }

// 1-Wire sensors: temperature "%6.2f °C", ROM code as 16 hexadecimal digits
// (byte 0 first), and the name the device stores as an index.
std::string SensorTemperatureText(float celsius);
std::string SensorIdText(const TOneWireSensor114& s);
// "No name", "Temperature 1" ... "Temperature 16" (17 names).
const std::vector<std::string>& SensorNames();
// A name index the device may send outside 1-16 reads as "No name" (0).
constexpr uint8_t SensorNameIndex(uint8_t addr) { return addr >= 1 && addr <= 16 ? addr : 0; }

// 0x0814: a t_inout_struct all zero but OUT_Values.
std::vector<uint8_t> SetOutputsRequest(bool out0, bool out1);
// 0x0023 input/output control: 0x0097, 1, 0 (16-bit each), OUT0, OUT1, 0, 0.
std::vector<uint8_t> IoControlRequest(bool out0, bool out1);
// 0x081B: rename sensor `row` of the list to name index `nameIndex`.
TOneWireSeletedSensor RenameSensorRequest(int row, const TOneWireSensor114& sensor, uint8_t nameIndex);

// Extension board type text ("Unknown", "DI16", "DIO8+8", "DO10-220V"); a
// type the program does not know shows its number.
std::string ExtBoardTypeText(uint8_t type);
// Outputs may be set on DIO8+8 and DO10-220V boards only.
constexpr bool ExtBoardHasOutputs(uint8_t type) { return type == 2 || type == 3; }
// 0x0816: the last board list received with the selected board's outputs
// set; the other boards go as they were received.
tEXT_data SetExtOutputsRequest(const tEXT_data& last, int board, uint16_t outputs);

// Analog alarm range box: a value above the supply voltage becomes the
// supply voltage ("#0.0###"); nothing (text kept) otherwise.
std::optional<std::string> AlarmRangeAfterKey(const std::string& text, float voltage, char32_t decimalSeparator);

// --- Location ---------------------------------------------------------------------
// The device can locate itself only when its dialling script opens the
// second PDP context: with "+CGDCONT=1" in dialling entry 2 the request is
// not sent and the user is told what to change.
bool GpsLocateNeedsScriptChange(const TDeviceConfig& cfg);
constexpr const char* kGpsScriptMessage =
    "If you need device GPS location.\rChange in \"Modem configuration\" page, modem commands to:\r"
    "1. \"...+CGDCONT=2,...\", and\r2. \"...*99***2#,...\"";
// A location reply with its fix (Status bit 7) goes into the configuration's
// location block, Status excepted; false (nothing changed) without a fix.
bool TakeLocation(TDeviceConfig& cfg, const tGPSloaction& reply);
// The map page's path and query for a place: "maps?z=11&t=k&q=LAT,LNG", the
// decimal commas of the texts made points.
std::string MapPlacePath(std::string latitude, std::string longitude);

// --- The once-a-second poll ----------------------------------------------------
struct PollState {
  bool configurationsBound = false;  // device and module configuration both held
  bool settingsShowing = false;      // the settings area is on screen
  bool ioPageShowing = false;
  bool requestOutstanding = false;   // the link waits for a reply
  bool transferRunning = false;      // an engine owns the link
  bool tcp = false;
  int reinitPending = 0;  // "Reinit temperature sensors" tag
  int renamePending = 0;  // "ChangeTemperSensorName" tag (2: dialog open)
  int setIoPending = 0;   // "Set IO" tag
};

enum class PollAction { None, ReinitSensors, RenameSensor, SetOutputs, GetInputsOutputs, GetClock };

// One tick: what to send, if anything. idleTicks counts ticks off the I/O
// page; every sixth one reads the clock over TCP.
PollAction ChoosePollAction(const PollState& s, int& idleTicks);

// Ticks after which values not refreshed are marked as stale.
constexpr int kStaleAfterTicks = 3;

}  // namespace tarn

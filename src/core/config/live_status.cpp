/*
 * Turns live device records into display texts and builds the requests that change live outputs,
 * rename 1-Wire sensors and set extension-board outputs. It also copies a GPS reply into the
 * configuration and decides what the periodic poll should send next. Each request builder returns
 * a new record or byte vector, leaving its input as given.
 */
#include "core/config/live_status.h"

#include <cmath>
#include <cstdio>

#include "core/common/bytes.h"
#include "core/config/input_rules.h"
#include "core/config/modem_scripts.h"

namespace tarn {

namespace {
// The analog inputs measure the voltage over a 118.86 ohm shunt; the input
// stage reads low by a small offset.
constexpr double kShuntOhms = 118.86;
// For a 1.00 V reading: 1000 / 118.86 gives 8.4133 mA, then times 0.9905 plus 0.1446 gives 8.478,
// shown as "1.00 V [8.48 mA]".
constexpr double kCurrentOffsetMa = 0.1446;
constexpr double kCurrentGain = 0.9905;

double CorrectedCurrentMa(double volts) {
  const double ma = volts / kShuntOhms * 1000.0;
  // Currents at or below the offset read as zero instead of getting the offset added.
  return ma <= kCurrentOffsetMa ? 0.0 : ma * kCurrentGain + kCurrentOffsetMa;
}
}  // namespace

std::string AnalogValueText(float millivolts, char32_t sep) {
  // Non-finite readings show kNoValueText instead of "NAN" or "INF".
  if (!std::isfinite(millivolts)) return kNoValueText;
  const double volts = double(millivolts) / 1000.0;
  return FormatDecimal(volts, 2, 2, sep) + " V [" + FormatDecimal(CorrectedCurrentMa(volts), 2, 2, sep) + " mA]";
}

std::string PowerValueText(float millivolts, char32_t sep) {
  if (!std::isfinite(millivolts)) return kNoValueText;
  return FormatDecimal(double(millivolts) / 1000.0, 3, 3, sep) + " V";
}

std::string SensorTemperatureText(float celsius) {
  char buf[48];
  // Width 6 with two decimals, so 21.5 reads " 21.50" followed by the unit.
  std::snprintf(buf, sizeof buf, "%6.2f \xC2\xB0" "C", double(celsius));
  return buf;
}

std::string SensorIdText(const TOneWireSensor114& s) {
  std::string out;
  // The eight ROM bytes give sixteen hex digits, byte 0 first.
  for (uint8_t b : s.get(TOneWireSensor114::Number)) out += HexByte(b);
  return out;
}

const std::vector<std::string>& SensorNames() {
  static const std::vector<std::string> names = [] {
    // Index 0 is "No name" and 1 to 16 are "Temperature n", matching the Addr name index; the list
    // is built once on first call.
    std::vector<std::string> v{"No name"};
    for (int i = 1; i <= 16; ++i) v.push_back("Temperature " + std::to_string(i));
    return v;
  }();
  return names;
}

std::vector<uint8_t> SetOutputsRequest(bool out0, bool out1) {
  t_inout_struct r;
  // Bit 0 carries OUT0 and bit 1 carries OUT1; the whole 328-byte record is encoded.
  r.set(t_inout_struct::OUT_Values, (out0 ? 1u : 0u) | (out1 ? 2u : 0u));
  return EncodeInOut(r);
}

std::vector<uint8_t> IoControlRequest(bool out0, bool out1) {
  // Ten bytes with little-endian 16-bit words at offsets 0, 2 and 4, the two output flags at 6 and
  // 7, and bytes 8 and 9 left zero.
  std::vector<uint8_t> p(10, 0);
  writeLe16(&p[0], 0x0097);
  writeLe16(&p[2], 1);
  writeLe16(&p[4], 0);
  p[6] = out0 ? 1 : 0;
  p[7] = out1 ? 1 : 0;
  return p;
}

TOneWireSeletedSensor RenameSensorRequest(int row, const TOneWireSensor114& sensor, uint8_t nameIndex) {
  TOneWireSeletedSensor r;
  r.set(TOneWireSeletedSensor::Index, row);
  TOneWireSensor114 data = sensor;
  data.set(TOneWireSensor114::Addr, nameIndex);
  // Addr carries the new index and WriteAddCommand the same index with bit 7 set: index 3 gives
  // 0x83.
  data.set(TOneWireSensor114::WriteAddCommand, RenameCommand(nameIndex));
  r.set(TOneWireSeletedSensor::Data, data);
  return r;
}

std::string ExtBoardTypeText(uint8_t type) {
  static const char* const names[] = {"Unknown", "DI16", "DIO8+8", "DO10-220V"};
  // Types 0 to 3 have names; others show as their decimal number.
  return type < 4 ? names[type] : std::to_string(type);
}

tEXT_data SetExtOutputsRequest(const tEXT_data& last, int board, uint16_t outputs) {
  // Starts from the last read data so every other board is sent as it was read; a board outside
  // the used count returns an unchanged copy.
  tEXT_data r = last;
  if (board >= 0 && board < UsedExtBoards(last))
    r.set(Nested(tEXT_data::Board[std::size_t(board)], t_ext_board::IOSet), outputs);
  return r;
}

std::optional<std::string> AlarmRangeAfterKey(const std::string& text, float voltage, char32_t sep) {
  const std::optional<float> v = StrictFloat(text, sep);
  // Text that does not parse, or that is at or below the voltage, is left alone; a higher value is
  // replaced by the voltage.
  if (!v || *v <= voltage) return std::nullopt;
  return FormatDecimal(voltage, 1, 4, sep);
}

bool GpsLocateNeedsScriptChange(const TDeviceConfig& cfg) {
  return ReadScriptEntry(cfg, ModemScript::Dial, 2).command.find("+CGDCONT=1") != std::string::npos;
}

bool TakeLocation(TDeviceConfig& cfg, const tGPSloaction& reply) {
  // Only a reply with bit 7 of Status set is taken; the stored Status itself is kept.
  if (!reply.get(tGPSloaction::HoldsLocation)) return false;
  using L = tGPSloaction;
  const auto block = TDeviceConfig::IO::GPSloaction;
  tGPSloaction stored = cfg.get(block);
  stored.set(L::Latitude, reply.get(L::Latitude));
  stored.set(L::Longitude, reply.get(L::Longitude));
  stored.set(L::Altitude, reply.get(L::Altitude));
  stored.set(L::HorizontalUncertainty, reply.get(L::HorizontalUncertainty));
  stored.set(L::pad, reply.get(L::pad));
  cfg.set(block, stored);
  return true;
}

std::string MapPlacePath(std::string latitude, std::string longitude) {
  // Decimal commas become dots so the comma between latitude and longitude is the only one in the
  // query.
  for (std::string* s : {&latitude, &longitude})
    for (char& c : *s)
      if (c == ',') c = '.';
  return "maps?z=11&t=k&q=" + latitude + "," + longitude;
}

PollAction ChoosePollAction(const PollState& s, int& idleTicks) {
  // Nothing is sent until configurations are bound and settings show, or while a transfer or an
  // unanswered request holds the link.
  if (!s.configurationsBound || !s.settingsShowing) return PollAction::None;
  // A transfer owns the link; a request still unanswered goes first.
  if (s.transferRunning || s.requestOutstanding) return PollAction::None;
  if (s.ioPageShowing) {
    // On the inputs/outputs page, reinit comes first, then a rename only when renamePending is
    // exactly 1, then outputs; otherwise the page keeps reading inputs and outputs.
    if (s.reinitPending > 0) return PollAction::ReinitSensors;
    if (s.renamePending == 1) return PollAction::RenameSensor;
    if (s.setIoPending > 0) return PollAction::SetOutputs;
    return PollAction::GetInputsOutputs;
  }
  // idleTicks counts only polls off that page; on the sixth it resets, and a TCP link then reads
  // the clock.
  if (++idleTicks > 5) {
    idleTicks = 0;
    if (s.tcp) return PollAction::GetClock;
  }
  return PollAction::None;
}

}  // namespace tarn

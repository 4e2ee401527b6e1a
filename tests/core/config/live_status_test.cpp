/*
 * Tests the live-status page: the texts shown for analog, power, sensor and board readings, the
 * request records built for output control, sensor renaming and extension boards, the poll
 * scheduler that picks the next request on each timer tick, and the location and alarm-range
 * helpers. The scheduler counts idle ticks in a variable that the caller passes in and keeps
 * between calls.
 */
#include "core/config/live_status.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/common/bytes.h"
#include "core/config/modem_scripts.h"

using namespace tarn;

TEST(LiveStatusTexts, AnalogAndPowerValues) {
  struct Case {
    float mv;
    char32_t sep;
    const char* text;
  } cases[] = {
      {0.0f, U'.', "0.00 V [0.00 mA]"},
      {1188.6f, U',', "1,19 V [10,05 mA]"},  // 10 mA over the shunt, corrected
      {17.0f, U'.', "0.02 V [0.00 mA]"},     // 0.143 mA: below the offset
      {NAN, U'.', "- - -"},
      {INFINITY, U'.', "- - -"},
  };
  // Readings come in millivolts and show as volts with two decimals plus a corrected current, and
  // values that are not finite show as dashes.
  for (const Case& c : cases) EXPECT_EQ(AnalogValueText(c.mv, c.sep), c.text) << c.mv;
  // Power uses three decimals, so 12345 mV reads as 12,345 V, and the power row appears only from
  // version 400.
  EXPECT_EQ(PowerValueText(12345.0f, U','), "12,345 V");
  EXPECT_EQ(PowerValueText(NAN, U'.'), "- - -");
  EXPECT_FALSE(ShowsPowerRow(399));
  EXPECT_TRUE(ShowsPowerRow(400));
}

TEST(LiveStatusTexts, SensorsAndBoards) {
  TOneWireSensor114 s;
  s.set(TOneWireSensor114::Number, {0x28, 0xFF, 0x01, 0xA2, 0x00, 0x00, 0x00, 0x7C});
  // The eight ID bytes print in stored order as 16 upper-case hex digits.
  EXPECT_EQ(SensorIdText(s), "28FF01A20000007C");
  EXPECT_EQ(SensorTemperatureText(-5.5f), " -5.50 \xC2\xB0" "C");
  // A sensor name index outside the list's 17 entries falls back to 0, and a board type without a
  // name shows as its number.
  EXPECT_EQ(SensorNameIndex(0x85), 0);
  EXPECT_EQ(SensorNameIndex(16), 16);
  ASSERT_EQ(SensorNames().size(), 17u);
  EXPECT_EQ(SensorNames()[16], "Temperature 16");
  EXPECT_EQ(ExtBoardTypeText(2), "DIO8+8");
  EXPECT_EQ(ExtBoardTypeText(9), "9");
}

TEST(LiveStatusRequests, OutputsControlRenameAndExtBoards) {
  const auto set = SetOutputsRequest(true, false);
  ASSERT_EQ(set.size(), t_inout_struct::Size);
  // Only the 32-bit little-endian value at offset 12 is 1, and every other byte of the request is
  // zero.
  EXPECT_EQ(readLe32(&set[12]), 1u);
  int nonZero = 0;
  for (uint8_t b : set) nonZero += b != 0;
  EXPECT_EQ(nonZero, 1);

  EXPECT_EQ(IoControlRequest(false, true), (std::vector<uint8_t>{0x97, 0, 1, 0, 0, 0, 0, 1, 0, 0}));

  TOneWireSensor114 sensor;
  sensor.set(TOneWireSensor114::Addr, 3);
  // Renaming sensor 4 to address 7 copies the sensor, stores the new address, and sets the write
  // command to 7 | 0x80 = 0x87.
  const auto r = RenameSensorRequest(4, sensor, 7);
  EXPECT_EQ(r.get(TOneWireSeletedSensor::Index), 4);
  EXPECT_EQ(r.get(Nested(TOneWireSeletedSensor::Data, TOneWireSensor114::Addr)), 7);
  EXPECT_EQ(r.get(Nested(TOneWireSeletedSensor::Data, TOneWireSensor114::WriteAddCommand)), 7 | 0x80);

  // Only the chosen board's outputs change; the others go as received.
  tEXT_data last;
  last.set(tEXT_data::board_count, 3);
  for (std::size_t i = 0; i < 3; ++i) last.set(Nested(tEXT_data::Board[i], t_ext_board::IOSet), uint16_t(0x1111 * (i + 1)));
  const tEXT_data out = SetExtOutputsRequest(last, 1, 0xA5A5);
  EXPECT_EQ(out.get(Nested(tEXT_data::Board[0], t_ext_board::IOSet)), 0x1111);
  EXPECT_EQ(out.get(Nested(tEXT_data::Board[1], t_ext_board::IOSet)), 0xA5A5);
  EXPECT_EQ(out.get(Nested(tEXT_data::Board[2], t_ext_board::IOSet)), 0x3333);
  // A board index beyond the board count changes nothing.
  EXPECT_EQ(SetExtOutputsRequest(last, 5, 1).get(Nested(tEXT_data::Board[2], t_ext_board::IOSet)), 0x3333);
}

TEST(LivePoll, PriorityPagesAndTheClockEverySixthIdleTick) {
  PollState s;
  s.configurationsBound = s.settingsShowing = s.ioPageShowing = true;
  s.reinitPending = 1;
  s.renamePending = 1;
  s.setIoPending = 1;
  int idle = 0;
  // The order of priority is sensor reinit, then rename, then setting outputs, then reading inputs
  // and outputs; a rename goes out only while its pending value is 1.
  EXPECT_EQ(ChoosePollAction(s, idle), PollAction::ReinitSensors);
  s.reinitPending = 0;
  EXPECT_EQ(ChoosePollAction(s, idle), PollAction::RenameSensor);
  s.renamePending = 2;  // the rename dialog is still open
  EXPECT_EQ(ChoosePollAction(s, idle), PollAction::SetOutputs);
  s.setIoPending = 0;
  EXPECT_EQ(ChoosePollAction(s, idle), PollAction::GetInputsOutputs);
  // Flipping any one of these gates, such as an outstanding request or a hidden settings page,
  // stops every request on that tick.
  for (auto block : {&PollState::requestOutstanding, &PollState::transferRunning, &PollState::settingsShowing,
                     &PollState::configurationsBound}) {
    PollState b = s;
    b.*block = !(b.*block);
    EXPECT_EQ(ChoosePollAction(b, idle), PollAction::None);
  }

  for (bool tcp : {true, false}) {
    s.ioPageShowing = false;
    s.tcp = tcp;
    idle = 0;
    std::vector<int> clockTicks;
    // With the IO page hidden, the clock is read on every sixth idle tick over TCP and never
    // otherwise.
    for (int tick = 1; tick <= 12; ++tick)
      if (ChoosePollAction(s, idle) == PollAction::GetClock) clockTicks.push_back(tick);
    EXPECT_EQ(clockTicks, tcp ? std::vector<int>({6, 12}) : std::vector<int>{}) << tcp;
  }
}

TEST(LiveLocation, DialScriptCheckFixAndMapPath) {
  TDeviceConfig cfg;
  DefaultScript(cfg, ModemScript::Dial);
  // The default script has "+CGDCONT=1" in entry 3, not in entry 2.
  EXPECT_EQ(ReadScriptEntry(cfg, ModemScript::Dial, 2).command.rfind("ATE0V1&D2", 0), 0u);
  EXPECT_FALSE(GpsLocateNeedsScriptChange(cfg));
  // With the default script the check finds nothing to change, but a +CGDCONT=1 command written
  // into entry 2 makes it report a change.
  ModemCommandInput in = ReadScriptEntry(cfg, ModemScript::Dial, 2);
  in.command = "AT+CGDCONT=1,\"IP\",\"internet\"";
  ASSERT_EQ(WriteScriptEntry(cfg, ModemScript::Dial, 2, in), ScriptEditResult::Done);
  EXPECT_TRUE(GpsLocateNeedsScriptChange(cfg));

  tGPSloaction fix;
  fix.set(tGPSloaction::Latitude, 54.6872f);
  fix.set(tGPSloaction::Longitude, 25.2797f);
  fix.set(tGPSloaction::pad, 9);
  TDeviceConfig before;
  // A default fix has Status 0 and is refused without touching the configuration; with status
  // 0x85, latitude, longitude and pad are copied, while the stored Status is cleared.
  EXPECT_FALSE(TakeLocation(before, fix));  // no fix: nothing taken
  EXPECT_EQ(before, TDeviceConfig{});
  fix.set(tGPSloaction::Status, 0x85);
  ASSERT_TRUE(TakeLocation(before, fix));
  const tGPSloaction stored = before.get(TDeviceConfig::IO::GPSloaction);
  EXPECT_FLOAT_EQ(stored.get(tGPSloaction::Latitude), 54.6872f);
  EXPECT_EQ(stored.get(tGPSloaction::pad), 9);
  EXPECT_EQ(stored.get(tGPSloaction::Status), 0);  // the device's own

  // Comma decimals are turned into points for the map query.
  EXPECT_EQ(MapPlacePath("54,6872", "25,2797"), "maps?z=11&t=k&q=54.6872,25.2797");
}

TEST(LiveAlarmRange, AboveTheSupplyBecomesTheSupply) {
  // A value above the supply voltage is replaced by the supply, written with the given separator;
  // values equal to the supply and empty text stay as typed.
  EXPECT_EQ(AlarmRangeAfterKey("30", 24.0f, U','), std::optional<std::string>("24,0"));
  EXPECT_EQ(AlarmRangeAfterKey("12.3456", 12.25f, U'.'), std::optional<std::string>("12.25"));
  EXPECT_EQ(AlarmRangeAfterKey("24", 24.0f, U'.'), std::nullopt);
  EXPECT_EQ(AlarmRangeAfterKey("", 24.0f, U'.'), std::nullopt);
}

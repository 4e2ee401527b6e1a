// Lighting requests of the ABB controller, the Elgama meter list and the
// HEAT System sensor sets, on bytes alone.
#include <gtest/gtest.h>

#include "core/modules/bit_field.h"
#include "core/modules/elgama_devices.h"
#include "core/modules/heat_system.h"
#include "core/modules/lighting.h"
#include "core/modules/module_types.h"

using namespace tarn;

namespace {
using Bytes = std::vector<uint8_t>;

// Fails the test through EXPECT when the builder refuses, and returns empty bytes so that the
// comparison fails too.
Bytes Request(LightingAction a, uint32_t id, const std::string& level = "0", const std::string& lamp = "0") {
  std::string why;
  const auto r = BuildLightingRequest(a, id, {level, lamp}, why);
  EXPECT_TRUE(r.has_value()) << why;
  return r.value_or(Bytes{});
}
}  // namespace

// The device ID sits at bytes 6 to 9, lowest byte first. Byte 2 is set by each call below: 1 for
// commands that change the device and 0 for GetScheduler.
TEST(LightingRequest, BytesOfTheCommands) {
  // Device ID 0x01020304.
  const Bytes head = {0x96, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00};
  // Puts the write flag at byte 2, appends the command bytes and pads with zeros to the full size:
  // 98 for commands with values, 18 for GetScheduler and Reset.
  auto with = [&head](uint8_t writeFlag, Bytes tail, std::size_t size) {
    Bytes b = head;
    b[2] = writeFlag;
    b.insert(b.end(), tail.begin(), tail.end());
    b.resize(size, 0);
    return b;
  };
  // Function, SubFunction, Value1, Value2, LampID.
  EXPECT_EQ(Request(LightingAction::LightOn, 0x01020304),
            with(1, {0x02, 0x00, 0x00, 0x00, 0x64, 0x00}, 98));
  EXPECT_EQ(Request(LightingAction::GetScheduler, 0x01020304), with(0, {0x07, 0x00, 0x00, 0x00}, 18));
  EXPECT_EQ(Request(LightingAction::Reset, 0x01020304), with(1, {0x09, 0x00, 0x00, 0x00}, 18));
  EXPECT_EQ(Request(LightingAction::AllRelayOff, 0x01020304), with(1, {0x05, 0x00, 0x04, 0x00}, 98));
  EXPECT_EQ(Request(LightingAction::AllRelayOn, 0x01020304), with(1, {0x05, 0x00, 0x00, 0x00, 0x01, 0x00}, 98));
  EXPECT_EQ(Request(LightingAction::SetLight, 0x01020304, "65535", "4294967295"),
            with(1, {0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 98));
  // Fields are two bytes each, lowest byte first, except LampID, which takes four. SetLight puts
  // the level in Value1, while RelayOnOff puts it in Value2 with Value1 at 2; lamp 258 goes out as
  // 02 01 00 00.
  EXPECT_EQ(Request(LightingAction::RelayOnOff, 0x01020304, "1", "258"),
            with(1, {0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x01, 0x00, 0x00}, 98));
}

TEST(LightingRequest, FieldsOutOfRangeSendNothingAndAreNamed) {
  struct Case {
    LightingAction action;
    const char* level;
    const char* lamp;
    const char* named;
  };
  // The level must fit 0 to 65535 and the lamp ID 0 to 4294967295. Empty, negative or
  // trailing-text fields are refused, and the reason names the field's label.
  const Case cases[] = {
      {LightingAction::SetLight, "65536", "1", "Level/(On/Off):"},
      {LightingAction::SetLight, "-1", "1", "Level/(On/Off):"},
      {LightingAction::RelayOnOff, "", "1", "Level/(On/Off):"},
      {LightingAction::RelayOnOff, "1", "4294967296", "Lamp/(Relay) ID:"},
      {LightingAction::SetLight, "1", "12x", "Lamp/(Relay) ID:"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(BuildLightingRequest(c.action, 1, {c.level, c.lamp}, why)) << c.level << " " << c.lamp;
    EXPECT_NE(why.find(c.named), std::string::npos) << why;
  }
  // Commands that carry no field do not read them.
  std::string why;
  // LightOff takes no fields, so text that is not a number does not stop it.
  EXPECT_TRUE(BuildLightingRequest(LightingAction::LightOff, 1, {"x", "y"}, why));
}

TEST(ElgamaDevices, SettingsWordAndRowsOfHostileValues) {
  ElgDeviceFields f;
  f.id = 4000000000u;
  f.interface = 3;  // CL
  f.baudrate = 4;   // 4800
  f.meterType = 0;  // EMS
  f.protocol = 1;   // IEC1142 (G3A)
  f.factor = 0;
  const auto d = NewElgDevice(f);
  ASSERT_TRUE(d);
  // The ID 4000000000 = 0xEE6B2800 fills bytes 0 to 3, lowest byte first, and the last two bytes
  // carry the packed settings. Protocol is a two-bit field, so the value 4 refuses the whole
  // device.
  EXPECT_EQ(d->bytes, (std::array<uint8_t, 6>{0x00, 0x28, 0x6B, 0xEE, 0x47, 0x10}));
  f.protocol = 4;  // does not fit two bits
  EXPECT_FALSE(NewElgDevice(f));

  TElgamaBlock b;
  b.set(TElgamaBlock::DeviceCount, 200);
  TElgDevice odd;
  // Bit 0 is the enabled flag: enabling below turns 0xFFFE into 0xFFFF.
  odd.set(TElgDevice::Settings, 0xFFFE);  // every field at its largest, disabled
  for (std::size_t i = 0; i < 16; ++i) b.set(TElgamaBlock::Devices[i], odd);
  b.set(TElgamaBlock::ReadArchives, 0x5A);
  const auto rows = ElgDeviceRows(b);
  // Rows stop at the 16 device slots even though DeviceCount claims 200.
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[15], (ListRow{"16", "0", "15", "7", "15", "3", "*1000"}));
  EXPECT_FALSE(ElgDeviceEnabled(b, 3));
  EXPECT_TRUE(SetElgDeviceEnabled(b, 3, true));
  EXPECT_EQ(b.get(TElgamaBlock::Devices[3]).get(TElgDevice::Settings), 0xFFFF);
  EXPECT_FALSE(SetElgDeviceEnabled(b, 16, true));
  // Enabling changes only that device's Settings word, and index 16 is past the slots and is
  // refused. ReadArchives keeps its value through both calls.
  EXPECT_EQ(b.get(TElgamaBlock::ReadArchives), 0x5A);
}

TEST(HeatSystem, RowsTenthsAndUnknownKinds) {
  THeatBlock t = HeatTemplates()[hkTemperatures];
  THeatTemperature first = t.get(THeatBlock::Temperatures[0]);
  first.set(THeatTemperature::Min, -55);
  t.set(THeatBlock::Temperatures[0], first);
  THeatTemperature s = t.get(THeatBlock::Temperatures[2]);
  s.set(THeatTemperature::Name, 40);
  t.set(THeatBlock::Temperatures[2], s);
  // A Min of -55 is shown in tenths as -5.5, using the decimal character passed in, and a Name
  // value of 40 is shown as the bare number.
  const auto rows = HeatRows(t, '.');
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[0], (ListRow{"1", "Temperature 1", "-5.5", "150"}));
  EXPECT_EQ(rows[2], (ListRow{"3", "40", "0", "150"}));
  EXPECT_FALSE(HeatBlockIsTemplate(t));
  EXPECT_TRUE(HeatBlockIsTemplate(HeatTemplates()[hkInputs]));

  THeatBlock unknown = HeatTemplates()[hkPressure];
  setBits(unknown, THeatBlock::Kind, 7);
  // A kind with no template gives no rows, and its text is just the number.
  EXPECT_TRUE(HeatRows(unknown, '.').empty());
  EXPECT_EQ(HeatKindText(7), "7");
  EXPECT_FALSE(HeatBlockIsTemplate(unknown));

  SetHeatRowEnabled(t, 15, true);
  SetHeatRowEnabled(t, 16, true);  // no such row
  // Index 15 sets bit 15, giving 0x8000; index 16 has no bit and changes nothing.
  EXPECT_EQ(t.get(THeatBlock::EnableMask), 0x8000);

  struct Case {
    const char* text;
    int min, max;
    std::optional<int> tenths;
  };
  // Text is turned into tenths and then checked against min and max: 3276.7 gives 32767, which is
  // in range, while 3276.8 gives 32768 and is refused. Both 0.25 and 2.5e-1 give 2.
  const Case cases[] = {{"-5.5", -32768, 32767, -55},  {"0.25", 0, 100, 2},  {"2.5e-1", 0, 100, 2},
                        {"3276.7", -32768, 32767, 32767}, {"3276.8", -32768, 32767, std::nullopt},
                        {"-0.1", 0, 65535, std::nullopt}, {"1e9", 0, 65535, std::nullopt},
                        {"abc", 0, 65535, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseHeatTenths(c.text, '.', c.min, c.max), c.tenths) << c.text;
}

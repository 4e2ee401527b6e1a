/*
 * Checks the field tables that turn raw device and module configuration records into named rows.
 * Each byte of a record must fall in some row, and a change to any byte other than the record's
 * own check value must show in DiffRecords. It also checks how a change reads to the user (the
 * path, the old and new value, the format of each kind of value) and that the rows depend on the
 * record's version and settings. Records are built by setting fields over a byte pattern, then
 * changed and compared.
 */
#include "core/config/config_fields.h"

#include <gtest/gtest.h>

#include "core/common/device_text.h"
#include "core/modules/module_fields.h"
#include "core/modules/module_types.h"

using namespace tarn;
using C = TDeviceConfig;

namespace {

// Every byte gets a different value from its neighbours, so a row that reads the wrong bytes
// shows. For example byte 3 is 16, and byte 51 wraps to 0 because 51 * 5 + 1 = 256.
TDeviceConfig Base(uint16_t version, bool location) {
  TDeviceConfig c;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) c.bytes[i] = uint8_t(i * 5 + 1);
  c.set(C::DeviceType, 1);
  c.set(C::Version, version);
  // The two IOAlmCon values give the two layouts the first test names "location" and "io server".
  c.set(C::IO::IOAlmCon, location ? 0x80 : 0x01);
  return c;
}

// The baud rate of the second UART, reached through its port settings.
U8 Uart1Baud() { return Nested(Nested(C::UART[1], t_uart_set::PortSet), t_port_set::Baudrate); }

// Turns each change into the line the user reads, in the order DiffRecords gives.
std::vector<std::string> Texts(const std::vector<FieldChange>& changes) {
  std::vector<std::string> t;
  for (const auto& c : changes) t.push_back(FieldChangeText(c));
  return t;
}

}  // namespace

// A change the diff does not see would tell the user "no difference" before
// a write that changes the device: every byte must belong to a row, and any
// change of any byte must show.
TEST(ConfigFields, EveryByteIsNamedAndEveryChangeShows) {
  // Both versions and both layouts are checked, since the rows depend on them.
  for (uint16_t version : {200, 446})
    for (bool location : {false, true}) {
      SCOPED_TRACE(std::to_string(version) + (location ? " location" : " io server"));
      const TDeviceConfig base = Base(version, location);
      // An empty list means no byte of the record lies outside every row.
      EXPECT_EQ(UncoveredBytes(DeviceConfigFields(base), C::Size), std::vector<std::size_t>{});
      // The record's own check value is the device's, not a setting.
      for (std::size_t i = 0; i < C::Size; ++i)
        for (uint8_t flip : {0x01, 0x80}) {
          TDeviceConfig changed = base;
          changed.bytes[i] ^= flip;
          // The check value takes the four bytes from C::CRC.off on, and only a change there may
          // leave the diff empty.
          const bool check = i >= C::CRC.off && i < C::CRC.off + 4;
          // Flipping 0x01 and 0x80 changes the lowest and highest bit, so a row that reads only
          // part of a byte is caught.
          EXPECT_EQ(DiffRecords(base, changed).empty(), check) << "byte " << i << " ^ " << int(flip);
        }
      EXPECT_TRUE(DiffRecords(base, base).empty());
    }
}

TEST(ConfigFields, ChangesReadInTheUsersTerms) {
  // Each edit starts from this base, so every expected text shows the base value on its left.
  const TDeviceConfig base = [] {
    TDeviceConfig c = Base(446, false);
    c.set(Uart1Baud(), 5);
    SetDeviceText(c, C::HostName, "BOILER");
    c.set(Nested(C::_NTP, TNTPCFG::TimeZone), 2);
    c.set(C::_netPingAddr, MakeTaddr(10, 0, 0, 1));
    c.set(C::DHCP, 0);
    c.set(Nested(C::Dial[0], t_modem_command::Command), std::string("ATD\r"));
    c.set(C::Pasword, std::string("secret"));
    c.set(C::ConnType, 0);
    return c;
  }();
  struct Edit {
    const char* name;
    void (*apply)(TDeviceConfig&);
    std::vector<std::string> expected;
  };
  const std::vector<Edit> edits = {
      {"baud rate",
       [](TDeviceConfig& c) { c.set(Uart1Baud(), 6); },
       {"UART1 / Baud rate: 9600 -> 19200"}},
      {"host name", [](TDeviceConfig& c) { SetDeviceText(c, C::HostName, "PUMP"); }, {"General / Host name: BOILER -> PUMP"}},
      {"negative time zone", [](TDeviceConfig& c) { c.set(Nested(C::_NTP, TNTPCFG::TimeZone), -3); },
       {"General / Time zone: 2 -> -3"}},
      {"address", [](TDeviceConfig& c) { c.set(C::_netPingAddr, MakeTaddr(10, 0, 0, 254)); },
       {"General / Ping server address: 10.0.0.1 -> 10.0.0.254"}},
      {"flag", [](TDeviceConfig& c) { c.set(C::DHCP, 1); }, {"General / DHCP enabled: Off -> On"}},
      {"flag byte 1 -> 2", [](TDeviceConfig& c) { c.set(C::DHCP, 2); c.set(C::_GprsPing, 1); },
       {}},  // filled below
      {"script line with CR", [](TDeviceConfig& c) { c.set(Nested(C::Dial[0], t_modem_command::Command), std::string("ATH\r")); },
       {"Modem / Dialing / 1 / Ask: ATD^ -> ATH^"}},
      {"password", [](TDeviceConfig& c) { c.set(C::Pasword, std::string("other1")); },
       {"Modem / Password: (set) -> (changed)"}},
      {"index past the list", [](TDeviceConfig& c) { c.set(C::ConnType, 9); },
       {"General / Connection type: Ethernet connection -> (9)"}},
      {"two fields, table order", [](TDeviceConfig& c) { c.set(C::DHCP, 1); SetDeviceText(c, C::HostName, "X"); },
       {"General / Host name: BOILER -> X", "General / DHCP enabled: Off -> On"}},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    TDeviceConfig after = base;
    e.apply(after);
    // This edit is checked on its own records: DHCP reads the same for 1 and 2, so two records
    // that differ only in _GprsPing show how a stored value that reads the same is shown.
    if (std::string(e.name) == "flag byte 1 -> 2") {
      // DHCP 0 -> 2 reads Off -> On; _GprsPing keeps reading "On" over a new
      // stored value, so the stored bytes are shown.
      TDeviceConfig one = base;
      one.set(C::_GprsPing, 1);
      TDeviceConfig two = base;
      two.set(C::_GprsPing, 2);
      // When the readable value stays "On", the stored bytes are added in brackets so the line
      // still shows a change.
      EXPECT_EQ(Texts(DiffRecords(one, two)), (std::vector<std::string>{"Modem / GPRS Ping remote server: On [01] -> On [02]"}));
      continue;
    }
    // Any edit other than the one above must give exactly its expected lines, in table order.
    EXPECT_EQ(Texts(DiffRecords(base, after)), e.expected);
  }
}

TEST(ConfigFields, ValuesAreNamedWithTheirFormats) {
  TDeviceConfig c = Base(446, false);
  // Device ID is checked as a number, and the voltage as text in its own format.
  c.set(C::ID, 1300417);
  c.set(C::Voltage, 12.5f);
  const auto values = DeviceConfigValues(c);
  auto find = [&](const std::string& path) -> const FieldValue* {
    for (const auto& v : values)
      if (v.path == path) return &v;
    return nullptr;
  };
  ASSERT_TRUE(find("General / Device ID"));
  EXPECT_EQ(find("General / Device ID")->number, 1300417);
  ASSERT_TRUE(find("I/O / Power voltage"));
  EXPECT_EQ(find("I/O / Power voltage")->text, "12.5");
  EXPECT_TRUE(find("Modem / SMS configuration / Status"));
  // With version 446 this row is not in the table at all.
  EXPECT_FALSE(find("Modem / Listening / 1 / Ask"));  // Version 446 holds SMS settings there
  // The rows are worked out again from the record, so a version of 246 brings the listening script
  // row back.
  c.set(C::Version, 246);
  EXPECT_EQ(DeviceConfigFields(c).size() > 0, true);
  bool listening = false;
  for (const auto& f : DeviceConfigFields(c)) listening = listening || f.path == "Modem / Listening / 1 / Ask";
  EXPECT_TRUE(listening);
}

TEST(ModuleFields, SlotsAndSettingsShowByName) {
  TFullModuleConfig before;
  // Module slot 0 gets the M-Bus template and the record is then sealed, so its check value
  // matches the bytes.
  ApplyModuleTemplate(before, 0, mtMBusDevice);
  SealModuleConfig(before);
  for (std::size_t i = 0; i < TFullModuleConfig::Size; ++i) {
    TFullModuleConfig changed = before;
    changed.bytes[i] ^= 0x01;
    // The seal runs from CRC.off to the end of the record, so each byte from there on must leave
    // the diff empty.
    const bool check = i >= TFullModuleConfig::CRC.off;  // the seal, not a setting
    EXPECT_EQ(DiffRecords(before, changed).empty(), check) << "byte " << i;
  }
  EXPECT_EQ(UncoveredBytes(ModuleConfigFields(before), TFullModuleConfig::Size), std::vector<std::size_t>{});

  TFullModuleConfig after = before;
  // Slot 1 shows as "Module 2" in the texts, as the expected "Module 2 / Type" line bears out.
  ApplyModuleTemplate(after, 1, mtMODBUS);
  after.set(TFullModuleConfig::TarnPort, 5005);
  TModuleBlock b = after.block(0);
  // A raw byte of block 0 is flipped. It must still show, named by its module and a byte label.
  b.bytes[40] ^= 0xFF;
  after.setBlock(0, b);
  // Sealing again changes the check value, and the diff must not list it.
  SealModuleConfig(after);
  const auto texts = Texts(DiffRecords(before, after));
  auto has = [&](const std::string& prefix) {
    for (const auto& t : texts)
      if (t.rfind(prefix, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(has("Modules / TCP port: ")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("Module 2 / Type: Empty -> MODBUS")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("Module 1 / Scripts and events [byte 20]: ")) << ::testing::PrintToString(texts);
  EXPECT_FALSE(has("Modules / Checksum: ")) << ::testing::PrintToString(texts);
}

/*
 * Checks that the configuration editor pages of the main form show a device record and write it
 * back byte for byte, changing only the fields the user edits. DeviceReply builds a full record
 * whose untouched bytes carry a pattern, showAndTakeBack passes it through GetDeviceConfig, an
 * optional edit and SetDeviceConfig into a copy, and Diff lists the offsets where two records
 * differ. Further cases cover typed and pasted input rules, page choice driven by the options tree
 * and the firmware version, records of other device types, dependent controls and service mode,
 * and saving and loading .devconf files through the fixture's prompt stub.
 */
#include "ui/config/config_editor.h"

#include <gtest/gtest.h>

#include "support/wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/common/device_text.h"
#include "core/config/devconf_file.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "ui/config/discret_page.h"
#include "ui/config/input_filters.h"
#include "ui/config/radio_group.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;
using C = TDeviceConfig;

namespace {

// Packs the four octets with MakeTaddr and stores them in the address field a.
void SetOctets(TDeviceConfig& c, Sub<Taddr> a, uint8_t x, uint8_t y, uint8_t z, uint8_t w) {
  c.set(a, MakeTaddr(x, y, z, w));
}

// A configuration as a BREL device reports it. Bytes no page edits (scripts,
// CRC, padding, the live block) carry a pattern, so a stray write shows.
TFullDeviceConfig DeviceReply(uint16_t version = 412) {
  TFullDeviceConfig full;
  // The pattern wraps at a byte, so byte 0 holds 3, byte 1 holds 10 and byte 37 holds 262 mod 256
  // = 6; long runs of one value never occur, so an unintended write shows up in Diff.
  for (std::size_t i = 0; i < full.bytes.size(); ++i) full.bytes[i] = uint8_t(i * 7 + 3);
  // c is a local record; none of the settings below reach full until the set at the end.
  C c = full.get(TFullDeviceConfig::Config);
  c.set(C::DeviceType, 1);
  c.set(C::Version, version);
  c.set(C::ID, 123456);
  c.set(C::RebootIO, 0x0D);  // reboot connected device, NTP server, Telnet server
  c.set(C::RebootIOPeriod, 60);
  c.set(C::ConnType, 2);
  // Bytes 3-6 are 00 01 E2 40, which is the ID 123456 (0x0001E240) written high byte first,
  // matching what the ID box puts into MAC boxes 3-6.
  c.set(C::MACAddr, Taddr6{{0x00, 0x1E, 0x00, 0x01, 0xE2, 0x40}});
  SetDeviceText(c, C::HostName, "boiler-house");
  c.set(C::HELLOCon, 1);
  c.set(C::HELLOPort, 37770);
  c.set(C::_netPing, 1);
  c.set(C::_netPingPeiod, 15);
  SetOctets(c, C::_netPingAddr, 10, 0, 0, 1);
  c.set(C::_GprsPing, 1);
  c.set(C::_GprsPingPeiod, 30);
  SetOctets(c, C::_GprsPingAddr, 8, 8, 8, 8);
  c.set(C::_CheckCardPin, 1);
  SetDeviceText(c, C::_CardPin, "1234");
  c.set(C::_CheckSignalQuality, 0);
  c.set(Nested(C::_NTP, TNTPCFG::Enabled), 1);
  c.set(Nested(C::_NTP, TNTPCFG::Inteface), 1);
  c.set(Nested(C::_NTP, TNTPCFG::TimeZone), 2);
  SetOctets(c, Nested(C::_NTP, TNTPCFG::Server), 192, 168, 1, 5);
  c.set(Nested(C::_NTP, TNTPCFG::Port), 123);
  c.set(Nested(C::_NTP, TNTPCFG::SyncPeriod), 1440);
  c.set(C::DHCP, 0);
  SetOctets(c, Nested(C::_network, t_network::IP), 192, 168, 1, 50);
  SetOctets(c, Nested(C::_network, t_network::gateway), 192, 168, 1, 1);
  SetOctets(c, Nested(C::_network, t_network::mask), 255, 255, 255, 0);
  SetOctets(c, Nested(C::_network, t_network::DNS1), 192, 168, 1, 1);
  SetOctets(c, Nested(C::_network, t_network::DNS2), 8, 8, 4, 4);
  c.set(C::_UART0_EXT, 1);
  c.set(C::_waitAnswer, 1500);
  c.set(C::UART0x, t_port_set{{5, 2, 3, 0}});
  // Each UART gets its own mode, remote connection, TCP port (4001-4003), remote port (5000-5002)
  // and last remote octet (3-5), so a value written to the wrong port index changes bytes.
  const uint8_t modes[] = {1, 2, 3}, remCon[] = {3, 1, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    c.set(Nested(C::UART[i], t_uart_set::Mode), modes[i]);
    c.set(Nested(C::UART[i], t_uart_set::TCPPort), 4001 + i);
    c.set(Nested(C::UART[i], t_uart_set::RemCon), remCon[i]);
    SetOctets(c, Nested(C::UART[i], t_uart_set::RemAddr), 10, 1, 2, uint8_t(i + 3));
    c.set(Nested(C::UART[i], t_uart_set::RemPort), 5000 + i);
    c.set(Nested(C::UART[i], t_uart_set::PortSet), t_port_set{{uint8_t(2 + i), uint8_t(i), 3, 1}});
  }
  SetDeviceText(c, C::UserName, "gprs");
  SetDeviceText(c, C::Pasword, "secret");
  c.set(C::IO::IOTCPPort, 502);
  c.set(C::IO::IOMeasuringTime, 200);
  c.set(C::IO::IORemCon, 1);
  SetOctets(c, C::IO::IORemAddr, 10, 9, 8, 7);
  c.set(C::IO::IORemPort, 6000);
  c.set(C::IO::IODeftime, 60);
  c.set(C::IO::IOAlmCon, 1);
  c.set(Nested(C::AIN_array[0], t_AIN::Alarm), 1);
  c.set(Nested(C::AIN_array[0], t_AIN::Range), 12.5f);
  c.set(Nested(C::AIN_array[1], t_AIN::Alarm), 0);
  c.set(Nested(C::AIN_array[1], t_AIN::Range), 3.25f);
  c.set(C::OUT_array[0], 1);
  c.set(C::OUT_array[1], 0);
  c.set(C::ver10X1::LOG_PORT, 37779);
  c.set(C::ver10X2::LOG_TIME, 30);
  c.set(C::Voltage, 24.0f);
  // SMS settings as a device keeps them: the firewall numbers packed first.
  TSMS_Configuration sms;
  sms.set(TSMS_Configuration::OnOff, 1);
  sms.set(TSMS_Configuration::Password, 1234);
  sms.set(TSMS_Configuration::ServerPhone, std::string("+37060000000"));
  sms.set(TSMS_Configuration::Functions, 0x41);
  sms.set(TSMS_Configuration::FireWall[0], std::string("+37061111111"));
  sms.set(TSMS_Configuration::FireWall[1], std::string("+37062222222"));
  sms.set(TSMS_Configuration::FWCount, 2);
  c.set(C::ver400::SMS, sms);
  full.set(TFullDeviceConfig::Config, c);
  return full;
}

// Returns the configuration sub-record of a full device record.
C ConfigOf(const TFullDeviceConfig& f) { return f.get(TFullDeviceConfig::Config); }

// Offsets of the bytes in which two records differ.
std::vector<std::size_t> Diff(const C& a, const C& b) {
  // Both records are the same type, so a.bytes and b.bytes have the same size; an empty result
  // means the bytes are identical, and tests compare with an empty vector so a failure prints the
  // offending offsets.
  std::vector<std::size_t> d;
  for (std::size_t i = 0; i < a.bytes.size(); ++i)
    if (a.bytes[i] != b.bytes[i]) d.push_back(i);
  return d;
}

// Each test gets a new main form and its editor, with '.' as decimal separator so voltage texts
// compare as "24.0" and "24.5".
class ConfigEditorTest : public test::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    w = std::make_unique<TfmMainForm>();
    ed = w->configEditor();
    ed->setDecimalSeparator(U'.');
  }
  template <typename T = QWidget>
  T* find(const char* name) {
    // EXPECT_NE records a non-fatal failure naming the widget and then returns whatever findChild
    // gave.
    T* x = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(x, nullptr) << name;
    return x;
  }
  QLineEdit* box(const char* name) { return find<QLineEdit>(name); }
  // Shows full as the device's reply and takes the pages back into a copy.
  C showAndTakeBack(const TFullDeviceConfig& full, const std::function<void()>& edit = {}) {
    // The edit runs after the record is shown; running it first would let GetDeviceConfig
    // overwrite it.
    w->GetDeviceConfig(full);
    if (edit) edit();
    // out starts as the device's own bytes, so any field the pages do not write keeps the device's
    // value.
    C out = ConfigOf(full);
    w->SetDeviceConfig(out);
    return out;
  }

  std::unique_ptr<TfmMainForm> w;
  TConfigEditor* ed = nullptr;
};

}  // namespace

// Three records go through show and take back without a single changed byte: a 412 reply, a 399
// reply with a GPS location and a negative time zone, and a 400 reply holding values the controls
// cannot show exactly.
TEST_F(ConfigEditorTest, ShowThenTakeBackGivesTheSameBytes) {
  TFullDeviceConfig located = DeviceReply(399);
  {  // the IO block holding a location written by the device
    C c = ConfigOf(located);
    tGPSloaction g;
    g.set(tGPSloaction::Latitude, 54.6872f);
    g.set(tGPSloaction::Longitude, 25.2797f);
    g.set(tGPSloaction::Altitude, 112.0f);
    g.set(tGPSloaction::Status, 0x80);
    c.set(C::IO::GPSloaction, g);
    c.set(Nested(C::_NTP, TNTPCFG::TimeZone), 0xFF);  // -1
    located.set(TFullDeviceConfig::Config, c);
  }
  TFullDeviceConfig odd = DeviceReply(400);
  {  // values the controls cannot show exactly stay as the device holds them
    C c = ConfigOf(odd);
    c.set(C::DHCP, 2);
    c.set(C::ConnType, 7);
    c.set(Nested(C::_NTP, TNTPCFG::TimeZone), 0x7F);
    c.set(Nested(C::UART[1], t_uart_set::Mode), 9);
    c.set(Nested(Nested(C::UART[2], t_uart_set::PortSet), t_port_set::Baudrate), 12);
    c.set(C::Voltage, 12.34567f);
    // Diff compares bytes, so the NaN range passes only if its bit pattern comes back as it was.
    c.set(Nested(C::AIN_array[1], t_AIN::Range), std::nanf(""));
    c.set(C::OUT_array[0], 5);
    // 16-byte texts that fill their field (no NUL), as a device may hold them.
    SetDeviceText(c, C::HostName, "HOST-NAME-16-CHR", 16);
    SetDeviceText(c, C::UserName, "USER-NAME-16-CHR", 16);
    SetDeviceText(c, C::Pasword, "PASSWORD-16-CHRS", 16);
    odd.set(TFullDeviceConfig::Config, c);
  }
  // Each record is compared with its own configuration, so any byte the pages write differently
  // counts as a failure.
  for (const TFullDeviceConfig& full : {DeviceReply(412), located, odd}) {
    const C back = showAndTakeBack(full);
    EXPECT_EQ(Diff(back, ConfigOf(full)), std::vector<std::size_t>{});
  }
  showAndTakeBack(odd);
  EXPECT_EQ(box("edHostName1")->text(), QStringLiteral("HOST-NAME-16-CHR"));  // shown whole
  showAndTakeBack(located);
  // The byte 0xFF set in 'located' is shown as the signed zone -1.
  EXPECT_EQ(find<QComboBox>("cbTimeZone1")->currentText(), QStringLiteral("-1"));
  EXPECT_EQ(box("edIOTCPPort1")->text().toInt(), ConfigOf(located).get(C::IO::IOTCPPort));
  // The pages show the first record as the device holds it.
  showAndTakeBack(DeviceReply(412));
  EXPECT_EQ(box("edDeviceID1")->text(), QStringLiteral("123456"));
  // The fifth MAC byte is shown as two upper-case hexadecimal digits.
  EXPECT_EQ(box("edMAC5")->text(), QStringLiteral("E2"));
  EXPECT_EQ(box("edHostName1")->text(), QStringLiteral("boiler-house"));
  EXPECT_EQ(find<QComboBox>("cbTimeZone1")->currentText(), QStringLiteral("+2"));
  EXPECT_EQ(find<QComboBox>("cbUART0Interface1")->currentText(), QStringLiteral("GPRS"));
  EXPECT_EQ(find<TRadioGroup>("rgUART0BaudRate2")->itemIndex(), 5);
  EXPECT_EQ(box("edPowerVoltage1")->text(), QStringLiteral("24.0"));
  EXPECT_EQ(find<QLabel>("lbDeviceVersion1")->text(), QStringLiteral("1.57412"));
  EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("lbDeviceType1"))->text(), QStringLiteral("BREL"));
  // Row 1, column 1 of the analog inputs tree shows the range of AIN_array[1] from DeviceReply.
  EXPECT_EQ(ed->discret()->analogInputs()->topLevelItem(1)->text(1), QStringLiteral("3.25"));
}

TEST_F(ConfigEditorTest, EditedControlsLandOnTheirFieldsOnly) {
  struct Case {
    const char* what;
    std::function<void()> edit;
    std::function<void(C&)> expect;
  };
  // Each helper returns a closure that copies its arguments, so the edit runs later inside
  // showAndTakeBack, after the record is on the pages.
  auto text = [this](const char* name, const char* t) { return [=] { test::TypeInto(box(name), QString::fromUtf8(t)); }; };
  auto pick = [this](const char* name, int i) { return [=] { find<QComboBox>(name)->setCurrentIndex(i); }; };
  auto tick = [this](const char* name, bool on) { return [=] { find<QCheckBox>(name)->setChecked(on); }; };
  // Worked values: RebootIO starts at 0x0D, so unticking reboot clears bit 0 giving 0x0C and
  // unticking Telnet clears 0x08 giving 0x05; ticking gateway ping turns _netPing 1 into 3; time
  // zone entry 0 is -12.
  const std::vector<Case> cases = {
      // Typing the ID writes its bytes into MAC boxes 3-6 as well.
      {"Device ID", text("edDeviceID1", "987654"),
       [](C& c) {
         c.set(C::ID, 987654);
         // 987654 is 0x000F1206, giving bytes 00 0F 12 06 for MAC indexes 2-5.
         const uint8_t id[4] = {0x00, 0x0F, 0x12, 0x06};
         for (std::size_t i = 0; i < 4; ++i) c.set(Nested(C::MACAddr, U8{2 + i}), id[i]);
       }},
      {"host name", text("edHostName1", "pump"), [](C& c) { SetDeviceText(c, C::HostName, "pump"); }},
      {"MAC byte 6", text("edMAC6", "7f"), [](C& c) { c.set(Nested(C::MACAddr, U8{5}), 0x7F); }},
      {"connection type", pick("cbConnectionType1", 0), [](C& c) { c.set(C::ConnType, 0); }},
      {"owner IP octet 3", text("edIP3", "17"), [](C& c) { c.set(Nested(Nested(C::_network, t_network::IP), U8{2}), 17); }},
      {"DNS2 octet 4", text("edDNS2_4", "9"), [](C& c) { c.set(Nested(Nested(C::_network, t_network::DNS2), U8{3}), 9); }},
      {"DHCP", tick("cbDHCP_En1", true), [](C& c) { c.set(C::DHCP, 1); }},
      {"UDP port", text("edUDPPort1", "40001"), [](C& c) { c.set(C::HELLOPort, 40001); }},
      {"reboot", tick("cbRebootIO1", false), [](C& c) { c.set(C::RebootIO, 0x0C); }},
      {"telnet", tick("cbTelnetServer1", false), [](C& c) { c.set(C::RebootIO, 0x05); }},
      {"ping gateway", tick("cbPingGateway1", true), [](C& c) { c.set(C::_netPing, 3); }},
      {"time zone -12", pick("cbTimeZone1", 0), [](C& c) { c.set(Nested(C::_NTP, TNTPCFG::TimeZone), -12); }},
      {"NTP interface", pick("cbNTPInterface1", 0), [](C& c) { c.set(Nested(C::_NTP, TNTPCFG::Inteface), 0); }},
      {"NTP port", text("edNTPPort1", "1123"), [](C& c) { c.set(Nested(C::_NTP, TNTPCFG::Port), 1123); }},
      {"LOG on time", text("edLogTime1", "65535"), [](C& c) { c.set(C::ver10X2::LOG_TIME, 65535); }},
      {"UART1 remote over GPRS", pick("cbUART1Interface1", 1),
       [](C& c) { c.set(Nested(C::UART[1], t_uart_set::RemCon), 3); }},
      {"UART0 remote over Ethernet", pick("cbUART0Interface1", 0),
       [](C& c) { c.set(Nested(C::UART[0], t_uart_set::RemCon), 1); }},
      {"UART2 remote port", text("edUART2RemPort1", "7002"),
       [](C& c) { c.set(Nested(C::UART[2], t_uart_set::RemPort), 7002); }},
      {"UART1 baud rate", [this] { find<TRadioGroup>("rgUART1BaudRate1")->setItemIndex(9); },
       [](C& c) { c.set(Nested(Nested(C::UART[1], t_uart_set::PortSet), t_port_set::Baudrate), 9); }},
      {"UART0 receiver parity", [this] { find<TRadioGroup>("rgUART0Parity2")->setItemIndex(4); },
       [](C& c) { c.set(Nested(C::UART0x, t_port_set::Parity), 4); }},
      {"UART0 different speed", tick("cbExtBaudRate1", false), [](C& c) { c.set(C::_UART0_EXT, 0); }},
      {"wait answer", text("edWaitAnswer1", "900"), [](C& c) { c.set(C::_waitAnswer, 900); }},
      {"user name of 15", text("edUserName1", "abcdefghijklmno"),
       [](C& c) { SetDeviceText(c, C::UserName, "abcdefghijklmno"); }},
      {"PIN", text("edCardPin1", "12"), [](C& c) { c.set(C::_CardPin, std::string("12")); }},
      {"GPRS ping server", text("edGprsPingAddr4", "4"), [](C& c) { c.set(Nested(C::_GprsPingAddr, U8{3}), 4); }},
      {"power voltage", text("edPowerVoltage1", "24.5"), [](C& c) { c.set(C::Voltage, 24.5f); }},
      {"AIN1 alarm range", [this] { ed->discret()->analogInputs()->topLevelItem(1)->setText(1, QStringLiteral("3.3")); },
       [](C& c) { c.set(Nested(C::AIN_array[1], t_AIN::Range), 3.3f); }},
      {"AIN1 alarm", [this] { ed->discret()->analogInputs()->topLevelItem(1)->setCheckState(0, Qt::Checked); },
       [](C& c) { c.set(Nested(C::AIN_array[1], t_AIN::Alarm), 1); }},
      {"OUT1", [this] { ed->discret()->outputs()->topLevelItem(1)->setCheckState(0, Qt::Checked); },
       [](C& c) { c.set(C::OUT_array[1], 1); }},
      {"I/O remote port", text("edIORemPort1", "6001"), [](C& c) { c.set(C::IO::IORemPort, 6001); }},
      {"I/O alarm connect", tick("cbIOAlmCon1", false), [](C& c) { c.set(C::IO::IOAlmCon, 0); }},
  };
  for (const Case& k : cases) {
    // Each case starts from a fresh reply so earlier edits cannot leak into its expectation.
    const TFullDeviceConfig full = DeviceReply();
    C expected = ConfigOf(full);
    k.expect(expected);
    const C back = showAndTakeBack(full, k.edit);
    EXPECT_EQ(Diff(back, expected), std::vector<std::size_t>{}) << k.what;
    // Also requires the edit to change something, so a case whose expected change equals the
    // device's value cannot pass unnoticed.
    EXPECT_NE(Diff(back, ConfigOf(full)), std::vector<std::size_t>{}) << k.what << ": the edit changed nothing";
  }
  // The PIN leaves the fifth byte of its field alone.
  EXPECT_EQ(ConfigOf(DeviceReply()).get(C::_CardPin5), showAndTakeBack(DeviceReply(), text("edCardPin1", "1")).get(C::_CardPin5));
}

// A box whose text does not convert leaves its field as the device sent it, while every other box
// is still taken back.
TEST_F(ConfigEditorTest, ABoxThatDoesNotConvertKeepsItsFieldAndTheOthersAreTaken) {
  const TFullDeviceConfig full = DeviceReply();
  const C back = showAndTakeBack(full, [this] {
    box("edMAC4")->clear();
    test::PasteInto(box("edUDPPort1"), QStringLiteral("12a"));  // pasted, not typed
    test::PasteInto(box("edIP2"), QStringLiteral("300"));        // no octet
    test::PasteInto(box("edRebootPeriod1"), QStringLiteral(" 5"));
    test::PasteInto(box("edPowerVoltage1"), QStringLiteral("24,5"));  // the other separator
    test::TypeInto(box("edNTPPort1"), QStringLiteral("124"));
  });
  // Only the typed NTP port and the clamped octet change; the cleared MAC box, "12a", " 5" and
  // "24,5" under a '.' separator all keep the device's bytes.
  C expected = ConfigOf(full);
  expected.set(Nested(C::_NTP, TNTPCFG::Port), 124);
  // A pasted octet above 255 is made 255 by the box's rule, as typed keys are.
  expected.set(Nested(Nested(C::_network, t_network::IP), U8{1}), 255);
  EXPECT_EQ(Diff(back, expected), std::vector<std::size_t>{});
}

// Typed keys are filtered per box: letters are dropped from numeric boxes ("12ab-3" shows "123"),
// hexadecimal MAC boxes upper-case and drop non-hex keys, octets clamp to 255, and either decimal
// separator becomes the current one.
TEST_F(ConfigEditorTest, TypedKeysFollowTheBoxRules) {
  w->GetDeviceConfig(DeviceReply());
  struct Case {
    const char* box;
    const char* typed;
    const char* shows;
  };
  const Case cases[] = {
      {"edIP1", "300", "255"},         {"edIP1", "1x9", "19"},         {"edUDPPort1", "65536", "1"},
      {"edNTPPeriod1", "70000", "4465"}, {"edDeviceID1", "12ab-3", "123"}, {"edMAC3", "a9", "A9"},
      {"edMAC3", "zG0", "0"},          {"edPowerVoltage1", "24,5", "24.5"}, {"edWaitAnswer1", "123456", "1234"},
  };
  for (const Case& c : cases) {
    QLineEdit* b = box(c.box);
    b->clear();
    // keyClicks sends one key at a time, so the per-key filter applies, unlike the pasted text of
    // the previous test.
    QTest::keyClicks(b, QString::fromLatin1(c.typed));
    EXPECT_EQ(b->text(), QString::fromLatin1(c.shows)) << c.box << " typed " << c.typed;
  }
  // After switching the separator to ',', a typed '.' is shown as ','.
  ed->setDecimalSeparator(U',');
  box("edPowerVoltage1")->clear();
  QTest::keyClicks(box("edPowerVoltage1"), QStringLiteral("3.5"));
  EXPECT_EQ(box("edPowerVoltage1")->text(), QStringLiteral("3,5"));

  // "Device ID" drives MAC boxes 3-6.
  box("edDeviceID1")->clear();
  QTest::keyClicks(box("edDeviceID1"), QStringLiteral("123456"));
  QStringList mac;
  for (const char* n : {"edMAC1", "edMAC2", "edMAC3", "edMAC4", "edMAC5", "edMAC6"}) mac << box(n)->text();
  // Boxes 1-2 keep 00 and 1E from the configuration while boxes 3-6 take the four bytes of ID
  // 123456.
  EXPECT_EQ(mac.join(QLatin1Char(':')), QStringLiteral("00:1E:00:01:E2:40"));
  box("edDeviceID1")->clear();
  QTest::keyClicks(box("edDeviceID1"), QStringLiteral("7"));
  // A one-digit ID still gives a two-digit last byte, 7 shown as "07".
  EXPECT_EQ(box("edMAC6")->text(), QStringLiteral("07"));
  QTest::keyClick(box("edDeviceID1"), Qt::Key_Backspace);  // empty: the configuration's ID
  EXPECT_EQ(box("edMAC5")->text(), QStringLiteral("E2"));
  EXPECT_EQ(box("edMAC6")->text(), QStringLiteral("40"));

  // The hexadecimal exception of the module boxes.
  bool hexModule = true;
  // With the query returning true the module box accepts hexadecimal and upper-cases it; hexModule
  // is captured by reference, so the query is reset before the variable goes out of scope and
  // later tests see the default.
  SetIntKeyHexQuery([&] { return hexModule; });
  box("edRebootPeriod1")->clear();
  QTest::keyClicks(box("edRebootPeriod1"), QStringLiteral("1af"));
  EXPECT_EQ(box("edRebootPeriod1")->text(), QStringLiteral("1AF"));
  SetIntKeyHexQuery({});
}

// Selecting a tree node must bring up its page with exactly one tab visible, and modem nodes pick
// a sub-tab; which sub-tab the third modem child opens depends on the configuration's version.
TEST_F(ConfigEditorTest, PageChoiceFollowsTheTreeAndTheVersion) {
  w->show();
  QTreeWidget* tree = w->optionsTree();
  QTabWidget* pages = w->settingsPages();
  QTabWidget* modem = find<QTabWidget>("pcModemSettings1");
  QTreeWidgetItem* modemNode = tree->topLevelItem(4);
  QTreeWidgetItem* listening = modemNode->child(2);
  auto visibleTabs = [pages] {
    int n = 0;
    // isTabVisible gives a bool, summed as 0 or 1 per tab.
    for (int i = 0; i < pages->count(); ++i) n += pages->isTabVisible(i);
    return n;
  };
  struct Case {
    QTreeWidgetItem* node;
    const char* page;
    int modemSub;
  };
  auto check = [&](const std::vector<Case>& cases, const char* when) {
    for (const Case& c : cases) {
      tree->setCurrentItem(c.node);
      EXPECT_EQ(pages->currentWidget()->objectName(), QString::fromLatin1(c.page)) << when << " " << c.page;
      EXPECT_EQ(modem->currentIndex(), c.modemSub) << when << " " << c.node->text(0).toStdString();
      EXPECT_EQ(visibleTabs(), 1) << when;
      EXPECT_TRUE(pages->isTabVisible(pages->currentIndex()));
    }
  };
  // No configuration yet: the node keeps its sub-page.
  check({{tree->topLevelItem(1), "tbUART01", 0}, {listening, "tbModem1", 2}, {tree->topLevelItem(0), "tbGeneral1", 0}},
        "none");

  TFullDeviceConfig cfg = DeviceReply(399);
  // The context keeps a pointer to the local cfg, so it is cleared at the end before cfg goes out
  // of scope.
  w->context().setDeviceRecord(&cfg);
  w->GetDeviceConfig(cfg);
  EXPECT_EQ(listening->text(0), QStringLiteral("Listening"));
  EXPECT_TRUE(modem->isTabVisible(2));
  EXPECT_FALSE(modem->isTabVisible(3));
  // At version 399 the third modem child is labelled "Listening" and opens sub-tab 2, while
  // sub-tab 3 stays hidden.
  check({{listening, "tbModem1", 2},
         {modemNode->child(1), "tbModem1", 1},
         {tree->topLevelItem(5), "tbDiscret1", 0},
         {modemNode, "tbModem1", 0},
         {tree->topLevelItem(6), "tbLocalSettings", 0},
         {tree->topLevelItem(7), "tbAllModules1", 0}},
        "399");

  // Assigning into cfg keeps the context pointer valid; at 400 the same child becomes "SMS
  // configuration" and opens sub-tab 3 instead.
  cfg = DeviceReply(400);
  w->GetDeviceConfig(cfg);
  EXPECT_EQ(listening->text(0), QStringLiteral("SMS configuration"));
  EXPECT_FALSE(modem->isTabVisible(2));
  EXPECT_TRUE(modem->isTabVisible(3));
  check({{listening, "tbModem1", 3}, {tree->topLevelItem(3), "tbUART21", 0}}, "400");
  EXPECT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("UART2"));
  w->context().setDeviceRecord(nullptr);
}

// Records of device types 2, 0 and 4 produce only a message: the pages keep the earlier ID and
// taking back leaves the record unchanged.
TEST_F(ConfigEditorTest, DevicesOfOtherProgramsGetOnlyAMessage) {
  w->GetDeviceConfig(DeviceReply());
  struct Case {
    uint16_t type;
    const char* message;
  };
  const Case cases[] = {{2, "You need execute \"Selvane konfiguratorius\" program"},
                        {0, "You need execute program"},
                        {4, "You need execute program"}};
  for (const Case& c : cases) {
    // Cleared per case so each case expects exactly one message.
    prompt.messages.clear();
    TFullDeviceConfig other = DeviceReply();
    C oc = ConfigOf(other);
    oc.set(C::DeviceType, c.type);
    // The ID 555 differs from the shown 123456, so any page update would be visible in the ID box.
    oc.set(C::ID, 555);
    other.set(TFullDeviceConfig::Config, oc);
    w->GetDeviceConfig(other);
    EXPECT_EQ(box("edDeviceID1")->text(), QStringLiteral("123456"));  // pages untouched
    // Checked with ASSERT_WAIT rather than at once, so the message may arrive after
    // GetDeviceConfig returns.
    ASSERT_WAIT((prompt.messages) == (QStringList{QString::fromUtf8(c.message)}));
    // Nothing of the pages goes into such a record.
    C taken = oc;
    w->SetDeviceConfig(taken);
    EXPECT_EQ(taken, oc);
  }
}

// Dependent controls react only to the user's choices, the connection type label toggles service
// mode, and the transmitter/receiver tabs follow the different-speed checkbox.
TEST_F(ConfigEditorTest, DependentControls) {
  w->show();
  w->GetDeviceConfig(DeviceReply());
  auto* type = find<QComboBox>("cbConnectionType1");
  auto* ntpIface = find<QComboBox>("cbNTPInterface1");
  auto* uart2Mode = find<QComboBox>("cbUART2Mode1");
  ASSERT_EQ(type->currentIndex(), 2);
  ASSERT_EQ(uart2Mode->currentIndex(), 3);
  ASSERT_EQ(ntpIface->currentIndex(), 1);
  // Choosing a connection type with the keyboard: GSM disables UART2, ...
  type->setFocus();
  QTest::keyClick(type, Qt::Key_Up);
  EXPECT_EQ(type->currentIndex(), 1);
  EXPECT_EQ(uart2Mode->currentIndex(), 0);
  EXPECT_EQ(ntpIface->currentIndex(), 1);
  // ... Ethernet puts the NTP client on Ethernet.
  QTest::keyClick(type, Qt::Key_Up);
  EXPECT_EQ(type->currentIndex(), 0);
  EXPECT_EQ(ntpIface->currentIndex(), 0);
  // Showing a configuration is no choice of the user.
  w->GetDeviceConfig(DeviceReply());
  EXPECT_EQ(uart2Mode->currentIndex(), 3);

  // The label toggles the service switch; unbinding releases it.
  auto* label = find<QLabel>("lbConnectionType1");
  auto* sw = find<QToolButton>("sbConnectionType1");
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_TRUE(sw->isChecked());
  EXPECT_TRUE(ed->serviceMode());
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_FALSE(sw->isChecked());
  QTest::mouseClick(sw, Qt::LeftButton);
  EXPECT_TRUE(ed->serviceMode());
  w->showUnbound();
  EXPECT_FALSE(ed->serviceMode());

  // Transmitter/Receiver tabs only while the meters answer differently.
  auto* ext = find<QCheckBox>("cbExtBaudRate1");
  auto* port = find<QTabWidget>("pcUART0Port1");
  // The UART0 page is bound and selected so its tab bar can be checked with isVisible.
  w->showBound(QStringLiteral("dev"));
  w->optionsTree()->setCurrentItem(w->optionsTree()->topLevelItem(1));
  ASSERT_TRUE(ext->isChecked());
  EXPECT_TRUE(port->tabBar()->isVisible());
  // The receiver tab is chosen first, so unticking must switch back to the transmitter page as
  // well as hide the bar.
  port->setCurrentIndex(1);
  ext->click();
  EXPECT_FALSE(port->tabBar()->isVisible());
  EXPECT_EQ(port->currentWidget()->objectName(), QStringLiteral("tbUART0Transmitter1"));
  EXPECT_TRUE(port->currentWidget()->isVisible());
  ext->click();
  EXPECT_TRUE(port->tabBar()->isVisible());
}

// Saving asks for a file only when a device record is set, takes the pages back into that record
// before writing, and reports a file it cannot write.
TEST_F(ConfigEditorTest, WritingSettingsToAFile) {
  TFullDeviceConfig cfg = DeviceReply();
  w->WriteSettingsToFile();  // no configuration: nothing asked
  EXPECT_TRUE(prompt.log.isEmpty());

  w->context().setDeviceRecord(&cfg);
  w->GetDeviceConfig(cfg);
  test::TypeInto(box("edUDPPort1"), QStringLiteral("40000"));
  w->WriteSettingsToFile();  // cancelled: nothing taken back or written
  // No file was queued in prompt.files, so the dialog was cancelled; its request is still recorded
  // for the checks below.
  ASSERT_TRUE(prompt.lastFileRequest);
  EXPECT_EQ(prompt.lastFileRequest->title, QStringLiteral("Save device configuration"));
  EXPECT_EQ(prompt.lastFileRequest->fileName, QStringLiteral("123456 device config"));
  EXPECT_EQ(prompt.lastFileRequest->filter, QStringLiteral("Binary device config files (*.devconf)"));
  EXPECT_EQ(prompt.lastFileRequest->folder, Qs(App().paths.ProgramSettingsDir));
  // cfg equals a fresh reply, so the typed port 40000 was not taken back on cancel.
  EXPECT_EQ(ConfigOf(cfg), ConfigOf(DeviceReply()));

  const std::string chosen = data.file("123456 device config");
  prompt.files.push_back(Qs(chosen));
  w->WriteSettingsToFile();
  // The name is chosen without an extension and the written file gets ".devconf" appended.
  const std::string written = chosen + ".devconf";
  ASSERT_TRUE(std::filesystem::exists(written));
  // The size is exact: the reading test rejects files one byte shorter or longer.
  EXPECT_EQ(std::filesystem::file_size(written), 1168u);
  const auto fromFile = ReadDevConfFile(written);
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->get(C::HELLOPort), 40000);  // the pages were taken back first
  // The record itself was updated before writing, so the file and cfg agree.
  EXPECT_EQ(*fromFile, ConfigOf(cfg));
  EXPECT_TRUE(prompt.messages.isEmpty());

  // A file that cannot be written is reported.
  prompt.files.push_back(Qs(data.file("no/such/folder/x.devconf")));
  w->WriteSettingsToFile();
  EXPECT_EQ(prompt.messages.size(), 1);
  w->context().setDeviceRecord(nullptr);
}

// Files of the wrong size and missing files give "Unknown file" and leave the record alone; a
// valid file from another device replaces the configuration while the device's identity is kept.
TEST_F(ConfigEditorTest, ReadingSettingsFromAFile) {
  TFullDeviceConfig cfg = DeviceReply(400);
  w->context().setDeviceRecord(&cfg);
  w->GetDeviceConfig(cfg);
  const TFullDeviceConfig before = cfg;

  for (std::size_t n : {1167u, 1169u}) {
    const std::string f = data.file("short.devconf");
    // The temporary stream writes n bytes of 0x01 and is closed at the end of the statement,
    // before the read.
    std::ofstream(f, std::ios::binary) << std::string(n, '\x01');
    prompt.messages.clear();
    prompt.files.push_back(Qs(f));
    w->ReadSettingsFromFile();
    EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("Unknown file")}) << n;
    EXPECT_EQ(cfg, before);
  }
  prompt.messages.clear();
  prompt.files.push_back(Qs(data.file("missing.devconf")));
  w->ReadSettingsFromFile();
  EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("Unknown file")});
  EXPECT_EQ(cfg, before);

  // A file from another device, with a listening script where this device
  // keeps SMS settings: identity kept, everything else taken as it is.
  C other = ConfigOf(DeviceReply(399));
  other.set(C::ID, 42);
  other.set(C::HELLOPort, 41000);
  other.set(C::ConnType, 0);
  SetDeviceText(other, C::HostName, "other");
  other.set(C::CRC, 0x12345678);
  std::vector<uint8_t> script(C::ver400Block.len);
  // The script bytes follow a pattern unlike DeviceReply's, so the comparison below shows whether
  // the whole block was taken from the file.
  for (std::size_t i = 0; i < script.size(); ++i) script[i] = uint8_t(0xC0 ^ i);
  other.set(C::ver400Block, script);
  const std::string f = data.file("other.devconf");
  ASSERT_TRUE(WriteDevConfFile(f, other));
  prompt.messages.clear();
  prompt.files.push_back(Qs(f));
  w->ReadSettingsFromFile();
  EXPECT_EQ(prompt.lastFileRequest->title, QStringLiteral("Read device configuration"));
  EXPECT_TRUE(prompt.messages.isEmpty());
  // The expected record is the file merged with the device's identity; the checks below show ID,
  // connection type and host name come from the device while CRC and the version 400 block come
  // from the file.
  EXPECT_EQ(ConfigOf(cfg), MergeDeviceIdentity(other, ConfigOf(before)));
  // The version stays 400 though the file came from a 399 record.
  EXPECT_EQ(cfg.get(Nested(TFullDeviceConfig::Config, C::Version)), 400);
  // The live block outside the configuration is kept from before.
  EXPECT_EQ(cfg.get(TFullDeviceConfig::_DinVal), before.get(TFullDeviceConfig::_DinVal));
  const C now = ConfigOf(cfg);
  EXPECT_EQ(now.get(C::ID), 123456);
  EXPECT_EQ(now.get(C::ConnType), 2);
  EXPECT_EQ(GetDeviceText(now, C::HostName), "boiler-house");
  EXPECT_EQ(now.get(C::CRC), 0x12345678);
  EXPECT_EQ(now.get(C::ver400Block), script);
  // The pages are refreshed with the loaded port while still showing the device's own ID.
  EXPECT_EQ(box("edUDPPort1")->text(), QStringLiteral("41000"));  // shown
  EXPECT_EQ(box("edDeviceID1")->text(), QStringLiteral("123456"));
  w->context().setDeviceRecord(nullptr);
}

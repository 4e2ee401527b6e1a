// The rules of the device configuration: overlay choice, version, MAC from
// ID, text fields that must stay inside their bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/common/device_text.h"
#include "core/config/device_config.h"
#include "core/config/value_lists.h"

using namespace tarn;
using Bytes = std::vector<uint8_t>;
using C = TDeviceConfig;

namespace {

// Fills every byte from a Mersenne Twister seeded with seed, keeping the low 8 bits of each draw,
// so a given seed always yields the same record.
TDeviceConfig randomConfig(uint32_t seed) {
  std::mt19937 rng(seed);
  TDeviceConfig c;
  for (auto& b : c.bytes) b = uint8_t(rng());
  return c;
}

// Copies bytes off to off+len-1; callers keep that range inside the record.
Bytes slice(const TDeviceConfig& c, std::size_t off, std::size_t len) {
  return Bytes(c.bytes.begin() + off, c.bytes.begin() + off + len);
}

TEST(Ver400Overlay, Version399ReadsSixListeningCommands) {
  TDeviceConfig c = randomConfig(5);
  // Below version 400 there are no SMS settings, so the region from byte 778 reads as
  // kListenEntries modem commands of 63 bytes each; entry 2, for example, starts at 778 + 126 =
  // 904.
  c.set(C::Version, 399);
  ASSERT_FALSE(HasSmsSettings(c.get(C::Version)));
  for (std::size_t i = 0; i < kListenEntries; ++i) {
    const t_modem_command m = c.get(C::ver400::Listen[i]);
    EXPECT_EQ(EncodeRecord(m), slice(c, 778 + 63 * i, 63)) << "entry " << i;
  }
  // Encoding, decoding and encoding again must give the same bytes, so the version-dependent
  // reading loses nothing.
  EXPECT_EQ(EncodeDeviceConfig(*DecodeDeviceConfig(EncodeDeviceConfig(c))), EncodeDeviceConfig(c));
}

TEST(Ver400Overlay, Version400ReadsSmsAndCarriesTheTrailingBytes) {
  TDeviceConfig c = randomConfig(6);
  c.set(C::Version, 400);
  ASSERT_TRUE(HasSmsSettings(c.get(C::Version)));
  // With version 400, the 192 bytes 964-1155 sit after the SMS settings and must pass through
  // edits unchanged.
  const Bytes tail = slice(c, 964, 192);
  EXPECT_EQ(c.get(C::ver400::SmsTail), tail);

  // Editing every SMS setting touches bytes 778-963 only.
  TDeviceConfig edited = c;
  TSMS_Configuration sms = edited.get(C::ver400::SMS);
  sms.set(TSMS_Configuration::OnOff, 1);
  sms.set(TSMS_Configuration::Password, 12345678u);
  SetDeviceText(sms, TSMS_Configuration::ServerPhone, "+37060000000");
  sms.set(TSMS_Configuration::Functions, 0x7Fu);
  sms.set(TSMS_Configuration::FWCount, 10);
  for (std::size_t i = 0; i < TSMS_Configuration::kFireWallEntries; ++i)
    SetDeviceText(sms, TSMS_Configuration::FireWall[i], "+3706123456789012");  // 17 chars, cut to 16
  edited.set(C::ver400::SMS, sms);

  const TDeviceConfig back = *DecodeDeviceConfig(EncodeDeviceConfig(edited));
  EXPECT_EQ(slice(back, 964, 192), tail);
  // Bytes before 778 and the last 12 bytes, 1156-1167, lie outside both the SMS block and its
  // tail.
  EXPECT_EQ(slice(back, 0, 778), slice(c, 0, 778));
  EXPECT_EQ(slice(back, 1156, 12), slice(c, 1156, 12));
  const TSMS_Configuration got = back.get(C::ver400::SMS);
  EXPECT_EQ(got.get(TSMS_Configuration::Password), 12345678u);
  EXPECT_EQ(GetDeviceText(got, TSMS_Configuration::ServerPhone), "+37060000000");
  // FireWall[9] is the last entry written above, and its 17-character number comes back cut to the
  // field's 16 bytes.
  EXPECT_EQ(GetDeviceText(got, TSMS_Configuration::FireWall[9]), "+370612345678901");
}

// One parameter row: the value placed in byte 196 and whether the IO block should then read as a
// location.
struct IoCase {
  uint8_t byte196;
  bool location;
};

class IoBlockRule : public ::testing::TestWithParam<IoCase> {};

// Byte 196 is the last of the 18 bytes 179-196, so the flag that chooses the reading lies inside
// both readings, and IOAlmCon reads back the byte itself.
TEST_P(IoBlockRule, Bit7OfByte196ChoosesTheReading) {
  TDeviceConfig c = randomConfig(9);
  c.bytes[196] = GetParam().byte196;
  EXPECT_EQ(IoBlockHoldsLocation(c), GetParam().location);
  // Both readings cover the same 18 bytes.
  EXPECT_EQ(EncodeRecord(c.get(C::IO::GPSloaction)), slice(c, 179, 18));
  EXPECT_EQ(c.get(C::IO::IOAlmCon), GetParam().byte196);
}

// 0x7F and 0x80 sit on either side of bit 7, and the low bits never change the choice.
INSTANTIATE_TEST_SUITE_P(Byte196, IoBlockRule,
                         ::testing::Values(IoCase{0x00, false}, IoCase{0x01, false}, IoCase{0x7F, false},
                                           IoCase{0x80, true}, IoCase{0x81, true}, IoCase{0xFF, true}));

TEST(Version, RevisionVariantAndSmsThreshold) {
  struct {
    uint16_t version, revision, variant;
    bool sms;
  } cases[] = {{0, 0, 0, false},     {46, 46, 0, false},   {199, 199, 0, false}, {200, 0, 1, false},
               {246, 46, 1, false}, {399, 199, 1, false}, {400, 0, 2, true},    {457, 57, 2, true},
               {65535, 135, 327, true}};
  // Revision is version modulo 200, variant is version divided by 200, and SMS settings begin at
  // 400; 65535 gives variant 327 and revision 65535 − 327·200 = 135.
  for (const auto& c : cases) {
    EXPECT_EQ(FirmwareRevision(c.version), c.revision) << c.version;
    EXPECT_EQ(FirmwareVariant(c.version), c.variant) << c.version;
    EXPECT_EQ(HasSmsSettings(c.version), c.sms) << c.version;
  }
}

TEST(MacFromId, KeepsFirstTwoBytesAndPutsTheIdMostSignificantFirst) {
  struct {
    Bytes mac;
    int32_t id;
    Bytes expect;
  } cases[] = {
      {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, 0x01020304, {0xAA, 0xBB, 0x01, 0x02, 0x03, 0x04}},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x01020304, {0x00, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {{0x02, 0x80, 0x11, 0x22, 0x33, 0x44}, -1, {0x02, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},
      {{0x02, 0x80, 0x11, 0x22, 0x33, 0x44}, 0, {0x02, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {{0x02, 0x80, 0x11, 0x22, 0x33, 0x44}, INT32_MIN, {0x02, 0x80, 0x80, 0x00, 0x00, 0x00}},
  };
  // Bytes 0-1 of the MAC are kept and bytes 2-5 become the ID, most significant byte first, with
  // negative IDs in two's complement; -1 gives FF FF FF FF and INT32_MIN gives 80 00 00 00.
  for (const auto& c : cases) {
    Taddr6 mac;
    mac.set(Raw{0, 6}, c.mac);
    EXPECT_EQ(EncodeRecord(MacFromId(mac, c.id)), c.expect) << c.id;
  }
}

TEST(TextFields, FifteenCharactersLeaveTheLastByteNul) {
  // Each of these fields is 16 bytes; with the kString16EditChars limit only 15 characters are
  // stored, so byte 15 stays NUL, and the byte after the field must not change.
  for (Text f : {C::HostName, C::UserName, C::Pasword}) {
    TDeviceConfig c = randomConfig(3);
    const Bytes after = slice(c, f.end(), 1);
    SetDeviceText(c, f, "ABCDEFGHIJKLMNOP", kString16EditChars);  // 16 given, 15 kept
    EXPECT_EQ(GetDeviceText(c, f), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(c.bytes[f.off + 15], 0);
    EXPECT_EQ(slice(c, f.end(), 1), after) << "byte after the field changed";
  }
}

TEST(TextFields, SixteenBytesWithoutNulReadAsSixteenCharacters) {
  TDeviceConfig c;
  c.set(C::HostName, std::string("0123456789ABCDEF"));
  // Reading stops at the field's end even without a terminator, so this nonzero byte at offset 36
  // does not join the text.
  c.set(C::HELLOCon, 1);  // the byte right after the field is not part of the text
  EXPECT_EQ(GetDeviceText(c, C::HostName), "0123456789ABCDEF");
}

TEST(TextFields, ShortTextIsPaddedWithNul) {
  TDeviceConfig c = randomConfig(4);
  // The field is bytes 20-35; the non-ASCII first letter is stored as the single byte 0xD0 and
  // reads back as the same letter, and every random byte after the text is overwritten with NUL.
  SetDeviceText(c, C::HostName, "Šiauliai", kString16EditChars);
  EXPECT_EQ(slice(c, 20, 16), (Bytes{0xD0, 'i', 'a', 'u', 'l', 'i', 'a', 'i', 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(GetDeviceText(c, C::HostName), "Šiauliai");
}

TEST(TextFields, CardPinNeverTouchesTheFifthByte) {
  // The PIN field is bytes 58-61 and byte 62 lies outside it, so a six-digit PIN keeps its first
  // four digits and shorter PINs are NUL-padded up to byte 61.
  for (const char* pin : {"1234", "12", "", "123456"}) {
    TDeviceConfig c = randomConfig(8);
    const uint8_t fifth = c.bytes[62];
    SetDeviceText(c, C::_CardPin, pin);
    EXPECT_EQ(c.bytes[62], fifth) << pin;
    EXPECT_EQ(GetDeviceText(c, C::_CardPin), std::string(pin).substr(0, 4));
  }
  TDeviceConfig c = randomConfig(8);
  SetDeviceText(c, C::_CardPin, "12");
  EXPECT_EQ(slice(c, 58, 4), (Bytes{'1', '2', 0, 0}));
}

TEST(TextFields, ModemCommandEmptinessIsTheFirstCommandByte) {
  t_modem_command m;
  // A default record has a zero first Command byte, and setting Repeat alone does not make the
  // command non-empty.
  EXPECT_TRUE(m.empty());
  m.set(t_modem_command::Repeat, 3);
  EXPECT_TRUE(m.empty());
  SetDeviceText(m, t_modem_command::Command, "ATD*99#\r");
  EXPECT_FALSE(m.empty());
  // A 60-character command is cut at the field's 50 bytes; Answer is untouched.
  SetDeviceText(m, t_modem_command::Answer, "CONNECT");
  SetDeviceText(m, t_modem_command::Command, std::string(60, 'X'));
  EXPECT_EQ(GetDeviceText(m, t_modem_command::Command), std::string(50, 'X'));
  EXPECT_EQ(GetDeviceText(m, t_modem_command::Answer), "CONNECT");
}

TEST(Bits, SettingOneFlagLeavesTheOtherBitsOfItsByte) {
  TDeviceConfig c;
  // RebootIO is the whole byte and the three flags are single bits of it: 0xF2 plus
  // RebootConnected gives 0xF3, so that flag is bit 0, and clearing NtpServer and TelnetServer
  // leaves 0xF3, so both lie in the zero bits 2-3.
  c.set(C::RebootIO, 0xF2);
  c.set(C::RebootConnected, true);
  c.set(C::NtpServer, false);
  c.set(C::TelnetServer, false);
  EXPECT_EQ(c.get(C::RebootIO), 0xF3);
  // 0x0C sets exactly bits 2 and 3, which turns both servers on and RebootConnected off.
  c.set(C::RebootIO, 0x0C);
  EXPECT_TRUE(c.get(C::NtpServer));
  EXPECT_TRUE(c.get(C::TelnetServer));
  EXPECT_FALSE(c.get(C::RebootConnected));
}

TEST(FullDeviceConfig, ConfigurationIsTheFirst1168BytesAndSurvivesTheLiveBlock) {
  std::mt19937 rng(77);
  // A full reply of 1610 bytes holds the configuration, a union view of the same bytes, and a live
  // block from byte 1170 to the end.
  Bytes reply(1610);
  for (auto& b : reply) b = uint8_t(rng());
  const TFullDeviceConfig full = *DecodeFullDeviceConfig(reply);
  const TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  EXPECT_EQ(EncodeDeviceConfig(cfg), Bytes(reply.begin(), reply.begin() + 1168));
  EXPECT_EQ(EncodeDeviceConfig(full.get(TFullDeviceConfig::_Union).get(TUnion::Config)), EncodeDeviceConfig(cfg));
  EXPECT_EQ(EncodeRecord(full.get(TFullDeviceConfig::_DinVal)), Bytes(reply.begin() + 1170, reply.end()));
  // The configuration write sends 1168 bytes, whatever the reply held after them.
  EXPECT_EQ(EncodeDeviceConfig(cfg).size(), 1168u);
  // A reply one byte short of the full length is refused.
  EXPECT_FALSE(DecodeFullDeviceConfig(reply.data(), 1609));
  // A 1610-byte reply also decodes as a configuration (its first 1168 bytes).
  EXPECT_EQ(EncodeDeviceConfig(*DecodeDeviceConfig(reply)), EncodeDeviceConfig(cfg));
}

TEST(NestedFields, WritingInPlaceEqualsCopyOutAndBack) {
  TDeviceConfig a = randomConfig(21), b = a;
  // Nested addresses TCPPort inside UART[1] directly; the write must equal copying the UART record
  // out, changing it and storing it back, with no other byte changed.
  a.set(Nested(C::UART[1], t_uart_set::TCPPort), 4001);
  t_uart_set u = b.get(C::UART[1]);
  u.set(t_uart_set::TCPPort, 4001);
  b.set(C::UART[1], u);
  EXPECT_EQ(a, b);
}

// ---- Value lists -------------------------------------------------------------

TEST(ValueLists, EntriesAndOutOfRangeIndexes) {
  // Each row gives a list, its length, and its first and last texts; an index equal to the length,
  // or -1, must give an empty text.
  struct {
    const ValueList& list;
    std::size_t count;
    const char* first;
    const char* last;
  } cases[] = {
      {kBaudRateList, 10, "300", "115200"},
      {kParityList, 5, "None", "Space"},
      {kDataBitsList, 4, "5", "8"},
      {kStopBitsList, 2, "1", "2"},
      {kInterfaceList, 2, "Ethernet", "GPRS"},
      {kConnectionTypeList, 3, "Ethernet connection", "GPRS connection"},
      {kTimeZoneList, 25, "-12", "+12"},
      {kUart0ModeList, 4, "Disabled", "Enabled - Inv CL"},
      {kUart1ModeList, 6, "Disabled", "Enabled - TTL"},
      {kUart2ModeList, 4, "Disabled", "Enabled transparent RS232"},
      {kExtBoardTypeList, 4, "Unknown", "DO10-220V"},
      {kSensorNameList, 17, "No name", "Temperature 16"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.list.size(), c.count) << c.first;
    EXPECT_STREQ(c.list.text(0), c.first);
    EXPECT_STREQ(c.list.text(long(c.count) - 1), c.last);
    EXPECT_STREQ(c.list.text(long(c.count)), "");
    EXPECT_STREQ(c.list.text(-1), "");
  }
  EXPECT_STREQ(kBaudRateList.text(8), "56700");
  // Index 12 of the time-zone list is zone 0, which matches the zone + 12 rule tested below.
  EXPECT_STREQ(kTimeZoneList.text(12), "0");
  EXPECT_STREQ(kUart1ModeList.text(4), "Enabled - MODBUS RS-485");
  EXPECT_EQ(&UartModeList(1), &kUart1ModeList);
  // UART 3 has no mode list, so an empty list is returned and index 0 reads as empty.
  EXPECT_EQ(UartModeList(3).size(), 0u);
  EXPECT_STREQ(UartModeList(3).text(0), "");
}

TEST(ValueLists, TimeZoneEntryIsZonePlusTwelve) {
  // The list index is zone + 12 for zones -12 to 12 and -1 otherwise; the reverse conversion
  // clamps, so 99 gives 12 and -5 gives -12.
  EXPECT_EQ(TimeZoneListIndex(-12), 0);
  EXPECT_EQ(TimeZoneListIndex(0), 12);
  EXPECT_EQ(TimeZoneListIndex(12), 24);
  EXPECT_EQ(TimeZoneListIndex(13), -1);
  EXPECT_EQ(TimeZoneListIndex(-128), -1);
  EXPECT_EQ(TimeZoneFromListIndex(0), -12);
  EXPECT_EQ(TimeZoneFromListIndex(24), 12);
  EXPECT_EQ(TimeZoneFromListIndex(99), 12);
  EXPECT_EQ(TimeZoneFromListIndex(-5), -12);
}

TEST(ValueLists, NamesOfSensorsBoardsAndDevices) {
  // Sensor names outside 1-16 fall back to entry 0, unknown board types fall back to the list's
  // first entry, and unknown device types give an empty text.
  EXPECT_STREQ(OneWireSensorName(0), "No name");
  EXPECT_STREQ(OneWireSensorName(1), "Temperature 1");
  EXPECT_STREQ(OneWireSensorName(16), "Temperature 16");
  EXPECT_STREQ(OneWireSensorName(17), "No name");
  EXPECT_STREQ(OneWireSensorName(0x85), "No name");
  EXPECT_STREQ(ExtBoardTypeName(2), "DIO8+8");
  EXPECT_STREQ(ExtBoardTypeName(4), "Unknown");
  EXPECT_STREQ(DeviceTypeName(1), "BREL");
  EXPECT_STREQ(DeviceTypeName(10), "BRReader");
  EXPECT_STREQ(DeviceTypeName(2), "");
  // The family name depends on the device type and on the variant, version / 200: for type 1,
  // version 157 is variant 0 and 257 is variant 1, while variant 2 has a name only for type 10.
  EXPECT_STREQ(FirmwareFamilyName(1, 157), "BREL");
  EXPECT_STREQ(FirmwareFamilyName(1, 257), "BREL200");
  EXPECT_STREQ(FirmwareFamilyName(1, 457), "");
  EXPECT_STREQ(FirmwareFamilyName(10, 457), "BRReader400");
  EXPECT_STREQ(FirmwareFamilyName(10, 657), "");
  EXPECT_STREQ(FirmwareFamilyName(3, 0), "");
}

}  // namespace

namespace {

// Counts come from the device and may hold anything; the lists they size
// never grow past the record.
TEST(Counts, LimitedToTheEntriesTheRecordHolds) {
  // Counts are signed 32-bit values as sent; both lists cap at 16 entries, and negative counts
  // give 0.
  struct {
    int32_t sent;
    int used;
  } cases[] = {{0, 0}, {1, 1}, {16, 16}, {17, 16}, {INT32_MAX, 16}, {-1, 0}, {INT32_MIN, 0}};
  for (const auto& c : cases) {
    TOneWireSensorList l;
    l.set(TOneWireSensorList::OneWireSensorCount, c.sent);
    EXPECT_EQ(UsedSensors(l), c.used) << c.sent;
    tEXT_data e;
    e.set(tEXT_data::board_count, c.sent);
    EXPECT_EQ(UsedExtBoards(e), c.used) << c.sent;
  }
  TSMS_Configuration sms;
  // The firewall count is one byte and caps at the 10 entries the record holds.
  for (uint8_t n : {0, 10}) {
    sms.set(TSMS_Configuration::FWCount, n);
    EXPECT_EQ(sms.usedFireWallEntries(), n);
  }
  sms.set(TSMS_Configuration::FWCount, 11);
  EXPECT_EQ(sms.usedFireWallEntries(), 10u);
  sms.set(TSMS_Configuration::FWCount, 255);
  EXPECT_EQ(sms.usedFireWallEntries(), 10u);
}

}  // namespace

/*
 * Exercises DeviceModel directly through handle(command, payload), which returns the Reply records
 * the simulated device would send. Each test starts from a fresh model with demo defaults and
 * checks one rule. A refused payload gets a single cmdBadCrc and changes nothing, a written
 * configuration keeps some identity fields, some commands get no reply at all, and handlers can be
 * added or removed at run time. DeviceClock, the calendar helpers and the firmware upload sequence
 * held in m.firmware are checked here too.
 */
#include "sim/model/device_model.h"

#include <gtest/gtest.h>

#include "core/common/device_text.h"
#include "core/link/commands.h"
#include "core/link/frame.h"
#include "core/modules/module_types.h"

using namespace tarn;
using namespace tarn::sim;

namespace {

using Bytes = std::vector<uint8_t>;

// Serialises a configuration in the form a write request carries it.
Bytes encode(const TDeviceConfig& c) { return EncodeDeviceConfig(c); }

}  // namespace

TEST(DeviceModel, DemoDefaultsAreAConsistentDevice) {
  DeviceModel m;
  const TDeviceConfig& c = m.config;
  EXPECT_EQ(c.get(TDeviceConfig::DeviceType), 1);
  EXPECT_EQ(GetDeviceText(c, TDeviceConfig::HostName), "TARNWELL-DEMO");
  const Taddr6 mac = c.get(TDeviceConfig::MACAddr);
  // MacFromId is given the MAC itself and the ID, so equality means the demo MAC already is the
  // one derived from its ID.
  EXPECT_EQ(mac, MacFromId(mac, c.get(TDeviceConfig::ID)));
  EXPECT_EQ(mac.bytes[0], kMacPrefix0);
  EXPECT_TRUE(ModuleConfigSealed(m.modules));
  EXPECT_NE(m.modules.type(0), mtEmpty);
  // The first module slot holds an unmodified copy of the template for its type.
  EXPECT_EQ(m.modules.block(0).bytes, ModuleTemplates()[m.modules.type(0)].bytes);
  // Revision 47 < 400: the listening script, not SMS settings.
  EXPECT_FALSE(c.get(Nested(TDeviceConfig::ver400::Listen[0], t_modem_command::Command)).empty());
  const t_hello_struct h = m.helloAnswer();
  EXPECT_EQ(h.get(t_hello_struct::DeviceID), c.get(TDeviceConfig::ID));
  EXPECT_EQ(h.get(t_hello_struct::IPAddr), MakeTaddr(127, 0, 0, 2));
  EXPECT_TRUE(IsKnownHelloDevice(h));
}

// A request whose record has another length than its command carries is not
// taken: cmdBadCrc, and nothing changes.
TEST(DeviceModel, WrongPayloadLengthIsAnsweredWithBadCrcAndChangesNothing) {
  struct Case {
    uint16_t command;
    std::size_t length;
  };
  // Each length sits off from what its command takes. For example, cmdWriteConfig is tried with
  // 1167 and 1170, on either side of the 1168-byte configuration the HID test writes, and
  // cmdModuleTransaction with 9 and 1 bytes.
  const Case cases[] = {{cmdReadConfig, 1},          {cmdWriteConfig, 1167},  {cmdWriteConfig, 1170},
                        {cmdWriteModuleConfig, 803}, {cmdSetClock, 23},       {cmdSetIO, 10},
                        {cmdSetExtIO, 147},          {cmdRenameSensor, 19},   {cmdRestartModule, 2},
                        {cmdQvuT4Update, 2},         {cmdModuleTransaction, 9}, {cmdModuleTransaction, 1}};
  for (const Case& c : cases) {
    DeviceModel m;
    const TFullDeviceConfig before = m.fullConfig();
    const TFullModuleConfig modulesBefore = m.modules;
    Bytes payload(c.length, 0x01);
    // For module transactions the leading bytes are set so that the length, not an unknown
    // function, is what gets the request refused; a one-byte payload has no room for them.
    if (c.command == cmdModuleTransaction && c.length >= 2) payload[0] = 0x97, payload[1] = 0;
    const auto replies = m.handle(c.command, payload);
    // Exactly one reply is expected, and the hex command and length in the message identify the
    // failing case.
    ASSERT_EQ(replies.size(), 1u) << std::hex << c.command << " " << std::dec << c.length;
    EXPECT_EQ(replies[0].command, cmdBadCrc) << std::hex << c.command << " " << std::dec << c.length;
    EXPECT_TRUE(replies[0].payload.empty());
    // Both the full configuration and the module table are compared against snapshots taken before
    // the call.
    EXPECT_EQ(m.fullConfig(), before) << std::hex << c.command;
    EXPECT_EQ(m.modules, modulesBefore) << std::hex << c.command;
  }
}

TEST(DeviceModel, ContentTheDeviceCannotTakeIsRefused) {
  DeviceModel m;
  TFullModuleConfig broken = m.modules;
  // ModuleConfigSealed holds for the defaults, so this altered copy no longer matches its seal and
  // the device refuses the module write.
  broken.setType(5, mtMODBUS);  // changed after sealing
  TDevDateTime feb30;
  feb30.set(TDevDateTime::year, 2024);
  feb30.set(TDevDateTime::month, 2);
  feb30.set(TDevDateTime::days, 30);
  // A restart request naming slot 6, which the demo device refuses.
  const Bytes slot6 = {6, 0, 0, 0};
  const std::pair<uint16_t, Bytes> cases[] = {
      {cmdWriteModuleConfig, EncodeFullModuleConfig(broken)},
      {cmdSetClock, EncodeDevDateTime(feb30)},
      {cmdRestartModule, slot6},
  };
  for (const auto& [command, payload] : cases) {
    const auto replies = m.handle(command, payload);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].command, cmdBadCrc) << std::hex << command;
  }
  // After all three refusals slot 5 is still empty and no restart was recorded; -1 means none.
  EXPECT_EQ(m.modules.type(5), mtEmpty);
  EXPECT_EQ(m.lastRestartedModule, -1);
}

TEST(DeviceModel, WrittenConfigurationKeepsWhatTheDeviceIs) {
  DeviceModel m;
  TDeviceConfig other = m.config;
  other.set(TDeviceConfig::DeviceType, 10);
  other.set(TDeviceConfig::Version, 401);
  other.set(TDeviceConfig::ID, 777);
  other.set(TDeviceConfig::HostName, std::string("OTHER"));
  other.set(TDeviceConfig::CRC, 0x12345678);
  // Type, version, ID, host name and CRC were all changed. Only type and version go back to the
  // device's own values; ID, host name and CRC stay as written.
  const auto replies = m.handle(cmdWriteConfig, encode(other));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].command, cmdWriteConfigReply);
  EXPECT_EQ(m.config.get(TDeviceConfig::DeviceType), 1);
  EXPECT_EQ(m.config.get(TDeviceConfig::Version), 247);
  EXPECT_EQ(m.config.get(TDeviceConfig::ID), 777);
  EXPECT_EQ(m.config.get(TDeviceConfig::HostName), "OTHER");
  EXPECT_EQ(m.config.get(TDeviceConfig::CRC), 0x12345678);  // kept as written
}

TEST(DeviceModel, RestoringDefaultsKeepsIdAndMac) {
  DeviceModel m;
  // Snapshot taken before any write, giving the default DHCP value to compare against.
  const TDeviceConfig factory = m.config;
  TDeviceConfig changed = m.config;
  changed.set(TDeviceConfig::ID, 4242);
  Taddr6 mac;
  mac.bytes = {1, 2, 3, 4, 5, 6};
  changed.set(TDeviceConfig::MACAddr, mac);
  changed.set(TDeviceConfig::HostName, std::string("CHANGED"));
  changed.set(TDeviceConfig::DHCP, 1);
  m.handle(cmdWriteConfig, encode(changed));
  EXPECT_TRUE(m.handle(cmdRestoreDefaults, Bytes{}).empty());  // not acknowledged
  // Restoring defaults puts the host name and DHCP back but keeps the ID and MAC written just
  // before.
  EXPECT_EQ(m.config.get(TDeviceConfig::ID), 4242);
  EXPECT_EQ(m.config.get(TDeviceConfig::MACAddr), mac);
  EXPECT_EQ(m.config.get(TDeviceConfig::HostName), "TARNWELL-DEMO");
  EXPECT_EQ(m.config.get(TDeviceConfig::DHCP), factory.get(TDeviceConfig::DHCP));
}

// Re-addressing is broadcast to every device; only the one it names takes it.
TEST(DeviceModel, ChangeNetworkIsTakenOnlyByTheDeviceItNames) {
  DeviceModel m;
  // The lambda runs once, so all three requests carry the same network settings.
  const t_network net = [] {
    t_network n;
    n.set(t_network::IP, MakeTaddr(127, 0, 0, 77));
    n.set(t_network::mask, MakeTaddr(255, 0, 0, 0));
    return n;
  }();
  t_hello_struct forOther = MakeChangeNetworkRequest(m.helloAnswer(), true, net, "NOT-ME");
  // A request naming another device ID and one naming another device type must both return false
  // and leave the host name untouched.
  forOther.set(t_hello_struct::DeviceID, m.config.get(TDeviceConfig::ID) + 1);
  EXPECT_FALSE(m.applyChangeNetwork(forOther));
  t_hello_struct otherType = MakeChangeNetworkRequest(m.helloAnswer(), true, net, "NOT-ME");
  otherType.set(t_hello_struct::DeviceType, 10);
  EXPECT_FALSE(m.applyChangeNetwork(otherType));
  EXPECT_EQ(m.config.get(TDeviceConfig::HostName), "TARNWELL-DEMO");

  // A matching request returns true and updates both the configuration's network and the hello
  // fields that report the new settings.
  EXPECT_TRUE(m.applyChangeNetwork(MakeChangeNetworkRequest(m.helloAnswer(), true, net, "BOILER-ROOM")));
  const t_hello_struct h = m.helloAnswer();
  EXPECT_EQ(h.get(t_hello_struct::new_HostName), "BOILER-ROOM");
  EXPECT_EQ(h.get(t_hello_struct::HostName), "BOILER-ROOM");
  EXPECT_EQ(h.get(t_hello_struct::new_DHCP), 1);
  EXPECT_EQ(h.get(t_hello_struct::new_network), net);
  EXPECT_EQ(m.config.get(TDeviceConfig::_network), net);
  EXPECT_EQ(h.get(t_hello_struct::IPAddr), MakeTaddr(127, 0, 0, 2));  // still reachable where it was
}

TEST(DeviceModel, HandlerTableTakesNewCommands) {
  DeviceModel m;
  constexpr uint16_t kLater = 0x2F00, kLaterReply = 0x2F01;  // codes no device knows yet
  ASSERT_EQ(m.handle(kLater, Bytes{0, 0, 0, 0}).at(0).command, cmdUnknownCommand);
  // fixedLength wraps the lambda so that any payload other than four bytes is answered cmdBadCrc
  // before the lambda runs, as the one-byte call below shows.
  m.setHandler(kLater, m.fixedLength(kLater, 4, [](const uint8_t*, std::size_t) {
    return std::vector<Reply>{Reply{kLaterReply, {1, 2}}};
  }));
  EXPECT_EQ(m.handle(kLater, Bytes{0, 0, 0, 0}).at(0).command, kLaterReply);
  EXPECT_EQ(m.handle(kLater, Bytes{0}).at(0).command, cmdBadCrc);
  // A null handler removes the entry, and the code is unknown again.
  m.setHandler(kLater, nullptr);
  EXPECT_EQ(m.handle(kLater, Bytes{0, 0, 0, 0}).at(0).command, cmdUnknownCommand);
}

TEST(DeviceModel, RenameTakesOnlyThePresentSensorWithBit7) {
  DeviceModel m;
  // Reads the v114 record of the i-th one-wire sensor from the live I/O values.
  auto sensor = [&](int i) {
    return m.live.get(TDinamicValues::_inout_)
        .get(t_inout_struct::OWSL)
        .get(Nested(TOneWireSensorList::OWList[static_cast<std::size_t>(i)], TOneWireSensor::v114));
  };
  // Builds a selected-sensor rename request from a sensor's record and a command word.
  auto rename = [&](int32_t index, TOneWireSensor114 data, int32_t command) {
    TOneWireSeletedSensor s;
    s.set(TOneWireSeletedSensor::Index, index);
    data.set(TOneWireSensor114::WriteAddCommand, command);
    s.set(TOneWireSeletedSensor::Data, data);
    const auto r = m.handle(cmdRenameSensor, EncodeSelectedSensor(s));
    EXPECT_EQ(r.at(0).command, cmdRenameSensorReply);  // no status either way
  };
  const TOneWireSensor114 second = sensor(1);
  // second still carries sensor 1's ROM code and RenameCommand sets bit 7, so the rename to 7 is
  // taken. The later calls change one condition each and must leave address 7 alone.
  rename(1, second, RenameCommand(7));
  EXPECT_EQ(sensor(1).get(TOneWireSensor114::Addr), 7);
  rename(1, second, 9);  // bit 7 clear
  EXPECT_EQ(sensor(1).get(TOneWireSensor114::Addr), 7);
  rename(1, sensor(0), RenameCommand(3));  // another sensor's ROM code
  EXPECT_EQ(sensor(1).get(TOneWireSensor114::Addr), 7);
  rename(16, second, RenameCommand(3));  // no such sensor
  rename(2, sensor(2), RenameCommand(40));  // no such name: "No name"
  EXPECT_EQ(sensor(2).get(TOneWireSensor114::Addr), 0);
}

TEST(DeviceModel, ExtensionBoardOutputsChangeOnlyOnBoardsWithOutputs) {
  DeviceModel m;
  // Starting from the model's own extension data keeps every other field as it is; only IOSet
  // changes on the first two boards.
  tEXT_data req = m.ext;
  for (std::size_t i = 0; i < 2; ++i) {
    t_ext_board b = req.get(tEXT_data::Board[i]);
    b.set(t_ext_board::IOSet, 0xA5A5);
    req.set(tEXT_data::Board[i], b);
  }
  const uint16_t di16Before = m.ext.get(tEXT_data::Board[0]).get(t_ext_board::IOState);
  EXPECT_TRUE(m.handle(cmdSetExtIO, EncodeExtData(req)).empty());  // not acknowledged
  EXPECT_EQ(m.ext.get(tEXT_data::Board[0]).get(t_ext_board::IOState), di16Before);  // DI16 has no outputs
  EXPECT_EQ(m.ext.get(tEXT_data::Board[1]).get(t_ext_board::IOState), 0xA5A5);
  // A read-back of the extension data is the model's current state, encoded the same way.
  EXPECT_EQ(m.handle(cmdGetExtIO, Bytes{}).at(0).payload, EncodeExtData(m.ext));
}

TEST(DeviceModel, LightingRequestsAreAcknowledgedAndUnknownFunctionsAreNot) {
  DeviceModel m;
  Bytes lighting(18, 0);
  // With 0x96 first, the request counts as lighting and the reply echoes the same command and all
  // 18 bytes. Ten 0x33 bytes are treated as an unknown function.
  lighting[0] = 0x96;
  const auto ack = m.handle(cmdModuleTransaction, lighting);
  EXPECT_EQ(ack.at(0).command, cmdModuleTransaction);
  EXPECT_EQ(ack.at(0).payload, lighting);
  EXPECT_EQ(m.handle(cmdModuleTransaction, Bytes(10, 0x33)).at(0).command, cmdUnknownCommand);
}

TEST(DeviceClock, CalendarArithmeticAndValidation) {
  const CivilTime leap{2024, 2, 29, 23, 59, 59};
  // One second past 23:59:59 on 29 February 2024 lands on 1 March, so the leap day is counted.
  EXPECT_EQ(CivilFromSeconds(SecondsFromCivil(leap) + 1), (CivilTime{2024, 3, 1, 0, 0, 0}));
  // Second zero is the Unix epoch.
  EXPECT_EQ(CivilFromSeconds(0), (CivilTime{1970, 1, 1, 0, 0, 0}));
  EXPECT_TRUE(IsValidCivil(leap));
  EXPECT_FALSE(IsValidCivil({2023, 2, 29, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2024, 13, 1, 0, 0, 0}));
  EXPECT_FALSE(IsValidCivil({2024, 1, 1, 24, 0, 0}));
  EXPECT_EQ(FormatCivil(leap), "2024.02.29 23:59:59");

  int64_t host = SecondsFromCivil({2024, 1, 1, 12, 0, 0});
  // The clock reads time from an injected host source. After it is set, 90 host seconds move now()
  // from 8:30:00 to 8:31:30.
  DeviceClock clock([&host] { return host; });
  clock.set({2030, 6, 15, 8, 30, 0});
  host += 90;
  EXPECT_EQ(clock.now(), (CivilTime{2030, 6, 15, 8, 31, 30}));
}

// The firmware requests refuse what a device refuses; the whole transfers
// are in tests/net/link/firmware_transfer_test.cpp.
TEST(DeviceModel, FirmwareRequestsRefuseWhatDoesNotFit) {
  DeviceModel m;
  // Offset 0 and Size 3, each four bytes, then three data bytes.
  const Bytes chunk = {0, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC};
  // Program chunks only while the uploader runs.
  EXPECT_EQ(m.handle(cmdWriteFirmwareChunk, chunk).at(0).command, cmdUnknownCommand);
  ASSERT_EQ(m.handle(cmdStartUploader, Bytes{}).at(0).command, cmdStartUploaderReply);
  const auto next = m.handle(cmdWriteFirmwareChunk, chunk).at(0);
  EXPECT_EQ(next.command, cmdWriteFirmwareChunkReply);
  // The reply carries 3, which here equals offset plus size.
  EXPECT_EQ(next.payload, (Bytes{3, 0, 0, 0}));
  // A Size that does not match the payload is not stored.
  EXPECT_EQ(m.handle(cmdWriteFlashChunk, Bytes{0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3}).at(0).command, cmdBadCrc);
  // Read-back records hold what is left of the image, nothing past its end.
  EXPECT_EQ(m.handle(cmdReadFirmwareChunk, Bytes{1, 0, 0, 0}).at(0).payload, (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0xBB, 0xCC}));
  // Reading at offset 3 of a three-byte image gives a zero size and no data.
  EXPECT_EQ(m.handle(cmdReadFirmwareChunk, Bytes{3, 0, 0, 0}).at(0).payload, (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
  // The flash image is installed only with its length and CRC-16.
  m.handle(cmdWriteFlashChunk, chunk);
  // CRC-16 over the three data bytes that follow the eight-byte head.
  const uint16_t crc = Crc16(chunk.data() + 8, 3);
  // First a wrong CRC low byte, then a wrong length of 4; both are refused.
  EXPECT_EQ(m.handle(cmdFlashUploadDone, Bytes{3, 0, 0, 0, uint8_t(crc + 1), uint8_t(crc >> 8)}).at(0).command, cmdBadCrc);
  EXPECT_EQ(m.handle(cmdFlashUploadDone, Bytes{4, 0, 0, 0, uint8_t(crc), uint8_t(crc >> 8)}).at(0).command, cmdBadCrc);
  EXPECT_EQ(m.handle(cmdStartUploader, Bytes{}).at(0).closeLink, false);  // nothing to install: the uploader starts
  EXPECT_EQ(m.handle(cmdFlashUploadDone, Bytes{3, 0, 0, 0, uint8_t(crc), uint8_t(crc >> 8)}).at(0).command,
            cmdFlashUploadDoneReply);
  // Once a valid flash image is done, starting the uploader installs it and asks for the link to
  // close. installs counts it, and the program image becomes the three bytes.
  const Reply installing = m.handle(cmdStartUploader, Bytes{}).at(0);
  EXPECT_TRUE(installing.closeLink);
  EXPECT_EQ(m.firmware.installs, 1);
  EXPECT_EQ(m.firmware.program.image(), (Bytes{0xAA, 0xBB, 0xCC}));
  // Erasing the flash takes the archives with it.
  EXPECT_EQ(m.handle(cmdResetArchives, Bytes{}).at(0).command, cmdResetArchivesReply);
  EXPECT_EQ(m.firmware.flash.length, 0u);
  EXPECT_EQ(m.archiveResets, 1);
}

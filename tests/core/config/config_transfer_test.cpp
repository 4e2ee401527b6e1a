/*
 * Drives the configuration, identity and clock transfers through scripted link events (replies,
 * time-outs, lost links) and checks the commands sent, the final state and the reason given. A
 * read sends 0x0800 and asks again after each time-out. A write first reads the present record,
 * may call a backup hook, sends 0x0801, needs 0x0802 back, then reads the record back and compares
 * it. Each ended transfer keeps its result. Failure reasons are matched as substrings of the text
 * the user reads.
 */
#include "core/config/config_transfer.h"

#include <gtest/gtest.h>

#include "core/common/device_text.h"
#include "core/config/devconf_file.h"
#include "core/link/commands.h"
#include "support/transfer_script.h"

using namespace tarn;
using test::Lost;
using test::Reply;
using test::RunScript;
using test::Timeout;

namespace {

// The 7 * i + 3 pattern gives every byte a value, and the fields the tests compare are then set
// over it: type 1, version 446, the ID and the host name.
TFullDeviceConfig Device(int32_t id, const char* host = "BOILER") {
  TFullDeviceConfig full;
  for (std::size_t i = 0; i < full.bytes.size(); ++i) full.bytes[i] = uint8_t(i * 7 + 3);
  TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  cfg.set(TDeviceConfig::DeviceType, 1);
  cfg.set(TDeviceConfig::Version, 446);
  cfg.set(TDeviceConfig::ID, id);
  cfg.set(TDeviceConfig::HostName, std::string(host));
  full.set(TFullDeviceConfig::Config, cfg);
  return full;
}
// Encodes the whole record as the payload of a 0x0800 answer, 1610 bytes as the length checks
// below expect.
std::vector<uint8_t> Bytes(const TFullDeviceConfig& f) { return EncodeFullDeviceConfig(f); }
// What the device answers to the read-back once it holds cfg.
test::LinkEvent Holding(TFullDeviceConfig full, const TDeviceConfig& cfg) {
  // Only the configuration part changes; the rest of the read-back is the record the device held
  // before.
  full.set(TFullDeviceConfig::Config, cfg);
  return Reply(0x0800, Bytes(full));
}

// One scripted run: the events fed in turn, the commands expected to be sent, whether it ends
// done, and a part of the reason.
struct Case {
  const char* name;
  std::vector<test::LinkEvent> events;
  std::vector<uint16_t> sent;
  bool done;
  // An empty string is found in any reason, so successful cases check nothing there.
  const char* reason;  // part of the failure reason
};

}  // namespace

// Every script ends in done or in a failure the user can read; none of them
// ends in a success that did not happen.
TEST(ConfigReadTransfer, RepliesTimeoutsAndLostLinks) {
  const auto good = Bytes(Device(1300417));
  // A read is asked at most three times: each time-out sends 0x0800 again, and the third time-out
  // ends the transfer. A reply with another command, such as 0x081F, is not taken as the answer,
  // and the read keeps waiting. The short-answer case shows that 1609 bytes fail where 1610 are
  // needed, while a longer answer is accepted.
  const std::vector<Case> cases = {
      {"answer", {Reply(0x0800, good)}, {0x0800}, true, ""},
      {"longer answer", {Reply(0x0800, [&] { auto b = good; b.resize(1700, 0); return b; }())}, {0x0800}, true, ""},
      {"short answer", {Reply(0x0800, std::vector<uint8_t>(1609, 1))}, {0x0800}, false,
       "is too short (1609 bytes, 1610 expected)"},
      {"empty answer", {Reply(0x0800)}, {0x0800}, false, "too short (0 bytes"},
      {"unknown command", {Reply(0x0000)}, {0x0800}, false, "answered \"Unknown command\" to the configuration read"},
      {"bad crc", {Reply(0x7F01)}, {0x0800}, false, "\"Bad CRC\""},
      {"write file error", {Reply(0x0900)}, {0x0800}, false, "\"Error write file\""},
      {"other reply is not the answer", {Reply(0x081F, std::vector<uint8_t>(24)), Reply(0x0800, good)},
       {0x0800}, true, ""},
      {"one time-out, then the answer", {Timeout(), Reply(0x0800, good)}, {0x0800, 0x0800}, true, ""},
      {"no answer at all", {Timeout(), Timeout(), Timeout()}, {0x0800, 0x0800, 0x0800}, false,
       "No answer from the device to the configuration read (asked 3 times)."},
      {"lost link", {Lost()}, {0x0800}, false, "connection to the device was lost during the configuration read"},
      {"lost after a time-out", {Timeout(), Lost()}, {0x0800, 0x0800}, false, "lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigReadTransfer t;
    const auto o = RunScript(t, c.events);
    // Every script must end the transfer, whether done or failed.
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.sent, c.sent);
    EXPECT_EQ(o.done, c.done);
    // succeeded() must agree with the step the transfer ended on.
    EXPECT_EQ(t.succeeded(), c.done);
    EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
    if (c.done) {
      EXPECT_EQ(t.result().get(TFullDeviceConfig::Config).get(TDeviceConfig::ID), 1300417);
      // A read counts as one unit of 1610 bytes.
      EXPECT_EQ(t.progress().unitsDone, 1u);
      EXPECT_EQ(t.progress().bytesDone, 1610u);
    }
  }
}

TEST(ConfigReadTransfer, AnEndedTransferStaysAsItEnded) {
  const auto good = Bytes(Device(5));
  ConfigReadTransfer failed;
  // A "Bad CRC" reply ends this transfer as failed.
  RunScript(failed, {Reply(0x7F01)});
  // A good answer that comes late does not make the failure a success.
  EXPECT_EQ(failed.onReply(0x0800, good.data(), good.size()).kind, TransferStep::Kind::Failed);
  // After failing, a time-out gives Failed again and does not start a new request.
  EXPECT_EQ(failed.onTimeout().kind, TransferStep::Kind::Failed);
  EXPECT_FALSE(failed.succeeded());

  ConfigReadTransfer done;
  RunScript(done, {Reply(0x0800, good)});
  // Once done, a late error reply or a lost link still gives Done.
  EXPECT_EQ(done.onReply(0x7F01, nullptr, 0).kind, TransferStep::Kind::Done);
  EXPECT_EQ(done.onLinkLost().kind, TransferStep::Kind::Done);
  EXPECT_TRUE(done.succeeded());
}

TEST(IdentifyTransfer, SummarisesTheDevice) {
  TFullDeviceConfig full = Device(1300417, "PUMP-3");
  TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  // The MAC is stored in the configuration part and must come out as colon-separated upper-case
  // hex.
  cfg.set(TDeviceConfig::MACAddr, [] { Taddr6 m; m.bytes = {0x00, 0x1A, 0x00, 0x13, 0xD6, 0xC1}; return m; }());
  full.set(TFullDeviceConfig::Config, cfg);
  // The IP address lies three levels deep in the dynamic values, so each level is set back into
  // its parent after the change.
  TDinamicValues live = full.get(TFullDeviceConfig::_DinVal);
  t_local local = live.get(TDinamicValues::_local);
  t_network net = local.get(t_local::_network);
  net.set(t_network::IP, MakeTaddr(127, 0, 0, 3));
  local.set(t_local::_network, net);
  live.set(TDinamicValues::_local, local);
  live.set(TDinamicValues::CompillingDate, std::string("May 17 2024"));
  full.set(TFullDeviceConfig::_DinVal, live);

  IdentifyTransfer t;
  ASSERT_TRUE(RunScript(t, {Reply(0x0800, Bytes(full))}).done);
  const DeviceSummary s = t.summary();
  EXPECT_EQ(s.deviceType, 1);
  // Device type 1 is named "BREL" in the summary.
  EXPECT_EQ(s.typeName, "BREL");
  EXPECT_EQ(s.version, 446);
  EXPECT_EQ(s.id, 1300417);
  EXPECT_EQ(s.hostName, "PUMP-3");
  EXPECT_EQ(s.mac, "00:1A:00:13:D6:C1");
  EXPECT_EQ(s.address, "127.0.0.3");
  EXPECT_EQ(s.buildDate, "May 17 2024");
}

TEST(ConfigWriteTransfer, WritesARecordLoadedFromAFileWithTheDeviceIdentity) {
  const TFullDeviceConfig present = Device(1300417, "BOILER");
  TDeviceConfig fromFile = Device(42, "OTHER").get(TFullDeviceConfig::Config);
  // A setting that only the file has, so it can be found in what is sent.
  fromFile.set(Nested(TDeviceConfig::UART[1], t_uart_set::TCPPort), 4001);

  int backups = 0;
  // The hook gets the present record read before the write. Returning true lets the write go on,
  // and it must be called exactly once.
  ConfigWriteTransfer t(fromFile, RecordSource::loadedFrom("/tmp/x.devconf"),
                        [&](const TFullDeviceConfig& before, std::string&) {
                          ++backups;
                          EXPECT_EQ(before, present);
                          return true;
                        });
  // The expected record: the file's settings, with the ID and host name of the connected device.
  const TDeviceConfig merged = MergeDeviceIdentity(fromFile, present.get(TFullDeviceConfig::Config));
  // Read of the present record, write acknowledged with 0x0802, then a read-back that holds the
  // merged record.
  const auto o = RunScript(t, {Reply(0x0800, Bytes(present)), Reply(0x0802), Holding(present, merged)});
  ASSERT_TRUE(o.done) << o.reason;
  EXPECT_EQ(backups, 1);
  ASSERT_EQ(o.sent, (std::vector<uint16_t>{0x0800, 0x0801, 0x0800}));
  // The write sends only the configuration part, 1168 bytes, not the 1610-byte whole record that
  // is read.
  ASSERT_EQ(o.payloads[1].size(), 1168u);
  const auto sent = DecodeDeviceConfig(o.payloads[1]);
  // The device's ID and host name stay; the file's settings go.
  EXPECT_EQ(sent->get(TDeviceConfig::ID), 1300417);
  EXPECT_EQ(GetDeviceText(*sent, TDeviceConfig::HostName), "BOILER");
  EXPECT_EQ(sent->get(Nested(TDeviceConfig::UART[1], t_uart_set::TCPPort)), 4001);
  EXPECT_EQ(*sent, merged);
  // Read, write and read-back count as three units.
  EXPECT_EQ(t.progress().unitsDone, 3u);
}

TEST(ConfigWriteTransfer, TheDevicesOwnFileIsWrittenAsSaved) {
  const TFullDeviceConfig present = Device(1300417, "BOILER");
  // Unlike the file from device 42 above, this file carries the connected device's own ID.
  TDeviceConfig ownFile = present.get(TFullDeviceConfig::Config);
  SetDeviceText(ownFile, TDeviceConfig::HostName, "PUMP");
  ownFile.set(TDeviceConfig::Version, 246);  // saved before a firmware update
  ConfigWriteTransfer t(ownFile, RecordSource::loadedFrom("own.devconf"));
  const TDeviceConfig asSent =
      ConfigToWrite(ownFile, RecordSource::loadedFrom("own.devconf"), present.get(TFullDeviceConfig::Config));
  // The read-back must hold what ConfigToWrite gave, or the write would fail its comparison.
  const auto o = RunScript(t, {Reply(0x0800, Bytes(present)), Reply(0x0802), Holding(present, asSent)});
  ASSERT_TRUE(o.done) << o.reason;
  const auto sent = DecodeDeviceConfig(o.payloads[1]);
  // The file's host name is written as saved, but the version is the connected device's 446, not
  // the 246 in the file.
  EXPECT_EQ(GetDeviceText(*sent, TDeviceConfig::HostName), "PUMP");
  EXPECT_EQ(sent->get(TDeviceConfig::Version), 446);
}

TEST(ConfigWriteTransfer, RefusesOrFailsWithoutFalseSuccess) {
  const TFullDeviceConfig present = Device(1300417);
  const TDeviceConfig edited = present.get(TFullDeviceConfig::Config);
  const auto read = Reply(0x0800, Bytes(present));
  // A hook that refuses: its text goes into the reason, and the transfer stops before 0x0801 is
  // sent.
  auto refuseBackup = [](const TFullDeviceConfig&, std::string& why) {
    why = "Could not write the backup.";
    return false;
  };
  struct WCase {
    const char* name;
    RecordSource source;
    ConfigWriteTransfer::BeforeWrite before;
    std::vector<test::LinkEvent> events;
    std::vector<uint16_t> sent;
    bool done;
    const char* reason;
  };
  // These cases stop before the write unless the record's origin matches the device and the backup
  // succeeds. A record of unknown origin sends nothing at all, and one read from device 77 stops
  // after the read shows 1300417. A write is asked twice before failing, and a read three times. A
  // 0x0800 answer that comes while 0x0802 is awaited is passed over.
  const std::vector<WCase> cases = {
      {"read from this device", RecordSource::readFrom(1300417), {}, {read, Reply(0x0802), read}, {0x0800, 0x0801, 0x0800},
       true, ""},
      {"origin unknown", RecordSource{}, {}, {}, {}, false,
       "neither read from a device nor loaded from a file; nothing was written"},
      {"read from another device", RecordSource::readFrom(77), {}, {read}, {0x0800}, false,
       "was read from device 77, but the connected device is 1300417; nothing was written"},
      {"backup fails", RecordSource::readFrom(1300417), refuseBackup, {read}, {0x0800}, false,
       "Could not write the backup. Nothing was written."},
      {"device cannot write", RecordSource::readFrom(1300417), {}, {read, Reply(0x0900)}, {0x0800, 0x0801}, false,
       "answered \"Error write file\" to the configuration write"},
      {"write not answered", RecordSource::readFrom(1300417), {}, {read, Timeout(), Timeout()},
       {0x0800, 0x0801, 0x0801}, false, "No answer from the device to the configuration write (asked 2 times)"},
      {"device cannot answer the read before the write", RecordSource::readFrom(1300417), {}, {Reply(0x0900)}, {0x0800},
       false, "answered \"Error write file\" to the read of the present configuration before the configuration write"},
      {"present configuration not answered", RecordSource::readFrom(1300417), {}, {Timeout(), Timeout(), Timeout()},
       {0x0800, 0x0800, 0x0800}, false,
       "No answer from the device to the read of the present configuration before the configuration write (asked 3 times)"},
      {"present configuration too short", RecordSource::readFrom(1300417), {}, {Reply(0x0800, {1, 2, 3})},
       {0x0800}, false, "too short (3 bytes, 1610 expected)"},
      {"lost while writing", RecordSource::loadedFrom("f"), {}, {read, Lost()}, {0x0800, 0x0801}, false,
       "lost during the configuration write"},
      {"stale read answer while writing", RecordSource::readFrom(1300417), {}, {read, read, Reply(0x0802), read},
       {0x0800, 0x0801, 0x0800}, true, ""},
      {"read-back not answered", RecordSource::readFrom(1300417), {}, {read, Reply(0x0802), Timeout(), Timeout(), Timeout()},
       {0x0800, 0x0801, 0x0800, 0x0800, 0x0800}, false,
       "No answer from the device to the read-back of the configuration write (asked 3 times)"},
  };
  for (const WCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty hook means no backup is asked for.
    ConfigWriteTransfer t(edited, c.source, c.before);
    const auto o = RunScript(t, c.events);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.sent, c.sent);
    EXPECT_EQ(o.done, c.done);
    EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
  }
}

// 0x0802 is no proof: a device that answers it but keeps its old settings
// fails the write, naming what it did not take.
TEST(ConfigWriteTransfer, IsDoneOnlyWhenTheDeviceHoldsWhatWasWritten) {
  const TFullDeviceConfig present = Device(1300417);
  TDeviceConfig edited = present.get(TFullDeviceConfig::Config);
  edited.set(Nested(TDeviceConfig::UART[1], t_uart_set::TCPPort), 4001);
  SetDeviceText(edited, TDeviceConfig::HostName, "PUMP");
  // Only the check value differs, and the read-back comparison must not count it as a setting the
  // device did not take.
  TDeviceConfig storedWithOwnCheck = edited;
  storedWithOwnCheck.set(TDeviceConfig::CRC, 0x12345678);  // the device's own check value
  // The device takes the port but keeps its old host name.
  TDeviceConfig halfTaken = edited;
  SetDeviceText(halfTaken, TDeviceConfig::HostName, "BOILER");
  const auto read = Reply(0x0800, Bytes(present));
  // 0x0802 alone does not end the write as done; the read-back must hold the edited settings.
  const std::vector<Case> cases = {
      {"kept", {read, Reply(0x0802), Holding(present, edited)}, {0x0800, 0x0801, 0x0800}, true, ""},
      {"kept, with the device's own check value", {read, Reply(0x0802), Holding(present, storedWithOwnCheck)},
       {0x0800, 0x0801, 0x0800}, true, ""},
      {"old settings kept", {read, Reply(0x0802), read}, {0x0800, 0x0801, 0x0800}, false,
       "The device answered the configuration write but did not keep it: "},
      {"part kept", {read, Reply(0x0802), Holding(present, halfTaken)}, {0x0800, 0x0801, 0x0800}, false,
       "did not keep it: General / Host name: PUMP -> BOILER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigWriteTransfer t(edited, RecordSource::readFrom(1300417));
    const auto o = RunScript(t, c.events);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.sent, c.sent);
    EXPECT_EQ(o.done, c.done);
    EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
  }
  // Every field the device did not take is named.
  ConfigWriteTransfer t(edited, RecordSource::readFrom(1300417));
  // When the device keeps its old record, both fields that changed are named in the reason.
  const auto o = RunScript(t, {read, Reply(0x0802), read});
  EXPECT_NE(o.reason.find("Host name: PUMP -> BOILER"), std::string::npos) << o.reason;
  EXPECT_NE(o.reason.find("TCP port: 4001 -> "), std::string::npos) << o.reason;
}

TEST(ClockReadTransfer, ReadsTheClock) {
  TDevDateTime t;
  t.set(TDevDateTime::year, 2024);
  t.set(TDevDateTime::month, 5);
  t.set(TDevDateTime::days, 17);
  t.set(TDevDateTime::hours, 10);
  t.set(TDevDateTime::minutes, 4);
  t.set(TDevDateTime::seconds, 3);
  ClockReadTransfer ok;
  // The clock is asked with 0x081E and answered with 0x081F.
  const auto o = RunScript(ok, {Reply(0x081F, EncodeDevDateTime(t))});
  ASSERT_TRUE(o.done);
  EXPECT_EQ(o.sent, (std::vector<uint16_t>{0x081E}));
  // The clock reads as year.month.day hours:minutes:seconds, with each part from month on padded
  // to two digits.
  EXPECT_EQ(DeviceClockText(ok.result()), "2024.05.17 10:04:03");

  // An answer of 23 bytes is too short to hold the clock, and the transfer fails.
  ClockReadTransfer shortOne;
  EXPECT_NE(RunScript(shortOne, {Reply(0x081F, std::vector<uint8_t>(23))}).reason.find("clock read is too short"),
            std::string::npos);
}

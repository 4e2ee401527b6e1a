// tarnctl meter-list against an in-process simulated device.
#include <gtest/gtest.h>

#include "cli/command_table.h"
#include "core/fleet/backup_store.h"
#include "core/link/commands.h"
#include "core/shell/ini.h"
#include "support/sim_fixture.h"
#include "support/tarnctl_in_process.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// Fixture that runs tarnctl inside the test process against the simulated device from SimFixture.
// Output is captured in out and err. data is a temporary directory given to the CLI as its data
// path, so CSV inputs written here and the backups the CLI keeps both land under it.
class MeterListCommand : public test::SimFixture {
 protected:
  // answer is the text fed to a confirmation prompt; it stays empty for commands that are not
  // expected to ask anything.
  int tarnctl(const QStringList& args, const QString& answer = QString()) {
    cli::CliContext ctx = test::TerminalContext(out, err, data.path(), answer);
    // Every run of this fixture waits at most 2000 ms for a reply, whatever the context's default
    // is.
    ctx.replyTimeoutMs = 2000;
    return test::RunTarnctlInProcess(args, ctx);
  }
  // host:port of the simulated device's configuration port, in the form the CLI takes as TARGET.
  QString target() const { return QStringLiteral("%1:%2").arg(address().toString()).arg(port()); }
  // Writes text under name in the data directory and returns its full path. A failed write is
  // recorded as a test failure, but the path is still returned.
  QString csv(const std::string& name, const std::string& text) {
    EXPECT_TRUE(WriteFileAtomic(data.file(name), text, FileSync::None));
    return QString::fromStdString(data.file(name));
  }
  // slot is zero-based here, while the CLI counts slots from 1: meters(1) is what the CLI calls
  // slot 2. The stored bytes are decoded with the form recorded for that slot.
  std::vector<MeterEntry> meters(std::size_t slot) {
    return MeterEntries(model().meterLists.lists[slot], model().meterLists.forms[slot]);
  }

  test::TempDir data;
  QString out, err;
};

}  // namespace

// The device's request counter keeps counting across the whole test, so each count check includes
// the reads made before it.
TEST_F(MeterListCommand, ReadsASlotAsCsv) {
  ASSERT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("read"), target(), QStringLiteral("1")}),
            cli::kExitDone)
      << err.toStdString();
  // Each CRLF-ended row holds a 1-based position and then the entry's two fields, separated by
  // ';'.
  EXPECT_EQ(out, QStringLiteral("1;12345678;1\r\n2;12345679;2\r\n3;4000000000;250\r\n"));
  EXPECT_EQ(device.requestCount(cmdReadMeterList), 5);  // long form

  // With -o the same rows go to this file instead of stdout.
  const QString file = QString::fromStdString(data.file("slot2.csv"));
  ASSERT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("read"), target(), QStringLiteral("2"),
                     QStringLiteral("-o"), file}),
            cli::kExitDone)
      << err.toStdString();
  std::string text;
  ASSERT_TRUE(ReadFileBytes(file.toStdString(), text));
  // Slot 2 holds two entries, in the same row format as stdout.
  EXPECT_EQ(text, "1;55500001;10\r\n2;55500002;11\r\n");

  // Slot 3 holds a MODBUS Reader: no meter list is asked for.
  EXPECT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("read"), target(), QStringLiteral("3")}),
            cli::kExitFailed);
  // The refusal is reported on stderr and the command exits with kExitFailed.
  EXPECT_TRUE(err.contains(QStringLiteral("only M-Bus modules of types 1 and 7"))) << err.toStdString();
  // 9 is the 5 requests of slot 1 plus the 4 of slot 2; the refused slot 3 adds none.
  EXPECT_EQ(device.requestCount(cmdReadMeterList), 9);
}

// Declining the prompt must leave the device, its meter list and the backup store untouched.
// Confirming must write the list, store it once, and keep the previous bytes as a backup.
TEST_F(MeterListCommand, WritesOnlyWhenConfirmedAndChecksTheReadBack) {
  const QString file = csv("new.csv", "1;900;5\n2;901;6\n");
  const auto before = meters(1);
  const TMBusDeviceList& slot2 = model().meterLists.lists[1];
  // The raw bytes of slot 2 are taken before any write, kShortLength of them because the slot is
  // in the short form. They are compared with the backup file at the end.
  const std::string previousBytes(reinterpret_cast<const char*>(slot2.data()), TMBusDeviceList::kShortLength);
  // Looks at the same data path the CLI is given, so it sees the backups the CLI keeps.
  const BackupStore backups(data.path());
  // Backups are listed by device ID, so the ID is read from the simulated configuration.
  const int32_t id = model().config.get(TDeviceConfig::ID);
  EXPECT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("write"), target(), QStringLiteral("2"), file},
                    QStringLiteral("n")),
            cli::kExitDeclined);
  // The prompt names the row count, the 1-based slot and the device name.
  EXPECT_TRUE(err.contains(QStringLiteral("Really write 2 meters to the meter list of slot 2 of TARNWELL-DEMO")))
      << err.toStdString();
  EXPECT_EQ(device.requestCount(cmdWriteMeterList), 0);
  EXPECT_EQ(meters(1), before);
  // The declined run left no backup, so the single backup checked later can only come from the
  // confirmed run.
  EXPECT_TRUE(backups.list(id).empty());  // nothing written, nothing kept

  ASSERT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("write"), target(), QStringLiteral("2"), file},
                    QStringLiteral("y")),
            cli::kExitDone)
      << err.toStdString();
  EXPECT_EQ(device.requestCount(cmdWriteMeterList), 4);  // 500, 500, 500, 404: the short form
  // One store request follows the chunk writes.
  EXPECT_EQ(device.requestCount(cmdStoreMeterList), 1);
  EXPECT_EQ(meters(1), (std::vector<MeterEntry>{{900, 5}, {901, 6}}));
  // The slot stays in the short form after the write.
  EXPECT_EQ(model().meterLists.forms[1], MeterListForm::Short);

  // The list the slot held before is kept, in the form the device holds it.
  const auto kept = backups.list(id);
  // Exactly one backup: the one made by the confirmed write.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].kind, BackupKind::MeterList);
  EXPECT_EQ(kept[0].slot, 2);
  // The CLI prints the backup's path on stdout.
  EXPECT_TRUE(out.contains(QString::fromStdString(kept[0].path))) << out.toStdString();
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(kept[0].path, bytes));
  // The backup is byte-identical to the slot's bytes from before the write.
  EXPECT_EQ(bytes, previousBytes);
}

TEST_F(MeterListCommand, RefusesWhatTheFormCannotHoldAndBadFiles) {
  std::string many;
  // 381 rows, one more than the short form's 380. IDs run 1001 to 1381 and the second field is 1
  // in every row.
  for (int i = 1; i <= 381; ++i) many += std::to_string(i) + ";" + std::to_string(1000 + i) + ";1\n";
  const QString manyFile = csv("many.csv", many);
  // Slot 2 keeps the short form (380 meters): refused, nothing sent.
  EXPECT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("write"), target(), QStringLiteral("2"), manyFile,
                     QStringLiteral("--yes")}),
            cli::kExitFailed);
  // The error names the first row that does not fit.
  EXPECT_TRUE(err.contains(QStringLiteral("Row 381"))) << err.toStdString();
  // The list is refused before any chunk is sent.
  EXPECT_EQ(device.requestCount(cmdWriteMeterList), 0);
  // Slot 1 keeps the long form: all 381 go.
  ASSERT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("write"), target(), QStringLiteral("1"), manyFile,
                     QStringLiteral("--yes")}),
            cli::kExitDone)
      << err.toStdString();
  EXPECT_EQ(meters(0).size(), 381u);
  // The last row, 381;1381;1, arrives as the entry {1381, 1}.
  EXPECT_EQ(meters(0).back(), (MeterEntry{1381, 1}));

  // Row 2 has a non-numeric device ID, so the whole write fails. The error gives the file line
  // number and the offending text.
  EXPECT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("write"), target(), QStringLiteral("1"),
                     csv("bad.csv", "1;1;1\n2;two;2\n"), QStringLiteral("--yes")}),
            cli::kExitFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("Line 2: the Device ID \"two\" is not a number"))) << err.toStdString();
}

TEST_F(MeterListCommand, ReadsAgainAfterABadCrcAndFailsOnALostLink) {
  // One damaged read: the command reads the list again and succeeds. That takes 10 requests, twice
  // the 5 of a clean long-form read.
  model().meterLists.damagedReads = 1;
  ASSERT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("read"), target(), QStringLiteral("1")}),
            cli::kExitDone)
      << err.toStdString();
  EXPECT_EQ(device.requestCount(cmdReadMeterList), 10);
  EXPECT_TRUE(out.contains(QStringLiteral("3;4000000000;250")));

  // With three damaged reads the command gives up and prints no partial list.
  model().meterLists.damagedReads = 3;
  EXPECT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("read"), target(), QStringLiteral("1")}),
            cli::kExitFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("could not be read"))) << err.toStdString();
  EXPECT_TRUE(out.isEmpty());

  // Identify, module read, then the connection closes after two chunks.
  device.faults().closeAfterFrames = 4;
  EXPECT_EQ(tarnctl({QStringLiteral("meter-list"), QStringLiteral("read"), target(), QStringLiteral("1")}),
            cli::kExitFailed);
  // A link lost mid-read also leaves stdout empty; the error names the read and the slot.
  EXPECT_TRUE(out.isEmpty());
  EXPECT_TRUE(err.contains(QStringLiteral("lost during the meter list read of slot 1"))) << err.toStdString();
}

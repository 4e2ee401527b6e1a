// The question before a write, asked on a terminal: it shows what would
// change on the device, and only "y" writes. Runs tarnctl's commands in this
// process against an in-process simulated device.
#include <gtest/gtest.h>

#include "cli/command_table.h"
#include "core/config/devconf_file.h"
#include "core/fleet/backup_store.h"
#include "core/link/commands.h"
#include "core/modules/module_config.h"
#include "core/shell/ini.h"
#include "support/sim_fixture.h"
#include "support/tarnctl_in_process.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// Runs tarnctl commands against the fixture's simulated device over its network address, keeping
// edited files and backups in a temporary directory.
class WriteQuestion : public test::SimFixture {
 protected:
  // answer is the line typed at the write question.
  int tarnctl(const QStringList& args, const QString& answer) {
    cli::CliContext ctx = test::TerminalContext(out, err, data.path(), answer);
    return test::RunTarnctlInProcess(args, ctx);
  }
  // Builds the host:port target of the simulated device.
  QString target() const { return QStringLiteral("%1:%2").arg(address().toString()).arg(port()); }

  test::TempDir data;
  QString out, err;
};

}  // namespace

TEST_F(WriteQuestion, ShowsTheChangesAndWritesOnlyOnYes) {
  // Only UART[2]'s TCP port is set, so the question has that one field to list as changed.
  TDeviceConfig edited = model().config;
  edited.set(Nested(TDeviceConfig::UART[2], t_uart_set::TCPPort), 4002);
  ASSERT_TRUE(WriteDevConfFile(data.file("e.devconf"), edited));
  const QString file = QString::fromStdString(data.file("e.devconf"));
  const TDeviceConfig before = model().config;

  // A plain no, an empty line and an answer that only begins with yes are all declined.
  for (const char* no : {"n", "", "yes please"}) {
    SCOPED_TRACE(no);
    EXPECT_EQ(tarnctl({QStringLiteral("write-config"), target(), file}, QString::fromLatin1(no)), cli::kExitDeclined);
    // UART[2] appears as UART2 in the list of changes.
    EXPECT_TRUE(err.contains(QStringLiteral("UART2 / TCP port: "))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Really change device configuration of TARNWELL-DEMO (ID 1300417"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("nothing was written"))) << err.toStdString();
  }
  // After three declines there is no write request, the config is unchanged and no backup exists
  // for ID 1300417.
  EXPECT_EQ(device.requestCount(cmdWriteConfig), 0);
  EXPECT_EQ(model().config, before);
  EXPECT_TRUE(BackupStore(data.path()).list(1300417).empty());

  // Only y writes.
  EXPECT_EQ(tarnctl({QStringLiteral("write-config"), target(), file}, QStringLiteral("y")), cli::kExitDone) << err.toStdString();
  EXPECT_EQ(device.requestCount(cmdWriteConfig), 1);
  EXPECT_EQ(model().config.get(Nested(TDeviceConfig::UART[2], t_uart_set::TCPPort)), 4002);
  const auto backups = BackupStore(data.path()).list(1300417);
  ASSERT_EQ(backups.size(), 1u);
  // The single backup holds the config as it was before the write.
  EXPECT_EQ(ReadDevConfFile(backups[0].path), before);
}

// A device that answers the write but keeps its old settings: the write
// fails, naming what it did not take.
TEST_F(WriteQuestion, AWriteTheDeviceDidNotKeepFails) {
  TDeviceConfig edited = model().config;
  edited.set(Nested(TDeviceConfig::UART[2], t_uart_set::TCPPort), 4002);
  ASSERT_TRUE(WriteDevConfFile(data.file("e.devconf"), edited));
  // The simulated device answers the write request but keeps its old config.
  model().keepConfigOnWrite = true;
  const TDeviceConfig before = model().config;
  EXPECT_EQ(tarnctl({QStringLiteral("write-config"), target(), QString::fromStdString(data.file("e.devconf")),
                     QStringLiteral("--yes")},
                    QString()),
            cli::kExitFailed);
  // The write request was sent once; the failure is reported after it.
  EXPECT_EQ(device.requestCount(cmdWriteConfig), 1);
  EXPECT_EQ(model().config, before);
  // The message names the field and the value asked for; the device's kept value follows the
  // arrow.
  EXPECT_TRUE(err.contains(QStringLiteral("did not keep it: UART2 / TCP port: 4002 -> "))) << err.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("written"))) << out.toStdString();
}

TEST_F(WriteQuestion, ModuleFilesKeepTheDevicesBytesAndABadSealIsWrittenOnlyWhenAskedTo) {
  // The device holds a record whose seal does not match: read-modules saves
  // it as it came, not sealed anew.
  TFullModuleConfig odd = model().modules;
  // Setting a field changes the bytes without resealing them, so the record's seal no longer
  // matches.
  odd.set(TFullModuleConfig::TarnPort, 4321);  // the seal is now wrong
  ASSERT_FALSE(ModuleConfigSealed(odd));
  model().modules = odd;
  const QString file = QString::fromStdString(data.file("m.modconf"));
  ASSERT_EQ(tarnctl({QStringLiteral("read-modules"), target(), QStringLiteral("-o"), file}, QString()), cli::kExitDone)
      << err.toStdString();
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file.toStdString(), bytes));
  // The saved file is byte for byte what the device held, wrong seal included.
  EXPECT_EQ(bytes, std::string(odd.bytes.begin(), odd.bytes.end()));

  // Without --reseal, the file's bad seal is refused before any module write request is sent.
  EXPECT_EQ(tarnctl({QStringLiteral("write-modules"), target(), file, QStringLiteral("--yes")}, QString()),
            cli::kExitFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("checksum does not match"))) << err.toStdString();
  EXPECT_EQ(device.requestCount(cmdWriteModuleConfig), 0);

  // --reseal writes the record with a new seal and keeps the edited port.
  EXPECT_EQ(tarnctl({QStringLiteral("write-modules"), target(), file, QStringLiteral("--yes"), QStringLiteral("--reseal")},
                    QString()),
            cli::kExitDone)
      << err.toStdString();
  EXPECT_EQ(device.requestCount(cmdWriteModuleConfig), 1);
  EXPECT_TRUE(ModuleConfigSealed(model().modules));
  EXPECT_EQ(model().modules.get(TFullModuleConfig::TarnPort), 4321);
}

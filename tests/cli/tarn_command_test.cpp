// tarnctl tarn read against an in-process simulated device's remote-server
// port.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "cli/command_table.h"
#include "core/shell/ini.h"
#include "support/sim_fixture.h"
#include "support/tarnctl_in_process.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// Fixture for the tarn and archive commands against one simulated device. Unlike the meter-list
// fixture, each run clears out and err first, so every check sees only that run's output.
class TarnCommand : public test::SimFixture {
 protected:
  int tarnctl(const QStringList& args) {
    out.clear();
    err.clear();
    cli::CliContext ctx = test::TerminalContext(out, err, data.path(), QString());
    ctx.replyTimeoutMs = 2000;
    return test::RunTarnctlInProcess(args, ctx);
  }
  // Same address as the configuration port, but the device's separate tarn port.
  QString tarnTarget() const { return QStringLiteral("%1:%2").arg(address().toString()).arg(device.tarnPort()); }
  QString configTarget() const { return QStringLiteral("%1:%2").arg(address().toString()).arg(port()); }
  // Returns the whole file. A failed read is recorded as a test failure and yields an empty
  // string.
  std::string file(const QString& path) {
    std::string text;
    EXPECT_TRUE(ReadFileBytes(path.toStdString(), text));
    return text;
  }

  test::TempDir data;
  QString out, err;
};

}  // namespace

// For each of arrays 0 to 3, reads through the tarn port and through the configuration port, and
// requires byte-identical CSV files.
TEST_F(TarnCommand, ReadsEveryArrayToTheSameCsvAsTheConfigurationPort) {
  // Sets the configuration version to 447 and the SMS password to 4711. The --password given to
  // tarn read below must match this value.
  model().config.set(TDeviceConfig::Version, 447);
  auto sms = model().config.get(TDeviceConfig::ver400::SMS);
  sms.set(TSMS_Configuration::Password, 4711);
  model().config.set(TDeviceConfig::ver400::SMS, sms);
  for (int array = 0; array < 4; ++array) {
    // Failures inside the loop are labelled with the array number.
    SCOPED_TRACE(array);
    const QString a = QString::fromStdString(data.file("tarn" + std::to_string(array) + ".csv"));
    const QString b = QString::fromStdString(data.file("config" + std::to_string(array) + ".csv"));
    ASSERT_EQ(tarnctl({QStringLiteral("tarn"), QStringLiteral("read"), tarnTarget(), QStringLiteral("--password"),
                       QStringLiteral("4711"), QStringLiteral("--array"), QString::number(array),
                       QStringLiteral("--tarn-system"), QStringLiteral("--csv"), a}),
              cli::kExitDone)
        << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("CSV report written to"))) << out.toStdString();
    const bool empty = model().archives.arrays[array].empty();
    // An empty array reports "Array N empty"; an array with records reports completion.
    EXPECT_TRUE(out.contains(empty ? QStringLiteral("Array %1 empty").arg(array) : QStringLiteral("Complete, Read ")))
        << out.toStdString();
    ASSERT_EQ(tarnctl({QStringLiteral("archive"), QStringLiteral("read"), configTarget(), QStringLiteral("--array"),
                       QString::number(array), QStringLiteral("--csv"), b}),
              cli::kExitDone)
        << err.toStdString();
    EXPECT_EQ(file(a), file(b));
    // The head and a row per record of the array.
    const std::string csv = file(a);
    // More than one newline means at least one record row follows the head.
    if (!empty) EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 1) << csv;
  }

  // The wrong password: the device does not answer; the reading says where it stopped.
  ASSERT_EQ(tarnctl({QStringLiteral("tarn"), QStringLiteral("read"), tarnTarget(), QStringLiteral("--password"),
                     QStringLiteral("4712"), QStringLiteral("--array"), QStringLiteral("0"), QStringLiteral("--json"),
                     QStringLiteral("--timeout"), QStringLiteral("300")}),
            cli::kExitFailed);
  // In --json mode stdout ends with one JSON object. toBool(true) makes a missing "complete" key
  // fail the check rather than pass it.
  const QJsonObject end = QJsonDocument::fromJson(out.trimmed().toUtf8()).object();
  EXPECT_EQ(end.value(QStringLiteral("complete")).toBool(true), false) << out.toStdString();
  EXPECT_EQ(end.value(QStringLiteral("end")).toString(),
            QStringLiteral("Array 0: reading stopped after 0 records at address 0 (no answer from the device)"));

  // The password 12345678 is refused as a usage error, not as a device failure.
  EXPECT_EQ(tarnctl({QStringLiteral("tarn"), QStringLiteral("read"), tarnTarget(), QStringLiteral("--password"),
                     QStringLiteral("12345678"), QStringLiteral("--array"), QStringLiteral("0")}),
            cli::kExitUsage);
}

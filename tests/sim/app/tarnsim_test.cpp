// The tarnsim executable: its options, its refusals, and a device it serves.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "core/common/device_text.h"
#include "core/link/commands.h"
#include "sim/model/device_model.h"
#include "support/raw_client.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// exitCode stays -1 when the process timed out or did not exit normally.
struct Outcome {
  int exitCode = -1;
  QString out, err;
};

// Waits up to 10 s. On time-out the process is killed and the default Outcome is returned, with
// empty output. Output is read only after the process has finished.
Outcome run(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(TARNSIM_EXE), args);
  Outcome o;
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished();
    return o;
  }
  o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  o.out = QString::fromUtf8(p.readAllStandardOutput());
  o.err = QString::fromUtf8(p.readAllStandardError());
  return o;
}

// QFile closes when it goes out of scope, so the bytes are in the file before the path is used.
QString writeFile(const test::TempDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = QString::fromStdString(dir.file(name));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

}  // namespace

TEST(Tarnsim, HelpListsTheOptions) {
  const Outcome o = run({QStringLiteral("--help")});
  EXPECT_EQ(o.exitCode, 0);
  for (const char* option : {"--devices", "--bind", "--allow-non-loopback", "--devconf", "--drop", "--corrupt",
                             "--pieces", "--noise", "--delay", "--close-after", "--error-reply",
                             "--answer-broadcast"})
    EXPECT_TRUE(o.out.contains(QLatin1String(option))) << option;
}

// Each of these is refused before anything is bound or sent.
TEST(Tarnsim, RefusesWhatItMustNotServe) {
  test::TempDir dir;
  const QString shortFile = writeFile(dir, "short.devconf", QByteArray(5, '\0'));
  const QString longFile = writeFile(dir, "long.devconf", QByteArray(1170, '\0'));
  struct Case {
    QStringList args;
    const char* message;
  };
  // Each case must exit with code 2 and name the reason on standard error. A devconf file that is
  // too short or too long is refused, with its size in the message.
  const Case cases[] = {
      {{QStringLiteral("--bind"), QStringLiteral("192.0.2.10")}, "not a loopback address"},
      {{QStringLiteral("--bind"), QStringLiteral("0.0.0.0")}, "not a loopback address"},
      {{QStringLiteral("--broadcast-address"), QStringLiteral("255.255.255.255")}, "not a loopback address"},
      {{QStringLiteral("--devconf"), shortFile}, "holds 5 bytes"},
      {{QStringLiteral("--devconf"), longFile}, "holds 1170 bytes"},
      {{QStringLiteral("--devices"), QStringLiteral("0")}, "expected a number"},
      {{QStringLiteral("--host-name"), QStringLiteral("A-VERY-LONG-HOST-NAME")}, "at most 15 characters"},
  };
  for (const Case& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.exitCode, 2) << c.args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(o.err.contains(QLatin1String(c.message))) << o.err.toStdString();
  }
}

// All ports are 0. The served address and the config port are learned from a "at <address>: config
// <port>" line on standard error.
TEST(Tarnsim, ServesADeviceMadeFromItsOptions) {
  test::TempDir dir;
  sim::DeviceModel base;
  base.config.set(TDeviceConfig::Voltage, 12.5f);
  const auto bytes = EncodeDeviceConfig(base.config);
  const QString devconf =
      writeFile(dir, "base.devconf", QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));

  QProcess p;
  p.start(QStringLiteral(TARNSIM_EXE),
          {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log-port"), QStringLiteral("0"), QStringLiteral("--tarn-port"), QStringLiteral("0"),
           QStringLiteral("--broadcast-port"), QStringLiteral("0"), QStringLiteral("--devconf"), devconf,
           QStringLiteral("--id"), QStringLiteral("42"), QStringLiteral("--host-name"), QStringLiteral("PUMP-STATION"),
           QStringLiteral("--quiet")});
  QByteArray err;
  const QRegularExpression where(QStringLiteral("at ([0-9.]+): config (\\d+)"));
  QRegularExpressionMatch m;
  // Standard error is gathered across polls because the line can arrive in pieces. The wait also
  // ends if the process exits, so a refusal fails the assert below instead of waiting out the 10
  // s.
  const bool started = QTest::qWaitFor(
      [&] {
        err += p.readAllStandardError();
        m = where.match(QString::fromUtf8(err));
        return m.hasMatch() || p.state() == QProcess::NotRunning;
      },
      10000);
  ASSERT_TRUE(started && m.hasMatch()) << err.toStdString();

  test::RawClient client;
  ASSERT_TRUE(client.connectTo(QHostAddress(m.captured(1)), quint16(m.captured(2).toUInt())));
  client.send(cmdReadConfig);
  const auto r = client.waitReply();
  // Killed before the reply is checked, so a failing assert does not leave the process running.
  p.kill();
  p.waitForFinished();
  ASSERT_TRUE(r);
  // ID and host name come from the options, the voltage from the devconf file, and the MAC must be
  // what MacFromId gives for the served MAC and id 42.
  const TDeviceConfig cfg = DecodeFullDeviceConfig(r->payload)->get(TFullDeviceConfig::Config);
  EXPECT_EQ(cfg.get(TDeviceConfig::ID), 42);
  EXPECT_EQ(GetDeviceText(cfg, TDeviceConfig::HostName), "PUMP-STATION");
  EXPECT_EQ(cfg.get(TDeviceConfig::Voltage), 12.5f);  // from the file
  EXPECT_EQ(cfg.get(TDeviceConfig::MACAddr), MacFromId(cfg.get(TDeviceConfig::MACAddr), 42));
}

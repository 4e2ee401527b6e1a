// tarnctl run as a process against tarnsim run as a process, on loopback.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include "core/config/devconf_file.h"
#include "core/modules/module_config.h"
#include "core/shell/ini.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// exitCode stays -1 when the process timed out or did not exit normally. json() parses all of
// stdout as one object and yields an empty object when it is not one.
struct Result {
  int exitCode = -1;
  QString out, err;
  QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

// One device as announced on the simulator's stderr: name, address, configuration port and ID.
struct SimDev {
  QString name, address;
  quint16 port = 0;
  int id = 0;
  QString target() const { return QStringLiteral("%1:%2").arg(address).arg(port); }
};

// Three simulated devices at 127.0.0.20-22 on free ports.
class Tarnctl : public ::testing::Test {
 protected:
  // Starts tarnsim with three devices. Port 0 everywhere lets the system pick free ports, which
  // are then parsed from the simulator's stderr.
  void SetUp() override {
    sim.start(QStringLiteral(TARNSIM_EXE),
              {QStringLiteral("--devices"), QStringLiteral("3"), QStringLiteral("--bind"), QStringLiteral("127.0.0.20"),
               QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log-port"), QStringLiteral("0"), QStringLiteral("--tarn-port"), QStringLiteral("0"),
               QStringLiteral("--broadcast-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
    // Captures name, ID, address, configuration port and discovery port from each device's startup
    // line.
    const QRegularExpression line(
        QStringLiteral("device \\d+ (\\S+) \\(ID (\\d+)\\) at ([0-9.]+): config (\\d+), log \\d+, discovery [0-9.]+:(\\d+)"));
    QByteArray err;
    // stderr arrives in pieces, so it is accumulated until three "discovery" lines appear or the
    // simulator exits, for up to 10 s.
    const bool up = QTest::qWaitFor(
        [&] {
          err += sim.readAllStandardError();
          return QString::fromUtf8(err).count(QStringLiteral("discovery")) >= 3 || sim.state() == QProcess::NotRunning;
        },
        10000);
    ASSERT_TRUE(up) << err.toStdString();
    // Each match adds one device. broadcastPort ends up as the discovery port of the last matched
    // line.
    for (auto it = line.globalMatch(QString::fromUtf8(err)); it.hasNext();) {
      const auto m = it.next();
      // Fields are reordered from capture order (name 1, ID 2, address 3, port 4) into SimDev's
      // order.
      devices.push_back({m.captured(1), m.captured(3), quint16(m.captured(4).toUInt()), m.captured(2).toInt()});
      broadcastPort = quint16(m.captured(5).toUInt());
    }
    ASSERT_EQ(devices.size(), 3u) << err.toStdString();
  }
  void TearDown() override {
    // Kills the simulator and waits for it, so no process outlives the test.
    sim.kill();
    sim.waitForFinished();
  }

  // Runs the built tarnctl binary with TARNWELL_DATA_DIR pointing at the test's temporary
  // directory, so backups and files stay inside it.
  Result tarnctl(const QStringList& args) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWELL_DATA_DIR"), QString::fromStdString(data.path()));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNCTL_EXE), args);
    p.closeWriteChannel();  // no terminal, no answers
    Result r;
    // The simulator runs in another process: this one only waits.
    if (!p.waitForFinished(20000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    // A crash counts as -1, so it can never match an expected exit code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  // Full path of name inside the data directory.
  QString file(const char* name) const { return QString::fromStdString(data.file(name)); }

  QProcess sim;
  std::vector<SimDev> devices;
  quint16 broadcastPort = 0;
  test::TempDir data;
};

}  // namespace

TEST_F(Tarnctl, DiscoverListsEveryAnsweringDevice) {
  // Broadcasts on the loopback broadcast address to the discovery port taken from the simulator.
  const QStringList args = {QStringLiteral("discover"), QStringLiteral("--broadcast-address"),
                            QStringLiteral("127.255.255.255"), QStringLiteral("--port"),
                            QString::number(broadcastPort), QStringLiteral("--wait"), QStringLiteral("1")};
  const Result json = tarnctl(args + QStringList{QStringLiteral("--json")});
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  const QJsonArray found = json.json()[QStringLiteral("devices")].toArray();
  // Devices are expected in the same order as the simulator's startup lines.
  ASSERT_EQ(found.size(), 3) << json.out.toStdString();
  for (int k = 0; k < 3; ++k) {
    const QJsonObject d = found[k].toObject();
    EXPECT_EQ(d[QStringLiteral("name")].toString(), devices[k].name);
    EXPECT_EQ(d[QStringLiteral("address")].toString(), devices[k].address);
    EXPECT_EQ(d[QStringLiteral("port")].toInt(), devices[k].port);
    EXPECT_EQ(d[QStringLiteral("id")].toInt(), devices[k].id);
    EXPECT_EQ(d[QStringLiteral("typeName")].toString(), QStringLiteral("BREL"));
    EXPECT_EQ(d[QStringLiteral("version")].toInt(), 247);
    // Device k's MAC must end in 00:13:D7 and a two-digit upper-case hex byte. For example, k = 1
    // gives 0xC2, so the MAC ends in "00:13:D7:C2".
    EXPECT_TRUE(d[QStringLiteral("mac")].toString().endsWith(QStringLiteral("00:13:D7:%1").arg(0xC1 + k, 2, 16).toUpper()))
        << d[QStringLiteral("mac")].toString().toStdString();
  }
  // The same discovery in plain text must mention every device's host:port.
  const Result text = tarnctl(args);
  ASSERT_EQ(text.exitCode, 0);
  for (const SimDev& d : devices) EXPECT_TRUE(text.out.contains(d.target())) << text.out.toStdString();
}

TEST_F(Tarnctl, ReadEditWriteThenNothingDiffers) {
  const SimDev& dev = devices[1];
  // -o gives the name without an extension; the CLI adds .devconf, as the next two checks show.
  const Result read = tarnctl({QStringLiteral("read-config"), dev.target(), QStringLiteral("-o"), file("before")});
  ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
  EXPECT_TRUE(read.out.contains(QStringLiteral("before.devconf"))) << read.out.toStdString();
  auto cfg = ReadDevConfFile(data.file("before.devconf"));
  ASSERT_TRUE(cfg);
  // The unedited configuration is kept to compare with the backup later.
  const TDeviceConfig original = *cfg;
  cfg->set(Nested(Nested(TDeviceConfig::UART[1], t_uart_set::PortSet), t_port_set::Baudrate), 6);  // 19200
  ASSERT_TRUE(WriteDevConfFile(data.file("edited.devconf"), *cfg));

  // --yes skips the prompt; --json makes the result one JSON document.
  const Result write = tarnctl({QStringLiteral("write-config"), dev.target(), file("edited.devconf"), QStringLiteral("--yes"),
                             QStringLiteral("--json")});
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
  const QJsonObject doc = write.json();
  const QJsonArray changes = doc[QStringLiteral("changes")].toArray();
  // The baud rate is the only field that differs.
  ASSERT_EQ(changes.size(), 1) << write.out.toStdString();
  EXPECT_EQ(changes[0].toObject()[QStringLiteral("field")].toString(), QStringLiteral("UART1 / Baud rate"));
  EXPECT_EQ(changes[0].toObject()[QStringLiteral("new")].toString(), QStringLiteral("19200"));
  // The backup holds the configuration as it was before the write.
  const QString backup = doc[QStringLiteral("backup")].toString();
  // Backups are kept under <data dir>/backups/<device ID>/.
  EXPECT_TRUE(backup.startsWith(QString::fromStdString(data.path()) + QStringLiteral("/backups/%1/").arg(dev.id)));
  EXPECT_TRUE(backup.endsWith(QStringLiteral("-config.devconf")));
  // The backup holds the configuration from before the write, not the edited one.
  EXPECT_EQ(ReadDevConfFile(backup.toStdString()), original);

  // diff of a file against a device: exit 0 and "No differences." after the write.
  const Result same = tarnctl({QStringLiteral("diff"), file("edited.devconf"), dev.target()});
  EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
  EXPECT_EQ(same.out, QStringLiteral("No differences.\n"));
  const Result was = tarnctl({QStringLiteral("diff"), file("before.devconf"), dev.target(), QStringLiteral("--json")});
  EXPECT_EQ(was.exitCode, 1);  // differences, as diff says them
  EXPECT_FALSE(was.json()[QStringLiteral("same")].toBool());
  // diff also compares two files with no device involved; each change is one "field: old -> new"
  // line.
  const Result text = tarnctl({QStringLiteral("diff"), file("before.devconf"), file("edited.devconf")});
  EXPECT_EQ(text.out, QStringLiteral("UART1 / Baud rate: 9600 -> 19200\n"));
  EXPECT_EQ(text.exitCode, 1);

  // Backups are listed by device ID; read-config kept none, so only the write's backup appears.
  const Result list = tarnctl({QStringLiteral("backups"), QString::number(dev.id), QStringLiteral("--json")});
  ASSERT_EQ(list.exitCode, 0);
  const QJsonArray backups = list.json()[QStringLiteral("backups")].toArray();
  ASSERT_EQ(backups.size(), 1);
  EXPECT_EQ(backups[0].toObject()[QStringLiteral("path")].toString(), backup);
  // The other devices are untouched: they differ only in who they are.
  const Result other = tarnctl({QStringLiteral("diff"), file("before.devconf"), devices[0].target()});
  EXPECT_FALSE(other.out.contains(QStringLiteral("Baud rate"))) << other.out.toStdString();
  // diff prints the file's value first and the device's second.
  EXPECT_TRUE(other.out.contains(QStringLiteral("General / Device ID: %1 -> %2").arg(dev.id).arg(devices[0].id)))
      << other.out.toStdString();
}

TEST_F(Tarnctl, ModulesRoundTripWithABackup) {
  const SimDev& dev = devices[2];
  ASSERT_EQ(tarnctl({QStringLiteral("read-modules"), dev.target(), QStringLiteral("-o"), file("m.modconf")}).exitCode, 0);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(data.file("m.modconf"), bytes));
  // read-modules writes an 804-byte file.
  ASSERT_EQ(bytes.size(), 804u);
  TFullModuleConfig m;
  ASSERT_TRUE(DecodeFullModuleConfig(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), m));
  m.set(TFullModuleConfig::TarnPort, 5005);
  // The edited configuration is sealed before its bytes are written to m2.modconf.
  SealModuleConfig(m);
  ASSERT_TRUE(WriteFileAtomic(data.file("m2.modconf"), std::string(m.bytes.begin(), m.bytes.end())));

  const Result write = tarnctl({QStringLiteral("write-modules"), dev.target(), file("m2.modconf"), QStringLiteral("--yes")});
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
  // write-modules reports the changed field on stdout.
  EXPECT_TRUE(write.out.contains(QStringLiteral("Modules / TCP port: "))) << write.out.toStdString();
  // The device now holds exactly what m2.modconf holds.
  EXPECT_EQ(tarnctl({QStringLiteral("diff"), file("m2.modconf"), dev.target()}).out, QStringLiteral("No differences.\n"));
  // Backups can also be listed by target instead of device ID; module backups end in -modules.bin.
  const Result list = tarnctl({QStringLiteral("backups"), dev.target()});
  EXPECT_TRUE(list.out.contains(QStringLiteral("-modules.bin"))) << list.out.toStdString();
}

// JSON lines: one object per record as it arrives, then one that ends it.
std::vector<QJsonObject> JsonLines(const QString& out) {
  std::vector<QJsonObject> lines;
  // Empty lines are skipped. A line that is not a JSON object still adds an empty object, so line
  // counts stay exact.
  for (const QString& l : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) lines.push_back(QJsonDocument::fromJson(l.toUtf8()).object());
  return lines;
}

TEST_F(Tarnctl, ArchiveReadAsJsonAndCsvThenErase) {
  const SimDev& dev = devices[0];
  const Result json = tarnctl({QStringLiteral("archive"), QStringLiteral("read"), dev.target(), QStringLiteral("--array"),
                               QStringLiteral("0"), QStringLiteral("--csv"), file("a0.csv"), QStringLiteral("--json")});
  ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
  const std::vector<QJsonObject> lines = JsonLines(json.out);
  ASSERT_EQ(lines.size(), 5u + 1);  // the two records no reader shows are left out
  EXPECT_EQ(lines.back()[QStringLiteral("end")].toString(), QStringLiteral("Complete"));
  // The closing object counts the records that were emitted, 5 here.
  EXPECT_EQ(lines.back()[QStringLiteral("records")].toInt(), 5);
  EXPECT_TRUE(lines.back()[QStringLiteral("complete")].toBool());
  const QJsonObject first = lines[0];
  EXPECT_EQ(first[QStringLiteral("manufacturer")].toString(), QStringLiteral("KAM"));
  EXPECT_EQ(first[QStringLiteral("deviceId")].toInt(), dev.id);
  // Values in slot order, numbers where the format is numeric; times with their zone.
  const QJsonObject energy = first[QStringLiteral("values")].toArray()[0].toObject();
  EXPECT_EQ(energy[QStringLiteral("title")].toString(), QStringLiteral("Energy,[kWh] {1}"));
  EXPECT_TRUE(energy[QStringLiteral("value")].isDouble());
  EXPECT_EQ(energy[QStringLiteral("value")].toDouble(), 123456.0);
  EXPECT_EQ(energy[QStringLiteral("text")].toString(), QStringLiteral("123456"));
  EXPECT_EQ(energy[QStringLiteral("quantity")].toString(), QStringLiteral("Energy"));
  EXPECT_EQ(energy[QStringLiteral("unit")].toString(), QStringLiteral("kWh"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$"))
                  .match(first[QStringLiteral("time")].toString())
                  .hasMatch())
      << first[QStringLiteral("time")].toString().toStdString();
  std::string csv;
  ASSERT_TRUE(ReadFileBytes(data.file("a0.csv"), csv));
  // The CSV has two lines before the records plus one line per shown record: 2 + 5 = 7 newlines.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2 + 5);
  // A record row starts right after a CRLF with manufacturer and meter ID.
  EXPECT_NE(csv.find("\r\nKAM;12345678;"), std::string::npos) << csv;

  // Plain: a table of the records, one line each.
  const Result table = tarnctl({QStringLiteral("archive"), QStringLiteral("read"), dev.target(), QStringLiteral("--array"),
                                QStringLiteral("0")});
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  EXPECT_EQ(table.out.count(QStringLiteral("KAM 12345678")), 4) << table.out.toStdString();
  EXPECT_TRUE(table.out.contains(QStringLiteral("Energy,[kWh] {1} = 123456;"))) << table.out.toStdString();
  EXPECT_TRUE(table.out.contains(QStringLiteral("Work Time {8} = 2024.05.10 17:30:00;"))) << table.out.toStdString();
  // The summary line counts records shown against records read and gives the end state.
  EXPECT_TRUE(table.out.contains(QStringLiteral(": 5 records shown of 6 read. Complete"))) << table.out.toStdString();
  // With a CSV report asked for, the report is the output: no table on stdout.
  const Result csvOnly = tarnctl({QStringLiteral("archive"), QStringLiteral("read"), dev.target(), QStringLiteral("--array"),
                                  QStringLiteral("0"), QStringLiteral("--csv"), file("a0b.csv")});
  ASSERT_EQ(csvOnly.exitCode, 0) << csvOnly.err.toStdString();
  EXPECT_FALSE(csvOnly.out.contains(QStringLiteral("KAM 12345678"))) << csvOnly.out.toStdString();
  EXPECT_TRUE(csvOnly.out.contains(QStringLiteral("CSV report written to"))) << csvOnly.out.toStdString();

  // Array 1 is read as JSON. Its first record's first block is checked by start address and by
  // data as a hex string.
  const Result modbus = tarnctl({QStringLiteral("archive"), QStringLiteral("read"), dev.target(), QStringLiteral("--array"),
                                 QStringLiteral("1"), QStringLiteral("--json")});
  ASSERT_EQ(modbus.exitCode, 0) << modbus.err.toStdString();
  const QJsonObject block = JsonLines(modbus.out)[0][QStringLiteral("blocks")].toArray()[0].toObject();
  EXPECT_EQ(block[QStringLiteral("start")].toInt(), 0x0100);
  EXPECT_EQ(block[QStringLiteral("data")].toString(), QStringLiteral("01020304"));

  EXPECT_EQ(tarnctl({QStringLiteral("archive"), QStringLiteral("erase"), dev.target()}).exitCode, 3);  // no terminal, no --yes
  // With --yes the erase goes through, and array 0 reads as empty afterwards.
  ASSERT_EQ(tarnctl({QStringLiteral("archive"), QStringLiteral("erase"), dev.target(), QStringLiteral("--yes")}).exitCode, 0);
  const Result empty = tarnctl({QStringLiteral("archive"), QStringLiteral("read"), dev.target(), QStringLiteral("--array"), QStringLiteral("0")});
  ASSERT_EQ(empty.exitCode, 0) << empty.err.toStdString();
  EXPECT_TRUE(empty.out.contains(QStringLiteral("Array 0 empty"))) << empty.out.toStdString();
}

// A device whose array never ends: the reading stops at the record bound,
// or at Ctrl+C, with what was read written and the reason said.
TEST_F(Tarnctl, ArchiveReadOfAnArrayThatNeverEnds) {
  QProcess endless;
  // Separate simulator for one device with an array that never ends. It runs on its own address
  // without discovery, so it cannot disturb the fixture's three devices.
  endless.start(QStringLiteral(TARNSIM_EXE),
                {QStringLiteral("--endless-archive"), QStringLiteral("--bind"), QStringLiteral("127.0.0.30"), QStringLiteral("--port"),
                 QStringLiteral("0"), QStringLiteral("--log-port"), QStringLiteral("0"), QStringLiteral("--tarn-port"), QStringLiteral("0"), QStringLiteral("--no-discovery"),
                 QStringLiteral("--broadcast-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
  QByteArray err;
  // Address and configuration port come from its first startup line.
  const QRegularExpression at(QStringLiteral("at ([0-9.]+): config (\\d+)"));
  QRegularExpressionMatch m;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    err += endless.readAllStandardError();
    m = at.match(QString::fromUtf8(err));
    return m.hasMatch() || endless.state() == QProcess::NotRunning;
  }, 10000));
  ASSERT_TRUE(m.hasMatch()) << err.toStdString();
  const QString target = m.captured(1) + QLatin1Char(':') + m.captured(2);

  // --max-records 300 stops the read after 300 records; the read is then incomplete.
  const Result bounded = tarnctl({QStringLiteral("archive"), QStringLiteral("read"), target, QStringLiteral("--array"),
                                  QStringLiteral("0"), QStringLiteral("--max-records"), QStringLiteral("300"),
                                  QStringLiteral("--csv"), file("bounded.csv")});
  // Exit 1 even though records were read and written, because the read did not complete.
  EXPECT_EQ(bounded.exitCode, 1);
  EXPECT_TRUE(bounded.err.contains(
      QStringLiteral("Array 0: reading stopped after 300 records at address 300 (reached the limit of 300 records per array)")))
      << bounded.err.toStdString();
  // How many of the 300 records are shown is taken from the summary, and the CSV is checked
  // against that number.
  const QRegularExpressionMatch shown =
      QRegularExpression(QStringLiteral(": (\\d+) records shown of 300 read\\. Incomplete\\.")).match(bounded.out);
  ASSERT_TRUE(shown.hasMatch()) << bounded.out.toStdString();
  const int rows = shown.captured(1).toInt();
  EXPECT_GT(rows, 200);
  std::string csv;
  ASSERT_TRUE(ReadFileBytes(data.file("bounded.csv"), csv));
  // The CSV holds two lines before the records and one row per shown record.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2 + rows);

  // Ctrl+C: what was read is on stdout and in the CSV file, and the reason said.
  QProcess p;
  // This run needs its own QProcess so stdout can be watched while the read is still going and
  // SIGINT sent in the middle.
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TARNWELL_DATA_DIR"), QString::fromStdString(data.path()));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(TARNCTL_EXE), {QStringLiteral("archive"), QStringLiteral("read"), target, QStringLiteral("--array"),
                                        QStringLiteral("0"), QStringLiteral("--json"), QStringLiteral("--csv"), file("stopped.csv")});
  QByteArray out;
  // Waits for 50 JSON lines, that is 50 records, before interrupting.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    out += p.readAllStandardOutput();
    return out.count('\n') >= 50 || p.state() == QProcess::NotRunning;
  }, 20000));
  // The process must still be running, so the signal arrives mid-read rather than after the end.
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(pid_t(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(20000));
  out += p.readAllStandardOutput();
  // A normal exit with code 1 means tarnctl handled SIGINT itself rather than being killed by it.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const std::vector<QJsonObject> lines = JsonLines(QString::fromUtf8(out));
  // At least 50 record lines plus the closing object.
  ASSERT_GE(lines.size(), 51u);
  const QJsonObject last = lines.back();
  EXPECT_FALSE(last[QStringLiteral("complete")].toBool());
  EXPECT_TRUE(last[QStringLiteral("end")].toString().endsWith(QStringLiteral("(interrupted)")))
      << last[QStringLiteral("end")].toString().toStdString();
  // The closing count equals every line before it.
  EXPECT_EQ(last[QStringLiteral("records")].toInt(), int(lines.size()) - 1);
  const QString stderrText = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(stderrText.contains(QStringLiteral("Array 0: reading stopped after "))) << stderrText.toStdString();
  ASSERT_TRUE(ReadFileBytes(data.file("stopped.csv"), csv));
  // The CSV holds the same records as stdout: two leading lines plus lines.size() - 1 rows.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2 + int(lines.size()) - 1);
  endless.kill();
  endless.waitForFinished();
}

TEST_F(Tarnctl, ExitCodesAndMessages) {
  // Lets the system pick a free port and then closes it, so connecting there fails.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  const QString nobody = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
  closed.close();  // nothing listens there now
  // 1167 zero bytes, one short of the 1168 a configuration file must have.
  ASSERT_TRUE(WriteFileAtomic(data.file("short.devconf"), std::string(1167, '\0')));
  ASSERT_TRUE(WriteFileAtomic(data.file("slot.bin"), std::string(129, '\0')));
  const QString dev = devices[0].target();
  struct Case {
    QStringList args;
    int code;
    const char* message;
  };
  // Each case gives the expected exit code and an expected stderr phrase. Runs that reach the
  // network or a file fail with 1. Argument errors give 2, and so does every diff failure, since
  // diff uses 1 for differences.
  const std::vector<Case> cases = {
      {{QStringLiteral("info"), nobody}, 1, "Could not connect to"},
      {{QStringLiteral("read-config"), nobody, QStringLiteral("-o"), file("x")}, 1, "Could not connect to"},
      {{QStringLiteral("write-config"), dev, file("short.devconf"), QStringLiteral("--yes")}, 1,
       "not a device configuration file (1168 bytes expected, 1167 found)"},
      {{QStringLiteral("write-config"), dev, file("missing.devconf"), QStringLiteral("--yes")}, 1, "cannot be read"},
      {{QStringLiteral("write-modules"), dev, file("slot.bin"), QStringLiteral("--yes")}, 1, "holds one module slot"},
      {{QStringLiteral("write-config"), dev, file("short.devconf")}, 1, "not a device configuration file"},
      {{QStringLiteral("diff"), file("short.devconf"), dev}, 2, "not a device configuration (1168 bytes)"},
      {{QStringLiteral("diff"), file("short.devconf"), nobody}, 2, "not a device configuration (1168 bytes)"},
      {{QStringLiteral("diff"), nobody, dev}, 2, "Could not connect to"},
      {{QStringLiteral("read-config"), dev}, 2, "-o FILE.devconf is needed"},
      {{QStringLiteral("read-config"), QStringLiteral("127.0.0.20:99999"), QStringLiteral("-o"), file("x")}, 2,
       "the port must be a number from 1 to 65535"},
      {{QStringLiteral("info")}, 2, "expected one TARGET"},
      {{QStringLiteral("info"), dev, QStringLiteral("--frob")}, 2, "Unknown option 'frob'"},
      {{QStringLiteral("frobnicate")}, 2, "unknown command \"frobnicate\""},
      {{}, 2, "Usage: tarnctl COMMAND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    const Result r = tarnctl(c.args);
    EXPECT_EQ(r.exitCode, c.code) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    // No failure writes anything to stdout.
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  }
  // A write with no terminal to ask on and no --yes is refused before any
  // device is contacted.
  ASSERT_TRUE(ReadDevConfFile(data.file("short.devconf")) == std::nullopt);
  // A real configuration is read first, so the following write is refused only for lack of --yes,
  // not for a bad file.
  const Result read = tarnctl({QStringLiteral("read-config"), dev, QStringLiteral("-o"), file("own")});
  ASSERT_EQ(read.exitCode, 0);
  const Result refused = tarnctl({QStringLiteral("write-config"), dev, file("own.devconf")});
  EXPECT_EQ(refused.exitCode, 3);  // declined: the one code of every command
  EXPECT_TRUE(refused.err.contains(QStringLiteral("add --yes"))) << refused.err.toStdString();
  // --json failures are one JSON document too.
  const Result json = tarnctl({QStringLiteral("info"), nobody, QStringLiteral("--json")});
  EXPECT_EQ(json.exitCode, 1);
  // The JSON error text starts the same as the plain-text message.
  EXPECT_TRUE(json.json()[QStringLiteral("error")].toString().startsWith(QStringLiteral("Could not connect")));
}

// The README's USB examples without hardware: tarnsim --usb serves a
// simulated USB device on a local socket, and tarnctl takes it as "usb"
// only when TARNWELL_SIM_USB names that socket. What one run writes, the
// next one reads.
TEST(TarnctlSimulatedUsb, UsbTargetsReachTheSimulatorOnlyWhenAskedFor) {
  test::TempDir data;
  // The socket name carries the test's process ID, so concurrent runs do not share a socket.
  const QString name = QStringLiteral("tarn-test-usb-%1").arg(QCoreApplication::applicationPid());
  QProcess sim;
  sim.start(QStringLiteral(TARNSIM_EXE),
            {QStringLiteral("--usb"), name, QStringLiteral("--bind"), QStringLiteral("127.0.0.31"), QStringLiteral("--port"),
             QStringLiteral("0"), QStringLiteral("--log-port"), QStringLiteral("0"), QStringLiteral("--tarn-port"), QStringLiteral("0"), QStringLiteral("--no-discovery"),
             QStringLiteral("--broadcast-port"), QStringLiteral("0"), QStringLiteral("--quiet")});
  QByteArray err;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    err += sim.readAllStandardError();
    return err.contains("USB device") || sim.state() == QProcess::NotRunning;
  }, 10000));
  // The simulator announces its USB device with ID 1300418.
  ASSERT_TRUE(err.contains("USB device (ID 1300418)")) << err.toStdString();
  // Like the fixture's tarnctl, but TARNWELL_SIM_USB is set when simulated is true and removed
  // otherwise. Removing it keeps a value inherited from the environment from routing "usb" to the
  // simulator.
  auto run = [&](const QStringList& args, bool simulated) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWELL_DATA_DIR"), QString::fromStdString(data.path()));
    if (simulated) env.insert(QStringLiteral("TARNWELL_SIM_USB"), name);
    else env.remove(QStringLiteral("TARNWELL_SIM_USB"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNCTL_EXE), args);
    p.closeWriteChannel();
    Result r;
    if (!p.waitForFinished(20000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  };
  const Result info = run({QStringLiteral("info"), QStringLiteral("usb")}, true);
  ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
  EXPECT_TRUE(info.out.contains(QStringLiteral("1300418"))) << info.out.toStdString();

  const QString csv = QString::fromStdString(data.file("radio.csv"));
  // wave-list read writes the device's list to radio.csv; the first read gives the list as it was.
  ASSERT_EQ(run({QStringLiteral("wave-list"), QStringLiteral("read"), QStringLiteral("usb"), csv}, true).exitCode, 0);
  std::string before;
  ASSERT_TRUE(ReadFileBytes(data.file("radio.csv"), before));
  // A list of one device written, then read back by another run.
  ASSERT_TRUE(WriteFileAtomic(data.file("short.csv"), "0;1A2B3C4D5E6F;;;\r\n"));
  const Result write = run({QStringLiteral("wave-list"), QStringLiteral("write"), QStringLiteral("usb"),
                            QString::fromStdString(data.file("short.csv")), QStringLiteral("--yes")},
                           true);
  ASSERT_EQ(write.exitCode, 0) << write.err.toStdString();
  ASSERT_EQ(run({QStringLiteral("wave-list"), QStringLiteral("read"), QStringLiteral("usb"), csv}, true).exitCode, 0);
  std::string after;
  ASSERT_TRUE(ReadFileBytes(data.file("radio.csv"), after));
  // The second read must differ from the first.
  EXPECT_NE(after, before);
  // radio.csv is decoded as UTF-16, half the byte count in code units, and must contain the
  // written ID.
  EXPECT_NE(QString::fromUtf16(reinterpret_cast<const char16_t*>(after.data()), qsizetype(after.size() / 2))
                .indexOf(QStringLiteral("1A2B3C4D5E6F")),
            -1);

  // Without the variable the system's USB devices are asked, not the simulator.
  const Result plain = run({QStringLiteral("info"), QStringLiteral("usb")}, false);
  // Only checks that output differs from the simulated run; the system may have no USB device at
  // all.
  EXPECT_NE(plain.out, info.out);
  sim.kill();
  sim.waitForFinished();
}

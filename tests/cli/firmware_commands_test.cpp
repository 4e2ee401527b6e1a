// tarnctl's firmware commands: flash, verify, convert and image-info, in
// this process against an in-process simulated device, and as processes
// against tarnsim.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <sys/stat.h>

#include <fstream>

#include "cli/command_table.h"
#include "core/firmware/firmware_image.h"
#include "core/firmware/update_file.h"
#include "core/fleet/backup_store.h"
#include "core/link/commands.h"
#include "support/sim_fixture.h"
#include "support/tarnctl_in_process.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// Builds n bytes whose value depends on the offset, byte i being the low 8 bits of (i*31) ^
// (i>>7), so a chunk written at the wrong place shows up as a difference; e.g. i=1 gives 31, and
// i=128 gives 0x80 ^ 1 = 0x81.
std::vector<uint8_t> Data(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 31) ^ (i >> 7));
  return v;
}

// The data as Intel HEX: 16-byte records, an extended linear address record
// at every 64 KiB.
void WriteHex(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  // Writes one record as a colon, the byte count, the 16-bit address and the type, then the data
  // bytes, then a checksum that makes all the record's bytes sum to zero modulo 256.
  auto rec = [&](uint8_t type, uint16_t addr, const uint8_t* p, std::size_t n) {
    // Adding the whole 16-bit addr is enough because the cast to uint8_t keeps only the low byte,
    // which is the same as adding the address's low byte.
    uint8_t sum = uint8_t(n + (addr >> 8) + addr + type);
    char buf[16];
    // The buffer holds the nine characters of the record header plus the terminating NUL.
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", unsigned(n), addr, type);
    f << buf;
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%02X", p[i]);
      f << buf;
      sum = uint8_t(sum + p[i]);
    }
    // The two's complement of the running sum, so that count, address, type, data and checksum
    // together sum to zero modulo 256.
    std::snprintf(buf, sizeof buf, "%02X\n", uint8_t(-sum));
    f << buf;
  };
  for (std::size_t off = 0; off < data.size(); off += 16) {
    // Each 64 KiB boundary, including offset 0, gets a type 4 record before the data; the data
    // records carry only the low 16 bits of the offset.
    if (off % 0x10000 == 0) {
      // The upper 16 bits of the offset, high byte first; e.g. off 0x10000 gives {0x00, 0x01},
      // which Data(70000) reaches.
      const uint8_t upper[2] = {uint8_t(off >> 24), uint8_t(off >> 16)};
      rec(4, 0, upper, 2);
    }
    // The last record is shorter when the size is not a multiple of 16, e.g. 1001 bytes end with a
    // 9-byte record.
    rec(0, uint16_t(off), data.data() + off, std::min<std::size_t>(16, data.size() - off));
  }
  // The end-of-file record (type 1), with no data.
  rec(1, 0, nullptr, 0);
}

// Pads with 0xFF to the next multiple of 16, and adds a full 16 bytes when the size already is
// one: 1001 becomes (62+1)*16 = 1008, 1008 becomes 1024, 30000 becomes 30016.
std::vector<uint8_t> Rounded(std::vector<uint8_t> v) {
  v.resize((v.size() / 16 + 1) * 16, 0xFF);
  return v;
}

class FirmwareCommands : public test::SimFixture {
 protected:
  // Runs tarnctl in this process with stdout and stderr captured into out and err, and the data
  // directory set to the temporary one, so backups land where BackupStore(data.path()) reads them.
  int tarnctl(const QStringList& args, bool terminal = false) {
    cli::CliContext ctx = test::TerminalContext(out, err, data.path(), QStringLiteral("y"));
    // terminal sets both the input and the error stream as terminals; most calls leave them unset.
    ctx.inputIsTerminal = terminal;
    ctx.errorIsTerminal = terminal;
    return test::RunTarnctlInProcess(args, ctx);
  }
  // The simulated device's address and port as "address:port", the form tarnctl takes as TARGET.
  QString target() const { return QStringLiteral("%1:%2").arg(address().toString()).arg(port()); }
  QString file(const char* name) const { return QString::fromStdString(data.file(name)); }

  test::TempDir data;
  QString out, err;
};

}  // namespace

TEST_F(FirmwareCommands, FlashAsksForYesBacksUpAndShowsTimeLeft) {
  const auto bytes = Data(30000);
  WriteHex(data.file("fw.hex"), bytes);
  // Without --yes: the device is named, nothing is written, even on a terminal.
  EXPECT_EQ(tarnctl({QStringLiteral("flash"), target(), file("fw.hex")}, true), cli::kExitDeclined);
  EXPECT_TRUE(err.contains(QStringLiteral("TARNWELL-DEMO (ID 1300417, BREL, version 247): the upload to flash erases its "
                                          "archives; nothing was sent")))
      << err.toStdString();
  // No chunk request reached the device, so the declined run wrote nothing.
  EXPECT_EQ(device.requestCount(cmdWriteFlashChunk), 0);
  // A declined run also leaves no backup in the store.
  EXPECT_TRUE(BackupStore(data.path()).list(1300417).empty());

  // A slow device: the progress line says how long is left.
  device.faults().replyDelayMs = 25;
  // The 25 ms reply delay is set before this run, so the progress line has time to show a time
  // estimate.
  ASSERT_EQ(tarnctl({QStringLiteral("flash"), target(), file("fw.hex"), QStringLiteral("--yes")}, true), cli::kExitDone)
      << err.toStdString();
  // The device's flash holds the image padded as Rounded does, 30000 bytes becoming 30016.
  EXPECT_EQ(model().firmware.flash.image(), Rounded(bytes));
  EXPECT_EQ(model().firmware.installs, 1);
  EXPECT_TRUE(err.contains(QStringLiteral("Upload firmware to flash ... 100.00%"))) << err.toStdString();
  EXPECT_TRUE(err.contains(QRegularExpression(QStringLiteral("\\(\\d+ s left\\)")))) << err.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("Device updating, pease wait some time"))) << out.toStdString();
  // Exactly one backup is made by the one flash that went ahead, and its path is printed on
  // stdout.
  const auto backups = BackupStore(data.path()).list(1300417);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_TRUE(out.contains(QString::fromStdString(backups[0].path)));
}

TEST_F(FirmwareCommands, FilesThatAreRefusedSendNothing) {
  std::ofstream(data.file("cut.hex")) << ":10010000214601360121470136007EFE09D2190141\n:00000001FF\n";
  std::ofstream(data.file("bad.upd"), std::ios::binary) << "not an update file";
  // The request count is taken before both refused files, so the check after them proves neither
  // sent anything.
  const int before = device.totalRequests();
  EXPECT_EQ(tarnctl({QStringLiteral("flash"), target(), file("cut.hex"), QStringLiteral("--yes")}), cli::kExitFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("line 1: checksum is 0x41"))) << err.toStdString();
  EXPECT_EQ(tarnctl({QStringLiteral("flash"), target(), file("bad.upd"), QStringLiteral("--yes")}), cli::kExitFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("Unknown file format or bad CRC"))) << err.toStdString();
  EXPECT_EQ(device.totalRequests(), before);
  // flash with --direct is refused as a usage error.
  EXPECT_EQ(tarnctl({QStringLiteral("flash"), target(), file("cut.hex"), QStringLiteral("--direct")}), cli::kExitUsage);
}

TEST_F(FirmwareCommands, ConvertAndImageInfo) {
  const auto bytes = Data(1001);
  WriteHex(data.file("fw.hex"), bytes);
  ASSERT_EQ(tarnctl({QStringLiteral("convert"), file("fw.hex"), file("fw.upd")}), cli::kExitDone) << err.toStdString();
  // The update file written by convert is read back without tarnctl, and its image must be the
  // padded input.
  const UpdateRead upd = ReadUpdateFile(data.file("fw.upd"));
  ASSERT_TRUE(upd.ok());
  EXPECT_EQ(*upd.image, Rounded(bytes));
  ASSERT_EQ(tarnctl({QStringLiteral("image-info"), file("fw.upd"), QStringLiteral("--json"), QStringLiteral("--write-binary"),
                     file("fw.bin")}),
            cli::kExitDone);
  const QJsonObject info = QJsonDocument::fromJson(out.toUtf8()).object();
  EXPECT_EQ(info[QStringLiteral("kind")].toString(), QStringLiteral("update file"));
  // 1001 bytes padded by Rounded to 1008.
  EXPECT_EQ(info[QStringLiteral("length")].toInt(), 1008);
  const uint16_t crc = ImageCrc(Rounded(bytes));
  // The CRC is shown as 0x plus four upper-case hex digits, zero-filled, e.g. 0x1f becomes
  // "0x001F".
  EXPECT_EQ(info[QStringLiteral("crc16")].toString(),
            QStringLiteral("0x") + QString::number(crc, 16).rightJustified(4, QLatin1Char('0')).toUpper());
  // Writing the binary out of the 1008-byte image gives 1024 bytes once it is read back.
  EXPECT_EQ(ReadImageFile(data.file("fw.bin"), ImageFileMode::Binary).image->bytes.size(), 1024u);  // 1008 rounded again
  // An update file that cannot be written says so, and exits 1.
  EXPECT_EQ(tarnctl({QStringLiteral("convert"), file("fw.hex"), file("no/such/dir/fw.upd")}), cli::kExitFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("cannot be written"))) << err.toStdString();
}

// The whole command line: tarnctl and tarnsim as processes on loopback.
TEST(FirmwareProcesses, FlashVerifyAndAStoredChunkDamaged) {
  test::TempDir data;
  const auto bytes = Data(70000);
  WriteHex(data.file("fw.hex"), bytes);
  const QString hex = QString::fromStdString(data.file("fw.hex"));
  auto startSim = [&](QProcess& sim, QStringList extra) -> QString {
    sim.start(QStringLiteral(TARNSIM_EXE), QStringList{QStringLiteral("--bind"), QStringLiteral("127.0.0.30"), QStringLiteral("--port"),
                                                       QStringLiteral("0"), QStringLiteral("--log-port"), QStringLiteral("0"), QStringLiteral("--tarn-port"), QStringLiteral("0"),
                                                       QStringLiteral("--no-discovery"), QStringLiteral("--quiet")} + extra);
    QByteArray text;
    const QRegularExpression at(QStringLiteral("at ([0-9.]+): config (\\d+)"));
    QRegularExpressionMatch m;
    (void)QTest::qWaitFor([&] {
      text += sim.readAllStandardError();
      m = at.match(QString::fromUtf8(text));
      return m.hasMatch() || sim.state() == QProcess::NotRunning;
    }, 10000);
    return m.hasMatch() ? m.captured(1) + QLatin1Char(':') + m.captured(2) : QString();
  };
  // Runs tarnctl as a process with TARNWELL_DATA_DIR pointed at the temporary directory; stdin is
  // closed so nothing waits on input, and after 30 s the process is killed and -1 returned.
  auto tarnctl = [&](const QStringList& args, QString* errText) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWELL_DATA_DIR"), QString::fromStdString(data.path()));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNCTL_EXE), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished();
      return -1;
    }
    // stderr is read only once the process has finished, so it holds the whole output.
    if (errText) *errText = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  };

  QProcess good;
  const QString target = startSim(good, {});
  ASSERT_FALSE(target.isEmpty());
  QString why;
  // 70000 bytes cross 64 KiB, so the extended linear address records are part of this flash.
  EXPECT_EQ(tarnctl({QStringLiteral("flash"), target, hex, QStringLiteral("--verify"), QStringLiteral("--yes")}, &why), 0)
      << why.toStdString();
  // The device's data flash holds the image.
  EXPECT_EQ(tarnctl({QStringLiteral("verify"), target, hex}, &why), 0) << why.toStdString();
  good.kill();
  good.waitForFinished();

  QProcess damaged;
  // The second simulator damages the stored image at offset 54321, which is 0xD431.
  const QString target2 = startSim(damaged, {QStringLiteral("--corrupt-stored-at"), QStringLiteral("54321")});
  ASSERT_FALSE(target2.isEmpty());
  EXPECT_EQ(tarnctl({QStringLiteral("flash"), target2, hex, QStringLiteral("--verify"), QStringLiteral("--yes")}, &why), 1);
  // The offset is shown in decimal and as six hex digits, 54321 giving 0x00D431.
  EXPECT_TRUE(why.contains(QStringLiteral("differs from the image at offset 54321 (0x00D431)"))) << why.toStdString();
  EXPECT_TRUE(why.contains(QStringLiteral("Nothing was installed"))) << why.toStdString();
  damaged.kill();
  damaged.waitForFinished();
}

// File names are bytes: a name that is not UTF-8 is read and written under
// its own bytes; a FIFO given as input is refused at once, never waited on.
TEST_F(FirmwareCommands, FileNamesKeepTheirBytesAndAFifoIsRefused) {
  // Bytes 0xE9 and 0xFF stand alone here and are not valid UTF-8, so the names cannot go through a
  // plain UTF-8 conversion.
  const std::string in = data.file("fw\xE9.hex"), outName = data.file("fw\xFF.upd");
  WriteHex(in, Data(100));
  // ArgumentText turns the raw name bytes into argument text, which tarnctl must map back to the
  // same bytes.
  const QString inArg = cli::ArgumentText(QByteArray::fromStdString(in));
  const QString outArg = cli::ArgumentText(QByteArray::fromStdString(outName));
  ASSERT_EQ(tarnctl({QStringLiteral("convert"), inArg, outArg}), cli::kExitDone) << err.toStdString();
  const UpdateRead r = ReadUpdateFile(outName);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(*r.image, Rounded(Data(100)));

  const std::string fifo = data.file("pipe.hex");
  // mkfifo creates a named pipe; a read that waited on it would block with no writer, so the test
  // hangs if the refusal does not come at once.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const char* command : {"image-info", "convert"}) {
    SCOPED_TRACE(command);
    QStringList args = {QString::fromLatin1(command), QString::fromStdString(fifo)};
    // convert also needs an output name; image-info takes only the input.
    if (std::string(command) == "convert") args << file("x.upd");
    EXPECT_EQ(tarnctl(args), cli::kExitFailed);
    EXPECT_TRUE(err.contains(QStringLiteral("not a regular file"))) << err.toStdString();
  }
  // diff reports trouble with exit code 2.
  EXPECT_EQ(tarnctl({QStringLiteral("diff"), QString::fromStdString(fifo), file("missing.devconf")}), 2);  // trouble, as diff says it
  EXPECT_TRUE(err.contains(QStringLiteral("pipe.hex: cannot be read"))) << err.toStdString();
}

// Each command's help names the program and the command, and offers only
// what the command does: no target or time-out for the file commands, and
// verify's --direct compares rather than writes.
TEST_F(FirmwareCommands, HelpTextsSayWhatEachCommandDoes) {
  ASSERT_EQ(tarnctl({QStringLiteral("verify"), QStringLiteral("--help")}), cli::kExitDone);
  EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: tarnctl verify [options] TARGET FILE"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("write into program memory"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("compare the program memory"))) << out.toStdString();
  for (const char* command : {"convert", "image-info"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(tarnctl({QString::fromLatin1(command), QStringLiteral("--help")}), cli::kExitDone);
    EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: tarnctl %1 [options]").arg(QString::fromLatin1(command))))
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("TARGET"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("--timeout"))) << out.toStdString();
  }
  ASSERT_EQ(tarnctl({QStringLiteral("flash"), QStringLiteral("--help")}), cli::kExitDone);
  EXPECT_TRUE(out.contains(QStringLiteral("--timeout"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("3 declined"))) << out.toStdString();

  // A compare that finds a difference says so in plain words.
  const auto bytes = Data(3000);
  WriteHex(data.file("fw.hex"), bytes);
  std::vector<uint8_t> flash = Rounded(bytes);
  // Flips the low bit of byte 1234, which is 0x0004D2 in the message checked below.
  flash[1234] ^= 1;
  // Writes straight into the simulated device's flash, so only verify's compare can find the
  // difference.
  model().firmware.flash.write(0, flash.data(), flash.size());
  EXPECT_EQ(tarnctl({QStringLiteral("verify"), target(), file("fw.hex")}), cli::kExitFailed);
  EXPECT_TRUE(out.contains(QStringLiteral(": the data flash differs at offset 1234 (0x0004D2) from "))) << out.toStdString();
}

// tarnctl wave-list against a simulated Tarnwell III on a simulated USB bus.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "cli/command_table.h"
#include "core/link/commands.h"
#include "core/shell/ini.h"
#include "sim/hid/sim_hid_device.h"
#include "support/tarnctl_in_process.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

// "Root board", repeater 00112233AABB, device 0A0B0C0D0E0F under it.
const char kCsv[] = "\"Root board\";;;;\r\n0;00112233AABB;;;\r\n1;00112233AABB;0A0B0C0D0E0F;;\r\n";

// The same list as the device keeps it: Count 2, two 25-byte records,
// CRC-16 0xE618 low byte first.
std::vector<uint8_t> ListBytes() {
  // The count fills the first two bytes, so the first 25-byte record starts at offset 2, with the
  // repeater address at offsets 4 to 9.
  std::vector<uint8_t> b = {0x02, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0xAA, 0xBB};
  // Zero-pads the first record up to offset 27 (2 + 25).
  b.resize(27, 0);
  // The second record starts at offset 27 and holds the repeater address, then the device address.
  for (uint8_t x : {0x01, 0x00, 0x11, 0x22, 0x33, 0xAA, 0xBB, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}) b.push_back(x);
  // Pads the second record up to offset 52 (27 + 25), where the two CRC bytes follow, for 54 bytes
  // in all.
  b.resize(52, 0);
  b.push_back(0x18);
  b.push_back(0xE6);
  return b;
}

// Each test gets a fresh simulated bus with one device, runs tarnctl in this process against that
// bus, and keeps its files in a temporary directory.
class WaveListCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = std::make_unique<sim::SimHidDevice>();
    d->productName = QStringLiteral("Tarnwell III");
    // The bus takes ownership of the device and returns a pointer, which the tests use to inspect
    // the device's model and request counts.
    device = bus.plug(std::move(d));
  }
  // answer is what the user types at the question; with terminal false the run behaves as if input
  // were not a terminal, so no question can be asked.
  int tarnctl(const QStringList& args, const QString& answer = QString(), bool terminal = true) {
    cli::CliContext ctx = test::TerminalContext(out, err, data.path(), answer);
    ctx.inputIsTerminal = terminal;
    ctx.replyTimeoutMs = 2000;
    ctx.hid = &bus;
    bus.newProgram();  // each run is a process of its own
    return test::RunTarnctlInProcess(args, ctx);
  }
  QString file(const std::string& name) const { return QString::fromStdString(data.file(name)); }
  // The usb: prefix with this device's serial number selects it on the bus.
  QString usb() const { return QStringLiteral("usb:") + device->serialNumber; }

  sim::SimHidBackend bus;
  sim::SimHidDevice* device = nullptr;
  test::TempDir data;
  QString out, err;
};

}  // namespace

TEST_F(WaveListCommand, WritesAConfirmedListAndReadsItBack) {
  const QString in = file("in.csv");
  ASSERT_TRUE(WriteFileAtomic(in.toStdString(), kCsv, FileSync::None));
  // Kept to prove that the declined runs leave the device's list untouched.
  const std::vector<uint8_t> before = device->model().waveLists.list;

  // Not confirmed, or no terminal to ask on: nothing is sent.
  EXPECT_EQ(tarnctl({QStringLiteral("wave-list"), QStringLiteral("write"), usb(), in}, QStringLiteral("n")),
            cli::kExitDeclined);
  // The count of 2 comes from the two entry rows; the title row is not counted.
  EXPECT_TRUE(err.contains(QStringLiteral("Really upload the device list (2 devices and repeaters)"))) << err.toStdString();
  // With no terminal and no --yes, the write is declined rather than sent.
  EXPECT_EQ(tarnctl({QStringLiteral("wave-list"), QStringLiteral("write"), usb(), in}, QString(), false),
            cli::kExitDeclined);
  EXPECT_EQ(device->requestCount(cmdWriteWaveListChunk), 0);
  EXPECT_EQ(device->model().waveLists.list, before);

  // --yes skips the question, so this run uploads.
  ASSERT_EQ(tarnctl({QStringLiteral("wave-list"), QStringLiteral("write"), usb(), in, QStringLiteral("--yes")}),
            cli::kExitDone)
      << err.toStdString();
  EXPECT_EQ(device->model().waveLists.list, ListBytes());
  // The whole 54-byte list goes in one chunk request, followed by one request that finishes the
  // upload.
  EXPECT_EQ(device->requestCount(cmdWriteWaveListChunk), 1);
  EXPECT_EQ(device->requestCount(cmdWaveListDone), 1);
  EXPECT_TRUE(out.contains(QStringLiteral("List uploaded: 2 devices and repeaters"))) << out.toStdString();

  const QString back = file("back.csv");
  ASSERT_EQ(tarnctl({QStringLiteral("wave-list"), QStringLiteral("read"), usb(), back}), cli::kExitDone)
      << err.toStdString();
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(back.toStdString(), bytes));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));  // UTF-16LE with its byte-order mark
  // The byte count after the mark is halved to get UTF-16 code units, and the text must match the
  // CSV exactly, title row and CRLF endings included.
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), qsizetype(bytes.size() - 2) / 2),
            QString::fromLatin1(kCsv));

  // A device that finds the CRC wrong keeps its list: a failure.
  device->model().waveLists.badCrcSeals = 1;
  // A one-row list, so a rejected upload can be told apart from an accepted one.
  const QString other = file("other.csv");
  ASSERT_TRUE(WriteFileAtomic(other.toStdString(), "0;1A2B3C4D5E6F;;;\r\n", FileSync::None));
  EXPECT_EQ(tarnctl({QStringLiteral("wave-list"), QStringLiteral("write"), usb(), other, QStringLiteral("--yes")}),
            cli::kExitFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("Bad CRC"))) << err.toStdString();
  // Still the earlier list: the rejected upload replaced nothing.
  EXPECT_EQ(device->model().waveLists.list, ListBytes());
}

// Each case must fail before any request reaches the device: a non-USB target, an unknown action,
// a missing file argument, an address that does not parse, and a file that cannot be read.
TEST_F(WaveListCommand, RefusesWhatIsNoUsbListJob) {
  const QString in = file("in.csv");
  ASSERT_TRUE(WriteFileAtomic(in.toStdString(), kCsv, FileSync::None));
  const QString bad = file("bad.csv");
  // A 4-hex-digit address where the valid rows carry 12, so parsing fails and the error starts
  // with the file's name.
  ASSERT_TRUE(WriteFileAtomic(bad.toStdString(), "0;0011;;;\r\n", FileSync::None));
  struct Case {
    QStringList args;
    int code;
    const char* says;
  };
  // Arguments are listed without the wave-list word, which the loop prepends; the first two cases
  // refuse network targets, with and without a port.
  const Case cases[] = {
      {{QStringLiteral("read"), QStringLiteral("127.0.0.1:37770"), file("x.csv")}, cli::kExitUsage, "travels over USB only"},
      {{QStringLiteral("write"), QStringLiteral("127.0.0.1"), in, QStringLiteral("--yes")}, cli::kExitUsage,
       "travels over USB only"},
      {{QStringLiteral("erase"), QStringLiteral("usb"), in}, cli::kExitUsage, "expected read or write"},
      {{QStringLiteral("read"), QStringLiteral("usb")}, cli::kExitUsage, "expected read usb[:SERIAL] FILE.csv"},
      {{QStringLiteral("write"), usb(), bad, QStringLiteral("--yes")}, cli::kExitFailed, "bad.csv: "},
      {{QStringLiteral("write"), usb(), file("missing.csv"), QStringLiteral("--yes")}, cli::kExitFailed,
       "cannot be read"},
  };
  for (const Case& c : cases) {
    QStringList args = c.args;
    args.prepend(QStringLiteral("wave-list"));
    // Printing the joined arguments shows which case failed.
    EXPECT_EQ(tarnctl(args), c.code) << args.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(err.contains(QString::fromLatin1(c.says))) << err.toStdString();
  }
  // Counted over all cases together, so no single case may have sent anything.
  EXPECT_EQ(device->totalRequests(), 0);
}

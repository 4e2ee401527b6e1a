// tarnctl fleet against several simulated devices on loopback: each row
// ends in its true state, the list file holds every row's end, the results
// CSV says what happened, and --resume serves only the rows not done.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>

#include "core/firmware/update_file.h"
#include "core/fleet/update_list.h"
#include "net/fleet/device_update_run.h"
#include "sim/server/sim_device.h"
#include "support/tarnctl_in_process.h"
#include "support/update_timings.h"
#include "support/temp_dir.h"

using namespace tarn;

namespace {

struct Fleet {
  // The devices live on the heap, so the references add returns stay valid while the vector grows.
  std::vector<std::unique_ptr<sim::SimDevice>> devices;
  test::TempDir dir;
  // dir is declared before these paths, and members initialise in declaration order, so dir.file
  // works here.
  std::string list = dir.file("UpdateDeviceList.ini");
  std::string upd = dir.file("new.upd");
  std::string csv = dir.file("results.csv");
  net::UpdateTimings timings;

  sim::SimDevice& add(uint16_t type, int k) {
    sim::DeviceIdentity id;
    id.type = type;
    // Device IDs start at 1400000; the CSV check below finds 1400000 for k = 0.
    id.id = 1400000 + k;
    auto d = std::make_unique<sim::SimDevice>(id);
    d->setTickInterval(0);
    sim::SimEndpoints e = sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.5.%1").arg(k + 1)));
    e.discovery = false;
    EXPECT_TRUE(d->start(e));
    devices.push_back(std::move(d));
    return *devices.back();
  }
  UpdateListRow row(const char* name, const sim::SimDevice& d, bool checked = true) const {
    UpdateListRow r;
    r.name = name;
    r.ip = d.address().toString().toStdString();
    r.port = d.configPort();
    r.checked = checked;
    return r;
  }
  Fleet() {
    timings = test::ShortUpdateTimings();
    // The short timings come from the test support, with only returnWithinS raised to 600.
    timings.returnWithinS = 600;
    // A 2500-byte image whose bytes are i*7+3 truncated to 8 bits, written as the update file
    // every run uses.
    std::vector<uint8_t> image(2500);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 7 + 3);
    EXPECT_TRUE(WriteUpdateFile(upd, image));
  }
  int run(QStringList args, QString& out, QString& err, bool terminal = true) {
    cli::CliContext ctx = test::TerminalContext(out, err, dir.path(), QStringLiteral("y"));
    ctx.inputIsTerminal = terminal;
    // The timings are a member of Fleet, so the pointer outlives every run.
    ctx.updateTimings = &timings;
    return test::RunTarnctlInProcess(args, ctx);
  }
  std::vector<UpdateListRow> rows() const {
    std::vector<UpdateListRow> r;
    // The return value of LoadUpdateList is ignored; the rows are whatever it filled in.
    LoadUpdateList(list, r);
    return r;
  }
};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TEST(FleetCommand, UpdatesWritesEveryRowsEndAndResumesOnlyWhatIsNotDone) {
  Fleet f;
  sim::SimDevice& good = f.add(1, 0);
  // Type 10 against --type BREL makes this row skipped.
  sim::SimDevice& other = f.add(10, 1);
  sim::SimDevice& drops = f.add(1, 2);
  sim::SimDevice& unticked = f.add(1, 3);
  good.model().firmware.versionAfterInstall = 248;
  drops.model().firmware.versionAfterInstall = 248;
  // Each connection to this device closes after 5 frames.
  drops.faults().closeAfterFrames = 5;  // every connection drops in the middle of the chunks
  ASSERT_TRUE(SaveUpdateList(f.list, {f.row("Boiler", good), f.row("Pump", other), f.row("Valve", drops),
                                      f.row("Spare", unticked, false)}));

  QString out, err;
  const QStringList args = {QStringLiteral("fleet"), QStringLiteral("update"), Q(f.list), Q(f.upd),
                            QStringLiteral("--type"), QStringLiteral("BREL"), QStringLiteral("--compare"),
                            QStringLiteral("--expect-build"), QStringLiteral("248"), QStringLiteral("--csv"),
                            Q(f.csv), QStringLiteral("--yes")};
  EXPECT_EQ(f.run(args, out, err), cli::kExitFailed) << err.toStdString();
  // Three ticked rows are served; the updated one and the skipped one are counted as done.
  EXPECT_EQ(out, QStringLiteral("2 of 3 done, 1 failed\n"));

  auto rows = f.rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].state, kUpdateUpdated);
  EXPECT_TRUE(Q(rows[0].description).startsWith(QStringLiteral("Successfully updated (")));
  // An updated row is unticked, which is what makes --resume pass it by.
  EXPECT_FALSE(rows[0].checked);
  EXPECT_EQ(rows[0].build, "248");
  EXPECT_EQ(rows[1].state, kUpdateSkipped);
  EXPECT_EQ(rows[2].state, kUpdateFailed);
  EXPECT_TRUE(Q(rows[2].description).contains(QStringLiteral("gave up after 3 attempts"))) << rows[2].description;
  EXPECT_EQ(rows[3].state, kUpdateIdle);  // unticked: never contacted
  EXPECT_EQ(unticked.totalRequests(), 0);
  EXPECT_EQ(good.model().firmware.installs, 1);
  EXPECT_EQ(other.model().archiveResets, 0);

  QFile csv(Q(f.csv));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // Splitting on CRLF with SkipEmptyParts drops the empty piece after the final line break.
  const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // Four lines with Boiler at index 1: one line before the rows and one per ticked row.
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Boiler;%1:%2;1400000;BREL;247;248;5;Successfully updated (")
                                      .arg(good.address().toString())
                                      .arg(good.configPort())))
      << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Pump;")) && lines[2].contains(QStringLiteral(";12;Skipped: device type 10 (")))
      << lines[2].toStdString();

  // The dropping device is mended; a resumed run serves only its row.
  drops.faults().closeAfterFrames = 0;
  // Request counts are taken before the resumed run to prove it never contacts the rows already
  // done or skipped.
  const int goodRequests = good.totalRequests(), otherRequests = other.totalRequests();
  QStringList resume = args;
  resume << QStringLiteral("--resume");
  EXPECT_EQ(f.run(resume, out, err), cli::kExitDone) << err.toStdString();
  EXPECT_EQ(out, QStringLiteral("1 of 1 done, 0 failed\n"));
  rows = f.rows();
  EXPECT_EQ(rows[2].state, kUpdateUpdated);
  EXPECT_EQ(rows[0].state, kUpdateUpdated);
  EXPECT_EQ(good.totalRequests(), goodRequests);
  EXPECT_EQ(other.totalRequests(), otherRequests);
}

TEST(FleetCommand, RefusesWithoutATerminalOrABadFile) {
  Fleet f;
  sim::SimDevice& d = f.add(1, 4);
  ASSERT_TRUE(SaveUpdateList(f.list, {f.row("Boiler", d)}));
  QString out, err;
  // No terminal and no --yes: the run is declined before any device is contacted.
  EXPECT_EQ(f.run({QStringLiteral("fleet"), QStringLiteral("update"), Q(f.list), Q(f.upd), QStringLiteral("--type"),
                   QStringLiteral("all")},
                  out, err, false),
            cli::kExitDeclined);
  EXPECT_TRUE(err.contains(QStringLiteral("add --yes"))) << err.toStdString();
  EXPECT_EQ(d.totalRequests(), 0);

  // A firmware file that does not check out stops everything before a device is touched.
  QFile bad(Q(f.dir.file("bad.upd")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not an update file");
  bad.close();
  // The update file is checked before any device request, so a bad file leaves the count at zero.
  EXPECT_EQ(f.run({QStringLiteral("fleet"), QStringLiteral("update"), Q(f.list), bad.fileName(),
                   QStringLiteral("--type"), QStringLiteral("BREL"), QStringLiteral("--yes")},
                  out, err),
            cli::kExitFailed);
  EXPECT_TRUE(err.contains(QStringLiteral("Unknown file format or bad CRC"))) << err.toStdString();
  EXPECT_EQ(d.totalRequests(), 0);
  // Without --type, fleet update exits with a usage error.
  EXPECT_EQ(f.run({QStringLiteral("fleet"), QStringLiteral("update"), Q(f.list), Q(f.upd), QStringLiteral("--yes")},
                  out, err),
            cli::kExitUsage);

  // A check reads each device and ticks it off.
  EXPECT_EQ(f.run({QStringLiteral("fleet"), QStringLiteral("check"), Q(f.list)}, out, err), cli::kExitDone)
      << err.toStdString();
  const auto rows = f.rows();
  ASSERT_EQ(rows.size(), 1u);
  // A check records the state, the device type and the build it read, and unticks the row.
  EXPECT_EQ(rows[0].state, kUpdateConfigRead);
  EXPECT_EQ(rows[0].deviceType, "BREL");
  EXPECT_EQ(rows[0].build, "247");
  EXPECT_FALSE(rows[0].checked);
}

// The update list's per-device runs against simulated devices over real
// loopback TCP, all at the same time in one event loop, each device
// misbehaving in its own way. Every run must end in its true state.
#include "net/fleet/device_update_run.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "core/link/commands.h"
#include "sim/server/sim_device.h"
#include "support/update_timings.h"
#include "support/wait.h"

using namespace tarn;
using namespace tarn::net;

namespace {

// Builds n pseudo-random bytes from a fixed seed with a linear congruential step, so every run
// sees the same image and the stored program can be compared with it byte for byte; it is shared
// and const so one job can carry it to every run.
std::shared_ptr<const std::vector<uint8_t>> Image(std::size_t n) {
  auto v = std::make_shared<std::vector<uint8_t>>(n);
  uint32_t x = 7;
  for (auto& b : *v) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23 of the state rather than the lowest byte, whose bits repeat with short
    // periods in a power-of-two linear congruential generator.
    b = uint8_t(x >> 16);
  }
  return v;
}

// Every run in this file uses the shortened timings from the test support, which keep the restart
// and retry waits within the test's waits.
UpdateTimings Short() { return test::ShortUpdateTimings(); }

// One device's setup and expected end: fault runs after the device has started and may be empty;
// state and text are the expected final state and the prefix of the run's text; buildAfter stays
// -1 in every case that ends before a build is read back.
struct Case {
  const char* name;
  uint16_t type = 1;
  std::function<void(sim::SimDevice&)> fault;
  int state;
  const char* text;  // the start of the row's last text
  int buildAfter = -1;
};

// The rigs live in a vector sized once and never resized, so the raw Rig pointers captured by the
// signal handlers stay valid for the whole test.
struct Rig {
  std::unique_ptr<sim::SimDevice> device;
  std::unique_ptr<DeviceUpdateRun> run;
  std::vector<int> states;  // every state the run showed, in order
  // Counts untick signals; the updated and the skipped device each expect exactly one.
  int unticks = 0;
};

}  // namespace

// The seven runs share one job and are all started before any wait, so they progress together in
// one event loop and each device's fault must show up only in its own run.
TEST(DeviceUpdateRun, MixedOutcomesInOneRun) {
  const Case cases[] = {
      {"updates", 1, [](sim::SimDevice& d) { d.model().firmware.versionAfterInstall = 248; }, kUpdateUpdated,
       "Successfully updated", 248},
      {"other type", 10, {}, kUpdateSkipped, "Skipped: device type 10"},
      {"differs on read-back", 1, [](sim::SimDevice& d) { d.faults().corruptStoredAt = 1234; }, kUpdateDiffers,
       "Error at address 1234"},
      {"drops mid-write", 1, [](sim::SimDevice& d) { d.faults().closeAfterFrames = 6; }, kUpdateFailed,
       "The connection to the device was lost during the chunk at offset"},
      {"error reply", 1,
       [](sim::SimDevice& d) {
         d.faults().errorReplies = 1;
         d.faults().errorCode = cmdWriteFileError;
       },
       kUpdateFailed, "The device answered \"Error write file\" to the configuration read"},
      {"never returns", 1, [](sim::SimDevice& d) { d.setRestartDuration(600000); }, kUpdateFailed,
       "The device did not come back within 1 s of its install."},
      {"wrong build", 1, [](sim::SimDevice& d) { d.model().firmware.versionAfterInstall = 246; }, kUpdateWrongBuild,
       "Build 246 found, 248 expected", 246},
  };
  // Upload with read-back compare, for the Brel type choice, expecting build 248: the "updates"
  // device reports 248 after its install and ends updated, the "wrong build" device reports 246
  // and ends in the wrong-build state.
  UpdateJob job;
  job.upload = true;
  job.compare = true;
  job.choice = UpdateTypeChoice::Brel;
  job.image = Image(3000);
  job.expectBuild = 248;

  std::vector<Rig> rigs(std::size(cases));
  for (std::size_t k = 0; k < rigs.size(); ++k) {
    sim::DeviceIdentity id;
    id.type = cases[k].type;
    // Distinct ids 1300000, 1300001, ... so the devices differ in identity as well as address.
    id.id = 1300000 + int(k);
    rigs[k].device = std::make_unique<sim::SimDevice>(id);
    rigs[k].device->setTickInterval(0);
    sim::SimEndpoints e = sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.3.%1").arg(k + 1)));
    e.discovery = false;
    QString why;
    ASSERT_TRUE(rigs[k].device->start(e, &why)) << why.toStdString();
    // The fault is applied after start but before any run connects, so it already holds on the
    // first connection.
    if (cases[k].fault) cases[k].fault(*rigs[k].device);
    rigs[k].run = std::make_unique<DeviceUpdateRun>(rigs[k].device->address().toString(), rigs[k].device->configPort());
    rigs[k].run->setTimings(Short());
    Rig* r = &rigs[k];
    // The run itself is the context object, so the handler goes away with the run. A state is
    // recorded only when it differs from the last one, so changed signals that leave the state as
    // it was add no entries; that is what lets the good device's history be compared as an exact
    // sequence below.
    QObject::connect(r->run.get(), &DeviceUpdateRun::changed, r->run.get(), [r] {
      if (r->states.empty() || r->states.back() != r->run->state()) r->states.push_back(r->run->state());
    });
    QObject::connect(r->run.get(), &DeviceUpdateRun::untick, r->run.get(), [r] { ++r->unticks; });
  }
  for (Rig& r : rigs) r.run->start(job);
  // The runs overlap, so the total wait is bounded by the slowest run rather than by the sum of
  // all seven.
  for (const Rig& r : rigs) ASSERT_WAIT_MS(!r.run->running(), 20000);

  for (std::size_t k = 0; k < rigs.size(); ++k) {
    const Case& c = cases[k];
    const Rig& r = rigs[k];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.run->state(), c.state) << r.run->text().toStdString();
    EXPECT_TRUE(r.run->text().startsWith(QString::fromLatin1(c.text))) << r.run->text().toStdString();
    EXPECT_EQ(r.run->buildAfter(), c.buildAfter);
    // Build 247 is read from every device before the update, except in the error-reply case, whose
    // first configuration read is answered with an error, so no build is ever known and the value
    // stays -1.
    EXPECT_EQ(r.run->buildBefore(), c.name == std::string("error reply") ? -1 : 247);
  }
  // The good device went through every state of an update, in order, and
  // holds the image; the one of the other type was never erased.
  EXPECT_EQ(rigs[0].states, (std::vector<int>{kUpdateConnecting, kUpdateErasing, kUpdateErased, kUpdateWriting,
                                              kUpdateReading, kUpdateInstalling, kUpdateRestarting, kUpdateUpdated}));
  // Exactly one install, and the program area holds the job's image byte for byte.
  EXPECT_EQ(rigs[0].device->model().firmware.installs, 1);
  EXPECT_EQ(rigs[0].device->model().firmware.program.image(), *job.image);
  EXPECT_EQ(rigs[0].unticks, 1);
  // Archive resets count the erases; the skipped device never got one.
  EXPECT_EQ(rigs[1].device->model().archiveResets, 0);
  EXPECT_EQ(rigs[1].unticks, 1);
  // A difference or a bad CRC is never installed.
  EXPECT_EQ(rigs[2].device->model().firmware.installs, 0);
  // The dropping device was tried three times, each from the erase.
  EXPECT_EQ(rigs[3].device->model().archiveResets, 3);
  // The three attempts match the three archive resets above, one erase per attempt.
  EXPECT_TRUE(rigs[3].run->text().endsWith(QStringLiteral("(gave up after 3 attempts)")));
}

TEST(DeviceUpdateRun, CheckModeReadsOnlyAndABadCrcIsNeverInstalled) {
  sim::SimDevice checked, badCrc;
  for (sim::SimDevice* d : {&checked, &badCrc}) d->setTickInterval(0);
  sim::SimEndpoints e = sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.4.1")));
  e.discovery = false;
  ASSERT_TRUE(checked.start(e));
  e.address = QHostAddress(QStringLiteral("127.0.4.2"));
  ASSERT_TRUE(badCrc.start(e));
  // Without a read-back the damaged byte is found by the device's own CRC check.
  badCrc.faults().corruptStoredAt = 10;

  DeviceUpdateRun check(checked.address().toString(), checked.configPort());
  DeviceUpdateRun upload(badCrc.address().toString(), badCrc.configPort());
  for (DeviceUpdateRun* r : {&check, &upload}) r->setTimings(Short());
  QSignalSpy unticked(&check, &DeviceUpdateRun::untick);
  UpdateJob job;
  job.image = Image(1200);
  job.choice = UpdateTypeChoice::AllDevices;
  check.start(job);  // "Check device"
  job.upload = true;
  upload.start(job);
  ASSERT_WAIT(!check.running() && !upload.running());

  EXPECT_EQ(check.state(), kUpdateConfigRead);
  EXPECT_EQ(check.text(), QStringLiteral("Successfully read configuration"));
  EXPECT_EQ(unticked.count(), 1);
  EXPECT_EQ(checked.model().archiveResets, 0);
  EXPECT_EQ(upload.state(), kUpdateBadCrc);
  EXPECT_EQ(upload.text(), QStringLiteral("Bad file CRC"));
  EXPECT_EQ(badCrc.model().firmware.installs, 0);
}

TEST(DeviceUpdateRun, StopCancelsEveryWaitAndNothingReconnects) {
  sim::SimDevice device;
  device.setTickInterval(0);
  sim::SimEndpoints e = sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.4.3")));
  e.discovery = false;
  ASSERT_TRUE(device.start(e));
  device.faults().closeAfterFrames = 4;  // every connection drops mid-write
  UpdateTimings t = Short();
  t.reconnectDelayMs = 200;
  DeviceUpdateRun run(device.address().toString(), device.configPort());
  run.setTimings(t);
  UpdateJob job;
  job.upload = true;
  job.choice = UpdateTypeChoice::Brel;
  job.image = Image(4000);
  run.start(job);
  // Stopped while it waits to reconnect after the first drop.
  ASSERT_WAIT(run.text() == QStringLiteral("Device disconnected"));
  run.stop();
  EXPECT_FALSE(run.running());
  EXPECT_EQ(run.state(), kUpdateIdle);
  EXPECT_EQ(run.text(), QStringLiteral("User disconnected"));
  const int requests = device.totalRequests();
  QTest::qWait(600);
  EXPECT_EQ(device.totalRequests(), requests);
  EXPECT_EQ(device.openConnections(), 0);
}

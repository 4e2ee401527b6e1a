// The headless client end to end: real loopback TCP to the in-process
// simulator and the simulated USB bus, with the simulator's faults.
#include "net/link/device_client.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include "core/config/config_transfer.h"
#include "core/link/commands.h"
#include "core/modules/module_transfer.h"
#include "sim/hid/sim_hid_device.h"
#include "support/scripted_device.h"
#include "support/sim_fixture.h"
#include "support/wait.h"

using namespace tarn;
using namespace tarn::net;

namespace {

// The fixture supplies the simulated device, its model, address and port; every test starts with a
// 1 s reply time-out, which the fault table lowers for its failing cases.
class DeviceClientTcp : public test::SimFixture {
 protected:
  void SetUp() override {
    test::SimFixture::SetUp();
    client.setReplyTimeout(1000);
  }
  DeviceTarget target() const {
    DeviceTarget t;
    t.host = address().toString().toStdString();
    t.port = port();
    return t;
  }
  // ASSERT_TRUE in a void helper returns only from the helper, so a failed open is recorded as a
  // failure but the calling test goes on.
  void openClient() {
    QString why;
    ASSERT_TRUE(client.openAndWait(target(), &why)) << why.toStdString();
  }

  DeviceClient client;
};

}  // namespace

TEST_F(DeviceClientTcp, ReadsTheConfigurationWithProgress) {
  openClient();
  QSignalSpy progress(&client, &DeviceClient::progress);
  auto read = std::make_shared<ConfigReadTransfer>();
  QString why;
  ASSERT_TRUE(client.runAndWait(read, &why)) << why.toStdString();
  EXPECT_EQ(read->result(), model().fullConfig());
  // The spy must hold at least one emission before last() is read; on an empty list that call is
  // undefined.
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last().at(0).toLongLong(), 1);
  EXPECT_EQ(progress.last().at(3).toLongLong(), 1610);
  // One request on a clean link: nothing was asked again.
  EXPECT_EQ(device.requestCount(cmdReadConfig), 1);
  // One transfer at a time, and only on an open link.
  auto second = std::make_shared<ConfigReadTransfer>();
  // run only starts the transfer and returns at once; the first call is accepted, the second is
  // refused because one is still running, and the test then waits for the accepted read to finish.
  EXPECT_TRUE(client.run(second));
  EXPECT_FALSE(client.run(std::make_shared<ConfigReadTransfer>()));
  EXPECT_WAIT(!client.busy());
}

// Each fault ends in the outcome it should: recovered by asking again, or a
// failure that says what happened. Never a false success.
TEST_F(DeviceClientTcp, SimulatorFaults) {
  struct Case {
    const char* name;
    void (*arrange)(sim::FaultPlan&);
    bool ok;
    const char* reason;
    int requests;  // configuration reads the device saw
  };
  const std::vector<Case> cases = {
      {"one reply dropped", [](sim::FaultPlan& f) { f.dropReplies = 1; }, true, "", 2},
      {"one reply corrupted", [](sim::FaultPlan& f) { f.corruptReplies = 1; }, true, "", 2},
      {"reply in small pieces", [](sim::FaultPlan& f) { f.pieceSize = 16; f.pieceDelayMs = 2; }, true, "", 1},
      {"noise before the reply", [](sim::FaultPlan& f) { f.noiseBytes = 40; }, true, "", 1},
      {"slow reply within the time-out", [](sim::FaultPlan& f) { f.replyDelayMs = 300; }, true, "", 1},
      {"error reply", [](sim::FaultPlan& f) { f.errorReplies = 1; f.errorCode = cmdBadCrc; }, false,
       "The device answered \"Bad CRC\" to the configuration read.", 1},
      {"never answers", [](sim::FaultPlan& f) { f.dropReplies = 10; }, false,
       "No answer from the device to the configuration read (asked 3 times).", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan is reset each round so an earlier case's faults never carry over; request counts
    // keep adding up over the rounds, so the count from before the round is subtracted.
    device.faults() = sim::FaultPlan{};
    c.arrange(device.faults());
    const int before = device.requestCount(cmdReadConfig);
    // Success cases keep 1000 ms so the 300 ms delayed reply still arrives in time; failing cases
    // use 300 ms to end sooner. With ten drops planned, the client asks three times, gets no
    // answer to any, and gives up, so the device counts 3 reads, not 10. With one drop, the second
    // ask is answered: 2 reads.
    client.setReplyTimeout(c.ok ? 1000 : 300);
    openClient();
    auto read = std::make_shared<ConfigReadTransfer>();
    QString why;
    EXPECT_EQ(client.runAndWait(read, &why), c.ok) << why.toStdString();
    EXPECT_EQ(why.toStdString(), c.reason);
    EXPECT_EQ(device.requestCount(cmdReadConfig) - before, c.requests);
    if (c.ok) {
      EXPECT_EQ(read->result(), model().fullConfig());
    }
    // Closing after each round means openClient makes a fresh link for the next case.
    client.close();
  }
}

TEST_F(DeviceClientTcp, AConnectionClosedDuringAWriteIsAFailure) {
  device.faults().closeAfterFrames = 1;  // answers the read, then hangs up
  openClient();
  QSignalSpy lost(&client, &DeviceClient::linkLost);
  // The configuration before the write, to show that a write cut off by the hang-up left the
  // device's configuration unchanged.
  const TDeviceConfig before = model().config;
  auto write = std::make_shared<ConfigWriteTransfer>(model().config, RecordSource::readFrom(model().config.get(TDeviceConfig::ID)));
  QString why;
  EXPECT_FALSE(client.runAndWait(write, &why));
  EXPECT_EQ(why.toStdString(), "The connection to the device was lost during the configuration write.");
  EXPECT_WAIT(lost.count() == 1);
  EXPECT_FALSE(client.isOpen());
  EXPECT_EQ(model().config, before);
}

TEST_F(DeviceClientTcp, AnUnreachableDeviceFailsToOpen) {
  // The target is copied while the device still listens; after stop, connecting to that address
  // and port fails.
  DeviceTarget nowhere = target();
  device.stop();  // nothing listens there any more
  QString why;
  EXPECT_FALSE(client.openAndWait(nowhere, &why));
  // Only the start of the message is checked: the fixed words followed by the target's text form
  // and a colon.
  EXPECT_TRUE(why.startsWith(QStringLiteral("Could not connect to %1:").arg(QString::fromStdString(DeviceTargetText(nowhere)))))
      << why.toStdString();
  // A client that never opened refuses to run a transfer.
  EXPECT_FALSE(client.run(std::make_shared<ConfigReadTransfer>()));
}

TEST_F(DeviceClientTcp, WritesTheConfigurationAndTheModulesAfterABackup) {
  openClient();
  auto read = std::make_shared<ConfigReadTransfer>();
  ASSERT_TRUE(client.runAndWait(read, nullptr));
  TDeviceConfig edited = read->config();
  edited.set(Nested(Nested(TDeviceConfig::UART[1], t_uart_set::PortSet), t_port_set::Baudrate), 6);

  TFullDeviceConfig backedUp;
  // The third argument is called with the configuration present on the device before the write;
  // here it only keeps a copy and returns true.
  auto write = std::make_shared<ConfigWriteTransfer>(
      edited, RecordSource::readFrom(edited.get(TDeviceConfig::ID)), [&](const TFullDeviceConfig& present, std::string&) {
        backedUp = present;
        return true;
      });
  QString why;
  ASSERT_TRUE(client.runAndWait(write, &why)) << why.toStdString();
  // The copy equals what was read before the edit, so the callback saw the old configuration, not
  // the edited one.
  EXPECT_EQ(backedUp, read->result());
  EXPECT_EQ(model().config, edited);

  auto mods = std::make_shared<ModuleReadTransfer>();
  ASSERT_TRUE(client.runAndWait(mods, nullptr));
  TFullModuleConfig m = mods->result();
  m.set(TFullModuleConfig::TarnPort, 5005);
  auto mwrite = std::make_shared<ModuleWriteTransfer>(m, RecordSource::readFrom(edited.get(TDeviceConfig::ID)));
  ASSERT_TRUE(client.runAndWait(mwrite, &why)) << why.toStdString();
  EXPECT_EQ(model().modules.get(TFullModuleConfig::TarnPort), 5005);
  EXPECT_TRUE(ModuleConfigSealed(model().modules));
  // One module write request: no retries were needed.
  EXPECT_EQ(device.requestCount(cmdWriteModuleConfig), 1);
}

TEST(DeviceClientUsb, ReadsOverTheSimulatedUsbDeviceWithItsFaults) {
  sim::SimHidBackend bus;
  // An unrelated HID device is plugged first, so the client must pass it over and pick the
  // simulated device by its serial number.
  bus.plug(sim::SimHidDevice::Other(0x046d, 0xc52b, QStringLiteral("Receiver")));
  sim::SimHidDevice* dev = bus.plug(std::make_unique<sim::SimHidDevice>());
  // Replies come in 7-byte pieces and the first reply is dropped, so the configuration read is
  // asked twice, as checked below.
  dev->faults().pieceSize = 7;
  dev->faults().dropReplies = 1;
  DeviceClient client;
  client.setHidBackend(&bus);
  client.setReplyTimeout(500);
  QString why;
  ASSERT_TRUE(client.openAndWait(*ParseDeviceTarget("usb:" + dev->serialNumber.toStdString()), &why))
      << why.toStdString();
  auto read = std::make_shared<ConfigReadTransfer>();
  ASSERT_TRUE(client.runAndWait(read, &why)) << why.toStdString();
  EXPECT_EQ(read->result(), dev->model().fullConfig());
  EXPECT_EQ(dev->requestCount(cmdReadConfig), 2);

  // Unplugged during a transfer: the transfer fails, and says so.
  dev->faults() = sim::FaultPlan{};
  // Replies wait 200 ms, within the 500 ms time-out, so the module read is still waiting when the
  // device is unplugged.
  dev->faults().replyDelayMs = 200;
  auto again = std::make_shared<ModuleReadTransfer>();
  ASSERT_TRUE(client.run(again));
  // No events run between starting the transfer and creating the spy, so finished cannot be
  // emitted before the spy is listening.
  QSignalSpy finished(&client, &DeviceClient::finished);
  bus.unplug(dev);
  ASSERT_WAIT(finished.count() == 1);
  EXPECT_FALSE(finished.first().at(0).toBool());
  EXPECT_EQ(finished.first().at(1).toString().toStdString(),
            "The connection to the device was lost during the module configuration read.");

  DeviceClient other;
  other.setHidBackend(&bus);
  // A second client on the same bus, asking for a serial number no plugged device has.
  EXPECT_FALSE(other.openAndWait(*ParseDeviceTarget("usb:999"), &why));
  EXPECT_EQ(why.toStdString(), "No Tarnwell III with serial number 999 is plugged in on USB.");
}

// Frames are taken out as their bytes arrive: a reply behind hundreds of
// frames nobody asked for, or inside a steady stream of them, is found the
// first time it is sent.
TEST(DeviceClientFrames, AReplyIsFoundBehindAndAmongUnrequestedFrames) {
  test::ScriptedDevice dev;
  ASSERT_TRUE(dev.start(QHostAddress(QStringLiteral("127.0.0.1"))));
  const std::vector<uint8_t> small = {1, 2, 3, 4, 5};  // a 12-byte frame
  bool crowd = true;
  dev.scripts[cmdReadConfig] = [&](const std::vector<uint8_t>& p) {
    std::vector<sim::Reply> replies;
    // While crowd is set, each read is answered by 400 unrequested 12-byte frames, 4800 bytes in
    // all, followed by the real reply in the same batch.
    if (crowd) replies.assign(400, sim::Reply{cmdGetIO, small});
    for (const sim::Reply& r : dev.model.handle(cmdReadConfig, p)) replies.push_back(r);
    return replies;
  };
  DeviceClient client;
  client.setReplyTimeout(3000);
  DeviceTarget t;
  t.host = "127.0.0.1";
  t.port = dev.port();
  QString why;
  ASSERT_TRUE(client.openAndWait(t, &why)) << why.toStdString();
  for (int k = 0; k < 3; ++k) {
    auto read = std::make_shared<ConfigReadTransfer>();
    EXPECT_TRUE(client.runAndWait(read, &why)) << why.toStdString();
    EXPECT_EQ(read->result(), dev.model.fullConfig());
  }
  EXPECT_EQ(dev.requests(cmdReadConfig), 3);  // none asked twice
  const int before = dev.requests(cmdReadConfig);

  // A steady stream of unrequested frames while fourteen reads run.
  crowd = false;
  QTimer stream;
  // Every 1 ms tick sends 200 frames, 2400 bytes, so each reply has to be picked out of continuous
  // traffic.
  QObject::connect(&stream, &QTimer::timeout, &dev, [&] {
    for (int i = 0; i < 200; ++i) dev.send(cmdGetIO, small);
  });
  stream.start(1);
  int good = 0;
  for (int k = 0; k < 14; ++k) {
    auto read = std::make_shared<ConfigReadTransfer>();
    // A read counts only if it succeeds and its result matches the model.
    if (client.runAndWait(read, &why) && read->result() == dev.model.fullConfig()) ++good;
  }
  stream.stop();
  // On a shortfall, why shows the message of the last failed read.
  EXPECT_EQ(good, 14) << why.toStdString();
  // Fourteen requests for fourteen reads: no read was asked twice, even inside the stream.
  EXPECT_EQ(dev.requests(cmdReadConfig) - before, 14);
}

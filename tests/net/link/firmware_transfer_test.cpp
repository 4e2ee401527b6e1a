// Firmware transfers end to end: DeviceClient and the firmware engine
// against the simulated device, over real loopback TCP and the simulated
// USB bus, with the simulator's faults. Each run ends in success with the
// device holding the image byte for byte, or in a failure that names what
// went wrong; never in a false success.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "core/firmware/firmware_transfer.h"
#include "core/link/commands.h"
#include "net/link/device_client.h"
#include "sim/hid/sim_hid_device.h"
#include "sim/server/sim_device.h"
#include "support/wait.h"

using namespace tarn;
using namespace tarn::net;

namespace {

std::vector<uint8_t> Image(std::size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return v;
}

// One simulated device on a free loopback port and a client connected to it.
struct TcpRig {
  sim::SimDevice device;
  DeviceClient client;
  QString why;

  bool open() {
    device.setTickInterval(0);
    sim::SimEndpoints e = sim::SimEndpoints::ephemeral();
    e.discovery = false;
    if (!device.start(e, &why)) return false;
    client.setReplyTimeout(400);
    DeviceTarget t;
    t.host = "127.0.0.2";
    t.port = device.configPort();
    return client.openAndWait(t, &why);
  }
  bool run(const std::shared_ptr<FirmwareTransfer>& e) { return client.runAndWait(e, &why); }
  // Calls f with the count of this code's requests so far, as each arrives
  // (before its reply is written).
  void onRequest(uint16_t code, std::function<void(int)> f) {
    auto count = std::make_shared<int>(0);
    QObject::connect(&device, &sim::SimDevice::requestReceived, &device, [=](quint16 c) {
      if (c == code) f(++*count);
    });
  }
};

}  // namespace

TEST(FirmwareOverTcp, UploadToFlashWithCompareThenCompareAlone) {
  TcpRig rig;
  ASSERT_TRUE(rig.open()) << rig.why.toStdString();
  const auto image = Image(256 * 1024 + 17);
  std::size_t records = 0;
  for (const auto& list : rig.device.model().archives.arrays) records += list.size();
  ASSERT_GT(records, 0u);
  QSignalSpy progress(&rig.client, &DeviceClient::progress);
  QSignalSpy lost(&rig.client, &DeviceClient::linkLost);
  auto flash = std::make_shared<FirmwareTransfer>(image, FlashUploadPlan(false, true));
  ASSERT_TRUE(rig.run(flash)) << rig.why.toStdString();
  const sim::DeviceModel& m = rig.device.model();
  EXPECT_EQ(m.firmware.flash.image(), image);
  EXPECT_EQ(m.firmware.program.image(), image);  // installed by the uploader
  EXPECT_EQ(m.firmware.installs, 1);
  EXPECT_EQ(rig.device.requestCount(cmdResetArchives), 0);  // no erase over TCP...
  for (const auto& list : m.archives.arrays) EXPECT_TRUE(list.empty());  // ...the image took the archives' place
  EXPECT_EQ(rig.device.requestCount(cmdWriteFlashChunk), 525);
  EXPECT_EQ(rig.device.requestCount(cmdReadFlashChunk), 525);
  EXPECT_EQ(rig.device.requestCount(cmdFlashUploadDone), 1);
  EXPECT_EQ(flash->outcome(), "Device updating, pease wait some time");
  EXPECT_EQ(progress.last().at(2).toLongLong(), qint64(2 * image.size()));
  // The device restarts into its uploader and closes the connection: the
  // transfer had already ended well.
  EXPECT_WAIT(lost.count() == 1);

  // "Download firmware from flash": a compare alone, on a new connection.
  TcpRig again;
  ASSERT_TRUE(again.open());
  again.device.model().firmware.flash = m.firmware.flash;
  auto same = std::make_shared<FirmwareTransfer>(image, CompareFlashPlan());
  ASSERT_TRUE(again.run(same)) << again.why.toStdString();
  EXPECT_EQ(same->outcome(), "identical");
  auto other = Image(image.size());
  other[100000] ^= 0x40;
  auto differs = std::make_shared<FirmwareTransfer>(other, CompareFlashPlan());
  ASSERT_TRUE(again.run(differs));
  EXPECT_EQ(differs->outcome(), "differs at offset 100000 (0x0186A0)");
  EXPECT_EQ(again.device.requestCount(cmdFlashUploadDone), 0);  // nothing installed
}

TEST(FirmwareOverTcp, SimulatorFaults) {
  struct Case {
    const char* name;
    std::function<void(TcpRig&)> arrange;
    const char* failure;  // "" for success
  };
  const std::vector<Case> cases = {
      {"no fault", [](TcpRig&) {}, ""},
      {"a chunk's answer dropped",
       [](TcpRig& r) { r.onRequest(cmdWriteFlashChunk, [&r](int n) { if (n == 3) r.device.faults().dropReplies = 1; }); }, ""},
      {"a read-back record corrupted on the wire",
       [](TcpRig& r) { r.onRequest(cmdReadFlashChunk, [&r](int n) { if (n == 2) r.device.faults().corruptReplies = 1; }); },
       ""},
      {"replies in pieces", [](TcpRig& r) { r.device.faults().pieceSize = 7; r.device.faults().pieceDelayMs = 1; }, ""},
      {"slow replies", [](TcpRig& r) { r.device.faults().replyDelayMs = 30; }, ""},
      {"noise before replies", [](TcpRig& r) { r.device.faults().noiseBytes = 20; }, ""},
      {"0x0508 lost as the device restarts",
       [](TcpRig& r) { r.onRequest(cmdStartUploader, [&r](int) { r.device.faults().dropReplies = 1; }); }, ""},
      {"a chunk stored damaged", [](TcpRig& r) { r.device.faults().corruptStoredAt = 1234; },
       "differs from the image at offset 1234 (0x0004D2)"},
      {"a wrong next offset", [](TcpRig& r) { r.device.faults().badOffsets = 1; },
       "After the chunk at offset 0 (0x000000) the device asked for offset 501 (500 expected)"},
      {"connection closed while writing", [](TcpRig& r) { r.device.faults().closeAfterFrames = 4; },
       "The connection to the device was lost during the chunk at offset 1500 (0x0005DC) of the upload to flash."},
      {"an error reply to a chunk",
       [](TcpRig& r) {
         r.onRequest(cmdWriteFlashChunk, [&r](int n) {
           if (n != 1) return;
           r.device.faults().errorReplies = 1;
           r.device.faults().errorCode = cmdWriteFileError;
         });
       },
       "The device answered \"Error write file\" to the chunk at offset 500 (0x0001F4) of the upload to flash."},
  };
  const auto image = Image(3001, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpRig rig;
    ASSERT_TRUE(rig.open()) << rig.why.toStdString();
    c.arrange(rig);
    auto flash = std::make_shared<FirmwareTransfer>(image, FlashUploadPlan(false, true));
    const bool ok = rig.run(flash);
    const sim::DeviceModel& m = rig.device.model();
    if (*c.failure == 0) {
      EXPECT_TRUE(ok) << rig.why.toStdString();
      EXPECT_EQ(m.firmware.flash.image(), image);
      EXPECT_EQ(m.firmware.program.image(), image);
      EXPECT_EQ(m.firmware.installs, 1);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(rig.why.toStdString().find(c.failure), std::string::npos) << rig.why.toStdString();
      EXPECT_EQ(m.firmware.installs, 0);
      EXPECT_EQ(rig.device.requestCount(cmdFlashUploadDone), 0);
    }
  }
}

TEST(FirmwareOverUsb, DirectUploadAndUploadToFlash) {
  sim::SimHidBackend bus;
  sim::SimHidDevice* dev = bus.plug(std::make_unique<sim::SimHidDevice>());
  dev->faults().pieceSize = 13;
  DeviceClient client;
  client.setHidBackend(&bus);
  client.setReplyTimeout(500);
  QString why;
  ASSERT_TRUE(client.openAndWait(*ParseDeviceTarget("usb"), &why)) << why.toStdString();
  const auto image = Image(20000, 3);

  auto direct = std::make_shared<FirmwareTransfer>(image, DirectUploadPlan(true));
  ASSERT_TRUE(client.runAndWait(direct, &why)) << why.toStdString();
  EXPECT_EQ(dev->model().firmware.program.image(), image);
  EXPECT_EQ(dev->model().firmware.announcedLength, image.size());
  EXPECT_EQ(dev->model().restarts, 1);
  EXPECT_EQ(dev->requestCount(cmdReadFirmwareChunk), 40);

  const auto next = Image(12345, 4);
  dev->faults().dropReplies = 1;  // the configuration read is asked again
  auto flash = std::make_shared<FirmwareTransfer>(next, FlashUploadPlan(true, true));
  ASSERT_TRUE(client.runAndWait(flash, &why)) << why.toStdString();
  EXPECT_EQ(dev->requestCount(cmdResetArchives), 1);
  EXPECT_EQ(dev->model().archiveResets, 1);
  EXPECT_EQ(dev->model().firmware.flash.image(), next);
  EXPECT_EQ(dev->model().firmware.program.image(), next);
  EXPECT_EQ(dev->model().firmware.installs, 1);

  // A damaged program chunk is caught by the compare; nothing is finished.
  dev->faults().corruptStoredAt = 700;
  auto damaged = std::make_shared<FirmwareTransfer>(image, DirectUploadPlan(true));
  EXPECT_FALSE(client.runAndWait(damaged, &why));
  EXPECT_NE(why.toStdString().find("differs from the image at offset 700 (0x0002BC)"), std::string::npos)
      << why.toStdString();
  EXPECT_EQ(dev->requestCount(cmdFirmwareSize), 1);  // only the first upload's
  EXPECT_EQ(damaged->cancelNote(),
            "The device waits in its uploader with part of the new firmware written; it runs again only after a "
            "complete firmware upload.");
}

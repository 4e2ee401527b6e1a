// The simulated USB device through the program's HID device interface:
// frames in output reports in, replies in 65-byte input reports out.
#include "sim/hid/sim_hid_device.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "core/link/commands.h"
#include "core/link/hid_reports.h"
#include "support/wait.h"

using namespace tarn;
using namespace tarn::sim;

namespace {

class SimHidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = bus.plug(std::make_unique<SimHidDevice>());
    auto handles = bus.takeNewDevices();
    ASSERT_EQ(handles.size(), 1u);
    handle = std::move(handles.front());
    ASSERT_TRUE(handle->open());
    QObject::connect(handle.get(), &net::HidDevice::inputReport, handle.get(),
                     [this](const QByteArray& r) { reports.push_back(r); });
  }
  // Sends a request as the program does and returns how many reports it took.
  std::size_t request(uint16_t command, const std::vector<uint8_t>& payload = {}) {
    const auto frame = BuildFrame(command, payload, true);
    const auto out = SplitFrameIntoReports(frame.data(), frame.size(), handle->outputReportLength());
    for (const auto& r : out)
      if (!handle->writeReport(r.data(), r.size())) return 0;
    return out.size();
  }
  // The first reply in what came back so far.
  FrameFound reply() {
    received.clear();
    for (const QByteArray& r : reports) {
      const ReportBytes b = InputReportBytes(reinterpret_cast<const uint8_t*>(r.constData()), std::size_t(r.size()));
      received.insert(received.end(), b.data, b.data + b.count);
    }
    return FindFrame(received.data(), received.size(), false);
  }

  SimHidBackend bus;
  SimHidDevice* device = nullptr;
  std::unique_ptr<net::HidDevice> handle;
  std::vector<QByteArray> reports;
  std::vector<uint8_t> received;
};

}  // namespace

TEST_F(SimHidTest, AnswersInInputReportsOfTheDeviceLayout) {
  EXPECT_EQ(handle->vendorId(), kUsbVendorId);
  EXPECT_EQ(handle->productId(), kUsbProductId);
  EXPECT_EQ(handle->productName(), QStringLiteral("Tarnwell III"));
  EXPECT_EQ(handle->serialNumber(), QStringLiteral("1300417"));
  EXPECT_EQ(handle->outputReportLength(), 65);

  // 1175 bytes: the device takes the request from 19 reports.
  const TDeviceConfig cfg = device->model().config;
  EXPECT_EQ(request(cmdWriteConfig, std::vector<uint8_t>(cfg.bytes.begin(), cfg.bytes.end())), 19u);
  EXPECT_EQ(device->requestCount(cmdWriteConfig), 1);
  ASSERT_WAIT(reply().found());
  EXPECT_EQ(reply().command, cmdWriteConfigReply);

  reports.clear();
  request(cmdReadConfig);
  ASSERT_WAIT(reply().found());
  const FrameFound f = reply();
  ASSERT_EQ(f.command, cmdReadConfig);
  ASSERT_EQ(f.payloadLength, TFullDeviceConfig::Size);
  EXPECT_EQ(reports.size(), (TFullDeviceConfig::Size + 7 + 61) / 62);
  for (const QByteArray& r : reports) {
    ASSERT_EQ(r.size(), 65);
    EXPECT_EQ(r[0], 0);
    EXPECT_LE(uint8_t(r[2]), 62);
  }
}

TEST_F(SimHidTest, FaultsOnUsb) {
  // Replies in pieces after noise; the reply is still whole.
  device->faults().pieceSize = 10;
  device->faults().noiseBytes = 25;
  request(cmdGetClock);
  ASSERT_WAIT(reply().found());
  EXPECT_EQ(reply().command, cmdGetClockReply);
  EXPECT_EQ(reply().frameOffset, 25u);
  for (const QByteArray& r : reports) EXPECT_LE(uint8_t(r[2]), 10);

  // A refused write; an error reply instead of the answer; a dropped reply.
  device->faults() = FaultPlan{};
  device->failWrites = 1;
  EXPECT_EQ(request(cmdGetClock), 0u);
  EXPECT_EQ(device->requestCount(cmdGetClock), 1);
  reports.clear();
  device->faults().errorReplies = 1;
  device->faults().errorCode = cmdBadCrc;
  request(cmdGetClock);
  ASSERT_WAIT(reply().found());
  EXPECT_EQ(reply().command, cmdBadCrc);
  reports.clear();
  device->faults().dropReplies = 1;
  QSignalSpy dropped(device, &SimHidDevice::replyDropped);
  request(cmdGetClock);
  EXPECT_EQ(dropped.count(), 1);
  QTest::qWait(50);
  EXPECT_TRUE(reports.empty());

  // Unplugged once it has answered a request: the bus announces the removal
  // and the handle can no longer write.
  QSignalSpy removed(&bus, &net::HidBackend::deviceRemoved);
  device->faults().closeAfterFrames = 1;
  request(cmdGetIO);
  ASSERT_WAIT(removed.count() == 1);
  EXPECT_EQ(removed.at(0).at(0).toString(), handle->path());
  EXPECT_FALSE(handle->isOpen());
  EXPECT_EQ(request(cmdGetIO), 0u);
}

TEST(SimHidBus, OtherDevicesAreListedAndNeverAnswer) {
  SimHidBackend bus;
  QSignalSpy arrived(&bus, &net::HidBackend::devicesChanged);
  SimHidDevice* keyboard = bus.plug(SimHidDevice::Other(0x046D, 0xC31C, QStringLiteral("USB Keyboard")));
  EXPECT_EQ(arrived.count(), 1);
  auto handles = bus.takeNewDevices();
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_TRUE(bus.takeNewDevices().empty());
  EXPECT_EQ(handles[0]->vendorId(), 0x046D);
  ASSERT_TRUE(handles[0]->open());
  QSignalSpy in(handles[0].get(), &net::HidDevice::inputReport);
  const uint8_t led[2] = {0, 1};
  EXPECT_TRUE(handles[0]->writeReport(led, sizeof led));
  QTest::qWait(30);
  EXPECT_EQ(in.count(), 0);
  EXPECT_EQ(keyboard->totalRequests(), 0);
  EXPECT_EQ(keyboard->outputReports(), 1);
}

TEST_F(SimHidTest, LiveValuesMoveAsOnTheTcpDevice) {
  // The I/O page can be tried over USB: inputs and temperatures drift with
  // the device's one-second life, as on the TCP device.
  const t_inout_struct before = device->model().live.get(TDinamicValues::_inout_);
  ASSERT_WAIT_MS(device->model().live.get(TDinamicValues::_inout_).bytes != before.bytes, 5000);
}

// The system's HID backend, as far as it goes without a device: listing
// whatever this machine has (often nothing), the output report length from
// a report descriptor in sysfs, and a device that cannot be opened.
#include "net/link/hidapi_backend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include "support/temp_dir.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace tarn;
using namespace tarn::net;

TEST(HidapiBackend, ListsThisMachinesDevicesOnce) {
  HidapiBackend backend;
  auto first = backend.takeNewDevices();
  // Every device listed is one of the system's hidraw nodes (none on a
  // machine without HID devices, where the list must then be empty rather
  // than an error turned into entries). Devices may come and go between the
  // calls on a real machine; paths handed out are unique.
  const QStringList nodes = QDir(QStringLiteral("/sys/class/hidraw")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  QStringList paths;
  for (const auto& d : first) {
    EXPECT_TRUE(nodes.contains(QFileInfo(d->path()).fileName())) << d->path().toStdString();
    EXPECT_TRUE(d->path().startsWith(QStringLiteral("/dev/"))) << d->path().toStdString();
    EXPECT_FALSE(paths.contains(d->path()));
    EXPECT_GE(d->outputReportLength(), 0);
    EXPECT_FALSE(d->isOpen());
    paths << d->path();
  }
  if (nodes.isEmpty()) {
    EXPECT_TRUE(first.empty());
  }
  // What was handed out is not handed out again while it stays plugged in.
  for (const auto& d : backend.takeNewDevices()) EXPECT_FALSE(paths.contains(d->path())) << d->path().toStdString();
}

TEST(HidapiBackend, OutputReportLengthFromSysfsDescriptor) {
  test::TempDir sys;
  const QString root = QString::fromStdString(sys.path());
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/class/hidraw/hidraw7/device")));
  QFile f(root + QStringLiteral("/class/hidraw/hidraw7/device/report_descriptor"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Vendor page, 64-byte input and output reports, no report identifiers.
  const char descriptor[] = {'\x06', '\x00', '\xFF', '\x09', '\x01', '\xA1', '\x01', '\x75', '\x08', '\x95',
                             '\x40', '\x09', '\x01', '\x81', '\x02', '\x95', '\x40', '\x09', '\x01', '\x91',
                             '\x02', '\xC0'};
  f.write(descriptor, sizeof descriptor);
  f.close();

  const HidOutputCaps caps = HidrawOutputCaps(QStringLiteral("/dev/hidraw7"), root);
  EXPECT_EQ(caps.outputReportLength, 65u);
  EXPECT_FALSE(caps.numberedReports);
  EXPECT_EQ(HidrawOutputCaps(QStringLiteral("/dev/hidraw8"), root).outputReportLength, 0u);
  EXPECT_EQ(HidrawOutputCaps(QString(), root).outputReportLength, 0u);
}

TEST(HidapiBackend, DeviceThatCannotBeOpenedNeitherWritesNorReads) {
  test::TempDir dir;
  HidDeviceInfo info;
  info.path = QString::fromStdString(dir.file("hidraw-gone"));
  info.vendorId = kUsbVendorId;
  info.productId = kUsbProductId;
  info.caps.outputReportLength = 65;
  HidapiDevice d(info);
  QSignalSpy reports(&d, &HidDevice::inputReport);
  EXPECT_FALSE(d.open());
  EXPECT_FALSE(d.isOpen());
  // The reason is the library's, in words: the path and the system's error.
  EXPECT_TRUE(d.errorString().contains(info.path)) << d.errorString().toStdString();
  EXPECT_TRUE(d.errorString().contains(QStringLiteral("No such file"))) << d.errorString().toStdString();
  const std::vector<uint8_t> report(65, 0);
  EXPECT_FALSE(d.writeReport(report.data(), report.size()));
  d.close();  // harmless when not open
  EXPECT_EQ(reports.count(), 0);
  EXPECT_EQ(d.outputReportLength(), 65);
}

// The write thread of an open device, with a write that blocks the way a
// device that stops taking reports does.
TEST(ReportWriter, AStuckWriteFailsInTimeAndTheNextOnesFailAtOnce) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false, finished = false;
  std::vector<std::vector<uint8_t>> written;
  auto writer = std::make_unique<ReportWriter>(
      [&](const std::vector<uint8_t>& r) {
        std::unique_lock<std::mutex> lock(m);
        written.push_back(r);
        if (r[1] == 0xEE) cv.wait(lock, [&] { return release; });  // this one sticks
        return r[1] != 0xBA;                                      // this one is refused
      },
      [&] {
        std::lock_guard<std::mutex> lock(m);
        finished = true;
        cv.notify_all();
      },
      50);
  const uint8_t good[] = {0x00, 0x01, 0x3C}, refused[] = {0x00, 0xBA}, stuck[] = {0x00, 0xEE};
  EXPECT_TRUE(writer->write(good, sizeof good));
  EXPECT_FALSE(writer->write(refused, sizeof refused));
  EXPECT_FALSE(writer->write(stuck, sizeof stuck));  // gives up after 50 ms
  EXPECT_FALSE(writer->write(good, sizeof good));    // the device still holds the last one
  {
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], (std::vector<uint8_t>{0x00, 0x01, 0x3C}));
  }
  // The writer goes while its write is stuck: that does not wait, and the
  // device is released once the write comes back.
  writer.reset();
  {
    std::unique_lock<std::mutex> lock(m);
    EXPECT_FALSE(finished);
    release = true;
    cv.notify_all();
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return finished; }));
    EXPECT_EQ(written.size(), 3u);  // the refused follow-up never went out
  }
}

TEST(ReportWriter, ReleasesTheDeviceBeforeItIsGoneWhenNothingIsStuck) {
  bool finished = false;
  {
    ReportWriter writer([](const std::vector<uint8_t>&) { return true; }, [&] { finished = true; }, 1000);
    const uint8_t r[] = {0x00, 0x01, 0x3C};
    EXPECT_TRUE(writer.write(r, sizeof r));
  }
  EXPECT_TRUE(finished);
}

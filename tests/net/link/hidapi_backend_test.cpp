// The system's HID backend, as far as it goes without a device: listing
// whatever this machine has (often nothing), the output report length from
// a report descriptor in sysfs, and a device that cannot be opened.
#include "net/link/hidapi_backend.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "support/temp_dir.h"

using namespace tarn;
using namespace tarn::net;

TEST(HidapiBackend, ListsThisMachinesDevicesOnce) {
  HidapiBackend backend;
  auto first = backend.takeNewDevices();
  // Devices may come and go between the two calls on a real machine; paths
  // handed out are unique and every device describes itself.
  QStringList paths;
  for (const auto& d : first) {
    EXPECT_FALSE(d->path().isEmpty());
    EXPECT_FALSE(paths.contains(d->path()));
    EXPECT_GE(d->outputReportLength(), 0);
    EXPECT_FALSE(d->isOpen());
    paths << d->path();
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
  const std::vector<uint8_t> report(65, 0);
  EXPECT_FALSE(d.writeReport(report.data(), report.size()));
  d.close();  // harmless when not open
  EXPECT_EQ(reports.count(), 0);
  EXPECT_EQ(d.outputReportLength(), 65);
}

#pragma once
// The system's HID devices: hidapi on hidraw enumerates, opens, reads and
// writes; libudev announces arrivals and removals. Each open device has a
// read thread of its own that posts every input report to the
// user-interface thread.
//
// Opening a device needs read and write access to its /dev/hidraw node (the
// packaged udev rule grants it to the logged-in user). Listing does not.
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

#include "core/link/hid_reports.h"
#include "net/link/hid_backend.h"
#include "net/link/report_writer.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;
struct hid_device_;

namespace tarn::net {

// How long a write of one output report may take before it counts as
// failed. A healthy device takes a report within a few milliseconds.
constexpr int kHidWriteTimeoutMs = 1000;

// The output report capabilities of a hidraw node from its report
// descriptor in sysfs (<sysRoot>/class/hidraw/<node>/device/report_descriptor).
// Nothing known (zeros) when the descriptor cannot be read.
HidOutputCaps HidrawOutputCaps(const QString& devnode, const QString& sysRoot = QStringLiteral("/sys"));

struct HidDeviceInfo {
  QString path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  QString productName;
  QString serialNumber;
  HidOutputCaps caps;
};

class HidapiDevice : public HidDevice {
  Q_OBJECT
 public:
  explicit HidapiDevice(const HidDeviceInfo& info, QObject* parent = nullptr);
  ~HidapiDevice() override;

  QString path() const override { return info_.path; }
  uint16_t vendorId() const override { return info_.vendorId; }
  uint16_t productId() const override { return info_.productId; }
  QString productName() const override { return info_.productName; }
  QString serialNumber() const override { return info_.serialNumber; }
  int outputReportLength() const override { return static_cast<int>(info_.caps.outputReportLength); }

  bool open() override;
  void close() override;
  bool isOpen() const override { return handle_ != nullptr; }
  bool writeReport(const uint8_t* data, std::size_t size) override;
  void flushInput() override { ++generation_; }
  // Why the last open or write failed, as the HID library put it.
  QString errorString() const { return error_; }

 private:
  void readLoop();
  void deliver(const QByteArray& report, unsigned generation);

  HidDeviceInfo info_;
  hid_device_* handle_ = nullptr;
  std::unique_ptr<ReportWriter> writer_;  // releases the handle when it goes
  QString error_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  // Reports read before the last flushInput carry an older generation and
  // are dropped on delivery.
  std::atomic<unsigned> generation_{0};
};

class HidapiBackend : public HidBackend {
  Q_OBJECT
 public:
  explicit HidapiBackend(QObject* parent = nullptr);
  ~HidapiBackend() override;

  std::vector<std::unique_ptr<HidDevice>> takeNewDevices() override;
  // Every HID device present now, handed out or not.
  static std::vector<HidDeviceInfo> Enumerate();

  // Whether arrivals and removals are being watched (a udev monitor could be
  // opened; in containers it often cannot, and only start-up devices show).
  bool watching() const { return monitor_ != nullptr; }

 private:
  void onMonitorEvent();

  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
  QSet<QString> handedOut_;
};

}  // namespace tarn::net

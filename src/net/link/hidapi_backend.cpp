#include "net/link/hidapi_backend.h"

#include <hidapi.h>
#include <libudev.h>

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <mutex>

namespace tarn::net {

namespace {

// hid_init once per process, hid_exit with the last backend.
std::mutex g_initLock;
int g_initCount = 0;

void hidInit() {
  std::lock_guard<std::mutex> lock(g_initLock);
  if (g_initCount++ == 0) hid_init();
}
void hidExit() {
  std::lock_guard<std::mutex> lock(g_initLock);
  if (--g_initCount == 0) hid_exit();
}

QString fromWide(const wchar_t* s) { return s ? QString::fromWCharArray(s) : QString(); }

// Largest report hidraw delivers, with room for a report identifier.
constexpr std::size_t kReadBufferSize = 4096;
// How often the read thread looks at its stop flag.
constexpr int kReadTimeoutMs = 50;

}  // namespace

HidOutputCaps HidrawOutputCaps(const QString& devnode, const QString& sysRoot) {
  const QString node = QFileInfo(devnode).fileName();
  if (node.isEmpty()) return {};
  QFile f(sysRoot + QStringLiteral("/class/hidraw/") + node + QStringLiteral("/device/report_descriptor"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  // A report descriptor is at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE).
  const QByteArray d = f.read(4096);
  return ParseHidOutputCaps(reinterpret_cast<const uint8_t*>(d.constData()), static_cast<std::size_t>(d.size()));
}

// --- One device -------------------------------------------------------------

HidapiDevice::HidapiDevice(const HidDeviceInfo& info, QObject* parent) : HidDevice(parent), info_(info) { hidInit(); }

HidapiDevice::~HidapiDevice() {
  close();
  hidExit();
}

bool HidapiDevice::open() {
  if (handle_) return true;
  handle_ = hid_open_path(info_.path.toLocal8Bit().constData());
  if (!handle_) {
    const wchar_t* why = hid_error(nullptr);
    error_ = why ? QString::fromWCharArray(why) : QStringLiteral("cannot open %1").arg(info_.path);
    return false;
  }
  error_.clear();
  stop_ = false;
  reader_ = std::thread([this] { readLoop(); });
  // hidraw takes the report identifier first, 0 for a device that does not
  // number its reports. The read thread only polls and reads the same
  // descriptor, which hidraw allows alongside a write. The handle is closed
  // by the write thread after its last write, so a write still stuck in the
  // device never finds it freed.
  hid_device_* h = handle_;
  writer_ = std::make_unique<ReportWriter>(
      [h](const std::vector<uint8_t>& report) { return hid_write(h, report.data(), report.size()) >= 0; },
      [h] { hid_close(h); }, kHidWriteTimeoutMs);
  return true;
}

void HidapiDevice::close() {
  if (!handle_) return;
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  writer_.reset();  // closes the handle, now or once a stuck write returns
  handle_ = nullptr;
  ++generation_;  // whatever is still queued for delivery is dropped
}

bool HidapiDevice::writeReport(const uint8_t* data, std::size_t size) {
  if (!handle_ || !data || size == 0) return false;
  if (writer_->write(data, size)) return true;
  error_ = QStringLiteral("the device did not take a report within %1 ms, or refused it").arg(kHidWriteTimeoutMs);
  return false;
}

void HidapiDevice::readLoop() {
  std::vector<uint8_t> buf(kReadBufferSize);
  while (!stop_) {
    const int n = hid_read_timeout(handle_, buf.data(), buf.size(), kReadTimeoutMs);
    if (n < 0) break;  // the device went away; its removal is announced by udev
    if (n == 0) continue;
    // hidraw gives a device's report without an identifier byte when the
    // device does not number its reports; the link reads the identifier
    // first, as the platform delivers it elsewhere.
    QByteArray report;
    report.reserve(n + 1);
    if (!info_.caps.numberedReports) report.append('\0');
    report.append(reinterpret_cast<const char*>(buf.data()), n);
    const unsigned gen = generation_;
    // Queued to the device object's thread; dropped if the object is gone.
    QMetaObject::invokeMethod(this, [this, report, gen] { deliver(report, gen); }, Qt::QueuedConnection);
  }
}

void HidapiDevice::deliver(const QByteArray& report, unsigned generation) {
  if (generation != generation_ || !handle_) return;
  emit inputReport(report);
}

// --- The backend ------------------------------------------------------------

HidapiBackend::HidapiBackend(QObject* parent) : HidBackend(parent) {
  hidInit();
  udev_ = udev_new();
  if (!udev_) return;
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) >= 0 &&
      udev_monitor_enable_receiving(monitor_) >= 0) {
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd >= 0) {
      notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, [this] { onMonitorEvent(); });
      return;
    }
  }
  if (monitor_) udev_monitor_unref(monitor_);
  monitor_ = nullptr;
}

HidapiBackend::~HidapiBackend() {
  delete notifier_;
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  hidExit();
}

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  hidInit();
  std::vector<HidDeviceInfo> out;
  QSet<QString> seen;
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* d = list; d; d = d->next) {
    const QString path = QString::fromLocal8Bit(d->path ? d->path : "");
    // One node may be listed once per top-level collection.
    if (path.isEmpty() || seen.contains(path)) continue;
    seen.insert(path);
    HidDeviceInfo info;
    info.path = path;
    info.vendorId = d->vendor_id;
    info.productId = d->product_id;
    info.productName = fromWide(d->product_string).trimmed();
    info.serialNumber = fromWide(d->serial_number).trimmed();
    info.caps = HidrawOutputCaps(path);
    out.push_back(info);
  }
  hid_free_enumeration(list);
  hidExit();
  return out;
}

std::vector<std::unique_ptr<HidDevice>> HidapiBackend::takeNewDevices() {
  std::vector<std::unique_ptr<HidDevice>> out;
  for (const HidDeviceInfo& info : Enumerate()) {
    if (handedOut_.contains(info.path)) continue;
    handedOut_.insert(info.path);
    out.push_back(std::make_unique<HidapiDevice>(info));
  }
  return out;
}

void HidapiBackend::onMonitorEvent() {
  bool changed = false;
  while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
    const char* action = udev_device_get_action(dev);
    const char* node = udev_device_get_devnode(dev);
    const QString path = QString::fromLocal8Bit(node ? node : "");
    if (action && qstrcmp(action, "remove") == 0) {
      if (!path.isEmpty()) {
        handedOut_.remove(path);
        emit deviceRemoved(path);
      }
    } else {
      changed = true;
    }
    udev_device_unref(dev);
  }
  if (changed) emit devicesChanged();
}

}  // namespace tarn::net

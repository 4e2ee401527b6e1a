/*
 * Carries device frames over an attached HID device. sendFrame queues frames in pending_ and sends
 * them one at a time through writeReports, which splits each frame into output reports and runs
 * the event loop between reports. The device's input reports are unpacked, logged, appended to
 * RecBuffer and handed to takeFrames. While the event loop runs mid-send, a call can queue another
 * frame, detach the device or destroy the link, so sends re-check the link and the device after
 * each report.
 */
#include "net/link/usb_link.h"

#include <QCoreApplication>

#include "core/link/hid_reports.h"

namespace tarn::net {

UsbLink::UsbLink(QObject* parent) : DeviceLink(parent) {}

UsbLink::~UsbLink() {
  if (device_) device_->disconnect(this);
}

void UsbLink::attach(HidDevice* device) {
  if (device_ == device) return;
  // The empty reason switches devices without emitting linkLost.
  if (device_) detach(QString());
  device_ = device;
  pending_.clear();
  RecBuffer.clear();
  forgetRequest();
  if (!device_) return;
  // The lambda compares its captured device with device_, so a late report from a device attached
  // earlier is ignored.
  connect(device_, &HidDevice::inputReport, this, [this, device](const QByteArray& report) {
    if (device == device_) inputReport(report);
  });
  emit connected();
}

void UsbLink::detach(const QString& reason) {
  if (!device_) return;
  device_->disconnect(this);
  device_ = nullptr;
  pending_.clear();
  RecBuffer.clear();
  forgetRequest();
  // A slot on disconnected() may delete the link, so linkLost is only emitted if the link still
  // exists.
  QPointer<UsbLink> self(this);
  emit disconnected();
  if (self && !reason.isEmpty()) emit linkLost(reason);
}

void UsbLink::inputReport(const QByteArray& report) {
  const ReportBytes b =
      InputReportBytes(reinterpret_cast<const uint8_t*>(report.constData()), static_cast<std::size_t>(report.size()));
  if (b.count == 0) return;
  LogTraffic(LinkKind::Usb, Direction::Received, b.data, b.count);
  RecBuffer.append(b.data, b.count);
  takeFrames(RecBuffer);
}

bool UsbLink::sendFrame(const std::vector<uint8_t>& frame) {
  if (!device_ || frame.empty()) return false;
  pending_.push_back(frame);
  // This happens when a frame is asked for during the processEvents of an earlier send: it returns
  // true at once, and the outer loop sends the frame after the current one.
  if (writing_) return true;  // the frame going out now is finished first
  writing_ = true;
  QPointer<UsbLink> self(this);
  bool first = true, ok = true;
  while (self && !pending_.empty()) {
    const std::vector<uint8_t> next = std::move(pending_.front());
    pending_.erase(pending_.begin());
    const bool sent = writeReports(next);
    // The result reflects only the caller's own frame, the first one taken. If frame A is sent and
    // queued frame B then fails, A's caller still gets true.
    if (first) ok = sent;
    first = false;
  }
  // If the link was destroyed meanwhile, writing_ is not touched.
  if (self) writing_ = false;
  return ok;
}

bool UsbLink::writeReports(const std::vector<uint8_t>& frame) {
  QPointer<HidDevice> device = device_;
  QPointer<UsbLink> self(this);
  if (!device) return false;
  const int L = device->outputReportLength();
  const auto reports = SplitFrameIntoReports(frame.data(), frame.size(), L > 0 ? std::size_t(L) : 0);
  if (reports.empty()) return false;
  for (const std::vector<uint8_t>& report : reports) {
    QCoreApplication::processEvents();
    // The device may have been released or unplugged meanwhile.
    if (!self || !device || device != device_) return false;
    if (!device->writeReport(report.data(), report.size())) return false;  // the rest of the frame is not sent
    // Only the frame bytes are logged: byte 1 holds their count and they start at byte 2.
    LogTraffic(LinkKind::Usb, Direction::Sent, report.data() + 2, report[1]);
  }
  QCoreApplication::processEvents();
  return true;
}

}  // namespace tarn::net

#pragma once
// A device link over USB HID: frames go out split into output reports of the
// device's length (core/link/hid_reports.h), one report at a time with the
// event loop running between them; a frame asked for while another is going
// out follows it, so two frames never mix on the wire. Input reports are
// reassembled in RecBuffer (4096 bytes; a report that would overflow it
// drops the partial data first). Used by the window's USB session and by
// DeviceClient.
#include <QPointer>
#include <QString>

#include "net/link/device_link.h"
#include "net/link/hid_backend.h"

namespace tarn::net {

class UsbLink : public DeviceLink {
  Q_OBJECT
 public:
  explicit UsbLink(QObject* parent = nullptr);
  ~UsbLink() override;

  LinkKind kind() const override { return LinkKind::Usb; }
  bool isActive() const override { return device_ && device_->isOpen(); }
  // Sends a frame in reports; false when a report did not go out (the rest
  // of the frame is not sent) or no device is attached.
  bool sendFrame(const std::vector<uint8_t>& frame) override;

  // Carries frames over an opened device (not owned) from now on: nothing is
  // outstanding and the buffer starts empty. connected() follows.
  void attach(HidDevice* device);
  // Stops using the device. disconnected() follows, and linkLost(reason)
  // when a device was attached.
  void detach(const QString& reason = QStringLiteral("The USB device was unplugged."));
  HidDevice* device() const { return device_; }

  Reassembly RecBuffer = Reassembly::usb();

 private:
  void inputReport(const QByteArray& report);
  bool writeReports(const std::vector<uint8_t>& frame);

  QPointer<HidDevice> device_;
  std::vector<std::vector<uint8_t>> pending_;
  bool writing_ = false;
};

}  // namespace tarn::net

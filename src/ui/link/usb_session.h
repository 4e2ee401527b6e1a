#pragma once
// The USB link as the main window sees it: the main window's own USB
// handlers. Its frames travel on its UsbLink (net/link/usb_link.h: reports,
// reassembly, wait state) over the device the USB device list takes into
// use; it runs the USB column of the reply table, keeps the USB records in
// the main window, and binds the main window's device actions
// (vlUSBListActivate).
#include "net/link/usb_link.h"
#include "ui/link/link_session.h"

namespace tarn::ui {

class TfmDeviceList1;

class UsbSession : public LinkSession {
  Q_OBJECT
 public:
  UsbSession(DeviceWindow* main, TfmDeviceList1* list);
  ~UsbSession() override;

  // Binding: the modem list buttons follow, then every USB action gets its
  // handler. Letting go clears the handlers and zeroes the USB records the
  // main window showed, so no page shows a gone device's values.
  void BindActions(bool bind) override;

  // The link to the device in use (attached while the list has one taken).
  net::UsbLink* usbLink() { return &usb_; }

  // "Get registration", "Get EXT IO" and "Set EXT IO" are served over USB
  // while a USB device is in use, even while a TCP link holds the other
  // actions.
  void setDevicePresent(bool present);

  // "Restore default settings": the question, then 0x0813. The defaults
  // live in the device, which does not answer.
  void SetDefaultSettings();
  // "Set EXT IO": the selected board's outputs, then the boards read again.
  void SetExtIO();

  QString deviceLabel() const override;
  void showMessage(const QString& text, MessageKind kind) override;

 signals:
  // An error reply or the end of a list upload: the copy progress window
  // hides.
  void copyProgressHideRequested();

 protected:
  TFullDeviceConfig* deviceRecord() override;
  TFullModuleConfig* moduleRecord() override;

 private:
  std::vector<ActionHandler> usbHandlers();
  std::vector<ActionHandler> usbOnlyHandlers();
  void takeDeviceConfig(const QByteArray& payload) override;
  void takeModuleConfig(const QByteArray& payload) override;

  TfmDeviceList1* list_;
  net::UsbLink usb_;
  bool readScheduled_ = false;
};

}  // namespace tarn::ui

#pragma once
// The USB link as the main window sees it: the main window's own USB
// handlers. It sends through the USB device list's WriteData, takes what
// the device sends into the main window's receive buffer (ReceivedData),
// runs the USB column of the reply table, keeps the USB records in the main
// window, and binds the main window's device actions (vlUSBListActivate).
#include "core/link/requests.h"
#include "ui/link/link_session.h"

namespace tarn::ui {

class TfmDeviceList1;

class UsbSession : public LinkSession {
  Q_OBJECT
 public:
  UsbSession(TfmMainForm* main, TfmDeviceList1* list);
  ~UsbSession() override;

  // Binding: the modem list buttons follow, then every USB action gets its
  // handler. Letting go clears the handlers and zeroes the USB records the
  // main window showed, so no page shows a gone device's values.
  void BindActions(bool bind) override;

  // The receive route of the device in use: bytes of one input report.
  // Appended to the main window's RecBuffer (what would pass 4096 bytes
  // drops the partial data first); a complete reply empties the buffer and
  // is dispatched.
  void ReceivedData(const uint8_t* data, std::size_t size);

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
  bool awaitingReply() const override { return requests_.outstanding().has_value(); }
  void abandonRequest() override { requests_.reset(); }

 signals:
  // An error reply or the end of a list upload: the copy progress window
  // hides.
  void copyProgressHideRequested();

 protected:
  bool sendCommand(uint16_t command, const uint8_t* payload, std::size_t length) override;
  using LinkSession::sendCommand;
  TFullDeviceConfig* deviceRecord() override;
  TFullModuleConfig* moduleRecord() override;

 private:
  std::vector<ActionHandler> usbHandlers();
  std::vector<ActionHandler> usbOnlyHandlers();
  void takeDeviceConfig(const QByteArray& payload);
  void takeModuleConfig(const QByteArray& payload) override;

  TfmDeviceList1* list_;
  RequestTracker requests_;
  bool readScheduled_ = false;
};

}  // namespace tarn::ui

#pragma once
// The USB device list ("USB Device list"): every HID device present, one row
// each. It picks the device of this product by itself, hands the device in
// use to the USB session's link (net/link/usb_link.h carries the frames in
// HID reports), and has the main window's device actions bound to the main
// window's USB handlers (UsbSession) while that device is in use. Only one
// USB device is in use at a time.
//
// A top-level tool window that stays on top; destroy it before the main
// window it serves.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "net/link/hid_backend.h"

namespace Ui {
class TfmDeviceList1;
}
class QListWidget;
class QListWidgetItem;

namespace tarn::ui {

class DeviceWindow;
class UsbSession;

class TfmDeviceList1 : public QWidget {
  Q_OBJECT
 public:
  // Lists what the backend has now and follows its arrivals and removals.
  TfmDeviceList1(DeviceWindow* main, net::HidBackend* backend, QWidget* parent = nullptr);
  ~TfmDeviceList1() override;

  // One byte as a one-byte write (the log window's terminal), through the
  // USB link.
  void SendChar(uint8_t key);

  // Display name and whether the device reported a product name.
  static std::pair<QString, bool> DeviceDisplayName(const net::HidDevice& device);
  // Takes a device of this product into use; false (nothing done) for any
  // other device.
  bool TakeDevice(net::HidDevice* device);
  // Lets the device in use go; false when device is not the one in use.
  bool ReleaseDevice(net::HidDevice* device);
  // Binds the USB actions, or lets them go.
  void vlUSBListActivate(bool bind);
  // A click on the list (by the user, or by a test after selecting a row).
  void vlUSBList1Click();

  QListWidget* list() const;
  net::HidDevice* deviceAt(int row) const;
  int rowOf(const net::HidDevice* device) const;
  UsbSession* session() const { return session_; }

  QString ADeviceName;
  QPointer<net::HidDevice> TokingDevice;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void HidController1DeviceChange();
  void HidController1DeviceRemoval(const QString& path);
  void deleteRow(int row);
  void placeAtRightEdge();

  Ui::TfmDeviceList1* ui;
  DeviceWindow* main_;
  QPointer<net::HidBackend> backend_;
  UsbSession* session_;
};

}  // namespace tarn::ui

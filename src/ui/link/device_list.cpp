#include "ui/link/device_list.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTimer>

#include "core/link/hid_reports.h"
#include "core/link/traffic.h"
#include "ui/link/usb_session.h"
#include "ui/base/action_binder.h"
#include "ui/base/device_context.h"
#include "ui/base/device_window.h"
#include "ui_device_list.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

namespace {
constexpr int kDeviceRole = Qt::UserRole;
}  // namespace

TfmDeviceList1::TfmDeviceList1(DeviceWindow* main, net::HidBackend* backend, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      ui(new Ui::TfmDeviceList1),
      main_(main),
      backend_(backend),
      session_(new UsbSession(main, this)) {
  ui->setupUi(this);
  // Closing the main window ends the program; this window does not keep it.
  setAttribute(Qt::WA_QuitOnClose, false);
  placeAtRightEdge();

  connect(ui->vlUSBList1, &QListWidget::itemClicked, this, [this] { vlUSBList1Click(); });
  main_->registerWindow(ActionId::caDeviceList1, this);  // its check mark follows this window
  if (QAction* toggle = main_->action(ActionId::caDeviceList1)) {
    toggle->setCheckable(true);
    connect(toggle, &QAction::triggered, this, [this] { setVisible(!isVisible()); });
  }
  if (backend_) {
    connect(backend_, &net::HidBackend::devicesChanged, this, &TfmDeviceList1::HidController1DeviceChange);
    connect(backend_, &net::HidBackend::deviceRemoved, this, &TfmDeviceList1::HidController1DeviceRemoval);
    HidController1DeviceChange();
  }
}

TfmDeviceList1::~TfmDeviceList1() {
  // The rows and their devices go; the main window is left as it is.
  while (ui->vlUSBList1->count() > 0) deleteRow(ui->vlUSBList1->count() - 1);
  delete ui;
}

void TfmDeviceList1::placeAtRightEdge() {
  const QScreen* screen = main_->shellWidget()->screen() ? main_->shellWidget()->screen() : QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->geometry().width() : 1024;
  move(screenWidth - width() - 10, main_->shellWidget()->y() + 150);
}

void TfmDeviceList1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (QAction* a = main_->action(ActionId::caDeviceList1)) a->setChecked(true);
}

void TfmDeviceList1::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (QAction* a = main_->action(ActionId::caDeviceList1)) a->setChecked(false);
}

QListWidget* TfmDeviceList1::list() const { return ui->vlUSBList1; }

net::HidDevice* TfmDeviceList1::deviceAt(int row) const {
  const QListWidgetItem* item = ui->vlUSBList1->item(row);
  return item ? qobject_cast<net::HidDevice*>(item->data(kDeviceRole).value<QObject*>()) : nullptr;
}

int TfmDeviceList1::rowOf(const net::HidDevice* device) const {
  for (int r = 0; r < ui->vlUSBList1->count(); ++r)
    if (deviceAt(r) == device) return r;
  return -1;
}

std::pair<QString, bool> TfmDeviceList1::DeviceDisplayName(const net::HidDevice& d) {
  const auto [name, named] = HidDisplayName(d.vendorId(), d.productId(), d.productName().toStdString(),
                                            d.serialNumber().toStdString());
  return {QString::fromStdString(name), named};
}

// --- Arrival, removal, clicks -------------------------------------------------

void TfmDeviceList1::HidController1DeviceChange() {
  if (!backend_) return;
  for (auto& owned : backend_->takeNewDevices()) {
    net::HidDevice* d = owned.release();
    d->setParent(this);  // the row's device: freed with the row
    auto* item = new QListWidgetItem(DeviceDisplayName(*d).first, ui->vlUSBList1);
    item->setData(kDeviceRole, QVariant::fromValue<QObject*>(d));
    if (!TokingDevice && TakeDevice(d)) ui->vlUSBList1->setCurrentItem(item);
  }
}

void TfmDeviceList1::HidController1DeviceRemoval(const QString& path) {
  for (int r = ui->vlUSBList1->count() - 1; r >= 0; --r) {
    net::HidDevice* d = deviceAt(r);
    if (!d || d->path() != path) continue;
    // Only the device in use holds the actions: unplugging another HID
    // device (a mouse) leaves the device in use, or a TCP link, bound.
    const bool wasInUse = ReleaseDevice(d);
    deleteRow(r);
    if (wasInUse) vlUSBListActivate(false);
  }
}

void TfmDeviceList1::deleteRow(int row) {
  QListWidgetItem* item = ui->vlUSBList1->takeItem(row);
  if (!item) return;
  QObject* d = item->data(kDeviceRole).value<QObject*>();
  delete item;
  delete d;
}

void TfmDeviceList1::vlUSBList1Click() {
  QListWidgetItem* item = ui->vlUSBList1->currentItem();
  if (!item || !item->isSelected()) {
    vlUSBListActivate(false);
    return;
  }
  net::HidDevice* d = deviceAt(ui->vlUSBList1->row(item));
  // Choosing the USB device replaces the pages.
  if (d && !session_->isBound() && !main_->mayDiscardEdits()) return;
  if (d && d == TokingDevice) {
    vlUSBListActivate(true);
    return;
  }
  if (TokingDevice) ReleaseDevice(TokingDevice);
  vlUSBListActivate(d && TakeDevice(d));
}

void TfmDeviceList1::vlUSBListActivate(bool bind) { session_->BindActions(bind); }

// --- Taking and releasing -----------------------------------------------------

bool TfmDeviceList1::TakeDevice(net::HidDevice* d) {
  if (!d || !IsTarnwellUsbDevice(d->vendorId(), d->productId())) return false;
  const auto [name, named] = DeviceDisplayName(*d);
  if (!d->open()) {
    // Nothing could be sent or read: say so, and how to get permission,
    // instead of binding a device that stays silent.
    main_->ShowDeferredMessage(
        QStringLiteral("Cannot open the USB device %1 (%2). Reading and writing it needs permission: install the "
                       "udev rule packaging/udev/70-tarnwell3.rules into /etc/udev/rules.d/ (see README), then "
                       "unplug the device and plug it in again.")
            .arg(name, d->path()),
        MessageKind::Error);
    return false;
  }
  main_->devicePanel()->hide();
  TokingDevice = d;
  d->flushInput();
  session_->usbLink()->attach(d);
  ADeviceName = name;
  main_->shellWidget()->setWindowTitle(main_->captionFor(ADeviceName));
  if (named) {
    main_->shellWidget()->show();
    session_->setDevicePresent(true);
    // Binding reads the configuration 50 ms later: its reply binds the
    // actions again and asks for the module configuration.
    vlUSBListActivate(true);
  }
  return true;
}

bool TfmDeviceList1::ReleaseDevice(net::HidDevice* d) {
  if (!d || d != TokingDevice) return false;
  // The panel shows the device holding the actions: a TCP device's pages
  // stay when the USB device goes.
  if (session_->isBound()) main_->devicePanel()->hide();
  // A transfer running on the device fails here.
  session_->usbLink()->detach();
  d->close();
  TokingDevice = nullptr;
  session_->setDevicePresent(false);
  vlUSBListActivate(false);
  return true;
}

void TfmDeviceList1::SendChar(uint8_t key) { session_->usbLink()->sendFrame({key}); }

}  // namespace tarn::ui

/*
 * Opens one link to a device, by TCP or by USB through a HID backend, and runs transfer engines on
 * it through the shared TransferRunner. open() picks the link kind, and wire() routes every
 * received frame and the loss of the link into the runner. open_ turns true only when opened() is
 * emitted for the current link, and run() refuses to start while it is false. close() drops the
 * link, the USB device and the runner's link together; open() calls it first, so each open starts
 * from nothing. The two *AndWait helpers spin a local event loop until the matching signal
 * arrives.
 */
#include "net/link/device_client.h"

#include <QEventLoop>
#include <QTimer>

#include "core/link/hid_reports.h"
#include "net/link/hid_backend.h"
#include "net/link/hidapi_backend.h"
#include "net/link/tcp_link.h"
#include "net/link/usb_link.h"

namespace tarn::net {

// The runner's progress and outcome go out as the client's own signals, so callers connect only to
// the client.
DeviceClient::DeviceClient(QObject* parent) : QObject(parent) {
  connect(&runner_, &TransferRunner::progress, this, &DeviceClient::progress);
  connect(&runner_, &TransferRunner::finished, this, &DeviceClient::finished);
}

DeviceClient::~DeviceClient() {
  // Cut before close(), so nothing the runner emits while close() runs reaches this object during
  // its destruction.
  runner_.disconnect(this);
  close();
}

DeviceLink* DeviceClient::link() const { return link_.get(); }

void DeviceClient::wire(DeviceLink* link) {
  runner_.setLink(link);
  // Frames no transfer takes are not answers to anything the client asked.
  connect(link, &DeviceLink::frameReceived, this, [this](quint16 code, const QByteArray& payload, quint16 request) {
    runner_.takeFrame(code, payload, request);
  });
  connect(link, &DeviceLink::linkLost, this, [this](const QString& reason) {
    // Cleared before the runner hears of the loss, so a transfer that ends because of it cannot
    // start another on the dead link (run() checks open_).
    open_ = false;
    runner_.linkLost();
    emit linkLost(reason);
  });
}

void DeviceClient::open(const DeviceTarget& target) {
  close();
  target_ = target;
  if (target.kind == DeviceTarget::Kind::Usb) {
    openUsb(target);
    return;
  }
  auto tcp = std::make_unique<TcpLink>(QString::fromStdString(target.host), target.port);
  tcp->ConnectTimeoutMs = timings_.connectTimeoutMs;
  // Taken now, so the failure text names the target this attempt was for.
  const QString where = targetText();
  connect(tcp.get(), &DeviceLink::connected, this, [this] {
    open_ = true;
    emit opened();
  });
  connect(tcp.get(), &TcpLink::connectFailed, this, [this, where](const QString& why) {
    emit openFailed(QStringLiteral("Could not connect to %1: %2.").arg(where, why));
  });
  wire(tcp.get());
  // The raw pointer is kept because link_ owns the link after the move; activation comes last,
  // once every signal is wired and link_ holds the link, so no outcome is missed.
  TcpLink* t = tcp.get();
  link_ = std::move(tcp);
  t->setActive(true);
}

void DeviceClient::openUsb(const DeviceTarget& t) {
  if (!hid_) {
    if (!ownHid_) ownHid_ = std::make_unique<HidapiBackend>();
    hid_ = ownHid_.get();
  }
  // Every new device the backend hands out is taken here; the first Tarnwell device whose serial
  // matches (any serial when none is given) is kept, and the rest are freed at the end of each
  // pass. With two matching devices, the first wins.
  for (auto& d : hid_->takeNewDevices()) {
    if (device_ || !IsTarnwellUsbDevice(d->vendorId(), d->productId())) continue;
    if (!t.serial.empty() && d->serialNumber() != QString::fromStdString(t.serial)) continue;
    device_ = std::move(d);
  }
  auto usb = std::make_unique<UsbLink>();
  wire(usb.get());
  UsbLink* link = usb.get();
  link_ = std::move(usb);
  // The outcome comes from the event loop, as a TCP connection's would.
  QTimer::singleShot(0, link, [this, link, t] {
    if (!device_) {
      emit openFailed(t.serial.empty() ? QStringLiteral("No Tarnwell III is plugged in on USB.")
                                       : QStringLiteral("No Tarnwell III with serial number %1 is plugged in on USB.")
                                             .arg(QString::fromStdString(t.serial)));
      return;
    }
    if (!device_->open()) {
      emit openFailed(QStringLiteral("The USB device %1 could not be opened (permission to /dev/hidraw*?).")
                          .arg(device_->path()));
      return;
    }
    // Reports queued before this open are dropped, so none of them is read as a reply.
    device_->flushInput();
    const QString path = device_->path();
    // Only this device's path detaches the link; the link as context ends the watch along with it.
    connect(hid_, &HidBackend::deviceRemoved, link, [link, path](const QString& removed) {
      if (removed == path) link->detach(QStringLiteral("The USB device was unplugged."));
    });
    link->attach(device_.get());
    open_ = true;
    emit opened();
  });
}

void DeviceClient::close() {
  open_ = false;
  runner_.setLink(nullptr);
  // Released first, so link_ is already null if a signal raised during the teardown calls back
  // into the client.
  if (DeviceLink* link = link_.release()) {
    // Closed now, deleted later: close() may be called from inside one of
    // the link's own signals.
    link->disconnect(this);
    if (auto* tcp = qobject_cast<TcpLink*>(link)) tcp->setActive(false);
    if (auto* usb = qobject_cast<UsbLink*>(link)) usb->detach(QString());
    link->deleteLater();
  }
  if (device_) device_->close();
  device_.reset();
  // Called last, once the runner has no link, so a running transfer ends as a failure.
  runner_.linkLost();
}

bool DeviceClient::run(std::shared_ptr<TransferEngine> engine) {
  // An engine that has already started is refused, so each engine runs only once.
  if (!engine || runner_.busy() || !open_ || engine->started()) return false;
  return runner_.run(std::move(engine));
}

void DeviceClient::cancel(const QString& reason) { runner_.cancel(reason); }

bool DeviceClient::openAndWait(const DeviceTarget& target, QString* why) {
  QEventLoop loop;
  bool ok = false;
  QString reason;
  // The lambdas capture locals by reference, so both connections are cut before the function
  // returns.
  const auto a = connect(this, &DeviceClient::opened, &loop, [&] {
    ok = true;
    loop.quit();
  });
  const auto b = connect(this, &DeviceClient::openFailed, &loop, [&](const QString& r) {
    reason = r;
    loop.quit();
  });
  open(target);
  // Returns only when opened or openFailed arrives; no time limit is kept here.
  loop.exec();
  disconnect(a);
  disconnect(b);
  if (!ok && why) *why = reason;
  return ok;
}

bool DeviceClient::runAndWait(std::shared_ptr<TransferEngine> engine, QString* why) {
  QEventLoop loop;
  bool ended = false, ok = false;
  QString reason;
  const auto a = connect(this, &DeviceClient::finished, &loop, [&](bool good, const QString& r) {
    ended = true;
    ok = good;
    reason = r;
    loop.quit();
  });
  if (!run(std::move(engine))) {
    disconnect(a);
    // The text is chosen by open_ alone: with the link open, any refusal is reported as another
    // transfer running.
    if (why) *why = open_ ? QStringLiteral("Another transfer is running.") : QStringLiteral("The device is not connected.");
    return false;
  }
  // finished may already have come inside run(); waiting then would never end.
  if (!ended) loop.exec();
  disconnect(a);
  if (!ok && why) *why = reason;
  return ok;
}

}  // namespace tarn::net

/*
 * Offers one SimHidDevice to other processes over a local socket. Each input report the device
 * emits is written as a socket message to the current client, and the client's messages are fed to
 * the device as output reports. A new connection first receives a hello message. A second
 * connection made while one is open is aborted.
 */
#include "sim/hid/sim_usb_server.h"

#include <QLocalSocket>

#include "net/link/socket_hid_backend.h"

namespace tarn::sim {

SimUsbServer::SimUsbServer(std::unique_ptr<SimHidDevice> device, QObject* parent)
    : QObject(parent), device_(std::move(device)) {
  connect(&server_, &QLocalServer::newConnection, this, [this] { accept(); });
  connect(device_.get(), &SimHidDevice::inputReport, this, [this](const QByteArray& report) {
    if (client_) client_->write(net::SocketHidMessage(report));
  });
}

bool SimUsbServer::listen(const QString& name, QString* why) {
  QLocalServer::removeServer(name);  // a socket file left by an earlier run
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (server_.listen(name)) return true;
  if (why) *why = QStringLiteral("cannot serve USB on %1: %2").arg(name, server_.errorString());
  return false;
}

void SimUsbServer::accept() {
  while (QLocalSocket* s = server_.nextPendingConnection()) {
    if (client_) {
      s->abort();  // one host at a time, as one USB port has
      s->deleteLater();
      continue;
    }
    client_ = s;
    // Otherwise, bytes left over from an earlier client would prefix the new client's first
    // message.
    rx_.clear();
    // Reports still queued from the earlier connection are dropped before the new client can
    // receive them.
    device_->dropPendingInput();
    // Vendor and product go out as four lowercase hex digits (0x4321 gives "4321", 1 gives
    // "0001"), followed by the output report length, serial number and product name, one per line.
    const QString hello = QStringLiteral("%1\n%2\n%3\n%4\n%5")
                              .arg(device_->vendorId, 4, 16, QLatin1Char('0'))
                              .arg(device_->productId, 4, 16, QLatin1Char('0'))
                              .arg(device_->outputReportLength)
                              .arg(device_->serialNumber, device_->productName);
    s->write(net::SocketHidMessage(hello.toUtf8()));
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      rx_ += s->readAll();
      // Only complete messages become output reports. Whether the device took a report is not sent
      // back.
      for (const QByteArray& r : net::TakeSocketHidMessages(rx_))
        device_->takeOutputReport(reinterpret_cast<const uint8_t*>(r.constData()), std::size_t(r.size()));
    });
    connect(s, &QLocalSocket::disconnected, this, [this, s] {
      if (client_ == s) client_ = nullptr;
      device_->dropPendingInput();
      s->deleteLater();
    });
  }
}

}  // namespace tarn::sim

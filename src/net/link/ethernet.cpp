#include "net/link/ethernet.h"

#include "core/link/commands.h"

namespace tarn::net {

TEthernet::TEthernet(const QString& Region, quint16 APort, const QString& AHost, const QString& DeviceName,
                     WaitState* wait, QObject* parent)
    : DeviceLink(wait, parent), ARegion(Region), ADeviceName(DeviceName), host_(AHost), port_(APort) {
  SocketTimer.setSingleShot(true);
  SocketTimer.setInterval(300);
  connect(&SocketTimer, &QTimer::timeout, this, &TEthernet::OnPingSocket);

  closeTimer_.setSingleShot(true);
  closeTimer_.setInterval(5000);
  connect(&closeTimer_, &QTimer::timeout, this, [this] { setActive(false); });

  connect(&socket_, &QTcpSocket::connected, this, &TEthernet::DoConnect);
  connect(&socket_, &QTcpSocket::disconnected, this, &TEthernet::DoDisconnect);
  connect(&socket_, &QTcpSocket::readyRead, this, &TEthernet::DoRead);
  // Socket errors are never shown: the connection is closed quietly. A
  // failed connect never reached "connected", so it is reported here.
  connect(&socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    const bool wasOpen = socket_.state() == QAbstractSocket::ConnectedState;
    socket_.abort();
    if (!wasOpen) DoDisconnect();
  });

  SocketControlTimer.setInterval(2000);
  connect(&SocketControlTimer, &QTimer::timeout, this, [this] {
    if (DeviceAsk > 0) {
      --DeviceAsk;
      if (DeviceAsk == 0) emit askExpired();
    }
    if (isActive()) emit housekeeping();
  });
  SocketControlTimer.start();
}

TEthernet::~TEthernet() {
  SocketControlTimer.stop();
  SocketTimer.stop();
  closeTimer_.stop();
  socket_.disconnect(this);
  socket_.abort();
}

bool TEthernet::isActive() const { return socket_.state() == QAbstractSocket::ConnectedState; }

void TEthernet::setAddress(const QString& host, quint16 port) {
  host_ = host;
  port_ = port;
}

void TEthernet::setActive(bool on) {
  closeTimer_.stop();
  if (on) {
    if (socket_.state() == QAbstractSocket::UnconnectedState) socket_.connectToHost(host_, port_);
  } else if (socket_.state() != QAbstractSocket::UnconnectedState) {
    socket_.disconnectFromHost();
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.abort();
  }
}

void TEthernet::CloseLater() { closeTimer_.start(); }

QString TEthernet::VersionText(uint16_t version) {
  return QStringLiteral("1.50.%1").arg(version, 3, 10, QLatin1Char('0'));
}

bool TEthernet::SendCommand(uint16_t command, const uint8_t* payload, std::size_t length) {
  if (!isActive()) return false;
  std::vector<uint8_t> frame = BuildFrame(command, payload, length, true, wait_);
  if (frame.empty() || frame.size() > kTcpReceiveCapacity) return false;
  ApplyTcpMask(frame.data(), frame.size());
  LogTraffic(LinkKind::Ethernet, Direction::Sent, frame.data(), frame.size());
  socket_.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  DataBuffer.clear();
  return true;
}

void TEthernet::DoConnect() {
  if (wait_) wait_->LastCommand = 0;
  SocketTimer.start();
  DataBuffer.clear();
  emit connected();
}

void TEthernet::DoDisconnect() {
  if (wait_) wait_->LastCommand = 0;
  Connected = false;
  SocketTimer.stop();
  closeTimer_.stop();
  emit disconnected();
}

void TEthernet::OnPingSocket() {
  SocketTimer.stop();
  SendCommand(cmdReadConfig);
}

void TEthernet::DoRead() {
  QByteArray block = socket_.readAll();
  if (block.isEmpty()) return;
  auto* bytes = reinterpret_cast<uint8_t*>(block.data());
  ApplyTcpMask(bytes, static_cast<std::size_t>(block.size()));
  DataBuffer.append(bytes, static_cast<std::size_t>(block.size()));
  LogTraffic(LinkKind::Ethernet, Direction::Received, DataBuffer.data(), DataBuffer.size());
  const FrameFound f = DataBuffer.find(wait_);
  if (!f.found()) return;
  // Copy the payload out before the buffer is reused.
  const QByteArray payload(reinterpret_cast<const char*>(f.payload), static_cast<qsizetype>(f.payloadLength));
  DataBuffer.clear();
  emit frameFound(f.command, payload);
}

}  // namespace tarn::net

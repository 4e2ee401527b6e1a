#include "net/link/tcp_link.h"

#include <QPointer>

#include "net/link/link_timings.h"

namespace tarn::net {

TcpLink::TcpLink(const QString& host, quint16 port, QObject* parent)
    : DeviceLink(parent), ConnectTimeoutMs(DefaultLinkTimings().connectTimeoutMs), host_(host), port_(port) {
  connect(&socket_, &QTcpSocket::connected, this, &TcpLink::DoConnect);
  connect(&socket_, &QTcpSocket::disconnected, this, &TcpLink::DoDisconnect);
  connect(&socket_, &QTcpSocket::readyRead, this, &TcpLink::DoRead);
  // Socket errors are never shown: the connection is closed quietly. A
  // failed connect never reached "connected", so it is reported here.
  connect(&socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (abandoning_) return;
    const bool wasOpen = socket_.state() == QAbstractSocket::ConnectedState;
    connectTimer_.stop();
    if (wasOpen) {
      lostReason_ = e == QAbstractSocket::RemoteHostClosedError
                        ? QStringLiteral("%1 closed the connection.").arg(where())
                        : QStringLiteral("The connection to %1 broke: %2.").arg(where(), socket_.errorString());
    } else {
      emit connectFailed(ConnectErrorText(e, socket_.errorString()));
    }
    socket_.abort();
    if (!wasOpen) DoDisconnect();
  });
  connectTimer_.setSingleShot(true);
  connect(&connectTimer_, &QTimer::timeout, this, [this] {
    if (socket_.state() == QAbstractSocket::ConnectedState) return;
    abandoning_ = true;  // the abort below is reported here, not as a socket error
    socket_.abort();
    abandoning_ = false;
    emit connectFailed(QStringLiteral("timed out after %1 s").arg(ConnectTimeoutMs / 1000));
    DoDisconnect();
  });
}

TcpLink::~TcpLink() {
  connectTimer_.stop();
  socket_.disconnect(this);
  socket_.abort();
}

QString TcpLink::ConnectErrorText(QAbstractSocket::SocketError e, const QString& systemText) {
  switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("host not found");
    case QAbstractSocket::NetworkError: return QStringLiteral("no route to the device (%1)").arg(systemText);
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("timed out");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("closed by the device");
    default: return systemText;
  }
}

QString TcpLink::where() const { return QStringLiteral("%1:%2").arg(host_).arg(port_); }

bool TcpLink::isActive() const { return socket_.state() == QAbstractSocket::ConnectedState; }

void TcpLink::setAddress(const QString& host, quint16 port) {
  host_ = host;
  port_ = port;
}

void TcpLink::setActive(bool on) {
  if (on) {
    if (socket_.state() == QAbstractSocket::UnconnectedState) {
      socket_.connectToHost(host_, port_);
      connectTimer_.start(ConnectTimeoutMs);
    }
  } else if (socket_.state() != QAbstractSocket::UnconnectedState) {
    socket_.disconnectFromHost();
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.abort();
  }
}

bool TcpLink::sendFrame(const std::vector<uint8_t>& frame) {
  if (!isActive() || frame.empty() || frame.size() > kTcpReceiveCapacity) return false;
  std::vector<uint8_t> masked = MaskedCopy(frame);
  LogTraffic(LinkKind::Ethernet, Direction::Sent, masked.data(), masked.size());
  DataBuffer.clear();
  const auto size = static_cast<qint64>(masked.size());
  if (socket_.write(reinterpret_cast<const char*>(masked.data()), size) != size) return false;
  // Out now rather than on the next turn of the event loop: the device
  // answers sooner, and a transfer is one request after another.
  socket_.flush();
  return true;
}

void TcpLink::DoConnect() {
  connectTimer_.stop();
  open_ = true;
  lostReason_.clear();
  forgetRequest();
  DataBuffer.clear();
  emit connected();
}

void TcpLink::DoDisconnect() {
  forgetRequest();
  const bool wasOpen = std::exchange(open_, false);
  const QString reason =
      lostReason_.isEmpty() ? QStringLiteral("%1 closed the connection.").arg(where()) : std::exchange(lostReason_, {});
  QPointer<TcpLink> self(this);
  emit disconnected();
  if (self && wasOpen) emit linkLost(reason);
}

void TcpLink::DoRead() {
  QByteArray block = socket_.readAll();
  if (block.isEmpty()) return;
  auto* bytes = reinterpret_cast<uint8_t*>(block.data());
  ApplyTcpMask(bytes, static_cast<std::size_t>(block.size()));
  std::size_t left = static_cast<std::size_t>(block.size());
  // The block goes in as far as the buffer takes it; a dropped unsolicited
  // frame makes room for the rest, so a late reply in front of the awaited
  // one cannot push it out of the buffer.
  QPointer<TcpLink> self(this);
  for (;;) {
    const std::size_t taken = DataBuffer.append(bytes, left);
    if (taken) LogTraffic(LinkKind::Ethernet, Direction::Received, DataBuffer.data(), DataBuffer.size());
    bytes += taken;
    left -= taken;
    const std::size_t held = DataBuffer.size();
    if (takeFrames(DataBuffer) || !self) return;
    // What did not fit is dropped, as before, unless a dropped frame made room.
    if (left == 0 || DataBuffer.size() >= held) return;
  }
}

}  // namespace tarn::net

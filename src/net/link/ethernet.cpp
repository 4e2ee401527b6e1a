#include "net/link/ethernet.h"

#include <QLoggingCategory>

#include "core/link/commands.h"

Q_LOGGING_CATEGORY(lcLink, "tarn.link")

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
  connect(&socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (abandoning_) return;
    const bool wasOpen = socket_.state() == QAbstractSocket::ConnectedState;
    connectTimer_.stop();
    if (!wasOpen) emit connectFailed(ConnectErrorText(e, socket_.errorString()));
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

  // Housekeeping runs only while the connection is open: a closed link
  // costs no timer.
  SocketControlTimer.setInterval(2000);
  connect(&SocketControlTimer, &QTimer::timeout, this, [this] {
    if (isActive()) emit housekeeping();
  });
}

QString TEthernet::ConnectErrorText(QAbstractSocket::SocketError e, const QString& systemText) {
  switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("host not found");
    case QAbstractSocket::NetworkError: return QStringLiteral("no route to the device (%1)").arg(systemText);
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("timed out");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("closed by the device");
    default: return systemText;
  }
}

TEthernet::~TEthernet() {
  SocketControlTimer.stop();
  SocketTimer.stop();
  closeTimer_.stop();
  connectTimer_.stop();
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
    if (socket_.state() == QAbstractSocket::UnconnectedState) {
      socket_.connectToHost(host_, port_);
      connectTimer_.start(ConnectTimeoutMs);
    }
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
  requests_.sent(command);
  return true;
}

void TEthernet::DoConnect() {
  connectTimer_.stop();
  if (wait_) wait_->LastCommand = 0;
  requests_.reset();
  SocketTimer.start();
  SocketControlTimer.start();
  DataBuffer.clear();
  emit connected();
}

void TEthernet::DoDisconnect() {
  if (wait_) wait_->LastCommand = 0;
  requests_.reset();
  Connected = false;
  SocketTimer.stop();
  SocketControlTimer.stop();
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
  std::size_t left = static_cast<std::size_t>(block.size());
  // The block goes in as far as the buffer takes it; a dropped unsolicited
  // frame makes room for the rest, so a late reply in front of the awaited
  // one cannot push it out of the buffer.
  auto dropped = [this](uint16_t code) {
    qCInfo(lcLink, "%s: unsolicited reply 0x%04X dropped", qPrintable(ADeviceName), code);
  };
  for (;;) {
    const std::size_t taken = DataBuffer.append(bytes, left);
    if (taken) LogTraffic(LinkKind::Ethernet, Direction::Received, DataBuffer.data(), DataBuffer.size());
    bytes += taken;
    left -= taken;
    const std::size_t held = DataBuffer.size();
    if (auto f = TakeAnsweredFrame(DataBuffer, requests_, wait_, dropped)) {
      emit frameFound(f->command, QByteArray(reinterpret_cast<const char*>(f->payload.data()),
                                             static_cast<qsizetype>(f->payload.size())),
                      f->request);
      return;
    }
    // What did not fit is dropped, as before, unless a dropped frame made room.
    if (left == 0 || DataBuffer.size() == held) return;
  }
}

}  // namespace tarn::net

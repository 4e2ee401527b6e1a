#include "net/link/discovery.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include "core/link/discovery.h"
#include "core/link/traffic.h"
#include "net/shell/local_addresses.h"

namespace tarn::net {

TUdpDiscovery::TUdpDiscovery(QObject* parent) : QObject(parent) {
  UDPTimer1.setObjectName(QStringLiteral("UDPTimer1"));
  UDPTimer1.setInterval(1000);
  connect(&UDPTimer1, &QTimer::timeout, this, [this] { sendDiscoveryRequest(); });
}

TUdpDiscovery::~TUdpDiscovery() {
  UDPTimer1.stop();
  for (auto& s : sockets_) s->disconnect(this);
  if (broadcastListener_) broadcastListener_->disconnect(this);
}

void TUdpDiscovery::setRunning(bool on) {
  if (on == isRunning()) return;
  if (on)
    UDPTimer1.start();
  else
    UDPTimer1.stop();
  emit runningChanged(on);
}

void TUdpDiscovery::rebind(const QStringList& addresses) {
  const bool wasRunning = isRunning();
  UDPTimer1.stop();
  for (auto& s : sockets_) s->disconnect(this);
  sockets_.clear();
  if (broadcastListener_) broadcastListener_->disconnect(this);
  broadcastListener_.reset();
  const quint16 port = broadcastPort();
  // Every socket at the broadcast port allows the others beside it: the
  // per-address sockets and the any-address listener share the port. Linux
  // hands a unicast answer to the socket bound to that very address only,
  // and a broadcast answer to the any-address listener (a socket bound to a
  // unicast address never sees broadcasts), so no answer arrives twice.
  const auto share = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;
  for (const QString& text : addresses) {
    QHostAddress a;
    if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv4Protocol) continue;
    auto s = std::make_unique<QUdpSocket>();
    if (!s->bind(a, port, share)) continue;
    QUdpSocket* raw = s.get();
    connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readPending(raw); });
    sockets_.push_back(std::move(s));
  }
  // A device whose address lies outside the computer's networks cannot
  // reach it by unicast and answers by broadcast; only a socket on the
  // any-address hears that. Our own requests come back to it too and are
  // dropped as requests. Without a local binding there is nothing to send
  // from, so there is no listener either.
  if (!sockets_.empty()) {
    auto l = std::make_unique<QUdpSocket>();
    if (l->bind(QHostAddress(QHostAddress::AnyIPv4), port, share)) {
      QUdpSocket* raw = l.get();
      connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readPending(raw); });
      broadcastListener_ = std::move(l);
    }
  }
  if (wasRunning) UDPTimer1.start();
}

QList<QHostAddress> TUdpDiscovery::bindings() const {
  QList<QHostAddress> out;
  for (const auto& s : sockets_) out << s->localAddress();
  return out;
}

QUdpSocket* TUdpDiscovery::sendingSocket() const {
  if (sockets_.empty()) return nullptr;
  // A loopback target is reached from a loopback binding; anything else
  // leaves through the first binding on a real interface.
  const bool loopbackTarget = target_.isLoopback();
  for (const auto& s : sockets_)
    if (s->localAddress().isLoopback() == loopbackTarget) return s.get();
  return sockets_.front().get();
}

bool TUdpDiscovery::send(const std::vector<uint8_t>& frame) {
  QUdpSocket* s = sendingSocket();
  if (!s || frame.empty() || target_.isNull()) return false;
  const qint64 n = s->writeDatagram(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()),
                                    target_, broadcastPort());
  if (n != static_cast<qint64>(frame.size())) return false;
  LogTraffic(LinkKind::Udp, Direction::Sent, frame.data(), frame.size());
  return true;
}

bool TUdpDiscovery::sendDiscoveryRequest() {
  if (sockets_.empty()) rebind(LocalAddressLines(LocalAddressList()));
  return send(BuildDiscoveryRequest());
}

bool TUdpDiscovery::sendChangeNetwork(const t_hello_struct& request) {
  if (sockets_.empty()) rebind(LocalAddressLines(LocalAddressList()));
  return send(BuildChangeNetworkRequest(request));
}

void TUdpDiscovery::readPending(QUdpSocket* s) {
  while (s->hasPendingDatagrams()) {
    const qint64 size = s->pendingDatagramSize();
    const QNetworkDatagram d = s->receiveDatagram();
    if (size <= 0 || static_cast<std::size_t>(size) > kMaxDiscoveryDatagram) continue;
    const QByteArray bytes = d.data();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    const auto n = static_cast<std::size_t>(bytes.size());
    LogTraffic(LinkKind::Udp, Direction::Received, p, n);
    const auto answer = ReadDiscoveryAnswer(p, n);
    if (!answer) continue;
    QHostAddress sender = d.senderAddress();
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    if (ok) sender = QHostAddress(v4);
    emit answerReceived(sender, static_cast<quint16>(d.senderPort()), *answer);
  }
}

}  // namespace tarn::net

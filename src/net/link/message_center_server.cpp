/*
 * Runs the message center's TCP server. Each accepted connection gets its own
 * MessageCenterSession, which turns received bytes into trace lines, replies and a close flag. The
 * server writes the replies back, emits every received and sent chunk as traffic, and deletes the
 * socket once it disconnects. clients_ holds guarded pointers, so Deactivate and connections()
 * skip sockets already deleted.
 */
#include "net/link/message_center_server.h"

#include <QDateTime>
#include <QTcpSocket>

namespace tarn::net {

TEtherMessageCenter::TEtherMessageCenter(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &TEtherMessageCenter::accept);
}

TEtherMessageCenter::~TEtherMessageCenter() { Deactivate(); }

bool TEtherMessageCenter::Activate(quint16 port, const QHostAddress& address, QString* why) {
  // A second Activate closes the old listener and drops its callers before binding again.
  Deactivate();
  if (server_.listen(address, port)) return true;
  if (why) *why = server_.errorString();
  return false;
}

void TEtherMessageCenter::Deactivate() {
  server_.close();
  for (auto& c : clients_)
    if (c) c->abort();
  clients_.clear();
}

int TEtherMessageCenter::connections() const {
  int n = 0;
  for (const auto& c : clients_)
    if (c && c->state() == QAbstractSocket::ConnectedState) ++n;
  return n;
}

void TEtherMessageCenter::accept() {
  while (QTcpSocket* s = server_.nextPendingConnection()) {
    s->setParent(this);
    // Only the read handler below holds the session, so it lives as long as that handler does.
    auto session = std::make_shared<MessageCenterSession>(password_, closeWhenEnd_, recordSink);
    // An IPv4 caller reached on the dual-stack socket shows as a.b.c.d.
    bool v4 = false;
    const quint32 ip4 = s->peerAddress().toIPv4Address(&v4);
    const QString peer = v4 ? QHostAddress(ip4).toString() : s->peerAddress().toString();
    connect(s, &QTcpSocket::readyRead, this, [this, s, session, peer] {
      const QByteArray in = s->readAll();
      emit traffic(0, in);
      const QDateTime now = QDateTime::currentDateTime();
      const std::string when = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz")).toStdString();
      const MessageCenterSession::Output out = session->onBytes(
          reinterpret_cast<const uint8_t*>(in.constData()), std::size_t(in.size()), peer.toStdString(), when);
      for (const std::string& line : out.trace) emit traceLine(QString::fromStdString(line));
      for (const auto& p : out.send) {
        const QByteArray bytes(reinterpret_cast<const char*>(p.data()), qsizetype(p.size()));
        s->write(bytes);
        emit traffic(1, bytes);
      }
      // disconnectFromHost lets the replies just written go out before the connection closes.
      if (out.close) s->disconnectFromHost();
    });
    // Errors of a calling device's connection end it quietly.
    connect(s, &QAbstractSocket::errorOccurred, s, [s](QAbstractSocket::SocketError) { s->abort(); });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    // Sockets deleted after disconnecting read as null and are pruned here, so the list does not
    // grow with every call.
    clients_.erase(std::remove(clients_.begin(), clients_.end(), nullptr), clients_.end());
    clients_.emplace_back(s);
  }
}

}  // namespace tarn::net

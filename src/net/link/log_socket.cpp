/*
 * Reads a device's log port: each arrival is read whole, passed to LogPortText and emitted as
 * textReceived, and any socket error aborts the connection.
 */
#include "net/link/log_socket.h"

#include "core/link/traffic.h"

namespace tarn::net {

TTCPSocket::TTCPSocket(QObject* parent) : QTcpSocket(parent) {
  connect(this, &QTcpSocket::readyRead, this, [this] {
    const QByteArray text = readAll();
    LogPortText(reinterpret_cast<const uint8_t*>(text.constData()), static_cast<std::size_t>(text.size()));
    emit textReceived(text);
  });
  // Errors on the log connection are nobody's business but the connection's.
  connect(this, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) { abort(); });
}

void TTCPSocket::Connect(const QString& AHost, quint16 APort) {
  abort();
  connectToHost(AHost, APort);
}

qint64 TTCPSocket::SendData(const char* Buff, qint64 Size) {
  // SocAccept drops on every call, even when nothing is sent because the socket is not connected
  // and -1 comes back.
  SocAccept = false;
  if (state() != ConnectedState) return -1;
  return write(Buff, Size);
}

}  // namespace tarn::net

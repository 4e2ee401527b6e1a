/*
 * Serves bare Tarn System packets on the device's remote-server port. accept() wraps each
 * connection in a QTcpSocket with its own packet stream, refusing connections while the device is
 * restarting. Each complete packet goes to AnswerTarnRequest, and serve() passes its answer
 * packets through the device's shared fault plan. write() then sends them whole or in delayed
 * pieces and disconnects after an answer that reboots.
 */
#include "sim/server/tarn_port.h"

#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <unistd.h>

#include "core/archives/tarn_system.h"
#include "sim/model/tarn_server.h"
#include "sim/server/sim_device.h"

namespace tarn::sim {

TarnPort::TarnPort(SimDevice* device) : QObject(device), device_(device) {
  listener_.onConnection = [this](int fd) { accept(fd); };
}

TarnPort::~TarnPort() { close(); }

bool TarnPort::listen(const QHostAddress& address, quint16 port, QString* error) {
  return listener_.listen(address, port, error);
}

void TarnPort::close() {
  for (auto& c : clients_)
    if (c) c->deleteLater();
  clients_.clear();
  listener_.close();
}

void TarnPort::accept(int fd) {
  // While the device is restarting, connections are closed at once, as on a device that is away.
  if (device_->restarting()) {
    ::close(fd);
    return;
  }
  auto* s = new QTcpSocket(this);
  if (!s->setSocketDescriptor(fd)) {
    delete s;
    ::close(fd);
    return;
  }
  device_->writeLog(QStringLiteral("remote server client %1:%2 connected").arg(s->peerAddress().toString()).arg(s->peerPort()));
  auto stream = std::make_shared<TarnPacketStream>(kArchiveRequestMarker);
  connect(s, &QTcpSocket::readyRead, this, [this, s, stream] {
    const QByteArray in = s->readAll();
    stream->append(reinterpret_cast<const uint8_t*>(in.constData()), static_cast<std::size_t>(in.size()));
    while (auto packet = stream->next()) serve(s, *packet);
  });
  connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  // Entries for clients already deleted after disconnecting are pruned first, so the list holds
  // only live clients plus the new one.
  clients_.erase(std::remove(clients_.begin(), clients_.end(), nullptr), clients_.end());
  clients_.emplace_back(s);
}

void TarnPort::serve(QTcpSocket* s, const std::vector<uint8_t>& packet) {
  ++requests_;
  FaultPlan& f = device_->faults();
  const TarnAnswer answer = AnswerTarnRequest(device_->model(), packet.data(), packet.size());
  for (std::size_t i = 0; i < answer.packets.size(); ++i) {
    // Only the last packet of a reboot answer carries the disconnect, so the earlier packets go
    // out first.
    const bool last = i + 1 == answer.packets.size();
    if (f.dropReplies > 0) {
      --f.dropReplies;
      device_->writeLog(QStringLiteral("remote server: reply dropped (fault)"));
      continue;
    }
    QByteArray bytes(reinterpret_cast<const char*>(answer.packets[i].data()),
                     static_cast<qsizetype>(answer.packets[i].size()));
    if (f.corruptReplies > 0) {
      --f.corruptReplies;
      // XOR with a nonzero value always changes the last byte, the check byte, so the receiver's
      // check fails.
      bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x5A);
      device_->writeLog(QStringLiteral("remote server: reply sent with a wrong check byte (fault)"));
    }
    write(s, bytes, last && answer.reboot);
  }
  // A reboot answer with no packets still closes the connection: write with empty bytes makes one
  // pass that only disconnects.
  if (answer.packets.empty() && answer.reboot) write(s, {}, true);
}

void TarnPort::write(QPointer<QTcpSocket> s, QByteArray bytes, bool closeAfter) {
  const FaultPlan& f = device_->faults();
  // Without pieceSize the whole reply is one piece; the minimum of 1 keeps the loop step above
  // zero for an empty reply.
  const int piece = f.pieceSize > 0 ? f.pieceSize : int(std::max<qsizetype>(bytes.size(), 1));
  int delay = f.replyDelayMs;
  // Example: 10 bytes, pieceSize 4, replyDelayMs 100 and pieceDelayMs 20 go out as 4, 4 and 2
  // bytes at 100, 120 and 140 ms, and only the last piece has end set.
  for (qsizetype off = 0; off < bytes.size() || (off == 0 && bytes.isEmpty()); off += piece) {
    const QByteArray part = bytes.mid(off, piece);
    const bool end = off + piece >= bytes.size();
    // The QPointer lets a delayed piece skip a socket deleted in the meantime.
    auto send = [s, part, end, closeAfter] {
      if (!s || s->state() != QAbstractSocket::ConnectedState) return;
      if (!part.isEmpty()) s->write(part);
      if (end && closeAfter) s->disconnectFromHost();
    };
    if (delay > 0) QTimer::singleShot(delay, this, send);
    else send();
    delay += f.pieceDelayMs;
    if (bytes.isEmpty()) break;
  }
}

}  // namespace tarn::sim

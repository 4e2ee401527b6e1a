/*
 * Runs a simulated device over TCP and UDP. Each configuration-port client gets a ConfigSession
 * that feeds its frames through AnswerRequest to the DeviceModel. The log port only receives log
 * lines, TarnPort holds the remote-server port, and two UDP sockets answer hello and
 * network-change datagrams. FaultPlan counters are checked and used up in AnswerRequest around the
 * model's answer and in ReplyBytes as frames are built. ConfigSession queues reply bytes as paced
 * chunks and closes on restart, fault or overflow. SimDevice owns the listeners, request counters,
 * log fan-out and the tick timer driving the model; start calls stop first, and stop closes
 * everything.
 */
#include "sim/server/sim_device.h"

#include "sim/server/tarn_port.h"

#include <QTcpSocket>
#include <algorithm>
#include <deque>

#include <unistd.h>

#include "core/common/bytes.h"
#include "core/common/device_text.h"
#include "core/link/frame.h"
#include "core/link/hello.h"
#include "core/link/requests.h"
#include "sim/model/device_frames.h"

namespace tarn::sim {

namespace {

// Ticks between two clock lines in the log.
constexpr unsigned kClockLogTicks = 10;
// Reply bytes one connection may have waiting (in the socket's buffer and in
// the session's own queue). A client that keeps sending and never reads
// would otherwise make the simulator hold every reply in memory; a real
// device has a few kilobytes and drops such a client too.
constexpr qint64 kMaxPendingReplyBytes = 256 * 1024;

// The four upper-case hex digits of the low 16 bits behind "0x"; 10 gives "0x000A".
QString hex4(unsigned v) { return QStringLiteral("0x") + QStringLiteral("%1").arg(v & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper(); }

}  // namespace

std::vector<Reply> AnswerRequest(DeviceModel& model, FaultPlan& f, const RequestFrame& r,
                                 const std::function<void(const QString&)>& log) {
  // A bad checksum is answered before any fault and never reaches the model.
  if (!r.checksumOk) {
    log(QStringLiteral("request %1 with a bad checksum: answered with cmdBadCrc").arg(hex4(r.command)));
    return {Reply{cmdBadCrc, {}}};
  }
  // The fault reply replaces the model's answer, so the model doesn't see this request.
  if (f.errorReplies > 0) {
    --f.errorReplies;
    log(QStringLiteral("request %1 answered with %2 (fault)")
            .arg(QString::fromStdString(CommandLabel(r.command)), QString::fromStdString(CommandLabel(f.errorCode))));
    return {Reply{f.errorCode, {}}};
  }
  std::vector<Reply> replies = model.handle(r.command, r.payload);
  const bool programChunk = r.command == cmdWriteFirmwareChunk, flashChunk = r.command == cmdWriteFlashChunk;
  // Applies only after a chunk write the model accepted and whose range covers the byte; offset
  // and size are the payload's first two LE32 words, taken as int64 so the sum can't wrap. For a
  // chunk at 512 of size 256 and corruptStoredAt 600, byte 600 is changed, then the fault is reset
  // to -1.
  if (f.corruptStoredAt >= 0 && (programChunk || flashChunk) && r.payload.size() >= 8 && !replies.empty() &&
      !IsErrorReply(replies.front().command)) {
    const int64_t offset = readLe32(r.payload.data()), size = readLe32(r.payload.data() + 4);
    if (f.corruptStoredAt >= offset && f.corruptStoredAt < offset + size) {
      FirmwareMemory::corrupt(programChunk ? model.firmware.program : model.firmware.flash,
                              static_cast<uint32_t>(f.corruptStoredAt));
      log(QStringLiteral("chunk at %1 stored with the byte at %2 changed (fault)").arg(offset).arg(f.corruptStoredAt));
      f.corruptStoredAt = -1;
    }
  }
  // Only chunk replies of 4 bytes or more use up a bad offset; each gets 1 added to its first
  // 32-bit word.
  for (Reply& reply : replies) {
    if (f.badOffsets <= 0) break;
    const uint16_t c = reply.command;
    const bool next = c == cmdWriteFirmwareChunkReply || c == cmdWriteFlashChunkReply;
    const bool record = c == cmdReadFirmwareChunkReply || c == cmdReadFlashChunkReply;
    if ((!next && !record) || reply.payload.size() < 4) continue;
    --f.badOffsets;
    writeLe32(reply.payload.data(), readLe32(reply.payload.data()) + 1);
    log(QStringLiteral("reply %1 carries a wrong offset (fault)").arg(QString::fromStdString(CommandLabel(c))));
  }
  return replies;
}

std::optional<std::vector<uint8_t>> ReplyBytes(const Reply& reply, FaultPlan& f,
                                               const std::function<void(const QString&)>& log) {
  const QString label = QString::fromStdString(CommandLabel(reply.command));
  // A dropped reply returns nullopt, which send tells apart from the empty vector of a frame that
  // couldn't be built.
  if (f.dropReplies > 0) {
    --f.dropReplies;
    log(QStringLiteral("reply %1 dropped (fault)").arg(label));
    return std::nullopt;
  }
  std::vector<uint8_t> frame = BuildReplyFrame(reply.command, reply.payload);
  // A frame that can't be built sends nothing and uses up none of the later faults.
  if (frame.empty()) return std::vector<uint8_t>{};
  if (f.corruptReplies > 0) {
    --f.corruptReplies;
    // Adds 1 to the frame's last byte, wrapping at 256.
    frame.back() = static_cast<uint8_t>(frame.back() + 1);
    log(QStringLiteral("reply %1 sent with a wrong checksum (fault)").arg(label));
  }
  std::vector<uint8_t> bytes;
  // The unasked frame goes in front of the real one.
  if (f.strayReplies > 0) {
    --f.strayReplies;
    bytes = BuildReplyFrame(cmdGetIO, std::vector<uint8_t>(4, 0));
    log(QStringLiteral("reply %1 sent behind a frame nobody asked for (fault)").arg(label));
  }
  // noiseBytes isn't decremented: every reply gets noise while it is set, placed after any stray
  // frame and before the reply.
  if (f.noiseBytes > 0) {
    const std::vector<uint8_t> noise = NoiseBytes(static_cast<std::size_t>(f.noiseBytes));
    bytes.insert(bytes.end(), noise.begin(), noise.end());
  }
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  return bytes;
}

bool IsLoopback(const QHostAddress& a) {
  bool ok = false;
  const quint32 v = a.toIPv4Address(&ok);
  return ok && (v >> 24) == 127;
}

Taddr ToTaddr(const QHostAddress& a) {
  const quint32 v = a.toIPv4Address();
  return MakeTaddr(uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
}

// One client of the configuration port: its receive buffer, its queue of
// outgoing bytes (replies may be delayed or cut in pieces), and the count of
// requests answered on it.
class ConfigSession : public QObject {
 public:
  // The socket is reparented to the session and the session to the device, so deleting one deletes
  // what hangs under it.
  ConfigSession(SimDevice* dev, QTcpSocket* socket) : QObject(dev), dev_(dev), socket_(socket) {
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onRead(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(); });
    pace_.setSingleShot(true);
    connect(&pace_, &QTimer::timeout, this, [this] { pump(); });
  }

  // finish is guarded by finished_, so a disconnected signal after the abort does no second
  // teardown.
  void close() {
    if (socket_) socket_->abort();
    finish();
  }

 private:
  struct Chunk {
    QByteArray bytes;
    int delayMs = 0;
    bool last = false;   // the last piece of a reply
    bool close = false;  // close the connection here
    uint16_t command = 0;
  };

  void onRead() {
    // Input is read even while closing, so it doesn't pile up in the socket.
    const QByteArray in = socket_->readAll();
    if (closing_ || finished_) return;
    std::vector<uint8_t> bytes(in.begin(), in.end());
    // The same mask that send applies to replies is undone on incoming bytes before scanning.
    ApplyTcpMask(bytes.data(), bytes.size());
    scanner_.append(bytes.data(), bytes.size());
    // Stops serving frames as soon as a reply closes or finishes the session.
    while (!closing_ && !finished_) {
      auto r = scanner_.next();
      if (!r) break;
      serve(*r);
    }
  }

  // Counts both the queued chunk bytes and what the socket has still to write.
  qint64 pendingBytes() const { return queuedBytes_ + (socket_ ? socket_->bytesToWrite() : 0); }

  // Drops a client that does not take its replies.
  void overflow() {
    // Set before closing, so onRead ignores any further input.
    closing_ = true;
    dev_->writeLog(QStringLiteral("configuration client does not read its replies (%1 bytes waiting): connection closed")
                       .arg(pendingBytes()));
    close();
  }

  void serve(const RequestFrame& r) {
    FaultPlan& f = dev_->faults_;
    // Requests are counted even when their checksum is bad.
    dev_->countRequest(r.command);
    if (!r.checksumOk) ++dev_->badChecksums_;
    const std::vector<Reply> replies =
        AnswerRequest(dev_->model_, f, r, [this](const QString& line) { dev_->writeLog(line); });
    emit dev_->requestReceived(r.command);
    bool restart = false;
    for (const Reply& reply : replies) {
      send(reply);
      restart = restart || reply.closeLink;
    }
    // A send may have overflowed and finished the session already.
    if (finished_) return;
    ++answered_;
    // With closeAfterFrames 3, the connection closes after its third answered request.
    const bool closeFault = f.closeAfterFrames > 0 && answered_ >= f.closeAfterFrames;
    // A restart with a restart time sets backAt_ that many milliseconds ahead.
    if (restart && dev_->restartMs_ > 0) dev_->backAt_ = QDeadlineTimer(dev_->restartMs_);
    if (restart || closeFault) {
      closing_ = true;
      dev_->writeLog(restart ? QStringLiteral("device restarts: connection closed")
                             : QStringLiteral("connection closed after %1 requests (fault)").arg(answered_));
      // The close marker sits behind the reply chunks already queued, so those go out first.
      Chunk c;
      c.close = true;
      out_.push_back(c);
      pump();
    }
  }

  void send(const Reply& reply) {
    if (finished_) return;
    FaultPlan& f = dev_->faults_;
    const auto out = ReplyBytes(reply, f, [this](const QString& line) { dev_->writeLog(line); });
    if (!out) {
      emit dev_->replyDropped(reply.command);
      return;
    }
    // Empty means the frame couldn't be built: nothing is queued.
    if (out->empty()) return;
    QByteArray bytes(reinterpret_cast<const char*>(out->data()), static_cast<qsizetype>(out->size()));
    ApplyTcpMask(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
    // A 100-byte reply with pieceSize 40 is queued as 40, 40 and 20 bytes; the first waits
    // replyDelayMs, the others pieceDelayMs, and only the third is marked last.
    const qsizetype piece = f.pieceSize > 0 ? f.pieceSize : bytes.size();
    for (qsizetype off = 0; off < bytes.size(); off += piece) {
      Chunk c;
      c.bytes = bytes.mid(off, piece);
      c.delayMs = off == 0 ? f.replyDelayMs : f.pieceDelayMs;
      c.last = off + piece >= bytes.size();
      c.command = reply.command;
      queuedBytes_ += c.bytes.size();
      out_.push_back(c);
    }
    pump();
    // Checked after pump, and pendingBytes counts the socket's buffer as well, so bytes handed to
    // the socket still count until they leave.
    if (pendingBytes() > kMaxPendingReplyBytes) overflow();
  }

  void pump() {
    // A chunk with a delay starts the timer and has its delay zeroed, so after the timeout pump
    // writes it at once.
    while (!out_.empty() && socket_ && !pace_.isActive()) {
      Chunk& c = out_.front();
      if (c.delayMs > 0) {
        pace_.start(c.delayMs);
        c.delayMs = 0;
        return;
      }
      // The close marker discards anything queued behind it.
      if (c.close) {
        out_.clear();
        queuedBytes_ = 0;
        socket_->disconnectFromHost();  // after what is written has gone out
        return;
      }
      socket_->write(c.bytes);
      const bool last = c.last;
      const uint16_t command = c.command;
      queuedBytes_ -= c.bytes.size();
      out_.pop_front();
      // replyWritten is emitted once per reply, with its last piece.
      if (last) emit dev_->replyWritten(command);
    }
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    pace_.stop();
    out_.clear();
    queuedBytes_ = 0;
    emit dev_->connectionClosed();
    deleteLater();
  }

  SimDevice* dev_;
  // QPointer reads null once the socket is deleted, which pump and pendingBytes check.
  QPointer<QTcpSocket> socket_;
  RequestScanner scanner_;
  std::deque<Chunk> out_;
  qint64 queuedBytes_ = 0;  // bytes in out_
  QTimer pace_;
  int answered_ = 0;
  bool closing_ = false;
  bool finished_ = false;
};

SimDevice::SimDevice(const DeviceIdentity& identity, QObject* parent) : QObject(parent), model_(identity) {
  // Model log lines go through writeLog; the destructor clears this hook after stop.
  model_.onLog = [this](const std::string& line) { writeLog(QString::fromStdString(line)); };
  configServer_.onConnection = [this](int fd) { acceptConfig(fd); };
  logServer_.onConnection = [this](int fd) { acceptLog(fd); };
  // Both UDP sockets share this handler, so a hello is answered whichever socket it arrives on.
  auto onDatagram = [this](const QByteArray& data, const QHostAddress& from, quint16 fromPort) {
    readDiscovery(data, from, fromPort);
  };
  discoverySocket_.onDatagram = onDatagram;
  answerSocket_.onDatagram = onDatagram;
  tick_.setInterval(tickMs_);
  connect(&tick_, &QTimer::timeout, this, &SimDevice::onTick);
}

SimDevice::~SimDevice() {
  stop();
  model_.onLog = nullptr;
}

bool SimDevice::start(const SimEndpoints& endpoints, QString* error) {
  // Stopping first lets start be called again to bind new endpoints.
  stop();
  endpoints_ = endpoints;
  // fail stops whatever was opened before the failing step.
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    stop();
    return false;
  };
  const QString at = endpoints.address.toString();

  QString why;
  if (!configServer_.listen(endpoints.address, endpoints.configPort, &why))
    return fail(QStringLiteral("configuration port %1:%2: %3").arg(at).arg(endpoints.configPort).arg(why));

  if (!logServer_.listen(endpoints.address, endpoints.logPort, &why))
    return fail(QStringLiteral("log port %1:%2: %3").arg(at).arg(endpoints.logPort).arg(why));

  // The TarnPort is created once and reused by later starts.
  if (!tarn_) tarn_ = new TarnPort(this);
  if (!tarn_->listen(endpoints.address, endpoints.tarnPort, &why))
    return fail(QStringLiteral("remote-server port %1:%2: %3").arg(at).arg(endpoints.tarnPort).arg(why));

  if (endpoints.discovery) {
    if (!discoverySocket_.bind(endpoints.broadcastAddress, endpoints.broadcastPort, true, &why))
      return fail(QStringLiteral("discovery %1:%2: %3")
                      .arg(endpoints.broadcastAddress.toString())
                      .arg(endpoints.broadcastPort)
                      .arg(why));
    // Answers go out from the configuration port when it can be bound, else from any free port.
    if (!answerSocket_.bind(endpoints.address, configServer_.port(), true, &why) &&
        !answerSocket_.bind(endpoints.address, 0, true, &why))
      return fail(QStringLiteral("discovery answers from %1: %2").arg(at, why));
  }

  model_.setPresentAddress(ToTaddr(endpoints.address));
  running_ = true;
  // A tick interval of 0 leaves the model clock unticked.
  if (tickMs_ > 0) tick_.start();
  writeLog(QStringLiteral("device started: ") + describe());
  return true;
}

void SimDevice::stop() {
  tick_.stop();
  // Entries are QPointers and may already be null.
  for (auto& s : sessions_)
    if (s) s->close();
  sessions_.clear();
  for (auto& c : logClients_)
    if (c) c->deleteLater();
  logClients_.clear();
  configServer_.close();
  logServer_.close();
  if (tarn_) tarn_->close();
  discoverySocket_.close();
  answerSocket_.close();
  running_ = false;
}

quint16 SimDevice::configPort() const { return configServer_.port(); }
quint16 SimDevice::logPort() const { return logServer_.port(); }
quint16 SimDevice::tarnPort() const { return tarn_ ? tarn_->port() : 0; }
quint16 SimDevice::broadcastPort() const { return discoverySocket_.port(); }
quint16 SimDevice::answerPort() const { return answerSocket_.port(); }

QString SimDevice::describe() const {
  QString s = QStringLiteral("%1 (ID %2) at %3: config %4, log %5")
                  .arg(QString::fromStdString(GetDeviceText(model_.config, TDeviceConfig::HostName)))
                  .arg(model_.config.get(TDeviceConfig::ID))
                  .arg(endpoints_.address.toString())
                  .arg(configPort())
                  .arg(logPort());
  if (discoverySocket_.port())
    s += QStringLiteral(", discovery %1:%2").arg(endpoints_.broadcastAddress.toString()).arg(broadcastPort());
  if (tarnPort()) s += QStringLiteral(", remote server %1").arg(tarnPort());
  return s;
}

int SimDevice::requestCount(uint16_t command) const {
  auto it = requests_.find(command);
  return it == requests_.end() ? 0 : it->second;
}

int SimDevice::totalRequests() const {
  int n = 0;
  for (const auto& [code, count] : requests_) n += count;
  return n;
}

int SimDevice::openConnections() const {
  int n = 0;
  for (const auto& s : sessions_)
    if (s) ++n;
  return n;
}

void SimDevice::setTickInterval(int ms) {
  // Zero or negative disables the tick; the timer restarts only while the device runs.
  tickMs_ = ms > 0 ? ms : 0;
  tick_.stop();
  if (tickMs_ > 0) {
    tick_.setInterval(tickMs_);
    if (running_) tick_.start();
  }
}

void SimDevice::countRequest(uint16_t command) { ++requests_[command]; }

// A connection taken from the listener: a QTcpSocket of its own from here on.
static QTcpSocket* AdoptSocket(int fd) {
  // On failure the descriptor is closed here, so the caller never owns it.
  auto* s = new QTcpSocket;
  if (!s->setSocketDescriptor(fd)) {
    delete s;
    ::close(fd);
    return nullptr;
  }
  return s;
}

void SimDevice::acceptConfig(int fd) {
  // A refused descriptor is closed without ever being wrapped in a socket.
  if (restarting()) {
    // A device starting again takes no connection yet.
    ::close(fd);
    writeLog(QStringLiteral("configuration client refused: the device is restarting"));
    return;
  }
  if (QTcpSocket* s = AdoptSocket(fd)) {
    writeLog(QStringLiteral("configuration client %1:%2 connected").arg(s->peerAddress().toString()).arg(s->peerPort()));
    auto* session = new ConfigSession(this, s);
    // Drops entries of sessions already deleted before adding the new one.
    sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), nullptr), sessions_.end());
    sessions_.emplace_back(session);
    emit connectionOpened();
  }
}

void SimDevice::acceptLog(int fd) {
  if (QTcpSocket* s = AdoptSocket(fd)) {
    // The device owns the socket until it disconnects and deletes itself.
    s->setParent(this);
    // The log port only talks; what a client sends is read and forgotten.
    connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    logClients_.erase(std::remove(logClients_.begin(), logClients_.end(), nullptr), logClients_.end());
    logClients_.emplace_back(s);
    // The version is zero-padded to three digits: 7 prints as 007.
    const QString hello =
        QStringLiteral("%1 log, device ID %2, type %3, version %4")
            .arg(QString::fromStdString(GetDeviceText(model_.config, TDeviceConfig::HostName)))
            .arg(model_.config.get(TDeviceConfig::ID))
            .arg(model_.config.get(TDeviceConfig::DeviceType))
            .arg(model_.config.get(TDeviceConfig::Version), 3, 10, QLatin1Char('0'));
    writeLog(hello);
  }
}

void SimDevice::readDiscovery(const QByteArray& data, const QHostAddress& from, quint16 fromPort) {
  // Empty datagrams and those over kMaxFrameSize are ignored.
  if (data.isEmpty() || static_cast<std::size_t>(data.size()) > kMaxFrameSize) return;
  RequestScanner scanner;
  scanner.append(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<std::size_t>(data.size()));
  const auto r = scanner.next();
  // Broadcast traffic is never answered with an error: a bad datagram is
  // simply not for this device.
  if (!r || !r->checksumOk || r->payload.size() != t_hello_struct::Size) return;
  // Only hello and change-network requests are taken from broadcast traffic.
  if (r->command != cmdHello && r->command != cmdChangeNetwork) return;
  countRequest(r->command);
  emit requestReceived(r->command);
  if (r->command == cmdHello) {
    const auto answer = BuildReplyFrame(cmdHello, EncodeHello(model_.helloAnswer()));
    // With answerByBroadcast the answer goes to the broadcast address, still to the sender's port.
    const QHostAddress to = endpoints_.answerByBroadcast ? endpoints_.broadcastAddress : from;
    answerSocket_.send(QByteArray(reinterpret_cast<const char*>(answer.data()), static_cast<qsizetype>(answer.size())),
                        to, fromPort);
    writeLog(QStringLiteral("discovery from %1:%2 answered%3")
                 .arg(from.toString())
                 .arg(fromPort)
                 .arg(endpoints_.answerByBroadcast ? QStringLiteral(" by broadcast to ") + to.toString() : QString()));
    emit discoveryAnswered();
  } else {
    const auto request = DecodeHello(r->payload.data(), r->payload.size());
    // A payload that doesn't decode or a change the model refuses is only logged.
    if (request && model_.applyChangeNetwork(*request))
      emit networkChanged();
    else
      writeLog(QStringLiteral("network change for another device ignored"));
  }
}

void SimDevice::onTick() {
  model_.tick();
  // A clock line every kClockLogTicks ticks, counted since construction.
  if (++ticks_ % kClockLogTicks == 0) writeLog(QStringLiteral("clock"));
}

void SimDevice::writeLog(const QString& text) {
  // Each line starts with the device clock time; TCP log clients get it with CRLF, and only while
  // connected.
  const QString line = QString::fromStdString(FormatCivil(model_.clock.now())) + QLatin1Char(' ') + text;
  emit logLine(line);
  const QByteArray bytes = line.toUtf8() + "\r\n";
  for (auto& c : logClients_)
    if (c && c->state() == QAbstractSocket::ConnectedState) c->write(bytes);
}

}  // namespace tarn::sim

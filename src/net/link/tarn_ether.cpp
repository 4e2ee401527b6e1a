/*
 * Runs the Tarn System link over one QTcpSocket whose bytes are cut into whole packets by stream_.
 * Each packet goes through handle: archive replies, and spoiled packets while a reading waits, go
 * to runner_. Every other packet is decoded and emitted. The link's own requests arm ownReply_,
 * and readArray hands an ArchiveReadTransfer to runner_. poll_ asks the module states only while
 * neither kind of request waits. The connect timer, the error handler and onDisconnected share
 * open_, abandoning_ and lostReason_ to report a failed connect or a lost link once.
 */
#include "net/link/tarn_ether.h"

#include <QPointer>

#include "core/archives/archive_packet.h"

namespace tarn::net {

namespace {

// The encrypted flag is cleared first, so an encrypted archive reply still matches. Example:
// kArchiveFunctionBase + 2 with kArchiveEncrypted set gives true; kArchiveFunctionBase + 4 gives
// false.
bool IsArchiveFunction(uint16_t f) {
  f &= static_cast<uint16_t>(~kArchiveEncrypted);
  return (f >= kTarnArraysTarnSystem && f < kTarnArraysTarnSystem + 4) ||
         (f >= kArchiveFunctionBase && f < kArchiveFunctionBase + 4);
}

}  // namespace

TTarnEther::TTarnEther(QObject* parent) : DeviceLink(parent) {
  connect(&socket_, &QTcpSocket::connected, this, &TTarnEther::onConnected);
  connect(&socket_, &QTcpSocket::disconnected, this, &TTarnEther::onDisconnected);
  connect(&socket_, &QTcpSocket::readyRead, this, &TTarnEther::onRead);
  // open_ also counts as open because the socket may already have left ConnectedState. For an open
  // link the reason is kept and the close is left to the socket's disconnected signal. A failed
  // connect has no such signal, so onDisconnected is called here.
  connect(&socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (abandoning_) return;
    const bool wasOpen = socket_.state() == QAbstractSocket::ConnectedState || open_;
    connectTimer_.stop();
    if (wasOpen) {
      lostReason_ = e == QAbstractSocket::RemoteHostClosedError
                        ? QStringLiteral("%1:%2 closed the connection.").arg(host_).arg(port_)
                        : socket_.errorString();
    } else {
      emit connectFailed(socket_.errorString());
    }
    socket_.abort();
    if (!wasOpen) onDisconnected();
  });
  connectTimer_.setSingleShot(true);
  connect(&connectTimer_, &QTimer::timeout, this, [this] {
    if (socket_.state() == QAbstractSocket::ConnectedState) return;
    // abandoning_ makes the error handler ignore this abort, so the failure is reported once, as a
    // time-out.
    abandoning_ = true;
    socket_.abort();
    abandoning_ = false;
    // Whole seconds: 10000 ms reads "10 s", and 1500 ms reads "1 s".
    emit connectFailed(QStringLiteral("timed out after %1 s").arg(timings.connectTimeoutMs / 1000));
    onDisconnected();
  });

  poll_.setSingleShot(true);
  connect(&poll_, &QTimer::timeout, this, &TTarnEther::poll);
  ownReply_.setSingleShot(true);
  connect(&ownReply_, &QTimer::timeout, this, [this] {
    ownWaiting_ = false;
    emit requestTimedOut(QStringLiteral("No answer from the device to function %1.").arg(_Protocol));
    // A running reading restarts the poll itself when it finishes.
    if (isActive() && !runner_.busy()) poll_.start(timings.pollMs);
  });

  runner_.setLink(this);
  connect(&runner_, &TransferRunner::progress, this, [this] {
    if (!read_) return;
    // recordCount is emitted only when the count moved, not on every progress step.
    if (ReadIndex != read_->readIndex()) {
      ReadIndex = read_->readIndex();
      emit recordCount(ReadIndex);
    }
  });
  connect(&runner_, &TransferRunner::finished, this, [this](bool ok, const QString& reason) {
    // read_ is emptied before the signal, so a slot may start the next reading at once. The runner
    // has already let its engine go.
    std::shared_ptr<ArchiveReadTransfer> read = std::move(read_);
    read_.reset();
    if (read) ReadIndex = read->readIndex();
    if (isActive()) poll_.start(timings.pollMs);
    emit readingFinished(ok, ok && read ? QString::fromStdString(read->endMessage()) : reason);
  });
}

TTarnEther::~TTarnEther() {
  connectTimer_.stop();
  poll_.stop();
  ownReply_.stop();
  // Disconnecting first keeps the abort's signals from reaching a link that is being destroyed.
  runner_.disconnect(this);
  socket_.disconnect(this);
  socket_.abort();
}

bool TTarnEther::isActive() const { return socket_.state() == QAbstractSocket::ConnectedState; }

void TTarnEther::open(const QString& host, quint16 port) {
  // Ignored while connecting or connected.
  if (socket_.state() != QAbstractSocket::UnconnectedState) return;
  host_ = host;
  port_ = port;
  socket_.connectToHost(host_, port_);
  connectTimer_.start(timings.connectTimeoutMs);
}

void TTarnEther::close() {
  if (socket_.state() == QAbstractSocket::UnconnectedState) return;
  socket_.disconnectFromHost();
  // disconnectFromHost may wait for unwritten bytes; the abort closes at once.
  if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.abort();
}

std::vector<uint8_t> TTarnEther::requestBytes(uint16_t command, const uint8_t* payload, std::size_t length,
                                              bool expectReply) {
  // Only whole packets go out on this link.
  if (command != kTarnPacket || !payload || length == 0) return {};
  // Recording the wait lets outstandingRequest report the reading's request.
  if (expectReply) {
    wait_.WaitCommand = 1;
    wait_.LastCommand = command;
  }
  return std::vector<uint8_t>(payload, payload + length);
}

bool TTarnEther::sendFrame(const std::vector<uint8_t>& packet) {
  if (!isActive() || packet.empty()) return false;
  emit hostActivity(host_);
  // The function number is little-endian at bytes 20 and 21; shorter packets leave the state
  // unchanged. Example: kArchiveFunctionBase + 2 sets _Protocol to kArchiveFunctionBase and _Arr
  // to 2.
  if (packet.size() >= 22) {
    const auto f = static_cast<uint16_t>(packet[20] | packet[21] << 8);
    if (IsArchiveFunction(f)) {
      Command = 1;
      _Protocol = f >= kArchiveFunctionBase ? int(kArchiveFunctionBase) : int(kTarnArraysTarnSystem);
      _Arr = f - _Protocol;
    } else {
      Command = 0;
      _Protocol = f;
    }
  }
  LogTraffic(LinkKind::TarnReader, Direction::Sent, packet.data(), packet.size());
  const auto size = static_cast<qint64>(packet.size());
  // A short write counts as failure, and flush sends the packet without waiting for the event
  // loop.
  if (socket_.write(reinterpret_cast<const char*>(packet.data()), size) != size) return false;
  socket_.flush();
  return true;
}

bool TTarnEther::sendRequest(uint16_t function, const std::vector<uint8_t>& body) {
  if (!isActive()) return false;
  // The poll is stopped so a module-state request cannot cross this one; a valid reply or the
  // deadline restarts it.
  poll_.stop();
  if (!sendFrame(BuildTarnRequest(function, body, Password))) return false;
  ownWaiting_ = true;
  ownReply_.start(timings.replyTimeoutMs);
  return true;
}

bool TTarnEther::readArray(int array, bool tarnSystemNumbers, ArchiveReadTransfer::RecordSink sink) {
  // Only arrays 0 to 3 are read, and only one reading at a time.
  if (!isActive() || runner_.busy() || array < 0 || array > 3) return false;
  poll_.stop();
  ReadIndex = 0;
  read_ = std::make_shared<ArchiveReadTransfer>(array, Password, std::move(sink),
                                                ArchiveReadTransfer::kDefaultMaxRecords, TarnReading(tarnSystemNumbers));
  runner_.timings.replyTimeoutMs = timings.replyTimeoutMs;
  // If the runner refuses the transfer, read_ is cleared so reading() and the slots see no
  // reading.
  if (!runner_.run(read_, timings.replyTimeoutMs)) {
    read_.reset();
    return false;
  }
  return true;
}

void TTarnEther::stopReading(const QString& reason) {
  if (read_) runner_.cancel(QString::fromStdString(read_->stoppedText(reason.toStdString())));
}

void TTarnEther::onConnected() {
  connectTimer_.stop();
  // Small requests, each waiting for its answer: out at once.
  socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  open_ = true;
  lostReason_.clear();
  forgetRequest();
  // A new stream drops bytes left over from an earlier connection.
  stream_ = TarnPacketStream(kArchiveReplyMarker);
  ownWaiting_ = false;
  poll_.start(timings.pollFirstMs);
  emit connected();
}

void TTarnEther::onDisconnected() {
  forgetRequest();
  poll_.stop();
  ownReply_.stop();
  ownWaiting_ = false;
  ConfigOK = false;
  const bool wasOpen = std::exchange(open_, false);
  const QString reason = lostReason_.isEmpty() ? QStringLiteral("%1:%2 closed the connection.").arg(host_).arg(port_)
                                               : std::exchange(lostReason_, {});
  // runner_.linkLost may emit finished, whose slots could delete this link.
  QPointer<TTarnEther> self(this);
  if (runner_.busy()) runner_.linkLost();
  if (!self) return;
  emit disconnected();
  // Only a link that was open reports linkLost; a failed connect was already reported as
  // connectFailed.
  if (self && wasOpen) emit linkLost(reason);
}

void TTarnEther::onRead() {
  const QByteArray block = socket_.readAll();
  if (block.isEmpty()) return;
  emit hostActivity(host_);
  stream_.append(reinterpret_cast<const uint8_t*>(block.constData()), static_cast<std::size_t>(block.size()));
  QPointer<TTarnEther> self(this);
  // The loop stops when no whole packet is left, the link closed, or a slot deleted the link.
  while (self && isActive()) {
    std::optional<std::vector<uint8_t>> packet = stream_.next();
    if (!packet) return;
    handle(*packet);
  }
}

void TTarnEther::handle(const std::vector<uint8_t>& packet) {
  LogTraffic(LinkKind::TarnReader, Direction::Received, packet.data(), packet.size());
  // This is worked out before the packet is passed on, because passing it on can change the
  // runner's state.
  const bool readingWaits = runner_.busy() && outstandingRequest().has_value();
  const std::optional<TarnPacket> p = DecodeTarnPacket(packet.data(), packet.size());
  const QByteArray bytes(reinterpret_cast<const char*>(packet.data()), static_cast<qsizetype>(packet.size()));
  if (!p) {
    // A spoiled packet during a reading is the reading's to judge (it asks
    // again, a bounded number of times); otherwise it is lost.
    if (readingWaits) {
      uint16_t request = 0;
      requests_.take(kTarnPacket, &request);
      wait_.WaitCommand = 0;
      runner_.takeFrame(kTarnPacket, bytes, request);
    }
    return;
  }
  // Only a valid packet restarts the poll timer.
  poll_.start(timings.pollMs);
  if (IsArchiveFunction(p->function)) {
    uint16_t request = 0;
    // An archive reply goes to the reading even without a recorded request; the runner judges it.
    if (requests_.take(kTarnPacket, &request)) wait_.WaitCommand = 0;
    runner_.takeFrame(kTarnPacket, bytes, request);
    return;
  }
  const bool errorReply = p->function == kTarnBadCrc || p->function == kTarnWrongLength;
  // An error reply while the link's own request does not wait can only answer the reading's
  // request.
  if (errorReply && readingWaits && !ownWaiting_) {
    // The device refused the reading's request.
    runner_.cancel(QString::fromStdString(read_->stoppedText("the device answered " + TarnReplyText(p->function))));
    return;
  }
  // Any other valid reply ends the link's own wait.
  ownWaiting_ = false;
  ownReply_.stop();
  if (p->function == kTarnModuleConfig) {
    // The configuration is kept only when the reply decodes; otherwise ConfigOK keeps its earlier
    // value.
    if (const auto cfg = TarnModuleConfigReply(p->body)) {
      ModuleConfig = *cfg;
      ConfigOK = true;
    }
  }
  emit packetReceived(*p);
}

void TTarnEther::poll() {
  // The module states are asked only while nothing else waits for a reply.
  if (!isActive() || waiting() || runner_.busy()) return;
  sendRequest(kTarnSlavesFound, {});
}

}  // namespace tarn::net

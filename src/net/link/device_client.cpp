#include "net/link/device_client.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <algorithm>
#include <functional>
#include <vector>

#include "core/link/frame.h"
#include "core/link/hid_reports.h"
#include "core/link/traffic.h"
#include "net/link/hid_backend.h"
#include "net/link/hidapi_backend.h"

namespace tarn::net {

// What the client needs of a link: frames out, found frames and the loss of
// the link back. Callbacks, not signals: the channels stay private here.
class FrameChannel {
 public:
  std::function<void()> onReady;
  std::function<void(const QString&)> onOpenFailed;
  std::function<void(uint16_t, const uint8_t*, std::size_t)> onFrame;
  std::function<void(const QString&)> onLost;

  virtual ~FrameChannel() { *alive_ = false; }
  // Sends one whole frame; false when it did not go out.
  virtual bool send(const std::vector<uint8_t>& frame) = 0;

 protected:
  explicit FrameChannel(LinkKind kind) : kind_(kind) {}

  // Appends received (unmasked) bytes and takes every complete frame out
  // at once, in arrival order; only bytes that can never become a frame are
  // dropped (TakeFrames), so no amount of unrequested frames in front of a
  // reply pushes it out.
  void received(const uint8_t* p, std::size_t n) {
    if (n > 0) LogTraffic(kind_, Direction::Received, p, n);
    rx_.insert(rx_.end(), p, p + n);
    const std::shared_ptr<bool> alive = alive_;
    TakeFrames(rx_, [&](uint16_t command, const uint8_t* payload, std::size_t size) {
      if (onFrame) onFrame(command, payload, size);
      return *alive;  // false: the callback closed this channel
    });
  }

  std::vector<uint8_t> rx_;

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  LinkKind kind_;
};

namespace {

// TCP to the configuration port: every byte masked both ways.
class TcpChannel : public FrameChannel {
 public:
  TcpChannel(const DeviceTarget& t, int connectTimeoutMs) : FrameChannel(LinkKind::Ethernet) {
    socket_ = new QTcpSocket;
    connectTimer_ = new QTimer(socket_);
    connectTimer_->setSingleShot(true);
    const QString where = QString::fromStdString(DeviceTargetText(t));
    QObject::connect(connectTimer_, &QTimer::timeout, socket_, [this, where] {
      failOpen(QStringLiteral("Could not connect to %1: no answer.").arg(where));
    });
    QObject::connect(socket_, &QTcpSocket::connected, socket_, [this] {
      connectTimer_->stop();
      connected_ = true;
      if (onReady) onReady();
    });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_, [this, where](QAbstractSocket::SocketError) {
      if (!connected_)
        failOpen(QStringLiteral("Could not connect to %1: %2.").arg(where, socket_->errorString()));
      else
        lose(QStringLiteral("The connection to %1 broke: %2.").arg(where, socket_->errorString()));
    });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this, where] {
      if (connected_) lose(QStringLiteral("%1 closed the connection.").arg(where));
    });
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { readAll(); });
    connectTimer_->start(connectTimeoutMs);
    socket_->connectToHost(QString::fromStdString(t.host), t.port);
  }
  ~TcpChannel() override {
    QObject::disconnect(socket_, nullptr, nullptr, nullptr);
    socket_->abort();
    socket_->deleteLater();
  }

  bool send(const std::vector<uint8_t>& frame) override {
    if (!connected_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
    std::vector<uint8_t> masked = MaskedCopy(frame);
    LogTraffic(LinkKind::Ethernet, Direction::Sent, masked.data(), masked.size());
    if (socket_->write(reinterpret_cast<const char*>(masked.data()), qint64(masked.size())) != qint64(masked.size()))
      return false;
    // Out now rather than on the next turn of the event loop: the device
    // answers sooner, and a transfer is one request after another.
    socket_->flush();
    return true;
  }

 private:
  void readAll() {
    const QByteArray in = socket_->readAll();
    std::vector<uint8_t> bytes(in.begin(), in.end());
    ApplyTcpMask(bytes.data(), bytes.size());
    received(bytes.data(), bytes.size());
  }
  void failOpen(const QString& why) {
    if (done_) return;
    done_ = true;
    connectTimer_->stop();
    socket_->abort();
    if (onOpenFailed) onOpenFailed(why);
  }
  void lose(const QString& why) {
    if (done_) return;
    done_ = true;
    if (onLost) onLost(why);
  }

  QTcpSocket* socket_;
  QTimer* connectTimer_;
  bool connected_ = false;
  bool done_ = false;
};

// USB: frames in HID reports; the device is taken from the backend.
class HidChannel : public FrameChannel {
 public:
  HidChannel(HidBackend* backend, const DeviceTarget& t) : FrameChannel(LinkKind::Usb) {
    guard_ = new QObject;
    for (auto& d : backend->takeNewDevices()) {
      if (device_ || !IsTarnwellUsbDevice(d->vendorId(), d->productId())) continue;
      if (!t.serial.empty() && d->serialNumber() != QString::fromStdString(t.serial)) continue;
      device_ = std::move(d);
    }
    // The outcome comes from the event loop, as a TCP connection's would.
    QTimer::singleShot(0, guard_, [this, backend, t] { finishOpen(backend, t); });
  }
  ~HidChannel() override {
    delete guard_;
    if (device_) device_->close();
  }

  bool send(const std::vector<uint8_t>& frame) override {
    if (!device_ || !device_->isOpen()) return false;
    const auto reports =
        SplitFrameIntoReports(frame.data(), frame.size(), static_cast<std::size_t>(device_->outputReportLength()));
    if (reports.empty()) return false;
    for (const auto& r : reports) {
      if (!device_->writeReport(r.data(), r.size())) return false;
      LogTraffic(LinkKind::Usb, Direction::Sent, r.data() + 2, r[1]);
    }
    return true;
  }

 private:
  void finishOpen(HidBackend* backend, const DeviceTarget& t) {
    if (!device_) {
      const QString which = t.serial.empty() ? QStringLiteral("No Tarnwell III is plugged in on USB.")
                                             : QStringLiteral("No Tarnwell III with serial number %1 is plugged in on USB.")
                                                   .arg(QString::fromStdString(t.serial));
      if (onOpenFailed) onOpenFailed(which);
      return;
    }
    if (!device_->open()) {
      if (onOpenFailed)
        onOpenFailed(QStringLiteral("The USB device %1 could not be opened (permission to /dev/hidraw*?).")
                         .arg(device_->path()));
      return;
    }
    device_->flushInput();
    const QString path = device_->path();
    QObject::connect(device_.get(), &HidDevice::inputReport, guard_, [this](const QByteArray& report) {
      const ReportBytes b = InputReportBytes(reinterpret_cast<const uint8_t*>(report.constData()),
                                             static_cast<std::size_t>(report.size()));
      if (b.count > 0) received(b.data, b.count);
    });
    QObject::connect(backend, &HidBackend::deviceRemoved, guard_, [this, path](const QString& removed) {
      if (removed != path || lost_) return;
      lost_ = true;
      if (onLost) onLost(QStringLiteral("The USB device was unplugged."));
    });
    if (onReady) onReady();
  }
  QObject* guard_;  // context of every connection: they end with the channel
  std::unique_ptr<HidDevice> device_;
  bool lost_ = false;
};

}  // namespace

DeviceClient::DeviceClient(QObject* parent) : QObject(parent) {
  connect(&replyTimer_, &QTimer::timeout, this, [this] {
    if (!replyDeadline_.hasExpired()) return;
    replyTimer_.stop();
    onTimeout();
  });
}

void DeviceClient::armReplyTimer(int ms) {
  replyDeadline_.setRemainingTime(ms, Qt::PreciseTimer);
  // Checked eight times per time-out: it runs out at most an eighth late.
  const int tick = std::clamp(ms / 8, 1, 250);
  if (!replyTimer_.isActive() || replyTimer_.interval() != tick) replyTimer_.start(tick);
}

DeviceClient::~DeviceClient() = default;

void DeviceClient::open(const DeviceTarget& target) {
  close();
  target_ = target;
  if (target.kind == DeviceTarget::Kind::Usb) {
    if (!hid_) {
      if (!ownHid_) ownHid_ = std::make_unique<HidapiBackend>();
      hid_ = ownHid_.get();
    }
    channel_ = std::make_unique<HidChannel>(hid_, target);
  } else {
    channel_ = std::make_unique<TcpChannel>(target, replyTimeoutMs_);
  }
  FrameChannel* ch = channel_.get();
  ch->onReady = [this] {
    open_ = true;
    emit opened();
  };
  ch->onOpenFailed = [this](const QString& why) { emit openFailed(why); };
  ch->onFrame = [this](uint16_t code, const uint8_t* p, std::size_t n) { onFrame(code, p, n); };
  ch->onLost = [this](const QString& why) { onLost(why); };
}

void DeviceClient::close() {
  replyTimer_.stop();
  open_ = false;
  channel_.reset();
  if (engine_) finish(engine_->onLinkLost());
}

bool DeviceClient::run(std::shared_ptr<TransferEngine> engine) {
  if (!engine || engine_ || !open_ || engine->started()) return false;
  engine_ = std::move(engine);
  apply(engine_->start());
  return true;
}

void DeviceClient::cancel(const QString& reason) {
  if (engine_) finish(engine_->abort(reason.toStdString()));
}

void DeviceClient::apply(TransferStep step) {
  for (;;) {
    if (!engine_) return;
    switch (step.kind) {
      case TransferStep::Kind::Wait:
        return;
      case TransferStep::Kind::Done:
      case TransferStep::Kind::Failed:
        finish(step);
        return;
      case TransferStep::Kind::Send: {
        const std::vector<uint8_t> frame = BuildFrame(step.request.command, step.request.payload, true);
        if (frame.empty() || !channel_ || !channel_->send(frame)) {
          step = engine_->onLinkLost();
          continue;
        }
        const TransferProgress p = engine_->progress();
        emit progress(qint64(p.unitsDone), qint64(p.unitsTotal), qint64(p.bytesDone), qint64(p.bytesTotal));
        if (step.request.expectReply) {
          armReplyTimer(step.request.timeoutMs > 0 ? step.request.timeoutMs : replyTimeoutMs_);
          return;
        }
        replyTimer_.stop();
        step = engine_->onSent();
        continue;
      }
    }
  }
}

void DeviceClient::onFrame(uint16_t code, const uint8_t* payload, std::size_t size) {
  if (!engine_) return;  // nothing asked: not an answer
  apply(engine_->onReply(code, payload, size));
}

void DeviceClient::onTimeout() {
  if (engine_) apply(engine_->onTimeout());
}

void DeviceClient::onLost(const QString& reason) {
  open_ = false;
  replyTimer_.stop();
  if (engine_) finish(engine_->onLinkLost());
  emit linkLost(reason);
}

void DeviceClient::finish(const TransferStep& end) {
  replyTimer_.stop();
  std::shared_ptr<TransferEngine> e = std::move(engine_);
  engine_.reset();
  const TransferProgress p = e->progress();
  emit progress(qint64(p.unitsDone), qint64(p.unitsTotal), qint64(p.bytesDone), qint64(p.bytesTotal));
  emit finished(end.kind == TransferStep::Kind::Done, QString::fromStdString(end.reason));
}

bool DeviceClient::openAndWait(const DeviceTarget& target, QString* why) {
  QEventLoop loop;
  bool ok = false;
  QString reason;
  const auto a = connect(this, &DeviceClient::opened, &loop, [&] {
    ok = true;
    loop.quit();
  });
  const auto b = connect(this, &DeviceClient::openFailed, &loop, [&](const QString& r) {
    reason = r;
    loop.quit();
  });
  open(target);
  loop.exec();
  disconnect(a);
  disconnect(b);
  if (!ok && why) *why = reason;
  return ok;
}

bool DeviceClient::runAndWait(std::shared_ptr<TransferEngine> engine, QString* why) {
  QEventLoop loop;
  bool ended = false, ok = false;
  QString reason;
  const auto a = connect(this, &DeviceClient::finished, &loop, [&](bool good, const QString& r) {
    ended = true;
    ok = good;
    reason = r;
    loop.quit();
  });
  if (!run(std::move(engine))) {
    disconnect(a);
    if (why) *why = open_ ? QStringLiteral("Another transfer is running.") : QStringLiteral("The device is not connected.");
    return false;
  }
  if (!ended) loop.exec();
  disconnect(a);
  if (!ok && why) *why = reason;
  return ok;
}

}  // namespace tarn::net

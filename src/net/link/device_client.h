#pragma once
// A headless device client: one link to one device (TCP to its
// configuration port, masked like TEthernet, or USB in HID reports) and one
// transfer engine at a time (core/link/transfer.h).
//
// The client moves frames and keeps time; the engine decides what is asked
// and what an answer means. Every request that expects a reply gets the
// reply time-out; when it runs out the engine says whether the request is
// asked again. A link that goes away during a transfer ends it as a failure.
// Nothing here needs a window: it runs under a plain QCoreApplication.
//
//   DeviceClient client;
//   client.open(*ParseDeviceTarget("127.0.0.2"));       // opened() / openFailed()
//   auto read = std::make_shared<ConfigReadTransfer>();
//   client.run(read);                                    // progress(), finished()
//
// Frames are taken out as their bytes arrive, in arrival order; only bytes
// that can never become a frame are dropped (TakeFrames), so neither frames
// nobody asked for nor a frame with a bad checksum can hide a reply.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QDeadlineTimer>
#include <QTimer>
#include <memory>

#include "core/link/device_target.h"
#include "core/link/transfer.h"

namespace tarn::net {

class HidBackend;
class FrameChannel;

class DeviceClient : public QObject {
  Q_OBJECT
 public:
  // The reply time-out of a configuration read over TCP.
  static constexpr int kDefaultReplyTimeoutMs = 10000;

  explicit DeviceClient(QObject* parent = nullptr);
  ~DeviceClient() override;

  // USB targets are looked for on this backend (not owned). Without one the
  // system's HID devices are used. Devices the backend hands out and the
  // client does not use are let go.
  void setHidBackend(HidBackend* backend) { hid_ = backend; }
  void setReplyTimeout(int ms) { replyTimeoutMs_ = ms; }
  int replyTimeout() const { return replyTimeoutMs_; }

  // Starts opening the link; opened() or openFailed() follows. A link that
  // is open or opening is closed first.
  void open(const DeviceTarget& target);
  void close();
  bool isOpen() const { return open_; }
  const DeviceTarget& target() const { return target_; }
  QString targetText() const { return QString::fromStdString(DeviceTargetText(target_)); }

  // Runs an engine on the open link. False, and nothing is sent, while
  // another transfer runs or no link is open.
  bool run(std::shared_ptr<TransferEngine> engine);
  bool busy() const { return engine_ != nullptr; }
  // Ends the running transfer as failed with reason (the user cancelled);
  // replies still on their way are dropped. Nothing when none runs.
  void cancel(const QString& reason);

  // Command-line helpers: run the event loop until the outcome.
  bool openAndWait(const DeviceTarget& target, QString* why);
  bool runAndWait(std::shared_ptr<TransferEngine> engine, QString* why);

 signals:
  void opened();
  void openFailed(const QString& reason);
  void progress(qint64 unitsDone, qint64 unitsTotal, qint64 bytesDone, qint64 bytesTotal);
  // The engine's outcome: ok, or the reason it failed.
  void finished(bool ok, const QString& reason);
  // The link went away (during a transfer or not).
  void linkLost(const QString& reason);

 private:
  void apply(TransferStep step);
  void onFrame(uint16_t code, const uint8_t* payload, std::size_t size);
  void onTimeout();
  void armReplyTimer(int ms);
  void onLost(const QString& reason);
  void finish(const TransferStep& end);

  HidBackend* hid_ = nullptr;
  std::unique_ptr<HidBackend> ownHid_;
  std::unique_ptr<FrameChannel> channel_;
  DeviceTarget target_;
  bool open_ = false;
  int replyTimeoutMs_ = kDefaultReplyTimeoutMs;
  // The reply time-out: a deadline per request, checked by a timer that
  // keeps running through a transfer (restarting a timer for every chunk
  // costs the event loop more than the chunk's own work).
  QTimer replyTimer_;
  QDeadlineTimer replyDeadline_;
  std::shared_ptr<TransferEngine> engine_;
};

}  // namespace tarn::net

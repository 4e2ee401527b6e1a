#pragma once
// Runs one core transfer engine (core/link/transfer.h) at a time over a
// DeviceLink: the window sessions and DeviceClient both run their transfers
// here.
//
// - A transfer started while another request of the link still waits for its
//   reply waits for that reply first (at most LinkTimings::startWaitMs), so
//   the reply is not taken from its owner.
// - Each request goes out through the link (SendCommand); a request that
//   expects a reply gets a deadline: its own timeoutMs, else
//   LinkTimings::replyTimeoutMs, counted from when it was sent. When it runs
//   out the engine is told (it asks again while its retries last, or fails).
//   A request without reply is followed by the next step once the event loop
//   has let it go out.
// - Every frame of the link goes to the running engine (takeFrame), which
//   judges whether it answers (see the unsolicited-reply rule in
//   device_link.h).
// - A link that goes away fails the transfer; a frame that did not go out on
//   a link that is still there counts as a reply that did not come.
// - A transfer that ends while its request still waits gives that request up
//   on the link: a late reply to it is then unsolicited.
//
// progress() follows every step; finished() comes once, from inside the
// event that ended the transfer, with the engine still alive (it is let go
// after the signal).
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "core/link/transfer.h"
#include "net/link/device_link.h"
#include "net/link/link_timings.h"

namespace tarn::net {

class TransferRunner : public QObject {
  Q_OBJECT
 public:
  explicit TransferRunner(QObject* parent = nullptr);

  // The link transfers run on (not owned); may change between transfers.
  void setLink(DeviceLink* link) { link_ = link; }
  DeviceLink* link() const { return link_; }

  LinkTimings timings = DefaultLinkTimings();

  // Starts the engine (at once, or once the link's outstanding request is
  // answered). False, and nothing done, while a transfer runs or for an
  // engine that has started before.
  // replyTimeoutMs (when > 0) replaces timings.replyTimeoutMs for this
  // transfer's requests that name no time-out of their own.
  bool run(std::shared_ptr<TransferEngine> engine, int replyTimeoutMs = 0);
  // A transfer runs (or waits to start).
  bool busy() const { return engine_ != nullptr; }
  // The running transfer's engine (null when none).
  TransferEngine* engine() const { return engine_.get(); }
  // Ends the running transfer as failed with reason (the user cancelled);
  // replies still on their way are not taken.
  void cancel(const QString& reason);

  // The code of the last frame the running (or just ended) transfer took; 0
  // when none.
  uint16_t lastReply() const { return lastReply_; }

  // A frame of the link (request: what it answers, 0 when unsolicited; see
  // device_link.h): true when the running transfer took it. A started
  // transfer takes every frame but an answer to a request it did not send.
  bool takeFrame(uint16_t command, const QByteArray& payload, uint16_t request);
  // The link went away: a running transfer fails.
  void linkLost();

 signals:
  void progress(qint64 unitsDone, qint64 unitsTotal, qint64 bytesDone, qint64 bytesTotal);
  // The engine's outcome: ok, or the reason it failed.
  void finished(bool ok, const QString& reason);
  // A request's reply did not come and the engine sent it again; ask is 2
  // for the second time it went out.
  void askedAgain(int ask);

 private:
  void startWhenIdle();
  void apply(TransferStep step);
  void finish(const TransferStep& end);
  void armDeadline(int ms);
  void emitProgress();

  QPointer<DeviceLink> link_;
  std::shared_ptr<TransferEngine> engine_;
  // The reply deadline: one per request, checked by a timer that keeps
  // running through a transfer (restarting a timer for every chunk costs the
  // event loop more than the chunk's own work).
  QTimer tick_;
  QDeadlineTimer deadline_;
  QTimer startPoll_;
  QElapsedTimer startWaited_;
  uint64_t steps_ = 0;       // replies, time-outs and sends taken by the running transfer
  uint16_t lastRequest_ = 0;  // the request the running transfer sent last
  uint16_t lastReply_ = 0;
  int runTimeoutMs_ = 0;
  int asks_ = 1;  // how often the outstanding request has gone out
};

}  // namespace tarn::net

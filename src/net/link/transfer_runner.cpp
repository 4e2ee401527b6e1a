#include "net/link/transfer_runner.h"

#include <algorithm>

namespace tarn::net {

TransferRunner::TransferRunner(QObject* parent) : QObject(parent) {
  connect(&tick_, &QTimer::timeout, this, [this] {
    if (!deadline_.hasExpired()) return;
    tick_.stop();
    if (!engine_ || !engine_->started()) return;
    ++steps_;
    TransferStep step = engine_->onTimeout();
    if (step.isSend()) {
      QPointer<TransferRunner> self(this);
      emit askedAgain(++asks_);
      if (!self || !engine_) return;
    }
    apply(std::move(step));
  });
  startPoll_.setSingleShot(true);
  connect(&startPoll_, &QTimer::timeout, this, [this] { startWhenIdle(); });
}

bool TransferRunner::run(std::shared_ptr<TransferEngine> engine, int replyTimeoutMs) {
  if (!engine || engine_ || engine->started()) return false;
  engine_ = std::move(engine);
  lastRequest_ = 0;
  lastReply_ = 0;
  runTimeoutMs_ = replyTimeoutMs;
  asks_ = 1;
  startWaited_.start();
  startWhenIdle();
  return true;
}

void TransferRunner::startWhenIdle() {
  if (!engine_ || engine_->started()) return;
  if (link_ && link_->outstandingRequest() && startWaited_.elapsed() < timings.startWaitMs) {
    startPoll_.start(timings.startPollMs);
    return;
  }
  apply(engine_->start());
}

void TransferRunner::armDeadline(int ms) {
  deadline_.setRemainingTime(ms, Qt::PreciseTimer);
  // Checked eight times per time-out: it runs out at most an eighth late.
  const int tick = std::clamp(ms / 8, 1, 250);
  if (!tick_.isActive() || tick_.interval() != tick) tick_.start(tick);
}

void TransferRunner::emitProgress() {
  const TransferProgress p = engine_->progress();
  emit progress(qint64(p.unitsDone), qint64(p.unitsTotal), qint64(p.bytesDone), qint64(p.bytesTotal));
}

void TransferRunner::apply(TransferStep step) {
  QPointer<TransferRunner> self(this);
  for (;;) {
    if (!engine_) return;
    emitProgress();
    if (!self || !engine_) return;
    switch (step.kind) {
      case TransferStep::Kind::Wait:
        if (engine_->outstanding() == 0) tick_.stop();
        return;
      case TransferStep::Kind::Done:
      case TransferStep::Kind::Failed:
        finish(step);
        return;
      case TransferStep::Kind::Send: {
        const TransferRequest& r = step.request;
        const uint64_t mark = ++steps_;
        lastRequest_ = r.expectReply ? r.command : 0;
        const bool sent = link_ && link_->SendCommand(r.command, r.payload.data(), r.payload.size(), r.expectReply);
        if (!self || !engine_) return;
        if (!sent && !(link_ && link_->isActive())) {
          ++steps_;
          step = engine_->onLinkLost();
          continue;
        }
        // A frame lost on the way out of a link that is still there (a USB
        // report that did not go out) is a reply that does not come: its
        // deadline runs and the engine asks again while its tries last.
        // Sending over USB lets events run: the reply may already have
        // been taken and the transfer moved on.
        if (steps_ != mark) return;
        if (r.expectReply) {
          armDeadline(r.timeoutMs > 0 ? r.timeoutMs : runTimeoutMs_ > 0 ? runTimeoutMs_ : timings.replyTimeoutMs);
          return;
        }
        tick_.stop();
        // Nothing comes back for this request: the next step follows once
        // the event loop has let it go out.
        QTimer::singleShot(0, this, [this, mark] {
          if (engine_ && steps_ == mark) {
            ++steps_;
            apply(engine_->onSent());
          }
        });
        return;
      }
    }
  }
}

bool TransferRunner::takeFrame(uint16_t command, const QByteArray& payload, uint16_t request) {
  if (!engine_ || !engine_->started()) return false;
  // The answer to a request someone else sent meanwhile is theirs.
  if (request != 0 && request != engine_->outstanding()) return false;
  ++steps_;
  lastReply_ = command;
  asks_ = 1;
  apply(engine_->onReply(command, reinterpret_cast<const uint8_t*>(payload.constData()),
                         static_cast<std::size_t>(payload.size())));
  return true;
}

void TransferRunner::linkLost() {
  if (!engine_) return;
  ++steps_;
  apply(engine_->onLinkLost());
}

void TransferRunner::cancel(const QString& reason) {
  if (engine_) finish(engine_->abort(reason.toStdString()));
}

void TransferRunner::finish(const TransferStep& end) {
  tick_.stop();
  startPoll_.stop();
  std::shared_ptr<TransferEngine> e = std::move(engine_);
  engine_.reset();
  ++steps_;
  // The transfer's own request that never got its reply is given up: its
  // late reply must not reach the reply table.
  if (link_ && lastRequest_ != 0 && link_->outstandingRequest() == lastRequest_) link_->abandonRequest();
  const TransferProgress p = e->progress();
  emit progress(qint64(p.unitsDone), qint64(p.unitsTotal), qint64(p.bytesDone), qint64(p.bytesTotal));
  emit finished(end.kind == TransferStep::Kind::Done, QString::fromStdString(end.reason));
}

}  // namespace tarn::net

/*
 * Queues device-caused messages per owner and shows them one box at a time from each owner's
 * one-shot timer. A file-wide count of live Holds blocks every owner; when the last Hold ends,
 * released restarts the timer of each surviving owner that has text waiting and no open box. post
 * merges repeats into counts, and showNext restarts the timer after each box closes.
 */
#include "ui/base/deferred_messages.h"

#include <QPointer>

#include <QList>

namespace tarn::ui {

namespace {
int g_holds = 0;
QList<QPointer<DeferredMessages>>& Owners() {
  static QList<QPointer<DeferredMessages>> owners;
  return owners;
}
}  // namespace

DeferredMessages::Hold::Hold() { ++g_holds; }
DeferredMessages::Hold::~Hold() {
  if (--g_holds == 0) released();
}
bool DeferredMessages::held() { return g_holds > 0; }

void DeferredMessages::released() {
  QList<QPointer<DeferredMessages>>& owners = Owners();
  // Owners are never removed when they are destroyed; their QPointers turn null and are purged
  // here.
  owners.removeAll(nullptr);
  for (const QPointer<DeferredMessages>& m : owners)
    if (!m->queue_.empty() && !m->showing_) m->timer_.start();
}

DeferredMessages::DeferredMessages(QTimer& timer, QObject* parent) : QObject(parent), timer_(timer) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &DeferredMessages::showNext);
  Owners().append(this);
}

void DeferredMessages::post(const QString& text, MessageKind kind) {
  // The same text again while its box is open: the user is reading it.
  if (showing_ && text == showingText_) return;
  for (Entry& e : queue_)
    if (e.text == text) {
      ++e.count;
      return;
    }
  if (queue_.size() >= kMaxWaiting) {
    ++dropped_;
    return;
  }
  queue_.push_back({text, kind, 1});
  if (!showing_) timer_.start();
}

void DeferredMessages::showNext() {
  if (showing_ || queue_.empty() || held()) return;
  const Entry e = queue_.front();
  queue_.pop_front();
  showing_ = true;
  showingText_ = e.text;
  const QString shown = e.count > 1 ? QStringLiteral("%1\n\n(%2 times)").arg(e.text).arg(e.count) : e.text;
  QPointer<DeferredMessages> self(this);
  Prompt().message(shown, e.kind);  // the box runs its own event loop
  // The box's own event loop may have destroyed this owner.
  if (!self) return;
  showing_ = false;
  showingText_.clear();
  if (!queue_.empty()) timer_.start();
}

}  // namespace tarn::ui

#pragma once
// Messages caused by device replies, shown once the receive event has
// returned. A device can send error replies faster than anybody can read
// them: at most one box is open at a time per owner, a text that is already
// waiting or showing is counted instead of queued again, and only a few
// distinct texts wait behind the open box.
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>

#include "ui/base/user_prompt.h"

namespace tarn::ui {

class DeferredMessages : public QObject {
  Q_OBJECT
 public:
  // timer: the one-shot timer that shows the next text (its interval is the
  // delay); owned by the caller.
  DeferredMessages(QTimer& timer, QObject* parent = nullptr);

  void post(const QString& text, MessageKind kind = MessageKind::Information);

  // Distinct texts waiting to be shown.
  std::size_t waiting() const { return queue_.size(); }
  bool showing() const { return showing_; }
  // Texts dropped because too many distinct ones were waiting.
  int dropped() const { return dropped_; }
  static constexpr std::size_t kMaxWaiting = 8;

  // While a hold lives (a question the user must answer first is open),
  // no owner shows a box; what was posted meanwhile shows afterwards.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };
  static bool held();

 private:
  void showNext();
  static void released();

  struct Entry {
    QString text;
    MessageKind kind;
    int count;
  };
  QTimer& timer_;
  std::deque<Entry> queue_;
  QString showingText_;
  bool showing_ = false;
  int dropped_ = 0;
};

}  // namespace tarn::ui

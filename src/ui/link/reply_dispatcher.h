#pragma once
// Runs one link's column of the reply table: messages, close-later, running
// main window actions, and the handlers the link's owner registered.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

#include "core/link/dispatch.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

class ReplyDispatcher {
 public:
  using Handler = std::function<void(const QByteArray& payload)>;
  struct Effects {
    std::function<void(const QString&, MessageKind)> message;  // deferred message
    std::function<void()> closeLater;               // TCP only
    std::function<void()> hideCopyProgress;
    std::function<void(const QString&)> runAction;  // by object name
  };

  ReplyDispatcher(LinkColumn column, Effects effects) : column_(column), fx_(std::move(effects)) {}

  void setHandler(ReplyHandler h, Handler fn) { handlers_.insert(static_cast<int>(h), std::move(fn)); }
  LinkColumn column() const { return column_; }
  bool hasHandler(ReplyHandler h) const { return handlers_.contains(static_cast<int>(h)); }

  // Runs every step of the code's column in order. A reply the column does
  // not name, or whose handler is not registered, is dropped. request is
  // the code of the request the reply answers (0 when not known): an error
  // reply's message names that operation.
  void dispatch(int code, const QByteArray& payload, uint16_t request = 0);

 private:
  LinkColumn column_;
  Effects fx_;
  QHash<int, Handler> handlers_;
};

}  // namespace tarn::ui

/*
 * Runs the reply table's steps for one code in this link's column, in table order, calling the
 * effects and registered handlers; an effect left empty is skipped. Error codes get a message
 * naming the request they answer.
 */
#include "ui/link/reply_dispatcher.h"

#include "core/link/requests.h"

namespace tarn::ui {

void ReplyDispatcher::dispatch(int code, const QByteArray& payload, uint16_t request) {
  // Codes outside 0..0xFFFF cannot be in the table and are dropped.
  if (code < 0 || code > 0xFFFF) return;
  const bool error = IsErrorReply(static_cast<uint16_t>(code));
  for (const DispatchStep& s : DispatchSteps(static_cast<uint16_t>(code), column_)) {
    switch (s.kind) {
      case StepKind::Message:
        if (fx_.message)
          fx_.message(QString::fromStdString(error ? ErrorReplyText(s.text, request) : std::string(s.text)),
                      error ? MessageKind::Error : MessageKind::Information);
        break;
      case StepKind::CloseLater:
        if (fx_.closeLater) fx_.closeLater();
        break;
      case StepKind::HideCopyProgress:
        if (fx_.hideCopyProgress) fx_.hideCopyProgress();
        break;
      case StepKind::RunAction:
        if (fx_.runAction) fx_.runAction(QString::fromUtf8(s.text));
        break;
      case StepKind::Handle: {
        // A Handle step whose handler was never registered does nothing.
        auto it = handlers_.constFind(static_cast<int>(s.handler));
        if (it != handlers_.constEnd()) it.value()(payload);
        break;
      }
    }
  }
}

}  // namespace tarn::ui

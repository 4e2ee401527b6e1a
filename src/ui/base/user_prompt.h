#pragma once
// Every question, message box and file dialog of the program goes through
// one UserPrompt. The program installs the Qt dialogs; tests install a
// ScriptedPrompt that answers from a script and records what was asked.
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

class QWidget;

namespace tarn::ui {

enum class MessageKind { Information, Warning, Error, Confirmation };

struct FileDialogRequest {
  QString title;
  QString folder;
  QString fileName;  // proposed name (save dialogs)
  QString filter;    // "Device config (*.devconf);;All files (*)"
  int filterIndex = 0;
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  // A Yes/No question; true for Yes.
  virtual bool ask(const QString& text, MessageKind kind = MessageKind::Confirmation) = 0;
  // A message with a single OK button.
  virtual void message(const QString& text, MessageKind kind = MessageKind::Confirmation) = 0;
  // A Yes/No/Cancel question: true Yes, false No, nullopt Cancel.
  virtual std::optional<bool> askYesNoCancel(const QString& text) = 0;
  // Empty result: cancelled. filterIndex is updated to the chosen filter.
  virtual QString openFile(FileDialogRequest& req) = 0;
  virtual QString saveFile(FileDialogRequest& req) = 0;
  // A single line of text; nullopt when cancelled.
  virtual std::optional<QString> inputText(const QString& title, const QString& label, const QString& initial) = 0;
  // A Yes/No question about a write, with a "Show changes" button listing
  // what the write changes ("UART1 / Baud rate: 9600 -> 19200").
  virtual bool askShowingChanges(const QString& text, const QStringList& changes,
                                 MessageKind kind = MessageKind::Confirmation) {
    return ask(WithChangeCount(text, changes), kind);
  }
  // The question with how many settings change.
  static QString WithChangeCount(const QString& text, const QStringList& changes);
};

// A question carries the question mark unless it warns; a message with an
// OK button carries the icon of what it reports (never the question mark).
QMessageBox::Icon MessageBoxIcon(MessageKind kind, bool question);

// The prompt in force (the Qt one unless a test installed another).
UserPrompt& Prompt();
// Installs p (not owned); nullptr puts the Qt prompt back.
void SetPrompt(UserPrompt* p);

class QtUserPrompt : public UserPrompt {
 public:
  bool ask(const QString& text, MessageKind kind) override;
  void message(const QString& text, MessageKind kind) override;
  std::optional<bool> askYesNoCancel(const QString& text) override;
  QString openFile(FileDialogRequest& req) override;
  QString saveFile(FileDialogRequest& req) override;
  std::optional<QString> inputText(const QString& title, const QString& label, const QString& initial) override;
  bool askShowingChanges(const QString& text, const QStringList& changes, MessageKind kind) override;

 private:
  static QWidget* parent();
};

// Answers from queues; every call is recorded in `log` as "ask: text",
// "message: text", "open: title", "save: title", "input: label".
class ScriptedPrompt : public UserPrompt {
 public:
  std::deque<bool> answers;        // for ask(); No when empty
  std::deque<std::optional<bool>> threeWay;  // for askYesNoCancel(); Cancel when empty
  std::deque<QString> files;       // for openFile()/saveFile(); cancelled when empty
  std::deque<int> filters;         // the filter chosen in openFile(); the request's own when empty
  std::deque<std::optional<QString>> inputs;
  QStringList inputInitials;       // the text each input box opened with
  QStringList log;
  QStringList messages;            // texts passed to message()
  QList<MessageKind> messageKinds; // and their kinds
  QStringList questions;           // texts passed to ask()
  std::optional<FileDialogRequest> lastFileRequest;
  QStringList lastChanges;  // the changes offered with the last write question

  bool ask(const QString& text, MessageKind) override;
  void message(const QString& text, MessageKind) override;
  std::optional<bool> askYesNoCancel(const QString& text) override;
  QString openFile(FileDialogRequest& req) override;
  QString saveFile(FileDialogRequest& req) override;
  std::optional<QString> inputText(const QString& title, const QString& label, const QString& initial) override;
  bool askShowingChanges(const QString& text, const QStringList& changes, MessageKind kind) override;
};

// Installs a prompt for the lifetime of the guard.
class PromptGuard {
 public:
  explicit PromptGuard(UserPrompt* p) { SetPrompt(p); }
  ~PromptGuard() { SetPrompt(nullptr); }
  PromptGuard(const PromptGuard&) = delete;
  PromptGuard& operator=(const PromptGuard&) = delete;
};

}  // namespace tarn::ui

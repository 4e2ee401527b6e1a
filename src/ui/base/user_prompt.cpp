/*
 * Implements the prompt switch and both prompts. Prompt returns the installed prompt or a
 * function-static QtUserPrompt. The Qt prompt builds message boxes and file dialogs parented to
 * the active window, with an icon chosen from each MessageKind. ScriptedPrompt pops answers from
 * its queues and records each call. askShowingChanges is the one Qt question that loops, reopening
 * after the change list closes.
 */
#include "ui/base/user_prompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarn::ui {

namespace {
UserPrompt* g_prompt = nullptr;

}  // namespace

// Information and Confirmation share icons: the question mark for questions, the information icon
// for OK-only messages; Warning and Error keep their icons either way.
QMessageBox::Icon MessageBoxIcon(MessageKind k, bool question) {
  switch (k) {
    case MessageKind::Information: return question ? QMessageBox::Question : QMessageBox::Information;
    case MessageKind::Warning: return QMessageBox::Warning;
    case MessageKind::Error: return QMessageBox::Critical;
    case MessageKind::Confirmation: return question ? QMessageBox::Question : QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

namespace {

// Turns the remembered filter index into its filter text, e.g. index 1 of "A (*.a);;B (*.b)" gives
// "B (*.b)"; an out-of-range index gives an empty text.
QString selectedIndexFilter(const QString& filter, int index) {
  const QStringList parts = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  return (index >= 0 && index < parts.size()) ? parts[index] : QString();
}
}  // namespace

UserPrompt& Prompt() {
  static QtUserPrompt qtPrompt;
  // The Qt prompt is built on first use and stays alive even while another prompt is installed.
  return g_prompt ? *g_prompt : qtPrompt;
}

void SetPrompt(UserPrompt* p) { g_prompt = p; }

QWidget* QtUserPrompt::parent() { return QApplication::activeWindow(); }

bool QtUserPrompt::ask(const QString& text, MessageKind kind) {
  QMessageBox box(MessageBoxIcon(kind, true), QApplication::applicationName(), text, QMessageBox::Yes | QMessageBox::No, parent());
  return box.exec() == QMessageBox::Yes;
}

std::optional<bool> QtUserPrompt::askYesNoCancel(const QString& text) {
  QMessageBox box(MessageBoxIcon(MessageKind::Confirmation, true), QApplication::applicationName(), text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent());
  switch (box.exec()) {
    case QMessageBox::Yes: return true;
    case QMessageBox::No: return false;
    default: return std::nullopt;
  }
}

void QtUserPrompt::message(const QString& text, MessageKind kind) {
  QMessageBox box(MessageBoxIcon(kind, false), QApplication::applicationName(), text, QMessageBox::Ok, parent());
  box.exec();
}

QString UserPrompt::WithChangeCount(const QString& text, const QStringList& changes) {
  // E.g. two changes append "2 settings change."; none and one have their own wording.
  if (changes.isEmpty()) return text + QStringLiteral("\n\nNo setting differs from what was read.");
  if (changes.size() == 1) return text + QStringLiteral("\n\n1 setting changes.");
  return text + QStringLiteral("\n\n%1 settings change.").arg(changes.size());
}

bool QtUserPrompt::askShowingChanges(const QString& text, const QStringList& changes, MessageKind kind) {
  QMessageBox box(MessageBoxIcon(kind, true), QApplication::applicationName(), WithChangeCount(text, changes),
                  QMessageBox::Yes | QMessageBox::No, parent());
  // With no changes there is nothing to list, so the box has only Yes and No.
  QPushButton* show = changes.isEmpty() ? nullptr : box.addButton(QStringLiteral("Show changes"), QMessageBox::ActionRole);
  for (;;) {
    box.exec();
    // Any button but Show changes ends the loop, and anything but Yes counts as No.
    if (!show || box.clickedButton() != show) return box.clickedButton() == box.button(QMessageBox::Yes);
    // The list is a child of the box; after it closes, the loop shows the question again, so the
    // user can answer only through Yes or No.
    QDialog list(&box);
    list.setWindowTitle(QStringLiteral("Changes"));
    auto* layout = new QVBoxLayout(&list);
    auto* view = new QPlainTextEdit(changes.join(QLatin1Char('\n')), &list);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(view);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &list);
    QObject::connect(close, &QDialogButtonBox::rejected, &list, &QDialog::reject);
    layout->addWidget(close);
    list.resize(560, 360);
    list.exec();
  }
}

QString QtUserPrompt::openFile(FileDialogRequest& req) {
  QString selected = selectedIndexFilter(req.filter, req.filterIndex);
  const QString f = QFileDialog::getOpenFileName(parent(), req.title, req.folder, req.filter, &selected);
  // Stores back the index of the filter the user left selected; a filter that is not found gives
  // index 0 through max.
  req.filterIndex = std::max(0, static_cast<int>(req.filter.split(QStringLiteral(";;")).indexOf(selected)));
  return f;
}

QString QtUserPrompt::saveFile(FileDialogRequest& req) {
  QString selected = selectedIndexFilter(req.filter, req.filterIndex);
  // The proposed name is joined to the folder with a slash; without a name the dialog opens at the
  // folder.
  const QString start = req.fileName.isEmpty() ? req.folder : req.folder + QLatin1Char('/') + req.fileName;
  const QString f = QFileDialog::getSaveFileName(parent(), req.title, start, req.filter, &selected);
  req.filterIndex = std::max(0, static_cast<int>(req.filter.split(QStringLiteral(";;")).indexOf(selected)));
  return f;
}

std::optional<QString> QtUserPrompt::inputText(const QString& title, const QString& label, const QString& initial) {
  bool ok = false;
  const QString t = QInputDialog::getText(parent(), title, label, QLineEdit::Normal, initial, &ok);
  // ok stays false when the user cancels, so an empty but confirmed text still returns a value.
  if (!ok) return std::nullopt;
  return t;
}

std::optional<bool> ScriptedPrompt::askYesNoCancel(const QString& text) {
  log << QStringLiteral("ask3: ") + text;
  questions << text;
  if (threeWay.empty()) return std::nullopt;
  const std::optional<bool> a = threeWay.front();
  threeWay.pop_front();
  return a;
}

bool ScriptedPrompt::ask(const QString& text, MessageKind) {
  log << QStringLiteral("ask: ") + text;
  questions << text;
  if (answers.empty()) return false;
  const bool a = answers.front();
  answers.pop_front();
  return a;
}

void ScriptedPrompt::message(const QString& text, MessageKind kind) {
  log << QStringLiteral("message: ") + text;
  messages << text;
  messageKinds << kind;
}

QString ScriptedPrompt::openFile(FileDialogRequest& req) {
  log << QStringLiteral("open: ") + req.title;
  if (!filters.empty()) {
    req.filterIndex = filters.front();
    filters.pop_front();
  }
  // The request is recorded even when no file is queued, that is, when the dialog counts as
  // cancelled.
  lastFileRequest = req;
  if (files.empty()) return {};
  QString f = files.front();
  files.pop_front();
  return f;
}

QString ScriptedPrompt::saveFile(FileDialogRequest& req) {
  log << QStringLiteral("save: ") + req.title;
  lastFileRequest = req;
  if (files.empty()) return {};
  QString f = files.front();
  files.pop_front();
  return f;
}

// Records the change list, then answers like ask, using the plain text without the change count.
bool ScriptedPrompt::askShowingChanges(const QString& text, const QStringList& changes, MessageKind kind) {
  lastChanges = changes;
  return ask(text, kind);
}

std::optional<QString> ScriptedPrompt::inputText(const QString&, const QString& label, const QString& initial) {
  log << QStringLiteral("input: ") + label;
  inputInitials << initial;
  if (inputs.empty()) return std::nullopt;
  // A queued nullopt stands for a cancelled box and is consumed just like a given text.
  const bool given = inputs.front().has_value();
  const QString text = given ? *inputs.front() : QString();
  inputs.pop_front();
  if (!given) return std::nullopt;
  return text;
}

}  // namespace tarn::ui

/*
 * Keeps three tree lists of the Modem page in step with the dial, hang-up and listening script
 * entries of the current configuration. They are edited through the command dialog, the six
 * buttons added under each list, and the Insert, Enter and Delete keys. Each edit copies the
 * configuration record, changes the copy with the core script functions, commits it back and
 * redraws that list. showAll raises a generation counter. That counter and the current_ pointer
 * are checked after the modal dialog, so an edit begun under one shown configuration is never
 * applied to another.
 */
#include "ui/config/modem_scripts_editor.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QTreeWidget>

#include "ui/config/modem_command_dialog.h"
#include "ui/config/modem_page.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {
struct ButtonDef {
  const char* role;  // object name stem; the list number is appended
  const char* text;
};
// The position in this array is each button's index in buttons_: 0 add, 1 edit, 2 delete, 3
// defaults, 4 up, 5 down. The constructor's connections rely on that order.
const ButtonDef kButtons[] = {{"btAddCommand", "Add"},         {"btEditCommand", "Edit"},
                              {"btDeleteCommand", "Delete"},   {"btDefaultCommands", "Default commands"},
                              {"btCommandUp", "\u25B2"},       {"btCommandDown", "\u25BC"}};
// Each value, cast to int, indexes lists_ and buttons_, both of size three, so the values must be
// 0 to 2.
const ModemScript kScripts[] = {ModemScript::Dial, ModemScript::HangUp, ModemScript::Listen};
}  // namespace

TModemScriptsEditor::TModemScriptsEditor(TModemPage* page, std::function<TFullDeviceConfig*()> current, QObject* parent)
    : QObject(parent), page_(page), current_(std::move(current)) {
  // By default the dialog runs modally, and only its Accepted result counts as OK.
  runDialog = [](TfmModemCommand& d) { return d.exec() == QDialog::Accepted; };
  lists_ = {page->scriptList(0), page->scriptList(1), page->scriptList(2)};
  for (ModemScript s : kScripts) {
    const int n = static_cast<int>(s);
    QTreeWidget* l = lists_[n];
    l->installEventFilter(this);
    connect(l, &QTreeWidget::itemDoubleClicked, this, [this, s] { editCommand(s); });
    // The button row under the list; each button carries its list's number.
    auto* row = new QHBoxLayout;
    for (const ButtonDef& b : kButtons) {
      auto* btn = new QPushButton(QString::fromUtf8(b.text), l->parentWidget());
      // For list number 1 the add button is named "btAddCommand2". button() looks it up under that
      // same name.
      btn->setObjectName(QString::fromLatin1(b.role) + QString::number(n + 1));
      // Buttons start disabled until setButtonsEnabled turns them on.
      btn->setEnabled(false);
      row->addWidget(btn);
      buttons_[n].push_back(btn);
    }
    row->addStretch(1);
    // The row goes directly below the list only when the list's parent uses a box layout.
    // Otherwise the buttons are created but placed in no layout.
    if (auto* box = qobject_cast<QBoxLayout*>(l->parentWidget()->layout())) box->insertLayout(box->indexOf(l) + 1, row);
    connect(buttons_[n][0], &QPushButton::clicked, this, [this, s] { addCommand(s); });
    connect(buttons_[n][1], &QPushButton::clicked, this, [this, s] { editCommand(s); });
    connect(buttons_[n][2], &QPushButton::clicked, this, [this, s] { deleteCommand(s); });
    connect(buttons_[n][3], &QPushButton::clicked, this, [this, s] { defaultCommands(s); });
    connect(buttons_[n][4], &QPushButton::clicked, this, [this, s] { moveCommand(s, true); });
    connect(buttons_[n][5], &QPushButton::clicked, this, [this, s] { moveCommand(s, false); });
  }
}

QPushButton* TModemScriptsEditor::button(ModemScript s, const char* role) const {
  const QString name = QString::fromLatin1(role) + QString::number(static_cast<int>(s) + 1);
  for (QPushButton* b : buttons_[static_cast<int>(s)])
    if (b->objectName() == name) return b;
  return nullptr;
}

void TModemScriptsEditor::setButtonsEnabled(bool on) {
  for (auto& row : buttons_)
    for (QPushButton* b : row) b->setEnabled(on);
}

std::optional<TDeviceConfig> TModemScriptsEditor::config() const {
  // An empty current_ and a null result both give nullopt, and every handler then does nothing.
  TFullDeviceConfig* full = current_ ? current_() : nullptr;
  if (!full) return std::nullopt;
  return full->get(TFullDeviceConfig::Config);
}

void TModemScriptsEditor::commit(const TDeviceConfig& cfg) {
  if (TFullDeviceConfig* full = current_ ? current_() : nullptr) full->set(TFullDeviceConfig::Config, cfg);
}

void TModemScriptsEditor::showAll() {
  ++generation_;  // a configuration is shown anew
  for (ModemScript s : kScripts) showScript(s);
}

void TModemScriptsEditor::showScript(ModemScript s) {
  QTreeWidget* l = list(s);
  // The selection is remembered by row number before clearing and restored if that row still
  // exists.
  const int selected = selectedRow(s);
  l->clear();
  TFullDeviceConfig* full = current_ ? current_() : nullptr;
  const ModemScriptArea area = ScriptArea(s);
  // A row is created for every shown entry, even an empty one or when there is no configuration,
  // so row numbers equal entry indexes. Empty entries keep blank text, which rowEmpty relies on.
  for (std::size_t i = 0; i < area.shown; ++i) {
    auto* row = new QTreeWidgetItem(l);
    row->setData(0, Qt::UserRole, static_cast<int>(i));  // the row's entry
    if (!full) continue;
    const t_modem_command e = full->get(TFullDeviceConfig::Config).get(area.entries[i]);
    if (e.empty()) continue;
    row->setText(0, ScriptText(ModemTextToScreen(e, t_modem_command::Command)));
    row->setText(1, ScriptText(ModemTextToScreen(e, t_modem_command::Answer)));
    row->setText(2, QString::number(e.get(t_modem_command::Wait)));
    row->setText(3, QString::number(e.get(t_modem_command::Repeat)));
    row->setText(4, QString::number(e.get(t_modem_command::Connect)));
  }
  if (selected >= 0 && selected < l->topLevelItemCount()) l->setCurrentItem(l->topLevelItem(selected));
}

int TModemScriptsEditor::selectedRow(ModemScript s) const {
  QTreeWidget* l = list(s);
  QTreeWidgetItem* it = l->currentItem();
  return it ? l->indexOfTopLevelItem(it) : -1;
}

bool TModemScriptsEditor::rowEmpty(ModemScript s, int row) const {
  QTreeWidget* l = list(s);
  return row < 0 || row >= l->topLevelItemCount() || l->topLevelItem(row)->text(0).isEmpty();
}

void TModemScriptsEditor::runCommandDialog(ModemScript s, int index, const QString& prefix,
                                           const ModemCommandInput& preset) {
  // The record the edit is for: the device whose list the user chose. The
  // dialog runs its own event loop, during which another device can take
  // the main window; the edit then belongs to nobody and is dropped.
  const TFullDeviceConfig* target = current_ ? current_() : nullptr;
  const int generation = generation_;
  TfmModemCommand dlg(page_->window());
  dlg.prepare(prefix, preset);
  if (!runDialog(dlg)) return;
  // The edit is dropped if there was no record at the start, the current record changed, or
  // showAll ran while the dialog was open.
  if (!target || (current_ ? current_() : nullptr) != target || generation != generation_) {
    Prompt().message(QStringLiteral("The device changed while the command was being edited; the edit was not applied."),
                     MessageKind::Warning);
    return;
  }
  // The copy is taken after OK, so changes made to the record while the dialog was open are kept.
  std::optional<TDeviceConfig> copy = config();
  if (!copy) return;
  // Only EmptyText is refused here; every other result is committed and shown.
  if (WriteScriptEntry(*copy, s, index, dlg.values()) == ScriptEditResult::EmptyText) {
    Prompt().message(QStringLiteral("Empty command or answer string"));
    return;
  }
  commit(*copy);
  showScript(s);
}

void TModemScriptsEditor::addCommand(ModemScript s) {
  const std::optional<TDeviceConfig> cfg = config();
  if (!cfg) return;
  const int free = FirstFreeEntry(*cfg, s);
  // A negative index means the list has no free entry.
  if (free < 0) {
    Prompt().message(QStringLiteral("This list have only %1 modem commands").arg(ScriptArea(s).shown));
    return;
  }
  runCommandDialog(s, free, QStringLiteral("Add "), TfmModemCommand::addPreset());
}

void TModemScriptsEditor::editCommand(ModemScript s) {
  const std::optional<TDeviceConfig> cfg = config();
  const int row = selectedRow(s);
  // An empty or missing row is not edited; it can only be filled by Add.
  if (!cfg || rowEmpty(s, row)) return;
  runCommandDialog(s, row, QStringLiteral("Edit "), ReadScriptEntry(*cfg, s, row));
}

void TModemScriptsEditor::deleteCommand(ModemScript s) {
  std::optional<TDeviceConfig> copy = config();
  const int row = selectedRow(s);
  if (!copy || rowEmpty(s, row)) return;
  if (!Prompt().ask(QStringLiteral("Really you want delete selected modem command ?"))) return;
  // Any result other than Done leaves the record unchanged.
  if (DeleteScriptEntry(*copy, s, row) != ScriptEditResult::Done) return;
  commit(*copy);
  showScript(s);
}

void TModemScriptsEditor::moveCommand(ModemScript s, bool up) {
  std::optional<TDeviceConfig> copy = config();
  const int row = selectedRow(s);
  if (!copy || row < 0) return;
  // When no move is made, nothing is committed or redrawn.
  if (!MoveScriptEntry(*copy, s, row, up)) return;
  commit(*copy);
  showScript(s);
  // The selection follows the moved entry. Row 2 moved up selects row 1, replacing the row 2 that
  // showScript restored.
  list(s)->setCurrentItem(list(s)->topLevelItem(up ? row - 1 : row + 1));
}

void TModemScriptsEditor::defaultCommands(ModemScript s) {
  std::optional<TDeviceConfig> copy = config();
  if (!copy) return;
  // Comparing before and after skips the question when the list already holds the defaults.
  const TDeviceConfig before = *copy;
  DefaultScript(*copy, s);
  // The list's own commands are thrown away: ask, unless they are the
  // defaults already.
  if (!(before == *copy) &&
      !Prompt().ask(QStringLiteral("Replace the commands of this list with the default commands?"), MessageKind::Warning))
    return;
  commit(*copy);
  showScript(s);
}

bool TModemScriptsEditor::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses on the three lists are handled. Returning true consumes the key so the tree
  // does not act on it as well, and all other keys and events go to the base filter.
  if (event->type() == QEvent::KeyPress) {
    for (ModemScript s : kScripts) {
      if (watched != list(s)) continue;
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Insert: addCommand(s); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: editCommand(s); return true;
        case Qt::Key_Delete: deleteCommand(s); return true;
        default: break;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tarn::ui

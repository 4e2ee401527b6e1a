/*
 * Implements the shared base of the M-Bus, MODBUS Reader and MODBUS pages. Every edit copies the
 * selected slot's block out of the record the host supplies, changes the copy and writes it back
 * through store, which also tells the host. Dialog edits take a Held snapshot before the modal
 * dialog. Once the dialog is accepted, they read the block afresh and apply only if stillHeld
 * finds the same record, slot and type still shown. After each edit, the caller's refresh callback
 * refills the list from the block through fill, with a row to select.
 */
#include "ui/modules/module_list_page.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/archives/names.h"
#include "core/modules/bit_field.h"
#include "core/modules/module_lists.h"
#include "ui/modules/page_widgets.h"
#include "ui/modules/script_editor.h"
#include "ui/base/app_context.h"
#include "ui/base/dialog_runner.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

// The window becomes the QObject parent, so the page lives as long as the window. The host is kept
// by value, and its callbacks are called at each read and edit rather than once.
ModuleListPage::ModuleListPage(QWidget* window, Host host) : QObject(window), window_(window), host_(std::move(host)) {}

// With no record open, a default-constructed block is returned; the slot is asked of the host at
// every call, so the block always follows the current selection.
TModuleBlock ModuleListPage::block() const {
  const TFullModuleConfig* cfg = host_.record();
  return cfg ? cfg->block(std::size_t(host_.slot())) : TModuleBlock{};
}

// Gives 0 when no record is open.
unsigned ModuleListPage::type() const {
  const TFullModuleConfig* cfg = host_.record();
  return cfg ? cfg->type(std::size_t(host_.slot())) : 0;
}

// shownRecord is optional: without it the shown count is always 0, and stillHeld then compares
// only slot and type.
ModuleListPage::Held ModuleListPage::held() const {
  return {host_.shownRecord ? host_.shownRecord() : 0u, host_.slot(), type()};
}

// A missing record fails the check even when slot and type match. held() is called anew for each
// comparison, so the host callbacks run once per field.
bool ModuleListPage::stillHeld(const Held& h) const {
  return host_.record() && held().shown == h.shown && held().slot == h.slot && held().type == h.type;
}

// Without a record the edit is dropped silently. Otherwise the block replaces the slot's block,
// and changed, when the host sets it, marks the record edited.
void ModuleListPage::store(const TModuleBlock& b) {
  TFullModuleConfig* cfg = host_.record();
  if (!cfg) return;
  cfg->setBlock(std::size_t(host_.slot()), b);
  if (host_.changed) host_.changed();
}

// Null when the host gives no action lookup or has no action of that id, so every caller checks
// the result.
QAction* ModuleListPage::action(ActionId id) const { return host_.action ? host_.action(id) : nullptr; }

void ModuleListPage::enable(ActionId id, bool on) const {
  if (QAction* a = action(id)) a->setEnabled(on);
}

// False when the host gives no bound callback.
bool ModuleListPage::bound(ActionId id) const { return host_.bound && host_.bound(id); }

// OnAction connects through the host's action lookup, with this page as the connection's context.
void ModuleListPage::onAction(ActionId id, std::function<void()> f) { OnAction(this, host_.action, id, std::move(f)); }

// The edit action is looked up at each double click and triggered only while enabled, so a double
// click never edits where the edit button would refuse.
void ModuleListPage::editOnDoubleClick(QTreeWidget* list, ActionId edit) {
  connect(list, &QTreeWidget::itemDoubleClicked, this, [this, edit] {
    if (QAction* a = action(edit); a && a->isEnabled()) a->trigger();
  });
}

// page says whether the owning page is active; SelectedRow gives a negative row with no selection.
// Example: with 4 rows and row 3 selected, up is enabled (3 > 0) and down is not (3 < 3 fails).
void ModuleListPage::rowActions(QTreeWidget* list, ActionId edit, ActionId remove, std::optional<ActionId> up,
                                std::optional<ActionId> down, bool page) const {
  const int row = SelectedRow(list);
  enable(edit, page && row >= 0);
  enable(remove, page && row >= 0);
  if (up) enable(*up, page && row > 0);
  if (down) enable(*down, page && row >= 0 && row < list->topLevelItemCount() - 1);
}

// The list sits on the left taking the stretch, with one tool button per action, in the given
// order, in a column on the right. Group and list are handed back through the reference parameters
// so the page keeps them.
QWidget* ModuleListPage::listGroup(QGroupBox*& group, QTreeWidget*& list, const char* groupName,
                                   const char* listName, const QString& title,
                                   const std::vector<std::string>& columns,
                                   std::initializer_list<ActionId> actions) {
  group = new QGroupBox(title);
  group->setObjectName(QString::fromLatin1(groupName));
  list = NewList(group, listName, columns);
  auto* buttons = new QVBoxLayout;
  for (ActionId name : actions) {
    auto* b = new QToolButton(group);
    // The button name is bt plus the action name after its first two characters: caAddScript1
    // gives btAddScript1.
    b->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name.name() + 2));
    // When no action is found, the button gets no default action.
    if (QAction* a = action(name)) b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(90);
    buttons->addWidget(b);
  }
  // The stretch keeps the buttons packed at the top of their column.
  buttons->addStretch(1);
  auto* row = new QHBoxLayout(group);
  row->addWidget(list, 1);
  row->addLayout(buttons);
  // Selection changes enable and disable the row actions.
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { updateStates(); });
  return group;
}

// Rebuilds the list from rows, one item per row, one cell per string.
void ModuleListPage::fill(QTreeWidget* list, QGroupBox* group, const QString& title,
                          const std::vector<ListRow>& rows, bool damaged, std::size_t stored, int select) {
  // The scroll position is read before clear and restored after refilling, so the view does not
  // jump to the top after each edit.
  const int scroll = list->verticalScrollBar()->value();
  // Signals are blocked while the list is cleared and refilled, so the rebuild does not fire
  // itemSelectionChanged and its updateStates.
  const QSignalBlocker quiet(list);
  list->clear();
  for (const ListRow& r : rows) {
    QStringList cells;
    for (const std::string& c : r) cells << Qs(c);
    new QTreeWidgetItem(list, cells);
  }
  // A count beyond the list's room comes from a damaged record: the rows the
  // block has room for are shown, and the title says so.
  group->setTitle(damaged ? QStringLiteral("%1 - the stored count %2 is damaged; %3 rows shown")
                                .arg(title)
                                .arg(stored)
                                .arg(rows.size())
                          : title);
  list->verticalScrollBar()->setValue(scroll);
  // select is clamped to the last row. After removing the last of 5 rows the caller passes 4; with
  // 4 rows left, the selection moves to row 3. An empty list leaves -1, and a negative select
  // selects nothing.
  if (select >= int(rows.size())) select = int(rows.size()) - 1;
  if (select >= 0) {
    QTreeWidgetItem* it = list->topLevelItem(select);
    list->setCurrentItem(it);
    it->setSelected(true);
  }
}

// Without a selection or a record, or when the user declines the question, the block is left
// alone. A false RemoveRecord also stops before store, so nothing is marked changed. refresh gets
// the removed row, so the selection stays at that position, clamped by fill.
void ModuleListPage::removeFrom(const RecordListLayout& l, QTreeWidget* list, const QString& question,
                                  std::function<void(int)> refresh) {
  const int row = SelectedRow(list);
  if (row < 0 || !host_.record()) return;
  if (!Prompt().ask(question)) return;
  TModuleBlock b = block();
  if (!RemoveRecord(b, l, std::size_t(row))) return;
  store(b);
  refresh(row);
}

// by is -1 for up and 1 for down. When SwapRecords returns false, nothing is stored or refreshed.
// Otherwise the selection follows the moved record: row 2 moved down is refreshed with row 3.
void ModuleListPage::moveIn(const RecordListLayout& l, QTreeWidget* list, int by, std::function<void(int)> refresh) {
  const int row = SelectedRow(list);
  if (row < 0 || !host_.record()) return;
  TModuleBlock b = block();
  if (!SwapRecords(b, l, std::size_t(row), std::size_t(row + by))) return;
  store(b);
  refresh(row + by);
}

// On an empty list topLevelItem(-1) is null and nothing happens.
void ModuleListPage::ScrollToLast(QTreeWidget* list) {
  if (QTreeWidgetItem* it = list->topLevelItem(list->topLevelItemCount() - 1)) {
    list->scrollToItem(it);
    list->setFocus();
  }
}

// Returns false while there is room. At capacity it warns and returns true; with capacity 6 and
// what "event" the text reads "The event list is full: a module holds at most 6 events."
bool ModuleListPage::RefuseWhenFull(const TModuleBlock& b, const RecordListLayout& l, const char* what) {
  if (RecordCount(b, l) < l.capacity) return false;
  Prompt().message(QStringLiteral("The %1 list is full: a module holds at most %2 %1s.")
                       .arg(QLatin1String(what))
                       .arg(l.capacity),
                   MessageKind::Warning);
  return true;
}

// add true appends a new event; add false edits the selected row. scripts is the list whose
// quantities the event may watch, and quantityByte is passed with it to EventQuantityChoices. An
// add needs room and at least one script.
void ModuleListPage::eventDialog(bool add, const RecordListLayout& scripts, std::size_t quantityByte,
                                   const QString& addCaption, std::function<void(int)> refresh, QTreeWidget* list) {
  if (!host_.record()) return;
  TModuleBlock b = block();
  const int row = add ? -1 : SelectedRow(list);
  if (!add && row < 0) return;
  if (add && RefuseWhenFull(b, kModuleEventList, "event")) return;
  if (add && RecordCount(b, scripts) == 0) {
    Prompt().message(QStringLiteral("Add a script first: an event is raised by the value a script reads."),
                     MessageKind::Information);
    return;
  }
  // For an add the event starts default-constructed and own is -1; for an edit, own is the stored
  // quantity so it stays offered among the choices.
  const TModuleEvent present = add ? TModuleEvent{} : RecordFrom<TModuleEvent>(GetRecord(b, kModuleEventList, std::size_t(row)));
  const int own = add ? -1 : int(present.get(TModuleEvent::Quantity));
  TfmScriptEditor ed(false, window_);
  ed.setPage(TfmScriptEditor::kEvents, add ? addCaption : QStringLiteral("Edit event"));
  for (unsigned q : EventQuantityChoices(b, scripts, quantityByte, own))
    ed.cbParameterType1->addItem(Qs(QuantityText(q)), q);
  ed.cbParameterType1->setCurrentIndex(0);
  if (!add) {
    // findData gives -1 when the stored quantity is not offered, and the first entry is then
    // chosen instead.
    ed.cbParameterType1->setCurrentIndex(std::max(0, ed.cbParameterType1->findData(unsigned(own))));
    const unsigned kind = getBits(present, TModuleEvent::Kind);
    // A stored kind beyond the combo's entries shows no selection, which validate refuses until
    // one is chosen.
    ed.cbEventType1->setCurrentIndex(int(kind) < ed.cbEventType1->count() ? int(kind) : -1);
    ed.edUnit2->setText(QString::number(getBits(present, TModuleEvent::Unit)));
    ed.edValue1->setText(QString::number(present.get(TModuleEvent::CompareValue)));
  } else {
    ed.cbEventType1->setCurrentIndex(0);
    ed.edValue1->setText(QStringLiteral("0"));
  }
  TModuleEvent e;
  // Returns an error text for the first invalid field, or an empty text once e is filled. e is
  // reset first, so it holds only the last valid input; ed and e are captured by reference and
  // outlive the dialog run.
  ed.validate = [&]() -> QString {
    QString why;
    if (ed.cbParameterType1->currentIndex() < 0) return QStringLiteral("Choose a parameter name.");
    if (ed.cbEventType1->currentIndex() < 0) return QStringLiteral("Choose an event type.");
    const auto unit = TfmScriptEditor::number(ed.edUnit2, QStringLiteral("Unit"), 0, 15, why);
    if (!unit) return why;
    const auto value = ed.compareValue(why);
    if (!value) return why;
    e = TModuleEvent{};
    e.set(TModuleEvent::Quantity, ed.cbParameterType1->currentData().toUInt());
    setBits(e, TModuleEvent::Kind, unsigned(ed.cbEventType1->currentIndex()));
    setBits(e, TModuleEvent::Unit, *unit);
    e.set(TModuleEvent::CompareValue, *value);
    return {};
  };
  // The record can be replaced or another slot chosen while the modal dialog is open. The Held
  // snapshot lets the edit be dropped then, instead of landing in another block.
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  // The block is read again after the dialog. The edited row is checked against the fresh count
  // because the list may be shorter than when the dialog opened.
  b = block();
  if (add) {
    if (!AppendRecord(b, kModuleEventList, RecordBytes(e))) return;
  } else {
    if (std::size_t(row) >= RecordCount(b, kModuleEventList)) return;
    PutRecord(b, kModuleEventList, std::size_t(row), RecordBytes(e));
  }
  store(b);
  // After an add, the new last row is selected and scrolled into view; after an edit, the edited
  // row stays selected.
  refresh(add ? int(RecordCount(b, kModuleEventList)) - 1 : row);
  if (add) ScrollToLast(list);
}

}  // namespace tarn::ui

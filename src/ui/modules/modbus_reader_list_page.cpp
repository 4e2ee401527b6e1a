/*
 * Builds the MODBUS Reader page's register-format check box and its script and event lists into
 * TabSheet8, and ties the page's actions to the handlers below. Each handler copies the selected
 * slot's block with block(), changes the copy, writes it back with store() and calls refreshLists,
 * which refills both lists and then runs updateStates to enable the actions. The dialog handlers
 * take held() before the modal editor runs and drop the result when stillHeld fails afterwards.
 * They also read the block again rather than reuse the copy taken before the dialog. The hex
 * register choice is shared with other pages through host_.setFormatInteger, the
 * registerFormatChosen signal and showRegisterFormat.
 */
#include "ui/modules/modbus_reader_list_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/modules/bit_field.h"
#include "core/modules/module_lists.h"
#include "core/modules/module_panel.h"
#include "core/modules/module_types.h"
#include "ui/modules/module_pages.h"
#include "ui/modules/page_widgets.h"
#include "ui/modules/script_editor.h"
#include "ui/base/app_context.h"
#include "ui/base/dialog_runner.h"
#include "ui_module_modbus_reader_page.h"

namespace tarn::ui {

TARN_MODULE_PAGE_IMPL(TModuleModbusReaderPage)

ModuleCommonControls CommonControls(TModuleModbusReaderPage* p) {
  Ui::TModuleModbusReaderPage* u = p->controls();
  ModuleCommonControls c;
  // Page 2 makes ModuleCommonSettings fill this page with the plain external-switch names and the
  // interface names without Waveport, and skip the radio rule that hides the offset time on page
  // 1.
  c.page = 2;
  c.status = u->cbModStatus2;
  c.extSwitch = u->cbExtSwitch2;
  c.interfaceType = u->cbModInterfaceType2;
  c.baudrate = u->cbModBaudrate2;
  c.parity = u->cbModParity2;
  c.arrayIndex = u->cbArrayIndex2;
  c.address = u->edModMODBUSAddress2;
  c.readingPeriod = u->edModReadingPeriod2;
  c.timeOffsetLabel = u->lbModTimeOffset1;
  c.timeOffset = u->edModTimeOffset1;
  c.timeout = u->edModTimeout1;
  c.sendEvent = u->cbSendEventWhenRead2;
  return c;
}


ModbusReaderListPage::ModbusReaderListPage(QWidget* window, TModuleModbusReaderPage* page, Host host)
    : ModuleListPage(window, std::move(host)) {
  Ui::TModuleModbusReaderPage* u = page->controls();
  cbRegisterFormat2 = NamedCheck(page, "cbRegisterFormat2", "Show registers HEX format");
  u->vlTabSheet8->insertWidget(1, cbRegisterFormat2);
  // The widgets go in at rising indexes 1, 2 and 3, so they follow whatever sits at index 0 in the
  // order check box, script list, event list; inserting them in another order would shift them.
  u->vlTabSheet8->insertWidget(
      2, listGroup(gbScriptList2, vlStrciptList2, "gbScriptList2", "vlStrciptList2",
                   QStringLiteral("MODBUS Reader Script list (Max - 13)"), ModbusReaderScriptColumns(),
                   {ActionId::caAddMODBUSReaderScript1, ActionId::caEditMODBUSReaderScript1, ActionId::caRemoveMODBUSReaderScript1,
                    ActionId::caMODBUSReaderUP1, ActionId::caMODBUSReaderDOWN1}));
  u->vlTabSheet8->insertWidget(
      3, listGroup(gbEventList2, vlEventList2, "gbEventList2", "vlEventList2",
                   QStringLiteral("MODBUS Reader Event list (Max - 6)"), EventColumns(),
                   {ActionId::caAddMODBUSReaderEvent1, ActionId::caEditMODBUSReaderEvent1, ActionId::caRemoveMODBUSReaderEvent1}));
  // clicked fires on user clicks, not when the box is set from code with setChecked, so the quiet
  // updates in show and showRegisterFormat never come back here. The host stores the choice first,
  // then this page redraws its rows in the new format, and only then are other pages told.
  connect(cbRegisterFormat2, &QCheckBox::clicked, this, [this](bool on) {
    // setFormatInteger may be empty, so it is tested before the call.
    if (host_.setFormatInteger) host_.setFormatInteger(on);
    showRegisterFormat(on);
    emit registerFormatChosen(on);
  });
  onAction(ActionId::caAddMODBUSReaderScript1, [this] { addReaderScript(); });
  onAction(ActionId::caEditMODBUSReaderScript1, [this] { editReaderScript(); });
  onAction(ActionId::caRemoveMODBUSReaderScript1, [this] { removeReaderScript(); });
  onAction(ActionId::caMODBUSReaderUP1, [this] { moveReaderScript(-1); });
  onAction(ActionId::caMODBUSReaderDOWN1, [this] { moveReaderScript(1); });
  onAction(ActionId::caAddMODBUSReaderEvent1, [this] { addReaderEvent(); });
  onAction(ActionId::caEditMODBUSReaderEvent1, [this] { editReaderEvent(); });
  onAction(ActionId::caRemoveMODBUSReaderEvent1, [this] { removeReaderEvent(); });
  editOnDoubleClick(vlStrciptList2, ActionId::caEditMODBUSReaderScript1);
  editOnDoubleClick(vlEventList2, ActionId::caEditMODBUSReaderEvent1);
}

// Both lists are filled from one copy of the block. Script rows are formatted by the check box, so
// the box must already show the current format; each fill also gets the damaged-count flag, the
// raw stored count byte and the row to select.
void ModbusReaderListPage::refreshLists(int scriptRow, int eventRow) {
  const TModuleBlock b = block();
  fill(vlStrciptList2, gbScriptList2, QStringLiteral("MODBUS Reader Script list (Max - 13)"),
       ModbusReaderScriptRows(b, cbRegisterFormat2->isChecked()), RecordCountDamaged(b, kModbusReaderScriptList),
       b.bytes[kModbusReaderScriptList.countOffset], scriptRow);
  fill(vlEventList2, gbEventList2, QStringLiteral("MODBUS Reader Event list (Max - 6)"), EventRows(b),
       RecordCountDamaged(b, kModuleEventList), b.bytes[kModuleEventList.countOffset], eventRow);
  updateStates();
}

void ModbusReaderListPage::show() {
  // Nothing is shown without a record; a missing formatInteger leaves the box unchecked. Both
  // lists start with their first row selected.
  if (!host_.record()) return;
  ShowQuietly(cbRegisterFormat2, host_.formatInteger && host_.formatInteger());
  refreshLists(0, 0);
}

void ModbusReaderListPage::showRegisterFormat(bool hex) {
  // The box follows the other page's choice even when this is not the slot's page, but the lists
  // are rebuilt only for a MODBUS Reader slot, and both current selections are kept.
  ShowQuietly(cbRegisterFormat2, hex);
  if (host_.record() && ModulePageOf(type()) == ModulePage::MODBUSReader)
    refreshLists(SelectedRow(vlStrciptList2), SelectedRow(vlEventList2));
}

void ModbusReaderListPage::updateStates() {
  const TFullModuleConfig* cfg = host_.record();
  // Without a record the type is taken as 0 and readerPage is false, so both add actions end
  // disabled and rowActions gets false.
  const unsigned t = cfg ? type() : 0;
  const TModuleBlock b = block();
  const bool readerPage = cfg && ModulePageOf(t) == ModulePage::MODBUSReader;
  enable(ActionId::caAddMODBUSReaderScript1,
         readerPage && RecordCount(b, kModbusReaderScriptList) < kModbusReaderScriptList.capacity);
  // An event can be added only while the event list has room and at least one script exists; e.g.
  // with an empty script list Add event stays disabled even when no event is stored.
  enable(ActionId::caAddMODBUSReaderEvent1, readerPage && RecordCount(b, kModuleEventList) < kModuleEventList.capacity &&
                                                RecordCount(b, kModbusReaderScriptList) > 0);
  rowActions(vlStrciptList2, ActionId::caEditMODBUSReaderScript1, ActionId::caRemoveMODBUSReaderScript1,
             ActionId::caMODBUSReaderUP1, ActionId::caMODBUSReaderDOWN1, readerPage);
  // Events have no Up or Down actions, so those are passed as nullopt.
  rowActions(vlEventList2, ActionId::caEditMODBUSReaderEvent1, ActionId::caRemoveMODBUSReaderEvent1, std::nullopt,
             std::nullopt, readerPage);
}

// --- Scripts and events ----------------------------------------------------------

namespace {
using RS = TMODBUSReaderScript;
void ShowReaderScript(TfmScriptEditor& ed, const RS& s) {
  // A stored value with no list entry, e.g. 9 in a list of 6 items, leaves that list unselected,
  // and TakeReaderScript then refuses until the user picks an entry.
  auto pick = [](QComboBox* c, unsigned v) { c->setCurrentIndex(int(v) < c->count() ? int(v) : -1); };
  pick(ed.cbScriptList2, s.get(RS::Quantity));
  pick(ed.cbDim2, s.get(RS::Dim));
  ed.edUnit22->setText(QString::number(getBits(s, RS::Unit)));
  ed.edTariff22->setText(QString::number(getBits(s, RS::Tariff)));
  pick(ed.cbFormat2, getBits(s, RS::Format));
  pick(ed.cb10xy2, getBits(s, RS::Exponent));
  ed.edReg2->setText(Qs(RegisterText(s.get(RS::Register), ed.hexRegisters())));
}
// Checks every input before touching s: any unselected list first, then the register text, then
// unit and tariff, each 0 to 15. The first failure's message is returned and s keeps its previous
// contents; an empty string means s now holds the new script.
QString TakeReaderScript(const TfmScriptEditor& ed, RS& s) {
  QString why;
  for (QComboBox* c : {ed.cbScriptList2, ed.cbDim2, ed.cbFormat2, ed.cb10xy2})
    if (c->currentIndex() < 0) return QStringLiteral("Choose an entry in every list.");
  const auto reg = ed.registerValue(ed.edReg2, QStringLiteral("Regs"), why);
  if (!reg) return why;
  const auto unit = TfmScriptEditor::number(ed.edUnit22, QStringLiteral("Unit"), 0, 15, why);
  if (!unit) return why;
  const auto tariff = TfmScriptEditor::number(ed.edTariff22, QStringLiteral("Tariff"), 0, 15, why);
  if (!tariff) return why;
  // Resetting s first makes every field not set below zero instead of a remnant of an earlier
  // call.
  s = RS{};
  s.set(RS::Quantity, ed.cbScriptList2->currentIndex());
  s.set(RS::Dim, ed.cbDim2->currentIndex());
  setBits(s, RS::Unit, *unit);
  setBits(s, RS::Tariff, *tariff);
  setBits(s, RS::Format, unsigned(ed.cbFormat2->currentIndex()));
  setBits(s, RS::Exponent, unsigned(ed.cb10xy2->currentIndex()));
  s.set(RS::Register, *reg);
  return {};
}
}  // namespace

void ModbusReaderListPage::addReaderScript() {
  if (!host_.record()) return;
  TModuleBlock b = block();
  // A full list is refused here, before the editor opens.
  if (RefuseWhenFull(b, kModbusReaderScriptList, "script")) return;
  TfmScriptEditor ed(cbRegisterFormat2->isChecked(), window_);
  ed.setPage(TfmScriptEditor::kModbusReader, QStringLiteral("Add MODBUS script"));
  RS s;
  // s is captured by reference, so after an accepted dialog it holds the script built by the last
  // successful validate call.
  ed.validate = [&] { return TakeReaderScript(ed, s); };
  const Held h = held();
  // The dialog is modal, so the slot can change meanwhile; the result is dropped when stillHeld no
  // longer matches what held() captured, and the block is read again so the append lands on the
  // current contents.
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  b = block();
  if (!AppendRecord(b, kModbusReaderScriptList, RecordBytes(s))) return;
  store(b);
  // The new script is the last row, e.g. a count of 4 after the append selects row 3, while the
  // event selection is kept.
  refreshLists(int(RecordCount(b, kModbusReaderScriptList)) - 1, SelectedRow(vlEventList2));
  ScrollToLast(vlStrciptList2);
}

void ModbusReaderListPage::editReaderScript() {
  // Only the selected row is edited; without a selection or a record nothing happens.
  const int row = SelectedRow(vlStrciptList2);
  if (row < 0 || !host_.record()) return;
  TModuleBlock b = block();
  TfmScriptEditor ed(cbRegisterFormat2->isChecked(), window_);
  ed.setPage(TfmScriptEditor::kModbusReader, QStringLiteral("Edit MODBUS script"));
  ShowReaderScript(ed, RecordFrom<RS>(GetRecord(b, kModbusReaderScriptList, std::size_t(row))));
  RS s;
  ed.validate = [&] { return TakeReaderScript(ed, s); };
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  b = block();
  // The list may have shrunk while the dialog was open, so the row is checked against the current
  // count before PutRecord.
  if (std::size_t(row) >= RecordCount(b, kModbusReaderScriptList)) return;
  PutRecord(b, kModbusReaderScriptList, std::size_t(row), RecordBytes(s));
  store(b);
  refreshLists(row, SelectedRow(vlEventList2));
}

void ModbusReaderListPage::removeReaderScript() {
  // removeFrom and moveIn do the list work and call back with the row to select; the callbacks
  // keep the event list's selection as it is.
  removeFrom(kModbusReaderScriptList, vlStrciptList2, QStringLiteral("Really remove selected script?"),
             [this](int row) { refreshLists(row, SelectedRow(vlEventList2)); });
}
void ModbusReaderListPage::moveReaderScript(int by) {
  moveIn(kModbusReaderScriptList, vlStrciptList2, by,
         [this](int row) { refreshLists(row, SelectedRow(vlEventList2)); });
}
void ModbusReaderListPage::addReaderEvent() {
  // Adding and editing events share eventDialog, which is given the script list; only adding
  // passes a window title.
  eventDialog(true, kModbusReaderScriptList, 4, QStringLiteral("Add MODBUS event"),
              [this](int row) { refreshLists(SelectedRow(vlStrciptList2), row); }, vlEventList2);
}
void ModbusReaderListPage::editReaderEvent() {
  eventDialog(false, kModbusReaderScriptList, 4, QString(),
              [this](int row) { refreshLists(SelectedRow(vlStrciptList2), row); }, vlEventList2);
}
void ModbusReaderListPage::removeReaderEvent() {
  removeFrom(kModuleEventList, vlEventList2, QStringLiteral("Really remove selected event?"),
             [this](int row) { refreshLists(SelectedRow(vlStrciptList2), row); });
}

}  // namespace tarn::ui

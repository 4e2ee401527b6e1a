/*
 * Adds the MODBUS module page's own controls: a "Show registers HEX format" check and a script
 * list with add, edit, remove, up and down actions, inserted into the page's tab layout. Scripts
 * are records in the module block under kModbusScriptList; each change reads the block, modifies
 * it, stores it and refreshes the list with a chosen row selected. Add and edit run the script
 * editor, whose validate callback parses its fields into a TMODBUSScript, and the result is
 * written only if the dialog is accepted and the same record is still held. The hex check is
 * passed to the host's format setting, redraws the list and is signalled.
 */
#include "ui/modules/modbus_list_page.h"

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
#include "ui_module_modbus_page.h"

namespace tarn::ui {

TARN_MODULE_PAGE_IMPL(TModuleModbusPage)

ModuleCommonControls CommonControls(TModuleModbusPage* p) {
  // Maps the generated form's widgets into the shared common-controls struct.
  Ui::TModuleModbusPage* u = p->controls();
  ModuleCommonControls c;
  c.page = 3;
  c.status = u->cbModStatus3;
  c.extSwitch = u->cbExtSwitch3;
  c.interfaceType = u->cbModInterfaceType3;
  c.baudrate = u->cbModBaudrate3;
  c.parity = u->cbModParity3;
  c.arrayIndex = u->cbArrayIndex3;
  c.address = u->edModMODBUSAddress3;
  c.readingPeriod = u->edModReadingPeriod3;
  c.timeOffsetLabel = u->lbModTimeOffset3;
  c.timeOffset = u->edModTimeOffset3;
  c.timeout = u->edModTimeout3;
  c.sendEvent = u->cbSendEventWhenRead3;
  return c;
}


ModbusListPage::ModbusListPage(QWidget* window, TModuleModbusPage* page, Host host)
    : ModuleListPage(window, std::move(host)) {
  Ui::TModuleModbusPage* u = page->controls();
  cbRegisterFormat3 = NamedCheck(page, "cbRegisterFormat3", "Show registers HEX format");
  // The check and the script group go to positions 1 and 2 of the tab layout, ahead of anything
  // already placed there.
  u->vlTabSheet9->insertWidget(1, cbRegisterFormat3);
  u->vlTabSheet9->insertWidget(
      2, listGroup(gbScriptList3, vlStrciptList3, "gbScriptList3", "vlStrciptList3",
                   QStringLiteral("MODBUS Script list (Max - 26)"), ModbusScriptColumns(),
                   {ActionId::caAddMODBUSScript1, ActionId::caEditMODBUSScript1, ActionId::caRemoveMODBUSScript1, ActionId::caMODBUSUP1,
                    ActionId::caMODBUSDOWN1}));
  // The host's setting is changed first, so the redrawn list and the signal's receivers see the
  // new format.
  connect(cbRegisterFormat3, &QCheckBox::clicked, this, [this](bool on) {
    if (host_.setFormatInteger) host_.setFormatInteger(on);
    showRegisterFormat(on);
    emit registerFormatChosen(on);
  });
  onAction(ActionId::caAddMODBUSScript1, [this] { addModbusScript(); });
  onAction(ActionId::caEditMODBUSScript1, [this] { editModbusScript(); });
  onAction(ActionId::caRemoveMODBUSScript1, [this] { removeModbusScript(); });
  onAction(ActionId::caMODBUSUP1, [this] { moveModbusScript(-1); });
  onAction(ActionId::caMODBUSDOWN1, [this] { moveModbusScript(1); });
  editOnDoubleClick(vlStrciptList3, ActionId::caEditMODBUSScript1);
}

// Rows are drawn in the current hex choice; the damaged flag and the raw count byte go to fill
// with the row to select, and action states follow.
void ModbusListPage::refreshList(int row) {
  const TModuleBlock b = block();
  fill(vlStrciptList3, gbScriptList3, QStringLiteral("MODBUS Script list (Max - 26)"),
       ModbusScriptRows(b, cbRegisterFormat3->isChecked()), RecordCountDamaged(b, kModbusScriptList),
       b.bytes[kModbusScriptList.countOffset], row);
  updateStates();
}

void ModbusListPage::show() {
  if (!host_.record()) return;
  // Set quietly, so the clicked handler and its signal do not run while showing.
  ShowQuietly(cbRegisterFormat3, host_.formatInteger && host_.formatInteger());
  refreshList(0);
}

void ModbusListPage::showRegisterFormat(bool hex) {
  ShowQuietly(cbRegisterFormat3, hex);
  // The list is redrawn only when the record's type belongs to the MODBUS page, keeping the
  // selected row.
  if (host_.record() && ModulePageOf(type()) == ModulePage::MODBUS) refreshList(SelectedRow(vlStrciptList3));
}

void ModbusListPage::updateStates() {
  const TFullModuleConfig* cfg = host_.record();
  // With no record, type() is not asked and 0 is used.
  const unsigned t = cfg ? type() : 0;
  const TModuleBlock b = block();
  const bool modbusPage = cfg && ModulePageOf(t) == ModulePage::MODBUS;
  // Add is enabled only on a MODBUS page and while the list is below its capacity.
  enable(ActionId::caAddMODBUSScript1, modbusPage && RecordCount(b, kModbusScriptList) < kModbusScriptList.capacity);
  rowActions(vlStrciptList3, ActionId::caEditMODBUSScript1, ActionId::caRemoveMODBUSScript1, ActionId::caMODBUSUP1,
             ActionId::caMODBUSDOWN1, modbusPage);
}

// --- Scripts ---------------------------------------------------------------------

namespace {
using MS = TMODBUSScript;
// Returns an empty string on success, else the message of the first field that fails; s is left
// untouched until every field has passed.
QString TakeModbusScript(const TfmScriptEditor& ed, MS& s) {
  QString why;
  const auto address = TfmScriptEditor::number(ed.edModBusAddr, QStringLiteral("ModBus Address"), 0, 255, why);
  if (!address) return why;
  const auto reg = ed.registerValue(ed.edReg3, QStringLiteral("Register"), why);
  if (!reg) return why;
  // The count shares its byte with the function bit: 1 ... 127.
  const auto count = TfmScriptEditor::number(ed.edRegCount3, QStringLiteral("Registers count"), 1, 127, why);
  if (!count) return why;
  // s is reset first so no bits of an earlier value remain.
  s = MS{};
  s.set(MS::SlaveAddress, *address);
  s.set(MS::Register, *reg);
  setBits(s, MS::RegisterCount, *count);
  // No selection (index -1) is stored as function 0.
  setBits(s, MS::Function, unsigned(std::max(0, ed.cbMODBUSReadingFunc->currentIndex())));
  return {};
}
}  // namespace

void ModbusListPage::addModbusScript() {
  if (!host_.record()) return;
  TModuleBlock b = block();
  // A full list is refused before the editor opens.
  if (RefuseWhenFull(b, kModbusScriptList, "script")) return;
  TfmScriptEditor ed(cbRegisterFormat3->isChecked(), window_);
  ed.setPage(TfmScriptEditor::kModbus, QStringLiteral("Add MODBUS script"));
  MS s;
  ed.validate = [&] { return TakeModbusScript(ed, s); };
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  // The block is re-read after the dialog so the append goes onto the current contents.
  b = block();
  if (!AppendRecord(b, kModbusScriptList, RecordBytes(s))) return;
  store(b);
  // Selects the new last row, which is the appended script.
  refreshList(int(RecordCount(b, kModbusScriptList)) - 1);
  ScrollToLast(vlStrciptList3);
}

void ModbusListPage::editModbusScript() {
  const int row = SelectedRow(vlStrciptList3);
  if (row < 0 || !host_.record()) return;
  TModuleBlock b = block();
  TfmScriptEditor ed(cbRegisterFormat3->isChecked(), window_);
  ed.setPage(TfmScriptEditor::kModbus, QStringLiteral("Edit MODBUS script"));
  // The editor is filled from the stored script, with the register in the editor's hex or decimal
  // form.
  const MS present = RecordFrom<MS>(GetRecord(b, kModbusScriptList, std::size_t(row)));
  ed.edModBusAddr->setText(QString::number(present.get(MS::SlaveAddress)));
  ed.edReg3->setText(Qs(RegisterText(present.get(MS::Register), ed.hexRegisters())));
  ed.edRegCount3->setText(QString::number(getBits(present, MS::RegisterCount)));
  ed.cbMODBUSReadingFunc->setCurrentIndex(int(getBits(present, MS::Function)));
  MS s;
  ed.validate = [&] { return TakeModbusScript(ed, s); };
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  b = block();
  // The row is checked against the re-read block's count; an out-of-range row drops the edit.
  if (std::size_t(row) >= RecordCount(b, kModbusScriptList)) return;
  PutRecord(b, kModbusScriptList, std::size_t(row), RecordBytes(s));
  store(b);
  refreshList(row);
}

// Removal and moves use the shared list helpers, which call back with the row to select.
void ModbusListPage::removeModbusScript() {
  removeFrom(kModbusScriptList, vlStrciptList3, QStringLiteral("Really remove selected script?"),
             [this](int row) { refreshList(row); });
}
void ModbusListPage::moveModbusScript(int by) {
  moveIn(kModbusScriptList, vlStrciptList3, by, [this](int row) { refreshList(row); });
}

}  // namespace tarn::ui

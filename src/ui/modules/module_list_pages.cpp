/*
 * Builds and drives the type-specific controls and the script and event lists of the M-Bus, MODBUS
 * Reader and MODBUS pages, all editing the selected slot's block in the record the host supplies.
 * The constructor inserts these controls into each page's generated layout and connects the list
 * actions. The show functions fill the controls from the block with showing_ set, so the change
 * handlers ignore what they set. updateStates derives visibility and enabled state from the module
 * type and the block. Every handler copies the block, changes it and stores it back; dialog edits
 * first check with Held that the same record, slot and type are still shown.
 */
#include "ui/modules/module_list_pages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/archives/names.h"
#include "core/modules/bit_field.h"
#include "core/modules/module_lists.h"
#include "core/modules/module_panel.h"
#include "core/modules/module_types.h"
#include "ui/config/input_filters.h"
#include "ui/modules/module_pages.h"
#include "ui/modules/page_widgets.h"
#include "ui/modules/script_editor.h"
#include "ui/shell/app_context.h"
#include "ui/shell/dialog_runner.h"
#include "ui/shell/user_prompt.h"
#include "ui_module_mbus_page.h"
#include "ui_module_modbus_page.h"
#include "ui_module_modbus_reader_page.h"
#include "ui/shell/action_catalog.h"

namespace tarn::ui {

namespace {
using B = TMBusBlock;

}  // namespace

// The three pages must exist: their generated controls are used while building and kept for the
// show functions and updateStates.
TModuleListPages::TModuleListPages(QWidget* window, TModuleMBusPage* mbus, TModuleModbusReaderPage* reader,
                                   TModuleModbusPage* modbus, Host host)
    : QObject(window), window_(window), host_(std::move(host)), mbus_(mbus), reader_(reader), modbus_(modbus) {
  buildMBus(mbus);
  buildModbusReader(reader);
  buildModbus(modbus);
  // Connects each named action to one edit; the up and down actions move the selected script by -1
  // and +1.
  auto on = [this](const char* name, std::function<void()> f) { OnAction(this, host_.action, name, std::move(f)); };
  on(ActionId::caAddScript1, [this] { addScript(); });
  on(ActionId::caEditScript1, [this] { editScript(); });
  on(ActionId::caRemoveScript1, [this] { removeScript(); });
  on(ActionId::caUP1, [this] { moveScript(-1); });
  on(ActionId::caDOWN1, [this] { moveScript(1); });
  on(ActionId::caAddEvent1, [this] { addEvent(); });
  on(ActionId::caEditEvent1, [this] { editEvent(); });
  on(ActionId::caRemoveEvent1, [this] { removeEvent(); });
  on(ActionId::caAddMODBUSReaderScript1, [this] { addReaderScript(); });
  on(ActionId::caEditMODBUSReaderScript1, [this] { editReaderScript(); });
  on(ActionId::caRemoveMODBUSReaderScript1, [this] { removeReaderScript(); });
  on(ActionId::caMODBUSReaderUP1, [this] { moveReaderScript(-1); });
  on(ActionId::caMODBUSReaderDOWN1, [this] { moveReaderScript(1); });
  on(ActionId::caAddMODBUSReaderEvent1, [this] { addReaderEvent(); });
  on(ActionId::caEditMODBUSReaderEvent1, [this] { editReaderEvent(); });
  on(ActionId::caRemoveMODBUSReaderEvent1, [this] { removeReaderEvent(); });
  on(ActionId::caAddMODBUSScript1, [this] { addModbusScript(); });
  on(ActionId::caEditMODBUSScript1, [this] { editModbusScript(); });
  on(ActionId::caRemoveMODBUSScript1, [this] { removeModbusScript(); });
  on(ActionId::caMODBUSUP1, [this] { moveModbusScript(-1); });
  on(ActionId::caMODBUSDOWN1, [this] { moveModbusScript(1); });
  // A double click edits the row (when the edit action may run).
  auto dbl = [this](QTreeWidget* list, const char* action) {
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this, action] {
      if (QAction* a = host_.action(QString::fromLatin1(action)); a && a->isEnabled()) a->trigger();
    });
  };
  // Double click is wired for the five lists; the MODBUS page has no event list.
  dbl(vlStrciptList1, ActionId::caEditScript1);
  dbl(vlEventList1, ActionId::caEditEvent1);
  dbl(vlStrciptList2, ActionId::caEditMODBUSReaderScript1);
  dbl(vlEventList2, ActionId::caEditMODBUSReaderEvent1);
  dbl(vlStrciptList3, ActionId::caEditMODBUSScript1);
}

namespace {
// Hexadecimal digits only; lower-case letters become upper case as typed
// (or pasted).
class UpperHexValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // The text is upper-cased in place, so a typed or pasted "ab12" becomes "AB12". Any character
  // other than 0-9 and A-F makes the input Invalid, and the edit is refused. An empty text is
  // Acceptable; the length limit comes from setMaxLength.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    for (const QChar c : input)
      if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
        return Invalid;
    return Acceptable;
  }
};
}  // namespace

// With no record open a default-constructed block is returned; the slot is asked of the host at
// each call.
TModuleBlock TModuleListPages::block() const {
  const TFullModuleConfig* cfg = host_.record();
  return cfg ? cfg->block(std::size_t(host_.slot())) : TModuleBlock{};
}

unsigned TModuleListPages::type() const {
  const TFullModuleConfig* cfg = host_.record();
  return cfg ? cfg->type(std::size_t(host_.slot())) : 0;
}

// shownRecord is optional: without it the shown count is always 0, and only slot and type are then
// compared.
TModuleListPages::Held TModuleListPages::held() const {
  return {host_.shownRecord ? host_.shownRecord() : 0u, host_.slot(), type()};
}

// A missing record fails the check even when slot and type still match.
bool TModuleListPages::stillHeld(const Held& h) const {
  return host_.record() && held().shown == h.shown && held().slot == h.slot && held().type == h.type;
}

// Without a record the edit is dropped silently; changed, when set, tells the host after each
// stored edit.
void TModuleListPages::store(const TModuleBlock& b) {
  TFullModuleConfig* cfg = host_.record();
  if (!cfg) return;
  cfg->setBlock(std::size_t(host_.slot()), b);
  if (host_.changed) host_.changed();
}

// The list shows flat rows, one selectable at a time, with columns sized to their contents. It
// sits beside a column of tool buttons bound to the host's actions of the given names. Group and
// list come back through the reference parameters.
QWidget* TModuleListPages::listGroup(QGroupBox*& group, QTreeWidget*& list, const char* groupName,
                                     const char* listName, const QString& title,
                                     const std::vector<std::string>& columns,
                                     std::initializer_list<const char*> actions) {
  group = new QGroupBox(title);
  group->setObjectName(QString::fromLatin1(groupName));
  list = new QTreeWidget(group);
  list->setObjectName(QString::fromLatin1(listName));
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setAllColumnsShowFocus(true);
  QStringList heads;
  for (const std::string& c : columns) heads << Qs(c);
  list->setHeaderLabels(heads);
  list->setMinimumHeight(120);
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  auto* buttons = new QVBoxLayout;
  for (const char* name : actions) {
    auto* b = new QToolButton(group);
    // The button name is bt plus the action name after its first two characters: caUP1 gives
    // btUP1.
    b->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name + 2));
    if (QAction* a = host_.action ? host_.action(QString::fromLatin1(name)) : nullptr) b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(90);
    buttons->addWidget(b);
  }
  // The stretch keeps the buttons packed at the top.
  buttons->addStretch(1);
  auto* row = new QHBoxLayout(group);
  row->addWidget(list, 1);
  row->addLayout(buttons);
  // Selection changes enable and disable the row actions.
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { updateStates(); });
  return group;
}

// Builds the M-Bus options box and inserts it, then the script list and the event list, at
// positions 1, 2 and 3 of the page's layout. Inserting in this order puts each one after the one
// before.
void TModuleListPages::buildMBus(TModuleMBusPage* page) {
  Ui::TModuleMBusPage* u = page->controls();
  auto* box = new QGroupBox(QStringLiteral("M-Bus options"));
  box->setObjectName(QStringLiteral("gbMBusOptions1"));
  auto* g = new QGridLayout(box);
  cbShortAsk = NamedCheck(box, "cbShortAsk", "Short ask");
  cbPrimarySearch = NamedCheck(box, "cbPrimarySearch", "Primary search");
  lbFromAddr = NamedLabel(box, "lbFromAddr", "From addr.");
  edFromAddr = NamedEdit(box, "edFromAddr", 140);
  lbToAddr = NamedLabel(box, "lbToAddr", "to addr.");
  edToAddr = NamedEdit(box, "edToAddr", 140);
  cbMBusDeviceList = NamedCheck(box, "cbMBusDeviceList", "From meter list");
  lbReadingDeviceType = NamedLabel(box, "lbReadingDeviceType", "Device type");
  cbReadingDeviceType = new QComboBox(box);
  cbReadingDeviceType->setObjectName(QStringLiteral("cbReadingDeviceType"));
  cbMomentData = NamedCheck(box, "cbMomentData", "Moment data:");
  cbHoursData = NamedCheck(box, "cbHoursData", "Hours data:");
  cbDaysData = NamedCheck(box, "cbDaysData", "Days data:");
  lbRecordCount = NamedLabel(box, "lbRecordCount", "Record count:");
  edRecordCount = NamedEdit(box, "edRecordCount", 140);
  lbRadioMACaddress1 = NamedLabel(box, "lbRadioMACaddress1", "Radio MAC address");
  edRadioMACaddress1 = NamedEdit(box, "edRadioMACaddress1", 140);
  // Twelve hexadecimal digits, two for each of the six bytes that macEdited writes into the block.
  edRadioMACaddress1->setMaxLength(12);
  edRadioMACaddress1->setValidator(new UpperHexValidator(edRadioMACaddress1));
  cbUniteArray = NamedCheck(box, "cbUniteArray", "Unite");
  edqvu4T4update = NamedEdit(box, "edqvu4T4update", 140);
  // The T4 update field starts at 10 and accepts float keys with the locale's decimal separator.
  edqvu4T4update->setText(QStringLiteral("10"));
  UseFloatKeys(edqvu4T4update, LocaleDecimalSeparator());
  auto tool = [this, box](const char* name, const char* action) {
    auto* b = new QToolButton(box);
    b->setObjectName(QString::fromLatin1(name));
    if (QAction* a = host_.action ? host_.action(QString::fromLatin1(action)) : nullptr) b->setDefaultAction(a);
    return b;
  };
  btReadMeterList1 = tool("btReadMeterList1", ActionId::caReadMeterList);
  btClearMeterList1 = tool("btClearMeterList1", ActionId::caClearMeterList);
  btqvu4T4update = tool("btqvu4T4update", ActionId::caqvu4T4update);
  // Addresses and the record count take digit keys only, which the toUInt parses in their handlers
  // rely on.
  UseDigitKeys(edFromAddr);
  UseDigitKeys(edToAddr);
  UseDigitKeys(edRecordCount);

  // r advances after the last widget of each grid row; column 4, beyond every widget, takes the
  // spare width.
  int r = 0;
  g->addWidget(cbShortAsk, r, 0);
  g->addWidget(cbPrimarySearch, r, 1);
  g->addWidget(cbUniteArray, r++, 2);
  g->addWidget(lbFromAddr, r, 0);
  g->addWidget(edFromAddr, r, 1);
  g->addWidget(lbToAddr, r, 2);
  g->addWidget(edToAddr, r++, 3);
  g->addWidget(cbMBusDeviceList, r, 0);
  g->addWidget(btReadMeterList1, r, 1);
  g->addWidget(btClearMeterList1, r++, 2);
  g->addWidget(lbReadingDeviceType, r, 0);
  g->addWidget(cbReadingDeviceType, r++, 1, 1, 3);
  g->addWidget(cbMomentData, r, 0);
  g->addWidget(cbHoursData, r, 1);
  g->addWidget(cbDaysData, r++, 2);
  g->addWidget(lbRecordCount, r, 0);
  g->addWidget(edRecordCount, r++, 1);
  g->addWidget(lbRadioMACaddress1, r, 0);
  g->addWidget(edRadioMACaddress1, r++, 1, 1, 2);
  g->addWidget(btqvu4T4update, r, 0);
  g->addWidget(edqvu4T4update, r++, 1);
  // Device type and MAC span several columns so their longer texts fit.
  g->setColumnStretch(4, 1);

  u->vltbDevices1->insertWidget(1, box);
  u->vltbDevices1->insertWidget(
      2, listGroup(gbScriptList1, vlStrciptList1, "gbScriptList1", "vlStrciptList1",
                   QStringLiteral("Script list (Max - 27)"), MBusScriptColumns(),
                   {ActionId::caAddScript1, ActionId::caEditScript1, ActionId::caRemoveScript1, ActionId::caUP1, ActionId::caDOWN1}));
  u->vltbDevices1->insertWidget(
      3, listGroup(gbEventList1, vlEventList1, "gbEventList1", "vlEventList1", QStringLiteral("Event list (Max - 6)"),
                   EventColumns(), {ActionId::caAddEvent1, ActionId::caEditEvent1, ActionId::caRemoveEvent1}));

  // Wraps a change f(block, signal arguments...) into a slot. The slot ignores signals while
  // showing_ is set or no record is open, and otherwise stores the changed copy. Example:
  // activated(3) on the device type combo sets DeviceType to 3 in a copy of the block, which then
  // replaces the slot's block.
  auto edited = [this](auto f) {
    return [this, f](auto... args) {
      if (showing_ || !host_.record()) return;
      TModuleBlock b = block();
      f(b, args...);
      store(b);
    };
  };
  connect(cbShortAsk, &QCheckBox::clicked, this,
          edited([](TModuleBlock& b, bool on) { b.set(Bit{TModuleHead::Flags.off, 5}, on); }));
  connect(cbPrimarySearch, &QCheckBox::clicked, this, [this](bool on) { primarySearchClicked(on); });
  connect(edFromAddr, &QLineEdit::textEdited, this, [this] { rangeEdited(edFromAddr, false); });
  connect(edToAddr, &QLineEdit::textEdited, this, [this] { rangeEdited(edToAddr, true); });
  connect(cbMBusDeviceList, &QCheckBox::clicked, this, [this](bool on) { fromMeterListClicked(on); });
  connect(cbReadingDeviceType, qOverload<int>(&QComboBox::activated), this,
          edited([](TModuleBlock& b, int i) { b.set(B::DeviceType, i); }));
  connect(cbMomentData, &QCheckBox::clicked, this, edited([](TModuleBlock& b, bool on) { setBits(b, B::MomentData, on); }));
  connect(cbHoursData, &QCheckBox::clicked, this, edited([](TModuleBlock& b, bool on) { setBits(b, B::HoursData, on); }));
  connect(cbDaysData, &QCheckBox::clicked, this, edited([](TModuleBlock& b, bool on) { setBits(b, B::DaysData, on); }));
  // Text that is not a number leaves the block unchanged. A value above 200 is stored as 200, and
  // the field is rewritten to 200 so field and block agree.
  connect(edRecordCount, &QLineEdit::textEdited, this, [this] {
    if (showing_ || !host_.record()) return;
    bool ok = false;
    unsigned v = edRecordCount->text().toUInt(&ok);
    if (!ok) return;
    if (v > 200) {
      v = 200;
      ShowQuietly(edRecordCount, QStringLiteral("200"));
    }
    TModuleBlock b = block();
    b.set(B::RecordCount, v);
    store(b);
  });
  connect(edRadioMACaddress1, &QLineEdit::textEdited, this, [this] { macEdited(); });
  // Choosing the radio interface shows the MAC the block holds.
  connect(u->cbModInterfaceType1, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    // Reacts only outside the show functions and with a record open; the MAC field is refilled
    // only when the radio interface is chosen.
    if (!showing_ && host_.record()) showMac(index == int(B::kRadioInterface));
  });
  connect(cbUniteArray, &QCheckBox::clicked, this, edited([](TModuleBlock& b, bool on) { setBits(b, B::Unite, on); }));
}

// Puts the HEX format check above the Reader's script and event lists. The check shares one
// setting with the MODBUS page's check through registerFormatClicked.
void TModuleListPages::buildModbusReader(TModuleModbusReaderPage* page) {
  Ui::TModuleModbusReaderPage* u = page->controls();
  cbRegisterFormat2 = NamedCheck(page, "cbRegisterFormat2", "Show registers HEX format");
  u->vlTabSheet8->insertWidget(1, cbRegisterFormat2);
  u->vlTabSheet8->insertWidget(
      2, listGroup(gbScriptList2, vlStrciptList2, "gbScriptList2", "vlStrciptList2",
                   QStringLiteral("MODBUS Reader Script list (Max - 13)"), ModbusReaderScriptColumns(),
                   {ActionId::caAddMODBUSReaderScript1, ActionId::caEditMODBUSReaderScript1, ActionId::caRemoveMODBUSReaderScript1,
                    ActionId::caMODBUSReaderUP1, ActionId::caMODBUSReaderDOWN1}));
  u->vlTabSheet8->insertWidget(
      3, listGroup(gbEventList2, vlEventList2, "gbEventList2", "vlEventList2",
                   QStringLiteral("MODBUS Reader Event list (Max - 6)"), EventColumns(),
                   {ActionId::caAddMODBUSReaderEvent1, ActionId::caEditMODBUSReaderEvent1, ActionId::caRemoveMODBUSReaderEvent1}));
  connect(cbRegisterFormat2, &QCheckBox::clicked, this, [this](bool on) { registerFormatClicked(on); });
}

// The MODBUS page gets the HEX format check and a script list only, with no event list.
void TModuleListPages::buildModbus(TModuleModbusPage* page) {
  Ui::TModuleModbusPage* u = page->controls();
  cbRegisterFormat3 = NamedCheck(page, "cbRegisterFormat3", "Show registers HEX format");
  u->vlTabSheet9->insertWidget(1, cbRegisterFormat3);
  u->vlTabSheet9->insertWidget(
      2, listGroup(gbScriptList3, vlStrciptList3, "gbScriptList3", "vlStrciptList3",
                   QStringLiteral("MODBUS Script list (Max - 26)"), ModbusScriptColumns(),
                   {ActionId::caAddMODBUSScript1, ActionId::caEditMODBUSScript1, ActionId::caRemoveMODBUSScript1, ActionId::caMODBUSUP1,
                    ActionId::caMODBUSDOWN1}));
  connect(cbRegisterFormat3, &QCheckBox::clicked, this, [this](bool on) { registerFormatClicked(on); });
}

// --- Showing ------------------------------------------------------------------------

void TModuleListPages::fill(QTreeWidget* list, QGroupBox* group, const QString& title,
                            const std::vector<ListRow>& rows, bool damaged, std::size_t stored, int select) {
  // The scroll position is read before clear and restored after refilling, so the view does not
  // jump to the top after each edit.
  const int scroll = list->verticalScrollBar()->value();
  // Signals are blocked during the rebuild, so itemSelectionChanged and its updateStates do not
  // fire; the refresh functions run updateStates once afterwards.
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
  // select is clamped to the last row: passing 4 with 4 rows left selects row 3. An empty list
  // gives -1, and nothing is selected.
  if (select >= int(rows.size())) select = int(rows.size()) - 1;
  if (select >= 0) {
    QTreeWidgetItem* it = list->topLevelItem(select);
    list->setCurrentItem(it);
    it->setSelected(true);
  }
}

// Refills both M-Bus lists from the current block, selecting the given rows. The stored count byte
// and RecordCountDamaged decide whether a list title reports a damaged count.
void TModuleListPages::refreshMBusLists(int scriptRow, int eventRow) {
  const TModuleBlock b = block();
  fill(vlStrciptList1, gbScriptList1, QStringLiteral("Script list (Max - 27)"), MBusScriptRows(b),
       RecordCountDamaged(b, kMBusScriptList), b.bytes[kMBusScriptList.countOffset], scriptRow);
  fill(vlEventList1, gbEventList1, QStringLiteral("Event list (Max - 6)"), EventRows(b),
       RecordCountDamaged(b, kModuleEventList), b.bytes[kModuleEventList.countOffset], eventRow);
  updateStates();
}

void TModuleListPages::refreshReaderLists(int scriptRow, int eventRow) {
  const TModuleBlock b = block();
  // The register column is written in HEX or not as the page's format check stands.
  fill(vlStrciptList2, gbScriptList2, QStringLiteral("MODBUS Reader Script list (Max - 13)"),
       ModbusReaderScriptRows(b, cbRegisterFormat2->isChecked()), RecordCountDamaged(b, kModbusReaderScriptList),
       b.bytes[kModbusReaderScriptList.countOffset], scriptRow);
  fill(vlEventList2, gbEventList2, QStringLiteral("MODBUS Reader Event list (Max - 6)"), EventRows(b),
       RecordCountDamaged(b, kModuleEventList), b.bytes[kModuleEventList.countOffset], eventRow);
  updateStates();
}

void TModuleListPages::refreshModbusList(int row) {
  const TModuleBlock b = block();
  // Only the MODBUS script list exists on this page, so one row is kept.
  fill(vlStrciptList3, gbScriptList3, QStringLiteral("MODBUS Script list (Max - 26)"),
       ModbusScriptRows(b, cbRegisterFormat3->isChecked()), RecordCountDamaged(b, kModbusScriptList),
       b.bytes[kModbusScriptList.countOffset], row);
  updateStates();
}

// showing_ stays set while the controls are filled, so the handlers connected in buildMBus ignore
// these changes and nothing is stored back.
void TModuleListPages::showMBus() {
  if (!host_.record()) return;
  showing_ = true;
  const TModuleBlock b = block();
  const unsigned t = type();
  Ui::TModuleMBusPage* u = mbus_->controls();
  ShowQuietly(cbShortAsk, b.get(Bit{TModuleHead::Flags.off, 5}));
  const uint32_t address = b.get(TModuleHead::Address);
  // Types 8 and 23 show the address and a device type list, whose names are chosen by type (one
  // set for 8, another for 23). Other types show the archive flags, the record count and the
  // primary search check.
  if (t == 8 || t == 23) {
    ShowQuietly(u->edModMBusAddress1, QString::number(address));
    const QSignalBlocker quiet(cbReadingDeviceType);
    cbReadingDeviceType->clear();
    for (const char* name : t == 8 ? MulticalDeviceNames : SempalDeviceNames)
      cbReadingDeviceType->addItem(QString::fromUtf8(name));
    const unsigned v = b.get(B::DeviceType);
    // A stored device type beyond the listed names shows no choice.
    cbReadingDeviceType->setCurrentIndex(int(v) < cbReadingDeviceType->count() ? int(v) : -1);
  } else {
    ShowQuietly(cbMomentData, getBits(b, B::MomentData));
    ShowQuietly(cbHoursData, getBits(b, B::HoursData));
    ShowQuietly(cbDaysData, getBits(b, B::DaysData));
    ShowQuietly(edRecordCount, QString::number(b.get(B::RecordCount)));
    ShowQuietly(cbPrimarySearch, getBits(b, B::PrimarySearch));
    // The search range fields are filled only for type 7 with primary search set; otherwise they
    // keep their last text, and updateStates hides them.
    if (t == 7 && getBits(b, B::PrimarySearch)) {
      ShowQuietly(edFromAddr, QString::number(getBits(b, B::SearchFrom)));
      ShowQuietly(edToAddr, QString::number(getBits(b, B::SearchTo)));
    }
  }
  showMac(b.get(TModuleHead::InterfaceType) == B::kRadioInterface);
  ShowQuietly(cbMBusDeviceList, getBits(b, B::FromMeterList));
  ShowQuietly(cbUniteArray, getBits(b, B::Unite));
  // showing_ is cleared before the lists are refilled; both lists start with their first row
  // selected.
  showing_ = false;
  refreshMBusLists(0, 0);
}

void TModuleListPages::showModbusReader() {
  if (!host_.record()) return;
  // The check follows the host's FormatInteger setting and shows unchecked when the host gives
  // none.
  ShowQuietly(cbRegisterFormat2, host_.formatInteger && host_.formatInteger());
  refreshReaderLists(0, 0);
}

void TModuleListPages::showModbus() {
  if (!host_.record()) return;
  ShowQuietly(cbRegisterFormat3, host_.formatInteger && host_.formatInteger());
  refreshModbusList(0);
}

// When the interface is not radio nothing is written, and the field keeps its last text. Each byte
// becomes two upper-case hex digits with a leading zero, in block order: bytes 0x0A and 0xF3 give
// "0AF3".
void TModuleListPages::showMac(bool radio) {
  const TModuleBlock b = block();
  if (!radio) return;
  QString mac;
  for (uint8_t byte : b.get(B::RadioMAC)) mac += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
  ShowQuietly(edRadioMACaddress1, mac);
}

// Accessors for the T4 update field; no handler in this class writes that text into the block.
QString TModuleListPages::t4Text() const { return edqvu4T4update->text(); }
void TModuleListPages::showT4Text(const QString& text) { ShowQuietly(edqvu4T4update, text); }

// --- States ---------------------------------------------------------------------------

void TModuleListPages::updateStates() {
  // Without a record, t is 0 and every page flag below is false, so each action this function
  // enables is disabled.
  const TFullModuleConfig* cfg = host_.record();
  const unsigned t = cfg ? type() : 0;
  const TModuleBlock b = block();
  auto act = [this](const char* name) { return host_.action ? host_.action(QString::fromLatin1(name)) : nullptr; };
  auto enable = [&](const char* name, bool on) {
    if (QAction* a = act(name)) a->setEnabled(on);
  };
  auto bound = [this](const char* name) { return host_.bound && host_.bound(QString::fromLatin1(name)); };

  // M-Bus page.
  const bool mbusPage = cfg && ModulePageOf(t) == ModulePage::MBus;
  // Types 1 and 7 show short ask and the meter list controls. Only type 7 offers primary search,
  // and the from and to range shows only while its bit is set in the block.
  const bool typeMeters = t == 1 || t == 7;
  const bool primaryShown = t == 7;
  const bool primary = primaryShown && getBits(b, B::PrimarySearch);
  const bool deviceTypes = t == 8 || t == 23;
  Ui::TModuleMBusPage* u = mbus_->controls();
  cbShortAsk->setVisible(typeMeters);
  cbPrimarySearch->setVisible(primaryShown && !deviceTypes);
  for (QWidget* w : {static_cast<QWidget*>(lbFromAddr), static_cast<QWidget*>(edFromAddr),
                     static_cast<QWidget*>(lbToAddr), static_cast<QWidget*>(edToAddr)})
    w->setVisible(primary);
  // For types 8 and 23 the address shows only for 23. For other types it shows unless the primary
  // search range replaces it: type 7 with primary search set hides the address and shows from and
  // to.
  const bool addressShown = deviceTypes ? t == 23 : !primary;
  u->lbModMBusAddress1->setVisible(addressShown);
  u->edModMBusAddress1->setVisible(addressShown);
  lbReadingDeviceType->setVisible(deviceTypes);
  cbReadingDeviceType->setVisible(deviceTypes);
  // The archive options show for type 29 only.
  for (QWidget* w : {static_cast<QWidget*>(cbMomentData), static_cast<QWidget*>(cbHoursData),
                     static_cast<QWidget*>(cbDaysData), static_cast<QWidget*>(lbRecordCount),
                     static_cast<QWidget*>(edRecordCount)})
    w->setVisible(t == 29);
  // The record count is enabled only with hours or days data checked, as read from the check
  // boxes.
  const bool archiveCount = t == 29 && (cbHoursData->isChecked() || cbDaysData->isChecked());
  lbRecordCount->setEnabled(archiveCount);
  edRecordCount->setEnabled(archiveCount);
  // A radio interface shows the MAC field in place of the offset time.
  const bool radio = b.get(TModuleHead::InterfaceType) == B::kRadioInterface;
  lbRadioMACaddress1->setVisible(radio);
  edRadioMACaddress1->setVisible(radio);
  u->lbOffSetTime2->setVisible(!radio);
  u->edOffSetTime2->setVisible(!radio);
  cbUniteArray->setVisible(t == 19);
  // For type 19 with Unite checked, the array index cannot be edited.
  u->cbArrayIndex1->setEnabled(!(t == 19 && cbUniteArray->isChecked()));
  cbMBusDeviceList->setVisible(typeMeters);
  btReadMeterList1->setVisible(typeMeters);
  btClearMeterList1->setVisible(typeMeters);
  // The meter list check needs the M-Bus page, type 1 or 7, and a firmware revision of at least
  // 46. An unknown revision is 0, so the check stays disabled. Each of the four meter list actions
  // also needs the check set and its own bound link.
  const int revision = host_.firmwareRevision ? host_.firmwareRevision() : 0;
  const bool listUsable = mbusPage && typeMeters && revision >= 46;
  cbMBusDeviceList->setEnabled(listUsable);
  const bool lists = listUsable && cbMBusDeviceList->isChecked();
  for (const char* name : {ActionId::caReadMeterList, ActionId::caClearMeterList, ActionId::caWriteMeterList, ActionId::caUpdateMeterList})
    enable(name, lists && bound(name));
  btqvu4T4update->setVisible(t == 1);
  edqvu4T4update->setVisible(t == 1);
  // The T4 update action and field need the M-Bus page, type 1 and a bound link for that action.
  const bool t4 = mbusPage && t == 1 && bound(ActionId::caqvu4T4update);
  enable(ActionId::caqvu4T4update, t4);
  edqvu4T4update->setEnabled(t4);
  // Type 29 has no event list: the group is hidden, and its actions are disabled below.
  gbEventList1->setVisible(t != 29);

  auto rowActions = [&](QTreeWidget* list, const char* edit, const char* remove, const char* up, const char* down,
                        bool page) {
    const int row = SelectedRow(list);
    enable(edit, page && row >= 0);
    enable(remove, page && row >= 0);
    if (up) enable(up, page && row > 0);
    if (down) enable(down, page && row >= 0 && row < list->topLevelItemCount() - 1);
  };
  // An add needs the list below its capacity. An event add also needs at least one script, the
  // same rule eventDialog enforces when an action runs with a stale state.
  enable(ActionId::caAddScript1, mbusPage && RecordCount(b, kMBusScriptList) < kMBusScriptList.capacity);
  enable(ActionId::caAddEvent1, mbusPage && t != 29 && RecordCount(b, kModuleEventList) < kModuleEventList.capacity &&
                            RecordCount(b, kMBusScriptList) > 0);
  rowActions(vlStrciptList1, ActionId::caEditScript1, ActionId::caRemoveScript1, ActionId::caUP1, ActionId::caDOWN1, mbusPage);
  rowActions(vlEventList1, ActionId::caEditEvent1, ActionId::caRemoveEvent1, nullptr, nullptr, mbusPage && t != 29);

  // MODBUS Reader and MODBUS pages.
  const bool readerPage = cfg && ModulePageOf(t) == ModulePage::MODBUSReader;
  const bool modbusPage = cfg && ModulePageOf(t) == ModulePage::MODBUS;
  enable(ActionId::caAddMODBUSReaderScript1,
         readerPage && RecordCount(b, kModbusReaderScriptList) < kModbusReaderScriptList.capacity);
  enable(ActionId::caAddMODBUSReaderEvent1, readerPage && RecordCount(b, kModuleEventList) < kModuleEventList.capacity &&
                                        RecordCount(b, kModbusReaderScriptList) > 0);
  rowActions(vlStrciptList2, ActionId::caEditMODBUSReaderScript1, ActionId::caRemoveMODBUSReaderScript1, ActionId::caMODBUSReaderUP1,
             ActionId::caMODBUSReaderDOWN1, readerPage);
  rowActions(vlEventList2, ActionId::caEditMODBUSReaderEvent1, ActionId::caRemoveMODBUSReaderEvent1, nullptr, nullptr, readerPage);
  enable(ActionId::caAddMODBUSScript1, modbusPage && RecordCount(b, kModbusScriptList) < kModbusScriptList.capacity);
  rowActions(vlStrciptList3, ActionId::caEditMODBUSScript1, ActionId::caRemoveMODBUSScript1, ActionId::caMODBUSUP1, ActionId::caMODBUSDOWN1,
             modbusPage);
}

// --- M-Bus options ------------------------------------------------------------------

void TModuleListPages::primarySearchClicked(bool on) {
  // Only for type 7. Turning the search on or off writes one of two fixed values into the head's
  // address. The host then shows the page again, since the address, the range fields and their
  // visibility follow from it.
  if (showing_ || !host_.record() || type() != 7) return;
  TModuleBlock b = block();
  b.set(TModuleHead::Address, on ? B::kPrimarySearchOn : B::kPrimarySearchOff);
  store(b);
  if (host_.reloadPage) host_.reloadPage();
}

void TModuleListPages::rangeEdited(QLineEdit* box, bool high) {
  if (showing_ || !host_.record() || type() != 7) return;
  bool ok = false;
  // An empty or non-numeric text stores nothing.
  unsigned v = box->text().toUInt(&ok);
  if (!ok) return;  // the address stays as it was
  // A value above kMaxPrimaryAddress is stored as that maximum, and the field is rewritten to
  // match.
  if (v > B::kMaxPrimaryAddress) {
    v = B::kMaxPrimaryAddress;
    ShowQuietly(box, QString::number(v));
  }
  TModuleBlock b = block();
  // high selects the To bits, otherwise the From bits; only the low byte of the value is stored.
  setBits(b, high ? B::SearchTo : B::SearchFrom, v & 0xFF);
  store(b);
}

void TModuleListPages::macEdited() {
  if (showing_ || !host_.record()) return;
  // Two hexadecimal digits per byte in memory order; missing digits are 0.
  std::vector<uint8_t> mac(6, 0);
  const QString t = edRadioMACaddress1->text().toUpper();
  // At most 12 digits are read, the high nibble of each byte first. A short text leaves the rest
  // 0: "A" alone gives a first byte of 0xA0.
  for (int i = 0; i < t.size() && i < 12; ++i) {
    const int c = t.at(i).toLatin1();
    // Letters count from 10 at 'A'; the validator keeps other characters out of the field.
    const int v = c >= 'A' ? c - 'A' + 10 : c - '0';
    mac[std::size_t(i / 2)] |= uint8_t((i % 2 == 0 ? v << 4 : v) & 0xFF);
  }
  TModuleBlock b = block();
  b.set(B::RadioMAC, mac);
  store(b);
}

void TModuleListPages::fromMeterListClicked(bool on) {
  if (showing_ || !host_.record()) return;
  TModuleBlock b = block();
  setBits(b, B::FromMeterList, on);
  // Reading from the meter list uses the list's addresses: the module's own
  // address becomes 253 unless it is searching primary addresses.
  if (on && !cbPrimarySearch->isChecked()) {
    // The field is updated with the block so both show the same address.
    b.set(TModuleHead::Address, 253);
    ShowQuietly(mbus_->controls()->edModMBusAddress1, QStringLiteral("253"));
  }
  store(b);
}

// One setting serves both pages. The host stores it, and both check boxes follow it. Only the list
// on the current type's page is refilled, keeping its selected rows.
void TModuleListPages::registerFormatClicked(bool on) {
  if (host_.setFormatInteger) host_.setFormatInteger(on);
  ShowQuietly(cbRegisterFormat2, on);
  ShowQuietly(cbRegisterFormat3, on);
  if (!host_.record()) return;
  const ModulePage p = ModulePageOf(type());
  if (p == ModulePage::MODBUSReader) refreshReaderLists(SelectedRow(vlStrciptList2), SelectedRow(vlEventList2));
  if (p == ModulePage::MODBUS) refreshModbusList(SelectedRow(vlStrciptList3));
}

// --- Shared list edits ---------------------------------------------------------------

void TModuleListPages::removeFrom(const RecordListLayout& l, QTreeWidget* list, const QString& question,
                                  std::function<void(int)> refresh) {
  // Without a selection or a record, or when the user declines, the block is left alone. A false
  // RemoveRecord stops before store, so nothing is marked changed. refresh gets the removed row,
  // and fill clamps it to the new last row.
  const int row = SelectedRow(list);
  if (row < 0 || !host_.record()) return;
  if (!Prompt().ask(question)) return;
  TModuleBlock b = block();
  if (!RemoveRecord(b, l, std::size_t(row))) return;
  store(b);
  refresh(row);
}

// When SwapRecords returns false nothing is stored. Otherwise the selection follows the moved
// record: row 2 moved up is refreshed with row 1.
void TModuleListPages::moveIn(const RecordListLayout& l, QTreeWidget* list, int by, std::function<void(int)> refresh) {
  const int row = SelectedRow(list);
  if (row < 0 || !host_.record()) return;
  TModuleBlock b = block();
  if (!SwapRecords(b, l, std::size_t(row), std::size_t(row + by))) return;
  store(b);
  refresh(row + by);
}

namespace {
// On an empty list topLevelItem(-1) is null and nothing happens.
void ScrollToLast(QTreeWidget* list) {
  if (QTreeWidgetItem* it = list->topLevelItem(list->topLevelItemCount() - 1)) {
    list->scrollToItem(it);
    list->setFocus();
  }
}
}  // namespace

// --- M-Bus scripts and events ----------------------------------------------------------

namespace {
// Fills the "Scripts" page from a script, and reads it back checked.
void ShowMBusScript(TfmScriptEditor& ed, const TMBusScript& s) {
  const unsigned q = s.get(TMBusScript::Quantity);
  // A stored quantity beyond the combo's entries shows no selection, which TakeMBusScript refuses
  // until one is chosen.
  ed.cbScriptList1->setCurrentIndex(int(q) < ed.cbScriptList1->count() ? int(q) : -1);
  ed.edUnit1->setText(QString::number(getBits(s, TMBusScript::Unit)));
  ed.edTariff1->setText(QString::number(getBits(s, TMBusScript::Tariff)));
  ed.edStorage1->setText(QString::number(getBits(s, TMBusScript::Storage)));
  ed.cbFunction1->setCurrentIndex(int(getBits(s, TMBusScript::Function)));
}
// Returns the error text of the first invalid field, or an empty text after filling s. Unit and
// tariff run 0..15 and storage 0..63. s is reset before filling, so nothing from an earlier
// attempt remains.
QString TakeMBusScript(const TfmScriptEditor& ed, TMBusScript& s) {
  QString why;
  if (ed.cbScriptList1->currentIndex() < 0) return QStringLiteral("Choose a parameter name.");
  const auto unit = TfmScriptEditor::number(ed.edUnit1, QStringLiteral("Unit"), 0, 15, why);
  if (!unit) return why;
  const auto tariff = TfmScriptEditor::number(ed.edTariff1, QStringLiteral("Tariff"), 0, 15, why);
  if (!tariff) return why;
  const auto storage = TfmScriptEditor::number(ed.edStorage1, QStringLiteral("Storage"), 0, 63, why);
  if (!storage) return why;
  s = TMBusScript{};
  s.set(TMBusScript::Quantity, ed.cbScriptList1->currentIndex());
  setBits(s, TMBusScript::Unit, *unit);
  setBits(s, TMBusScript::Tariff, *tariff);
  setBits(s, TMBusScript::Storage, *storage);
  // With no function chosen, 0 is stored.
  setBits(s, TMBusScript::Function, unsigned(std::max(0, ed.cbFunction1->currentIndex())));
  return {};
}
}  // namespace

namespace {
// The fixed arrays of a module block are checked in the add actions too: an
// action may be triggered while its enabled state lags behind (the update
// pass runs when the program is idle). The user hears why nothing opened.
bool RefuseWhenFull(const TModuleBlock& b, const RecordListLayout& l, const char* what) {
  // Returns false while there is room. At capacity it warns and returns true; capacity 27 and what
  // "script" read "The script list is full: a module holds at most 27 scripts."
  if (RecordCount(b, l) < l.capacity) return false;
  Prompt().message(QStringLiteral("The %1 list is full: a module holds at most %2 %1s.")
                       .arg(QLatin1String(what))
                       .arg(l.capacity),
                   MessageKind::Warning);
  return true;
}
}  // namespace

// A full list is refused before the dialog opens. After the dialog the block is read again, and a
// false AppendRecord stores nothing.
void TModuleListPages::addScript() {
  if (!host_.record()) return;
  TModuleBlock b = block();
  if (RefuseWhenFull(b, kMBusScriptList, "script")) return;
  TfmScriptEditor ed(false, window_);
  ed.setPage(TfmScriptEditor::kScripts, QStringLiteral("Add script"));
  TMBusScript s;
  ed.validate = [&] { return TakeMBusScript(ed, s); };
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  b = block();
  if (!AppendRecord(b, kMBusScriptList, RecordBytes(s))) return;
  store(b);
  // The new last row is selected while the event list keeps its selection; the script list is then
  // scrolled to it.
  refreshMBusLists(int(RecordCount(b, kMBusScriptList)) - 1, SelectedRow(vlEventList1));
  ScrollToLast(vlStrciptList1);
}

// The row is taken before the dialog and checked against the block's fresh count after it, since
// the list may have shrunk meanwhile.
void TModuleListPages::editScript() {
  const int row = SelectedRow(vlStrciptList1);
  if (row < 0 || !host_.record()) return;
  TModuleBlock b = block();
  TfmScriptEditor ed(false, window_);
  ed.setPage(TfmScriptEditor::kScripts, QStringLiteral("Edit script"));
  ShowMBusScript(ed, RecordFrom<TMBusScript>(GetRecord(b, kMBusScriptList, std::size_t(row))));
  TMBusScript s;
  ed.validate = [&] { return TakeMBusScript(ed, s); };
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  b = block();
  if (std::size_t(row) >= RecordCount(b, kMBusScriptList)) return;
  PutRecord(b, kMBusScriptList, std::size_t(row), RecordBytes(s));
  store(b);
  refreshMBusLists(row, SelectedRow(vlEventList1));
}

void TModuleListPages::removeScript() {
  removeFrom(kMBusScriptList, vlStrciptList1, QStringLiteral("Really remove selected script?"),
             [this](int row) { refreshMBusLists(row, SelectedRow(vlEventList1)); });
}

void TModuleListPages::moveScript(int by) {
  moveIn(kMBusScriptList, vlStrciptList1, by, [this](int row) { refreshMBusLists(row, SelectedRow(vlEventList1)); });
}

// add true appends a new event; add false edits the selected row. scripts and quantityByte go to
// EventQuantityChoices to offer the quantities the event may watch. The edited event's own
// quantity is passed with them.
void TModuleListPages::eventDialog(bool add, const RecordListLayout& scripts, std::size_t quantityByte,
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
  // For an add the event starts default-constructed and own is -1.
  const TModuleEvent present = add ? TModuleEvent{} : RecordFrom<TModuleEvent>(GetRecord(b, kModuleEventList, std::size_t(row)));
  const int own = add ? -1 : int(present.get(TModuleEvent::Quantity));
  TfmScriptEditor ed(false, window_);
  ed.setPage(TfmScriptEditor::kEvents, add ? addCaption : QStringLiteral("Edit event"));
  for (unsigned q : EventQuantityChoices(b, scripts, quantityByte, own))
    ed.cbParameterType1->addItem(Qs(QuantityText(q)), q);
  ed.cbParameterType1->setCurrentIndex(0);
  if (!add) {
    // findData gives -1 when the stored quantity is no longer offered, and the first entry is
    // chosen instead.
    ed.cbParameterType1->setCurrentIndex(std::max(0, ed.cbParameterType1->findData(unsigned(own))));
    const unsigned kind = getBits(present, TModuleEvent::Kind);
    // A stored kind beyond the combo's entries shows no selection, which validate refuses.
    ed.cbEventType1->setCurrentIndex(int(kind) < ed.cbEventType1->count() ? int(kind) : -1);
    ed.edUnit2->setText(QString::number(getBits(present, TModuleEvent::Unit)));
    ed.edValue1->setText(QString::number(present.get(TModuleEvent::CompareValue)));
  } else {
    ed.cbEventType1->setCurrentIndex(0);
    ed.edValue1->setText(QStringLiteral("0"));
  }
  TModuleEvent e;
  // Returns an error text for the first invalid field, or empty once e is filled. e is reset
  // first, so it holds only the last valid input; ed and e are captured by reference and outlive
  // the dialog run.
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
  // While the modal dialog is open the record can be replaced or another slot chosen. The edit is
  // then dropped instead of landing in another block.
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  // The block is read again after the dialog, so changes made meanwhile are kept; an edited row
  // beyond the fresh count stores nothing.
  b = block();
  if (add) {
    if (!AppendRecord(b, kModuleEventList, RecordBytes(e))) return;
  } else {
    if (std::size_t(row) >= RecordCount(b, kModuleEventList)) return;
    PutRecord(b, kModuleEventList, std::size_t(row), RecordBytes(e));
  }
  store(b);
  // After an add, the new last row is selected and scrolled into view.
  refresh(add ? int(RecordCount(b, kModuleEventList)) - 1 : row);
  if (add) ScrollToLast(list);
}

// M-Bus events choose among the M-Bus script list's quantities with quantityByte 0; the event list
// keeps the script list's selection.
void TModuleListPages::addEvent() {
  eventDialog(true, kMBusScriptList, 0, QStringLiteral("Add event"),
              [this](int row) { refreshMBusLists(SelectedRow(vlStrciptList1), row); }, vlEventList1);
}
void TModuleListPages::editEvent() {
  eventDialog(false, kMBusScriptList, 0, QString(),
              [this](int row) { refreshMBusLists(SelectedRow(vlStrciptList1), row); }, vlEventList1);
}
void TModuleListPages::removeEvent() {
  removeFrom(kModuleEventList, vlEventList1, QStringLiteral("Really remove selected event?"),
             [this](int row) { refreshMBusLists(SelectedRow(vlStrciptList1), row); });
}

// --- MODBUS Reader --------------------------------------------------------------------------

namespace {
using RS = TMODBUSReaderScript;
// pick leaves a combo without selection for a stored value beyond its entries, which
// TakeReaderScript then refuses. The register is written in HEX or not as the dialog's
// hexRegisters says.
void ShowReaderScript(TfmScriptEditor& ed, const RS& s) {
  auto pick = [](QComboBox* c, unsigned v) { c->setCurrentIndex(int(v) < c->count() ? int(v) : -1); };
  pick(ed.cbScriptList2, s.get(RS::Quantity));
  pick(ed.cbDim2, s.get(RS::Dim));
  ed.edUnit22->setText(QString::number(getBits(s, RS::Unit)));
  ed.edTariff22->setText(QString::number(getBits(s, RS::Tariff)));
  pick(ed.cbFormat2, getBits(s, RS::Format));
  pick(ed.cb10xy2, getBits(s, RS::Exponent));
  ed.edReg2->setText(Qs(RegisterText(s.get(RS::Register), ed.hexRegisters())));
}
// All four lists need a selection. The register is checked before unit and tariff (0..15 each), so
// its error is reported first. s is reset before filling.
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

void TModuleListPages::addReaderScript() {
  if (!host_.record()) return;
  TModuleBlock b = block();
  if (RefuseWhenFull(b, kModbusReaderScriptList, "script")) return;
  // The dialog gets the page's HEX check state, which sets how its register field is shown and
  // read.
  TfmScriptEditor ed(cbRegisterFormat2->isChecked(), window_);
  ed.setPage(TfmScriptEditor::kModbusReader, QStringLiteral("Add MODBUS script"));
  RS s;
  ed.validate = [&] { return TakeReaderScript(ed, s); };
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  b = block();
  if (!AppendRecord(b, kModbusReaderScriptList, RecordBytes(s))) return;
  store(b);
  // The new last row is selected, and the event list keeps its selection.
  refreshReaderLists(int(RecordCount(b, kModbusReaderScriptList)) - 1, SelectedRow(vlEventList2));
  ScrollToLast(vlStrciptList2);
}

void TModuleListPages::editReaderScript() {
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
  if (std::size_t(row) >= RecordCount(b, kModbusReaderScriptList)) return;
  PutRecord(b, kModbusReaderScriptList, std::size_t(row), RecordBytes(s));
  store(b);
  refreshReaderLists(row, SelectedRow(vlEventList2));
}

void TModuleListPages::removeReaderScript() {
  removeFrom(kModbusReaderScriptList, vlStrciptList2, QStringLiteral("Really remove selected script?"),
             [this](int row) { refreshReaderLists(row, SelectedRow(vlEventList2)); });
}
void TModuleListPages::moveReaderScript(int by) {
  moveIn(kModbusReaderScriptList, vlStrciptList2, by,
         [this](int row) { refreshReaderLists(row, SelectedRow(vlEventList2)); });
}
// Reader events choose among the Reader script list's quantities with quantityByte 4.
void TModuleListPages::addReaderEvent() {
  eventDialog(true, kModbusReaderScriptList, 4, QStringLiteral("Add MODBUS event"),
              [this](int row) { refreshReaderLists(SelectedRow(vlStrciptList2), row); }, vlEventList2);
}
void TModuleListPages::editReaderEvent() {
  eventDialog(false, kModbusReaderScriptList, 4, QString(),
              [this](int row) { refreshReaderLists(SelectedRow(vlStrciptList2), row); }, vlEventList2);
}
void TModuleListPages::removeReaderEvent() {
  removeFrom(kModuleEventList, vlEventList2, QStringLiteral("Really remove selected event?"),
             [this](int row) { refreshReaderLists(SelectedRow(vlStrciptList2), row); });
}

// --- MODBUS ---------------------------------------------------------------------------------

namespace {
using MS = TMODBUSScript;
// Slave address runs 0..255 and the register goes through registerValue. With no function chosen,
// 0 is stored; s is reset before filling.
QString TakeModbusScript(const TfmScriptEditor& ed, MS& s) {
  QString why;
  const auto address = TfmScriptEditor::number(ed.edModBusAddr, QStringLiteral("ModBus Address"), 0, 255, why);
  if (!address) return why;
  const auto reg = ed.registerValue(ed.edReg3, QStringLiteral("Register"), why);
  if (!reg) return why;
  // The count shares its byte with the function bit: 1 ... 127.
  const auto count = TfmScriptEditor::number(ed.edRegCount3, QStringLiteral("Registers count"), 1, 127, why);
  if (!count) return why;
  s = MS{};
  s.set(MS::SlaveAddress, *address);
  s.set(MS::Register, *reg);
  setBits(s, MS::RegisterCount, *count);
  setBits(s, MS::Function, unsigned(std::max(0, ed.cbMODBUSReadingFunc->currentIndex())));
  return {};
}
}  // namespace

void TModuleListPages::addModbusScript() {
  if (!host_.record()) return;
  TModuleBlock b = block();
  if (RefuseWhenFull(b, kModbusScriptList, "script")) return;
  // The dialog gets the MODBUS page's HEX check state for its register field.
  TfmScriptEditor ed(cbRegisterFormat3->isChecked(), window_);
  ed.setPage(TfmScriptEditor::kModbus, QStringLiteral("Add MODBUS script"));
  MS s;
  ed.validate = [&] { return TakeModbusScript(ed, s); };
  const Held h = held();
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  b = block();
  if (!AppendRecord(b, kModbusScriptList, RecordBytes(s))) return;
  store(b);
  refreshModbusList(int(RecordCount(b, kModbusScriptList)) - 1);
  ScrollToLast(vlStrciptList3);
}

void TModuleListPages::editModbusScript() {
  const int row = SelectedRow(vlStrciptList3);
  if (row < 0 || !host_.record()) return;
  TModuleBlock b = block();
  TfmScriptEditor ed(cbRegisterFormat3->isChecked(), window_);
  ed.setPage(TfmScriptEditor::kModbus, QStringLiteral("Edit MODBUS script"));
  // The fields are filled directly from the stored script, the register in the dialog's hex
  // setting.
  const MS present = RecordFrom<MS>(GetRecord(b, kModbusScriptList, std::size_t(row)));
  ed.edModBusAddr->setText(QString::number(present.get(MS::SlaveAddress)));
  ed.edReg3->setText(Qs(RegisterText(present.get(MS::Register), ed.hexRegisters())));
  ed.edRegCount3->setText(QString::number(getBits(present, MS::RegisterCount)));
  ed.cbMODBUSReadingFunc->setCurrentIndex(int(getBits(present, MS::Function)));
  MS s;
  ed.validate = [&] { return TakeModbusScript(ed, s); };
  const Held h = held();
  // After the dialog the block is read again, and a row beyond the fresh count stores nothing.
  if (RunDialog(ed) != QDialog::Accepted || !stillHeld(h)) return;
  b = block();
  if (std::size_t(row) >= RecordCount(b, kModbusScriptList)) return;
  PutRecord(b, kModbusScriptList, std::size_t(row), RecordBytes(s));
  store(b);
  refreshModbusList(row);
}

void TModuleListPages::removeModbusScript() {
  removeFrom(kModbusScriptList, vlStrciptList3, QStringLiteral("Really remove selected script?"),
             [this](int row) { refreshModbusList(row); });
}
void TModuleListPages::moveModbusScript(int by) {
  moveIn(kModbusScriptList, vlStrciptList3, by, [this](int row) { refreshModbusList(row); });
}

}  // namespace tarn::ui

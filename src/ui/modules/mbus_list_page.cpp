/*
 * Builds and runs the M-Bus options of the module page, together with its script and event lists.
 * build creates the widgets and connects each one to a handler that reads the module block,
 * changes one field and stores the block. show writes the block into the widgets with showing_
 * set, so those handlers stay quiet. refreshLists then refills both lists, and updateStates sets
 * what is visible and enabled from the module type, the interface and the firmware revision. The
 * list actions open the script editor and store a change only if the same record is still held
 * when the dialog closes.
 */
#include "ui/modules/mbus_list_page.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QTreeWidget>
#include <QValidator>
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
#include "ui/base/app_context.h"
#include "ui/base/dialog_runner.h"
#include "ui/base/user_prompt.h"
#include "ui_module_mbus_page.h"

namespace tarn::ui {

TARN_MODULE_PAGE_IMPL(TModuleMBusPage)

ModuleCommonControls CommonControls(TModuleMBusPage* p) {
  Ui::TModuleMBusPage* u = p->controls();
  ModuleCommonControls c;
  c.page = 1;
  c.status = u->cbModStatus1;
  c.extSwitch = u->cbExtSwitch1;
  c.interfaceType = u->cbModInterfaceType1;
  c.baudrate = u->cbModBaudrate1;
  c.parity = u->cbModParity1;
  c.arrayIndex = u->cbArrayIndex1;
  c.address = u->edModMBusAddress1;
  c.readingPeriod = u->edModReadingPeriod1;
  c.timeOffsetLabel = u->lbOffSetTime2;
  c.timeOffset = u->edOffSetTime2;
  return c;
}


namespace {
using B = TMBusBlock;

// Hexadecimal digits only; lower-case letters become upper case as typed
// (or pasted).
class UpperHexValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Empty text counts as Acceptable. For example, "a1" is turned into "A1" and passes, while "G"
  // is Invalid, so that key is refused.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    for (const QChar c : input)
      if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
        return Invalid;
    return Acceptable;
  }
};
}  // namespace

// The widgets are built first, so the actions and lists exist before handlers are attached. A
// double click on a row triggers that list's edit action.
MBusListPage::MBusListPage(QWidget* window, TModuleMBusPage* page, Host host)
    : ModuleListPage(window, std::move(host)), page_(page) {
  build(page);
  onAction(ActionId::caAddScript1, [this] { addScript(); });
  onAction(ActionId::caEditScript1, [this] { editScript(); });
  onAction(ActionId::caRemoveScript1, [this] { removeScript(); });
  onAction(ActionId::caUP1, [this] { moveScript(-1); });
  onAction(ActionId::caDOWN1, [this] { moveScript(1); });
  onAction(ActionId::caAddEvent1, [this] { addEvent(); });
  onAction(ActionId::caEditEvent1, [this] { editEvent(); });
  onAction(ActionId::caRemoveEvent1, [this] { removeEvent(); });
  editOnDoubleClick(vlStrciptList1, ActionId::caEditScript1);
  editOnDoubleClick(vlEventList1, ActionId::caEditEvent1);
}

// Creates the options group and both list groups on the page's layout and connects every control.
// Each control changes the block directly, except the primary search, range, meter list and MAC
// controls, which have their own handlers.
void MBusListPage::build(TModuleMBusPage* page) {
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
  // Twelve digits make up the six MAC bytes that macEdited packs.
  edRadioMACaddress1->setMaxLength(12);
  edRadioMACaddress1->setValidator(new UpperHexValidator(edRadioMACaddress1));
  cbUniteArray = NamedCheck(box, "cbUniteArray", "Unite");
  edqvu4T4update = NamedEdit(box, "edqvu4T4update", 140);
  // Starts at "10". The text is read through t4Text and set through showT4Text; no handler here
  // stores it in the block.
  edqvu4T4update->setText(QStringLiteral("10"));
  UseFloatKeys(edqvu4T4update, LocaleDecimalSeparator());
  // A tool button takes the action of the given id as its default action when that action exists;
  // otherwise the button has no action.
  auto tool = [this, box](const char* name, ActionId id) {
    auto* b = new QToolButton(box);
    b->setObjectName(QString::fromLatin1(name));
    if (QAction* a = action(id)) b->setDefaultAction(a);
    return b;
  };
  btReadMeterList1 = tool("btReadMeterList1", ActionId::caReadMeterList);
  btClearMeterList1 = tool("btClearMeterList1", ActionId::caClearMeterList);
  btqvu4T4update = tool("btqvu4T4update", ActionId::caqvu4T4update);
  UseDigitKeys(edFromAddr);
  UseDigitKeys(edToAddr);
  UseDigitKeys(edRecordCount);

  // r moves on after the last widget of each grid row.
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
  g->setColumnStretch(4, 1);

  // The options group goes at position 1 of the page layout, the script list at 2 and the event
  // list at 3.
  u->vltbDevices1->insertWidget(1, box);
  u->vltbDevices1->insertWidget(
      2, listGroup(gbScriptList1, vlStrciptList1, "gbScriptList1", "vlStrciptList1",
                   QStringLiteral("Script list (Max - 27)"), MBusScriptColumns(),
                   {ActionId::caAddScript1, ActionId::caEditScript1, ActionId::caRemoveScript1, ActionId::caUP1, ActionId::caDOWN1}));
  u->vltbDevices1->insertWidget(
      3, listGroup(gbEventList1, vlEventList1, "gbEventList1", "vlEventList1", QStringLiteral("Event list (Max - 6)"),
                   EventColumns(), {ActionId::caAddEvent1, ActionId::caEditEvent1, ActionId::caRemoveEvent1}));

  // Wraps a block change f into a slot. The slot is ignored while show is writing or while no
  // record is held. Otherwise it reads the block, applies f with the signal's arguments and stores
  // the block.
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
  // Text that is not a number stores nothing. A value above 200 is stored as 200 and the edit is
  // rewritten, so "250" stores 200.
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
    // showMac does nothing for any interface other than radio, so the MAC edit keeps its text
    // until the page is shown again.
    if (!showing_ && host_.record()) showMac(index == int(B::kRadioInterface));
  });
  connect(cbUniteArray, &QCheckBox::clicked, this, edited([](TModuleBlock& b, bool on) { setBits(b, B::Unite, on); }));
}

// --- Showing ------------------------------------------------------------------------

void MBusListPage::refreshLists(int scriptRow, int eventRow) {
  // Refills both lists with their rows, a damaged-count flag and the raw count byte, selecting the
  // rows given. updateStates follows, because the add actions depend on the list counts.
  const TModuleBlock b = block();
  fill(vlStrciptList1, gbScriptList1, QStringLiteral("Script list (Max - 27)"), MBusScriptRows(b),
       RecordCountDamaged(b, kMBusScriptList), b.bytes[kMBusScriptList.countOffset], scriptRow);
  fill(vlEventList1, gbEventList1, QStringLiteral("Event list (Max - 6)"), EventRows(b),
       RecordCountDamaged(b, kModuleEventList), b.bytes[kModuleEventList.countOffset], eventRow);
  updateStates();
}

// Writes the block into the widgets with showing_ set. Types 8 and 23 show the address and refill
// the device type combo with that type's own name list; a stored index beyond those names selects
// nothing. Every other type shows the archive bits, the record count and primary search, and type
// 7 also shows the search range while primary search is on.
void MBusListPage::show() {
  if (!host_.record()) return;
  showing_ = true;
  const TModuleBlock b = block();
  const unsigned t = type();
  Ui::TModuleMBusPage* u = page_->controls();
  ShowQuietly(cbShortAsk, b.get(Bit{TModuleHead::Flags.off, 5}));
  const uint32_t address = b.get(TModuleHead::Address);
  if (t == 8 || t == 23) {
    ShowQuietly(u->edModMBusAddress1, QString::number(address));
    const QSignalBlocker quiet(cbReadingDeviceType);
    cbReadingDeviceType->clear();
    for (const char* name : t == 8 ? MulticalDeviceNames : SempalDeviceNames)
      cbReadingDeviceType->addItem(QString::fromUtf8(name));
    const unsigned v = b.get(B::DeviceType);
    cbReadingDeviceType->setCurrentIndex(int(v) < cbReadingDeviceType->count() ? int(v) : -1);
  } else {
    ShowQuietly(cbMomentData, getBits(b, B::MomentData));
    ShowQuietly(cbHoursData, getBits(b, B::HoursData));
    ShowQuietly(cbDaysData, getBits(b, B::DaysData));
    ShowQuietly(edRecordCount, QString::number(b.get(B::RecordCount)));
    ShowQuietly(cbPrimarySearch, getBits(b, B::PrimarySearch));
    if (t == 7 && getBits(b, B::PrimarySearch)) {
      ShowQuietly(edFromAddr, QString::number(getBits(b, B::SearchFrom)));
      ShowQuietly(edToAddr, QString::number(getBits(b, B::SearchTo)));
    }
  }
  showMac(b.get(TModuleHead::InterfaceType) == B::kRadioInterface);
  ShowQuietly(cbMBusDeviceList, getBits(b, B::FromMeterList));
  ShowQuietly(cbUniteArray, getBits(b, B::Unite));
  showing_ = false;
  // The lists are refilled with their first rows selected.
  refreshLists(0, 0);
}

// The MAC is shown only for the radio interface. Each byte becomes two upper-case hexadecimal
// digits in memory order, so bytes 0x0A, 0xBC and so on give "0ABC" and so on.
void MBusListPage::showMac(bool radio) {
  const TModuleBlock b = block();
  if (!radio) return;
  QString mac;
  for (uint8_t byte : b.get(B::RadioMAC)) mac += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
  ShowQuietly(edRadioMACaddress1, mac);
}

QString MBusListPage::t4Text() const { return edqvu4T4update->text(); }
void MBusListPage::showT4Text(const QString& text) { ShowQuietly(edqvu4T4update, text); }

// --- States ---------------------------------------------------------------------------

void MBusListPage::updateStates() {
  // Sets visibility and enabled state from the type. Types 1 and 7 get short ask and the meter
  // list, type 7 alone gets primary search and its range, types 8 and 23 get the device type
  // combo, type 29 gets the archive options and no event list, type 19 gets unite and type 1 gets
  // the T4 update. Without a record the type is taken as 0.
  const TFullModuleConfig* cfg = host_.record();
  const unsigned t = cfg ? type() : 0;
  const TModuleBlock b = block();

  // M-Bus page.
  const bool mbusPage = cfg && ModulePageOf(t) == ModulePage::MBus;
  const bool typeMeters = t == 1 || t == 7;
  const bool primaryShown = t == 7;
  const bool primary = primaryShown && getBits(b, B::PrimarySearch);
  const bool deviceTypes = t == 8 || t == 23;
  Ui::TModuleMBusPage* u = page_->controls();
  cbShortAsk->setVisible(typeMeters);
  cbPrimarySearch->setVisible(primaryShown && !deviceTypes);
  for (QWidget* w : {static_cast<QWidget*>(lbFromAddr), static_cast<QWidget*>(edFromAddr),
                     static_cast<QWidget*>(lbToAddr), static_cast<QWidget*>(edToAddr)})
    w->setVisible(primary);
  // Among the device types the address is shown for 23 but not for 8. For other types it is hidden
  // while primary search is on, since the range edits take its place.
  const bool addressShown = deviceTypes ? t == 23 : !primary;
  u->lbModMBusAddress1->setVisible(addressShown);
  u->edModMBusAddress1->setVisible(addressShown);
  lbReadingDeviceType->setVisible(deviceTypes);
  cbReadingDeviceType->setVisible(deviceTypes);
  for (QWidget* w : {static_cast<QWidget*>(cbMomentData), static_cast<QWidget*>(cbHoursData),
                     static_cast<QWidget*>(cbDaysData), static_cast<QWidget*>(lbRecordCount),
                     static_cast<QWidget*>(edRecordCount)})
    w->setVisible(t == 29);
  // Record count can be edited only while hours or days data is checked.
  const bool archiveCount = t == 29 && (cbHoursData->isChecked() || cbDaysData->isChecked());
  lbRecordCount->setEnabled(archiveCount);
  edRecordCount->setEnabled(archiveCount);
  const bool radio = b.get(TModuleHead::InterfaceType) == B::kRadioInterface;
  lbRadioMACaddress1->setVisible(radio);
  edRadioMACaddress1->setVisible(radio);
  u->lbOffSetTime2->setVisible(!radio);
  u->edOffSetTime2->setVisible(!radio);
  cbUniteArray->setVisible(t == 19);
  // While unite is checked on type 19, the array index cannot be chosen.
  u->cbArrayIndex1->setEnabled(!(t == 19 && cbUniteArray->isChecked()));
  cbMBusDeviceList->setVisible(typeMeters);
  btReadMeterList1->setVisible(typeMeters);
  btClearMeterList1->setVisible(typeMeters);
  // A missing revision callback counts as 0, which keeps the meter list off, since the list needs
  // revision 46 or later.
  const int revision = host_.firmwareRevision ? host_.firmwareRevision() : 0;
  const bool listUsable = mbusPage && typeMeters && revision >= 46;
  cbMBusDeviceList->setEnabled(listUsable);
  const bool lists = listUsable && cbMBusDeviceList->isChecked();
  // Each meter list action is enabled only while the list is usable and checked and the action has
  // a handler bound.
  for (ActionId name : {ActionId::caReadMeterList, ActionId::caClearMeterList, ActionId::caWriteMeterList, ActionId::caUpdateMeterList})
    enable(name, lists && bound(name));
  btqvu4T4update->setVisible(t == 1);
  edqvu4T4update->setVisible(t == 1);
  const bool t4 = mbusPage && t == 1 && bound(ActionId::caqvu4T4update);
  enable(ActionId::caqvu4T4update, t4);
  edqvu4T4update->setEnabled(t4);
  gbEventList1->setVisible(t != 29);

  // A script can be added until the list reaches its capacity. Adding an event also needs at least
  // one script and a type other than 29.
  enable(ActionId::caAddScript1, mbusPage && RecordCount(b, kMBusScriptList) < kMBusScriptList.capacity);
  enable(ActionId::caAddEvent1, mbusPage && t != 29 && RecordCount(b, kModuleEventList) < kModuleEventList.capacity &&
                                    RecordCount(b, kMBusScriptList) > 0);
  rowActions(vlStrciptList1, ActionId::caEditScript1, ActionId::caRemoveScript1, ActionId::caUP1, ActionId::caDOWN1, mbusPage);
  rowActions(vlEventList1, ActionId::caEditEvent1, ActionId::caRemoveEvent1, std::nullopt, std::nullopt, mbusPage && t != 29);
}

// --- M-Bus options ------------------------------------------------------------------

void MBusListPage::primarySearchClicked(bool on) {
  // Only type 7 searches primary addresses. The switch is stored as one of two address values, and
  // the host reloads the page when it provides a reloadPage callback.
  if (showing_ || !host_.record() || type() != 7) return;
  TModuleBlock b = block();
  b.set(TModuleHead::Address, on ? B::kPrimarySearchOn : B::kPrimarySearchOff);
  store(b);
  if (host_.reloadPage) host_.reloadPage();
}

// Type 7 only. An entry above kMaxPrimaryAddress is stored as that maximum and the edit is
// rewritten. The low byte goes into the start or end field of the range.
void MBusListPage::rangeEdited(QLineEdit* box, bool high) {
  if (showing_ || !host_.record() || type() != 7) return;
  bool ok = false;
  unsigned v = box->text().toUInt(&ok);
  if (!ok) return;  // the address stays as it was
  if (v > B::kMaxPrimaryAddress) {
    v = B::kMaxPrimaryAddress;
    ShowQuietly(box, QString::number(v));
  }
  TModuleBlock b = block();
  setBits(b, high ? B::SearchTo : B::SearchFrom, v & 0xFF);
  store(b);
}

void MBusListPage::macEdited() {
  if (showing_ || !host_.record()) return;
  // Two hexadecimal digits per byte in memory order; missing digits are 0.
  std::vector<uint8_t> mac(6, 0);
  const QString t = edRadioMACaddress1->text().toUpper();
  // Digit i sets byte i / 2: its high nibble when i is even and its low nibble when i is odd. For
  // example, "0A1" gives the bytes 0x0A, 0x10, 0, 0, 0, 0. The validator keeps the text to
  // hexadecimal digits.
  for (int i = 0; i < t.size() && i < 12; ++i) {
    const int c = t.at(i).toLatin1();
    const int v = c >= 'A' ? c - 'A' + 10 : c - '0';
    mac[std::size_t(i / 2)] |= uint8_t((i % 2 == 0 ? v << 4 : v) & 0xFF);
  }
  TModuleBlock b = block();
  b.set(B::RadioMAC, mac);
  store(b);
}

void MBusListPage::fromMeterListClicked(bool on) {
  if (showing_ || !host_.record()) return;
  TModuleBlock b = block();
  setBits(b, B::FromMeterList, on);
  // Reading from the meter list uses the list's addresses: the module's own
  // address becomes 253 unless it is searching primary addresses.
  if (on && !cbPrimarySearch->isChecked()) {
    b.set(TModuleHead::Address, 253);
    ShowQuietly(page_->controls()->edModMBusAddress1, QStringLiteral("253"));
  }
  store(b);
}

// --- Scripts and events ----------------------------------------------------------

namespace {
// Fills the "Scripts" page from a script, and reads it back checked.
void ShowMBusScript(TfmScriptEditor& ed, const TMBusScript& s) {
  // A quantity beyond the combo's items selects nothing, so validate then asks for a parameter
  // name.
  const unsigned q = s.get(TMBusScript::Quantity);
  ed.cbScriptList1->setCurrentIndex(int(q) < ed.cbScriptList1->count() ? int(q) : -1);
  ed.edUnit1->setText(QString::number(getBits(s, TMBusScript::Unit)));
  ed.edTariff1->setText(QString::number(getBits(s, TMBusScript::Tariff)));
  ed.edStorage1->setText(QString::number(getBits(s, TMBusScript::Storage)));
  ed.cbFunction1->setCurrentIndex(int(getBits(s, TMBusScript::Function)));
}
// Returns the first error, or an empty string after filling s. Unit and tariff must be 0..15 and
// storage 0..63. s is reset first, so any field not set here is zero. A function combo with no
// selection is stored as 0.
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
  setBits(s, TMBusScript::Function, unsigned(std::max(0, ed.cbFunction1->currentIndex())));
  return {};
}
}  // namespace

// Refuses at once when the list is full. held and stillHeld make sure the dialog's result goes
// only into the record that was held when the dialog opened. The block is read again, and the
// script is appended only if AppendRecord succeeds; the new last row is then selected and scrolled
// to.
void MBusListPage::addScript() {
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
  refreshLists(int(RecordCount(b, kMBusScriptList)) - 1, SelectedRow(vlEventList1));
  ScrollToLast(vlStrciptList1);
}

// The row is taken before the dialog and checked against the count read afterwards, so a row
// removed in the meantime is not written.
void MBusListPage::editScript() {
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
  refreshLists(row, SelectedRow(vlEventList1));
}

// Removing and moving go through shared helpers, which call back with the row to select. The event
// list keeps its own selection.
void MBusListPage::removeScript() {
  removeFrom(kMBusScriptList, vlStrciptList1, QStringLiteral("Really remove selected script?"),
             [this](int row) { refreshLists(row, SelectedRow(vlEventList1)); });
}

void MBusListPage::moveScript(int by) {
  moveIn(kMBusScriptList, vlStrciptList1, by, [this](int row) { refreshLists(row, SelectedRow(vlEventList1)); });
}

// Events go through the shared event dialog, which is given the script list. The edit call passes
// no title.
void MBusListPage::addEvent() {
  eventDialog(true, kMBusScriptList, 0, QStringLiteral("Add event"),
              [this](int row) { refreshLists(SelectedRow(vlStrciptList1), row); }, vlEventList1);
}
void MBusListPage::editEvent() {
  eventDialog(false, kMBusScriptList, 0, QString(),
              [this](int row) { refreshLists(SelectedRow(vlStrciptList1), row); }, vlEventList1);
}
void MBusListPage::removeEvent() {
  removeFrom(kModuleEventList, vlEventList1, QStringLiteral("Really remove selected event?"),
             [this](int row) { refreshLists(SelectedRow(vlStrciptList1), row); });
}

}  // namespace tarn::ui

/*
 * Builds the Elgama, ESMB and ABB setting groups and the Elgama device list into their pages, and
 * keeps them in step with the selected slot's block. Most controls are bound through bindings_ to
 * a byte offset in the whole configuration: the slot's block offset plus the field's offset. The
 * show methods rebind every control while showing_ is set, which also displays the stored value.
 * The change handlers look up the binding and store the new value straight into the configuration
 * data. The device list is edited through the script editor on a copy of the block that store
 * writes back. updateStates then enables or shows controls and actions from the slot's type and
 * the values shown.
 */
#include "ui/modules/module_device_pages.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/modules/bit_field.h"
#include "core/modules/elgama_devices.h"
#include "core/modules/heat_system.h"
#include "core/modules/module_lists.h"
#include "core/modules/module_types.h"
#include "ui/config/input_filters.h"
#include "ui/modules/module_pages.h"
#include "ui/modules/page_widgets.h"
#include "ui/modules/script_editor.h"
#include "ui/base/app_context.h"
#include "ui/base/dialog_runner.h"
#include "ui/base/user_prompt.h"
#include "ui_module_abb_page.h"
#include "ui_module_elgama_page.h"
#include "ui_module_esmb_page.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

TARN_MODULE_PAGE_IMPL(TModuleElgamaPage)

TARN_MODULE_PAGE_IMPL(TModuleESMBPage)

TARN_MODULE_PAGE_IMPL(TModuleABBPage)


namespace {
using M = TFullModuleConfig;
using E = TElgamaBlock;
using S = TESMBBlock;
using A = TABBBlock;
using H = THeatBlock;

// Property holding how many named entries List put in a box; entries beyond that count are extra
// ones added by ShowItem.
const char* const kKnownItems = "knownItems";

// Creates a list with the given entries and records their count under kKnownItems.
QComboBox* List(QWidget* parent, const char* name, const ModuleValueList& items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  for (const char* t : items) c->addItem(QString::fromUtf8(t));
  c->setProperty(kKnownItems, c->count());
  return c;
}
QLineEdit* NumberEdit(QWidget* parent, const char* name) {
  QLineEdit* e = NamedEdit(parent, name, 160);
  UseDigitKeys(e);
  return e;
}
// Accepts only digits and dots, at most 15 characters, which is enough for a dotted address such
// as 255.255.255.255.
QLineEdit* AddressEdit(QWidget* parent, const char* name) {
  QLineEdit* e = NamedEdit(parent, name, 160);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]{0,15}")), e));
  return e;
}

// Boxes without the property count all their entries as known.
int Known(const QComboBox* box) {
  const QVariant v = box->property(kKnownItems);
  return v.isValid() ? v.toInt() : box->count();
}

// Shows a stored list index. An index the list has no entry for shows its
// number as an extra entry, which stores nothing when chosen.
void ShowItem(QComboBox* box, int index) {
  // Signals are blocked, so showing never reaches comboChanged. Extra entries from an earlier call
  // are removed first, so ShowItem leaves at most one. Example: with 4 known entries, index 6 adds
  // "6" as entry 4 and selects it; a later index 2 removes it and selects entry 2.
  const QSignalBlocker quiet(box);
  while (box->count() > Known(box)) box->removeItem(box->count() - 1);
  if (index >= 0 && index < Known(box)) {
    box->setCurrentIndex(index);
  } else if (index >= 0) {
    box->addItem(QString::number(index));
    box->setCurrentIndex(box->count() - 1);
  } else {
    // A negative index leaves the list unselected.
    box->setCurrentIndex(-1);
  }
}

// The stored index a list shows (its number for an extra entry).
int ShownIndex(const QComboBox* box) {
  // With no selection this returns -1; for an extra entry such as "6" it returns 6, so the stored
  // number still drives updateStates.
  const int i = box->currentIndex();
  return i < Known(box) ? i : box->currentText().toInt();
}

// The label goes in col and its widget in col+1, so calls with col 0 and col 2 put two pairs on
// one grid row.
void Grid(QGridLayout* g, int row, int col, QLabel* label, QWidget* w) {
  g->addWidget(label, row, col);
  g->addWidget(w, row, col + 1);
}


// Fills a list with check boxes in its first column; the rows' marks are
// given by checked(row).
void FillChecked(QTreeWidget* list, const std::vector<ListRow>& rows, const std::function<bool(std::size_t)>& checked,
                 int select) {
  // Blocking signals keeps the setCheckState calls of the fill from reaching elgItemChanged.
  const QSignalBlocker quiet(list);
  list->clear();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    QStringList cells;
    for (const std::string& c : rows[r]) cells << Qs(c);
    auto* it = new QTreeWidgetItem(list, cells);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(0, checked(r) ? Qt::Checked : Qt::Unchecked);
  }
  // The row to select is clamped to the last row, e.g. 5 with 3 rows selects row 2; with no rows
  // select becomes -1 and nothing is selected.
  if (select >= int(rows.size())) select = int(rows.size()) - 1;
  if (select >= 0) {
    QTreeWidgetItem* it = list->topLevelItem(select);
    list->setCurrentItem(it);
    it->setSelected(true);
  }
}

}  // namespace

TModuleDevicePages::TModuleDevicePages(QWidget* window, TModuleElgamaPage* elgama, TModuleESMBPage* esmb,
                                       TModuleABBPage* abb, TModuleHeatPage* heat, Host host)
    : QObject(window), window_(window), host_(std::move(host)) {
  // The groups are built before the actions are connected; the heat page is built by buildHeat.
  buildElgama(elgama);
  buildESMB(esmb);
  buildABB(abb);
  buildHeat(heat);
  // Handlers are attached by action name through host_.action.
  auto on = [this](const char* name, std::function<void()> f) { OnAction(this, host_.action, name, std::move(f)); };
  on(ActionId::caAddElgDevice, [this] { addElgDevice(); });
  on(ActionId::caEditElgDevice, [this] { editElgDevice(); });
  on(ActionId::caRemoveElgDevice, [this] { removeElgDevice(); });
  on(ActionId::caElgUp, [this] { moveElgDevice(-1); });
  on(ActionId::caElgDown, [this] { moveElgDevice(1); });
}

// Slot 0 is used when the host gives no slot function; bindings add field offsets to this base.
std::size_t TModuleDevicePages::slotOffset() const {
  return M::blockOffset(std::size_t(host_.slot ? host_.slot() : 0));
}

// A copy of the slot's block, or an empty block when no record exists.
TModuleBlock TModuleDevicePages::block() const {
  const M* cfg = record();
  return cfg ? cfg->block(std::size_t(host_.slot())) : TModuleBlock{};
}

// Writes the block back and reports a change; without a record nothing is written.
void TModuleDevicePages::store(const TModuleBlock& b) {
  M* cfg = record();
  if (!cfg) return;
  cfg->setBlock(std::size_t(host_.slot()), b);
  changed();
}

void TModuleDevicePages::changed() {
  if (host_.changed) host_.changed();
}

// The Level and Lamp ID boxes are bound to no field; their texts are read through these two
// methods.
QString TModuleDevicePages::levelText() const { return edLevel->text(); }
QString TModuleDevicePages::lampIdText() const { return edLampID->text(); }

// --- Value binding --------------------------------------------------------------

void TModuleDevicePages::bindCombo(QComboBox* box, std::size_t field, t_ValueType kind) {
  // The binding holds the absolute offset of this slot's field, so controls must be bound again
  // whenever the slot changes. The stored value is shown only if ShowComboIndex can read it;
  // otherwise the box keeps what it showed.
  const TRagesObj b = ComboBinding(slotOffset() + field, 0, 0, kind);
  bindings_.insert(box, b);
  if (const M* cfg = record())
    if (const auto i = ShowComboIndex(cfg->data(), M::Size, b)) ShowItem(box, *i);
}

void TModuleDevicePages::bindEdit(QLineEdit* box, std::size_t field, double min, double max, t_ValueType kind) {
  // min and max give the range the stored text must fall in; '.' is the decimal separator both
  // when showing and when storing.
  const TRagesObj b = EditBinding(slotOffset() + field, min, max, 1, kind);
  bindings_.insert(box, b);
  if (const M* cfg = record())
    if (const auto t = tarn::ShowEditText(cfg->data(), M::Size, b, '.')) ShowQuietly(box, Qs(*t));
}

void TModuleDevicePages::bindCheck(QCheckBox* box, std::size_t field, t_ValueType kind) {
  const TRagesObj b = CheckBinding(slotOffset() + field, kind);
  bindings_.insert(box, b);
  if (const M* cfg = record())
    if (const auto on = ShowCheck(cfg->data(), M::Size, b)) {
      const QSignalBlocker quiet(box);
      box->setChecked(*on);
    }
}

// The control stays on the page, but its edits are no longer stored.
void TModuleDevicePages::unbind(QObject* control) { bindings_.remove(control); }

void TModuleDevicePages::comboChanged(QComboBox* box, int index) {
  M* cfg = record();
  // All three change handlers ignore controls without a binding, so an unbound box stores nothing.
  const auto it = bindings_.constFind(box);
  // The extra entry naming a stored number stores nothing.
  if (!cfg || showing_ || it == bindings_.constEnd() || index < 0 || index >= Known(box)) return;
  // changed() runs only when StoreComboIndex reports that a value was written.
  if (StoreComboIndex(cfg->data(), M::Size, *it, index)) changed();
}

void TModuleDevicePages::editChanged(QLineEdit* box) {
  M* cfg = record();
  const auto it = bindings_.constFind(box);
  if (!cfg || showing_ || it == bindings_.constEnd()) return;
  // A corrected text is shown without signals even when nothing was stored, and changed() runs
  // only when a value was written.
  const EditStoreResult r = StoreEditText(cfg->data(), M::Size, *it, box->text().toStdString(), '.');
  if (r.correctedText) ShowQuietly(box, Qs(*r.correctedText));
  if (r.stored) changed();
}

void TModuleDevicePages::checkChanged(QCheckBox* box, bool on) {
  M* cfg = record();
  const auto it = bindings_.constFind(box);
  if (!cfg || showing_ || it == bindings_.constEnd()) return;
  if (StoreCheck(cfg->data(), M::Size, *it, on)) changed();
}

// --- Building ----------------------------------------------------------------------

void TModuleDevicePages::buildElgama(TModuleElgamaPage* page) {
  // The status, switch, interface, line, period and array pairs fill two label-widget column
  // pairs; r advances only after the second pair of each row.
  Ui::TModuleElgamaPage* u = page->controls();
  auto* box = new QGroupBox(QStringLiteral("Elgama"));
  box->setObjectName(QStringLiteral("gbElgama1"));
  auto* g = new QGridLayout(box);
  cbElgStatus = List(box, "cbElgStatus", StatusNames);
  cbElgInterface = List(box, "cbElgInterface", ElgInterfaceNames);
  cbElgBaudRate = List(box, "cbElgBaudRate", BaudRateNames);
  cbElgParity = List(box, "cbElgParity", ParityNames);
  edElgIP = AddressEdit(box, "edElgIP");
  edElgEthPort = NumberEdit(box, "edElgEthPort");
  cbElgExtSwitch = List(box, "cbElgExtSwitch", ExtSwitchNames);
  edElgExtSwitch = NumberEdit(box, "edElgExtSwitch");
  edElgReadingTime = NumberEdit(box, "edElgReadingTime");
  cbElgArray = List(box, "cbElgArray", ArrayNames);
  cbUseMCLX_XX = NamedCheck(box, "cbUseMCLX_XX", "Use MCL 5.XX");
  cbReadArchives = NamedCheck(box, "cbReadArchives", "Read archives");
  lbElgIP = NamedLabel(box, "lbElgIP", "IP:");
  lbElgEthPort = NamedLabel(box, "lbElgEthPort", "Eth. port:");
  lbElgBaudRate = NamedLabel(box, "lbElgBaudRate", "Default baudrate");
  lbElgParity = NamedLabel(box, "lbElgParity", "Parity");
  lbElgArray = NamedLabel(box, "lbElgArray", "Array");
  int r = 0;
  Grid(g, r, 0, NamedLabel(box, "lbElgStatus", "Status"), cbElgStatus);
  Grid(g, r++, 2, NamedLabel(box, "lbElgExtSwitch", "Ext.switch"), cbElgExtSwitch);
  Grid(g, r, 0, NamedLabel(box, "lbElgInterface", "Default Interface"), cbElgInterface);
  Grid(g, r++, 2, NamedLabel(box, "lbElgExtSwitchTime", "Offset time (sec.)"), edElgExtSwitch);
  Grid(g, r, 0, lbElgBaudRate, cbElgBaudRate);
  Grid(g, r++, 2, NamedLabel(box, "lbElgReadingTime", "Reading period (sec.)"), edElgReadingTime);
  Grid(g, r, 0, lbElgParity, cbElgParity);
  Grid(g, r++, 2, lbElgArray, cbElgArray);
  Grid(g, r, 0, lbElgIP, edElgIP);
  // The check boxes span both columns of a pair, standing where a right-hand pair would be.
  g->addWidget(cbUseMCLX_XX, r++, 2, 1, 2);
  Grid(g, r, 0, lbElgEthPort, edElgEthPort);
  g->addWidget(cbReadArchives, r++, 2, 1, 2);
  const char* arrayNames[6] = {"cbArrayCurrent", "cbArrayTotal", "cbArrayHalfHours",
                               "cbArrayHours",   "cbArrayDays",  "cbArrayMonth"};
  const char* arrayCaptions[6] = {"Array current", "Array total", "Array hl.hours",
                                  "Array hours",   "Array days",  "Array month"};
  const char* arrayLabels[6] = {"lbArrayCurrent", "lbArrayTotal", "lbArrayHalfHours",
                                "lbArrayHours",   "lbArrayDays",  "lbArrayMonth"};
  QComboBox** arrays[6] = {&cbArrayCurrent, &cbArrayTotal, &cbArrayHalfHours, &cbArrayHours, &cbArrayDays, &cbArrayMonth};
  for (int k = 0; k < 6; ++k) {
    *arrays[k] = List(box, arrayNames[k], ArrayNames);
    lbElgArrays[k] = NamedLabel(box, arrayLabels[k], arrayCaptions[k]);
    // The six archive arrays take three rows, two per row: k 0 and 1 on row r, 2 and 3 on r+1, 4
    // and 5 on r+2.
    Grid(g, r + k / 2, (k % 2) * 2, lbElgArrays[k], *arrays[k]);
  }
  // The stretch on column 4 keeps the four used columns packed at the left.
  g->setColumnStretch(4, 1);
  u->vltbElgamaDevices->insertWidget(0, box);

  gbElgDeviceList = new QGroupBox(QStringLiteral("Device list (Max - 16)"));
  gbElgDeviceList->setObjectName(QStringLiteral("gbElgDeviceList"));
  lvElgDeviceList = NewList(gbElgDeviceList, "lvElgDeviceList", ElgDeviceColumns());
  auto* buttons = new QVBoxLayout;
  for (const char* name : {ActionId::caAddElgDevice, ActionId::caEditElgDevice, ActionId::caRemoveElgDevice, ActionId::caElgUp, ActionId::caElgDown}) {
    auto* b = new QToolButton(gbElgDeviceList);
    // The button name is "bt" plus the action name without its first two characters, e.g. caElgUp
    // gives btElgUp.
    b->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name + 2));
    // Without a matching action the button stays bare.
    if (QAction* a = host_.action ? host_.action(QString::fromLatin1(name)) : nullptr) b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMinimumWidth(90);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  auto* row = new QHBoxLayout(gbElgDeviceList);
  row->addWidget(lvElgDeviceList, 1);
  row->addLayout(buttons);
  // Stretch 1 lets the device list take the spare height.
  u->vltbElgamaDevices->insertWidget(1, gbElgDeviceList, 1);

  // activated fires only for user choices, so showing a slot stores nothing through these.
  for (QComboBox* c : {cbElgStatus, cbElgBaudRate, cbElgParity, cbElgExtSwitch, cbElgArray, cbArrayCurrent,
                       cbArrayTotal, cbArrayHalfHours, cbArrayHours, cbArrayDays, cbArrayMonth})
    connect(c, &QComboBox::activated, this, [this, c](int i) { comboChanged(c, i); });
  for (QLineEdit* e : {edElgIP, edElgEthPort, edElgExtSwitch, edElgReadingTime})
    connect(e, &QLineEdit::textEdited, this, [this, e] { editChanged(e); });
  for (QCheckBox* c : {cbUseMCLX_XX, cbReadArchives})
    connect(c, &QCheckBox::clicked, this, [this, c](bool on) { checkChanged(c, on); });
  // The interface list has its own handler because changing it also rebinds the IP, port, baud
  // rate and parity controls.
  connect(cbElgInterface, &QComboBox::activated, this, [this](int i) { elgInterfaceChanged(i); });
  // Check box toggles in the list arrive as itemChanged and enable or disable a device.
  connect(lvElgDeviceList, &QTreeWidget::itemChanged, this, &TModuleDevicePages::elgItemChanged);
  // The edit, remove and move actions follow the selection.
  connect(lvElgDeviceList, &QTreeWidget::itemSelectionChanged, this, [this] { updateStates(); });
  connect(lvElgDeviceList, &QTreeWidget::itemDoubleClicked, this, [this] {
    // A double click edits only while the edit action is enabled.
    if (QAction* a = host_.action ? host_.action(ActionId::caEditElgDevice) : nullptr; a && a->isEnabled())
      a->trigger();
  });
}

void TModuleDevicePages::buildESMB(TModuleESMBPage* page) {
  // A status, line and server section comes first, then six rows each pairing an archive array
  // with its period.
  Ui::TModuleESMBPage* u = page->controls();
  auto* box = new QGroupBox(QStringLiteral("ESMB"));
  box->setObjectName(QStringLiteral("gbESMB1"));
  auto* g = new QGridLayout(box);
  cbESMBStatus = List(box, "cbESMBStatus", ESMBStatusNames);
  cbESMBinterface = List(box, "cbESMBinterface", ESMBInterfaceNames);
  cbESMBbaudrate = List(box, "cbESMBbaudrate", BaudRateNames);
  cbESMBparity = List(box, "cbESMBparity", ParityNames);
  edESMBMODBUSaddr = NumberEdit(box, "edESMBMODBUSaddr");
  edESMBIP = AddressEdit(box, "edESMBIP");
  edESMBPort = NumberEdit(box, "edESMBPort");
  edOffset = NumberEdit(box, "edOffset");
  edESMBDeviceCount = NumberEdit(box, "edESMBDeviceCount");
  edESMB_EPQS = NamedCheck(box, "edESMB_EPQS", "EPQS");
  lbESMBinterface = NamedLabel(box, "lbESMBinterface", "Interface");
  lbESMBbaudrate = NamedLabel(box, "lbESMBbaudrate", "Baudrate");
  lbESMBparity = NamedLabel(box, "lbESMBparity", "Parity");
  lbESMBMODBUSaddr = NamedLabel(box, "lbESMBMODBUSaddr", "MODBUS addr:");
  lbESMBIP = NamedLabel(box, "lbESMBIP", "ESMB server IP:");
  lbESMBPort = NamedLabel(box, "lbESMBPort", "ESMB server port:");
  lbOffset = NamedLabel(box, "lbOffset", "Offset time, sec.:");
  int r = 0;
  Grid(g, r, 0, NamedLabel(box, "lbESMBStatus", "Status:"), cbESMBStatus);
  Grid(g, r++, 2, lbESMBMODBUSaddr, edESMBMODBUSaddr);
  Grid(g, r, 0, lbESMBinterface, cbESMBinterface);
  Grid(g, r++, 2, lbESMBIP, edESMBIP);
  Grid(g, r, 0, lbESMBbaudrate, cbESMBbaudrate);
  Grid(g, r++, 2, lbESMBPort, edESMBPort);
  Grid(g, r, 0, lbESMBparity, cbESMBparity);
  Grid(g, r++, 2, lbOffset, edOffset);
  Grid(g, r, 0, NamedLabel(box, "lbESMBDeviceCount", "Device count:"), edESMBDeviceCount);
  g->addWidget(edESMB_EPQS, r++, 2, 1, 2);
  const char* arrayNames[6] = {"cbESMBCurrentArray", "cbESMBintegerArray", "cbESMBlalfhoursArray",
                               "cbESMBhoursArray",   "cbESMBdaysArray",    "cbESMBmonthArray"};
  const char* periodNames[6] = {"edESMBCurrentPeriod", "edESMBintegerPeriod", "edESMBhalfhoursPeriod",
                                "edESMBhoursPeriod",   "edESMBdaysPeriod",    "edESMBmonthPeriod"};
  const char* periodCaptions[6] = {"Current period, sec.:", "Integer period, sec.:", "Half hours period, sec.:",
                                   "Hours period, sec.:",   "Days period, sec.:",    "Month period, sec.:"};
  for (int k = 0; k < 6; ++k) {
    esmbArrays[k] = List(box, arrayNames[k], ArrayNames);
    esmbPeriods[k] = NumberEdit(box, periodNames[k]);
    // Label names replace the control's two-letter prefix with "lb", e.g. cbESMBdaysArray gives
    // lbESMBdaysArray; every array label reads "Array".
    esmbArrayLabels[k] = NamedLabel(box, (std::string("lb") + (arrayNames[k] + 2)).c_str(), "Array");
    esmbPeriodLabels[k] = NamedLabel(box, (std::string("lb") + (periodNames[k] + 2)).c_str(), periodCaptions[k]);
    Grid(g, r, 0, esmbArrayLabels[k], esmbArrays[k]);
    Grid(g, r++, 2, esmbPeriodLabels[k], esmbPeriods[k]);
  }
  g->setColumnStretch(4, 1);
  u->vltbElgamaESMB->insertWidget(0, box);

  for (QComboBox* c : {cbESMBStatus, cbESMBinterface, cbESMBbaudrate, cbESMBparity})
    connect(c, &QComboBox::activated, this, [this, c](int i) { comboChanged(c, i); });
  for (QComboBox* c : esmbArrays) connect(c, &QComboBox::activated, this, [this, c](int i) { comboChanged(c, i); });
  for (QLineEdit* e : {edESMBMODBUSaddr, edESMBIP, edESMBPort, edOffset, edESMBDeviceCount})
    connect(e, &QLineEdit::textEdited, this, [this, e] { editChanged(e); });
  for (QLineEdit* e : esmbPeriods) connect(e, &QLineEdit::textEdited, this, [this, e] { editChanged(e); });
  connect(edESMB_EPQS, &QCheckBox::clicked, this, [this](bool on) { checkChanged(edESMB_EPQS, on); });
}

void TModuleDevicePages::buildABB(TModuleABBPage* page) {
  Ui::TModuleABBPage* u = page->controls();
  auto* box = new QGroupBox(QStringLiteral("ABB lighting"));
  box->setObjectName(QStringLiteral("gbABB1"));
  auto* g = new QGridLayout(box);
  cbABBStatus = List(box, "cbABBStatus", StatusNames);
  cbABBtextSwitch = List(box, "cbABBtextSwitch", ExtSwitchNames);
  cbABBInterface = List(box, "cbABBInterface", InterfaceNames);
  cbABBbaudrate = List(box, "cbABBbaudrate", BaudRateNames);
  cbABBparity = List(box, "cbABBparity", ParityNames);
  edABBoffset = NumberEdit(box, "edABBoffset");
  edABBreadingPeriod = NumberEdit(box, "edABBreadingPeriod");
  cbABBarray = List(box, "cbABBarray", ArrayNames);
  edLevel = NumberEdit(box, "edLevel");
  // Level and Lamp ID start at 0 and are not bound; levelText and lampIdText read them.
  edLevel->setText(QStringLiteral("0"));
  edLampID = NumberEdit(box, "edLampID");
  edLampID->setText(QStringLiteral("0"));
  int r = 0;
  Grid(g, r, 0, NamedLabel(box, "lbABBStatus", "Status:"), cbABBStatus);
  Grid(g, r++, 2, NamedLabel(box, "lbABBtextSwitch", "Ext.switch:"), cbABBtextSwitch);
  Grid(g, r, 0, NamedLabel(box, "lbABBInterface", "Interface:"), cbABBInterface);
  Grid(g, r++, 2, NamedLabel(box, "lbABBoffset", "Offset time (sec.):"), edABBoffset);
  Grid(g, r, 0, NamedLabel(box, "lbABBbaudrate", "Baudrate:"), cbABBbaudrate);
  Grid(g, r++, 2, NamedLabel(box, "lbABBreadingPeriod", "Reading period (sec.):"), edABBreadingPeriod);
  Grid(g, r, 0, NamedLabel(box, "lbABBparity", "Parity:"), cbABBparity);
  Grid(g, r++, 2, NamedLabel(box, "lbABBarray", "Array:"), cbABBarray);
  g->setColumnStretch(4, 1);
  u->vltbABBiLLumination->insertWidget(0, box);

  auto* commands = new QGroupBox(QStringLiteral("Lighting commands"));
  commands->setObjectName(QStringLiteral("gbABBCommands1"));
  auto* c = new QGridLayout(commands);
  Grid(c, 0, 0, NamedLabel(commands, "lbLevel", "Level/(On/Off):"), edLevel);
  Grid(c, 0, 2, NamedLabel(commands, "lbLampID", "Lamp/(Relay) ID:"), edLampID);
  const char* actions[9] = {ActionId::caABBreset,      ActionId::caABBSetLight,   ActionId::caABBGetScheduler,
                            ActionId::caABBSetScheduler, ActionId::caABBLightOn,  ActionId::caABBLightOff,
                            ActionId::caABBALLRelayOn, ActionId::caABBALLrelayOff, ActionId::caABBrealyOnOff};
  for (int k = 0; k < 9; ++k) {
    auto* b = new QToolButton(commands);
    b->setObjectName(QStringLiteral("bt") + QString::fromLatin1(actions[k] + 2));
    if (QAction* a = host_.action ? host_.action(QString::fromLatin1(actions[k])) : nullptr) b->setDefaultAction(a);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The nine command buttons form a 3 by 3 grid under the Level row, e.g. k = 4 lands on row 2,
    // column 1.
    c->addWidget(b, 1 + k / 3, k % 3);
  }
  c->setColumnStretch(4, 1);
  u->vltbABBiLLumination->insertWidget(1, commands);

  for (QComboBox* cb : {cbABBStatus, cbABBtextSwitch, cbABBInterface, cbABBbaudrate, cbABBparity, cbABBarray})
    connect(cb, &QComboBox::activated, this, [this, cb](int i) { comboChanged(cb, i); });
  for (QLineEdit* e : {edABBoffset, edABBreadingPeriod})
    connect(e, &QLineEdit::textEdited, this, [this, e] { editChanged(e); });
}

// --- Elgama ------------------------------------------------------------------------

void TModuleDevicePages::showElgama() {
  // showing_ stays true while binding, so a change handler reached during the fill stores nothing.
  if (!record()) return;
  showing_ = true;
  // Status and external switch share the Flags byte, each bound with its own value kind.
  bindCombo(cbElgStatus, E::Flags.off, vltByteXOR_0x01);
  // The interface is read from the block and shown directly rather than bound; bindElgInterface
  // then binds the line controls that match it.
  const unsigned interface = block().get(E::InterfaceType);
  ShowItem(cbElgInterface, int(interface));
  bindElgInterface(interface);
  bindCombo(cbElgExtSwitch, E::Flags.off, vltByteXOR_0xC0);
  bindEdit(edElgExtSwitch, E::TimeOffset.off, 0, 65535, vltWord);
  bindEdit(edElgReadingTime, E::ReadingPeriod.off, 0, 536870911, vltLongWord);
  bindCombo(cbElgArray, E::ArrayIndex.off, vltByte);
  bindCheck(cbUseMCLX_XX, E::UseMCL5.off, vltByte);
  bindCheck(cbReadArchives, E::ReadArchives.off, vltByte);
  QComboBox* arrays[6] = {cbArrayCurrent, cbArrayTotal, cbArrayHalfHours, cbArrayHours, cbArrayDays, cbArrayMonth};
  for (std::size_t k = 0; k < 6; ++k) bindCombo(arrays[k], E::Arrays[k].off, vltByte);
  // showing_ is cleared before the list is filled, since FillChecked blocks the list's signals
  // itself; row 0 is selected.
  showing_ = false;
  refreshElgList(0);
}

void TModuleDevicePages::bindElgInterface(unsigned interface) {
  // showing_ is saved and restored, so this works both inside showElgama, where it is already
  // true, and from elgInterfaceChanged, where it is false.
  const bool wasShowing = showing_;
  showing_ = true;
  // On Ethernet the IP and port are bound and baud rate and parity unbound; otherwise the reverse,
  // so edits to the pair not in use never reach the block.
  if (interface == E::kEthernetInterface) {
    unbind(cbElgBaudRate);
    unbind(cbElgParity);
    bindEdit(edElgIP, E::EthIP.off, 0, 0, vltIPaddress);
    bindEdit(edElgEthPort, E::EthPort.off, 0, 65535, vltLongWord);
  } else {
    unbind(edElgIP);
    unbind(edElgEthPort);
    bindCombo(cbElgBaudRate, E::Baudrate.off, vltByte);
    bindCombo(cbElgParity, E::Parity.off, vltByte);
  }
  showing_ = wasShowing;
}

void TModuleDevicePages::elgInterfaceChanged(int index) {
  M* cfg = record();
  // The extra entry for an unknown interface stores nothing, and the change applies only to an
  // Elgama slot.
  if (!cfg || showing_ || index < 0 || index >= Known(cbElgInterface)) return;
  if (cfg->type(std::size_t(host_.slot())) != mtElgama) return;
  // Rebinding comes before storing; updateStates then swaps which line controls are visible.
  bindElgInterface(unsigned(index));
  TModuleBlock b = block();
  b.set(E::InterfaceType, index);
  store(b);
  updateStates();
}

int TModuleDevicePages::elgSelectedRow() const { return SelectedRow(lvElgDeviceList); }

void TModuleDevicePages::refreshElgList(int select) {
  // Rows and check marks come from the same block copy.
  const TModuleBlock b = block();
  const auto rows = ElgDeviceRows(b);
  FillChecked(lvElgDeviceList, rows, [&b](std::size_t r) { return ElgDeviceEnabled(b, r); }, select);
  const QString title = QStringLiteral("Device list (Max - 16)");
  // When the stored count is damaged, the title adds the stored count byte and the number of rows
  // shown.
  gbElgDeviceList->setTitle(RecordCountDamaged(b, kElgDeviceList)
                                ? QStringLiteral("%1 - the stored count %2 is damaged; %3 rows shown")
                                      .arg(title)
                                      .arg(b.bytes[kElgDeviceList.countOffset])
                                      .arg(rows.size())
                                : title);
  updateStates();
}

void TModuleDevicePages::elgItemChanged(QTreeWidgetItem* item, int column) {
  // Only check changes in column 0 count, and nothing is stored while showing.
  if (!record() || showing_ || column != 0) return;
  const int row = lvElgDeviceList->indexOfTopLevelItem(item);
  TModuleBlock b = block();
  const bool on = item->checkState(0) == Qt::Checked;
  // An unchanged state stores nothing; the list is not refilled, since the item already shows the
  // new mark.
  if (row < 0 || ElgDeviceEnabled(b, std::size_t(row)) == on) return;
  if (SetElgDeviceEnabled(b, std::size_t(row), on)) store(b);
}

namespace {
void ShowElgFields(TfmScriptEditor& ed, const ElgDeviceFields& f) {
  // A stored value outside a list leaves it unselected, and TakeElgFields then refuses until an
  // entry is chosen.
  auto pick = [](QComboBox* c, unsigned v) { c->setCurrentIndex(int(v) < c->count() ? int(v) : -1); };
  ed.edElgDeviceID->setText(QString::number(f.id));
  pick(ed.cbDeviceType, f.meterType);
  pick(ed.cbInterface, f.interface);
  pick(ed.cbBaudrate, f.baudrate);
  pick(ed.cbProtocol, f.protocol);
  pick(ed.edFactor, f.factor);
}

// Every field is checked before anything is taken.
QString TakeElgFields(const TfmScriptEditor& ed, ElgDeviceFields& f) {
  QString why;
  // The device ID takes 0 to 0xFFFFFFFF; a failure returns the editor's message and leaves f as it
  // was.
  const auto id = TfmScriptEditor::number(ed.edElgDeviceID, QStringLiteral("Device ID"), 0, 0xFFFFFFFFu, why);
  if (!id) return why;
  const std::pair<QComboBox*, const char*> lists[] = {{ed.cbDeviceType, "Device type"},
                                                      {ed.cbInterface, "Interface"},
                                                      {ed.cbBaudrate, "Baudrate"},
                                                      {ed.cbProtocol, "Protocol"},
                                                      {ed.edFactor, "Factor"}};
  for (const auto& [c, name] : lists)
    if (c->currentIndex() < 0) return QStringLiteral("Choose an entry in \"%1\".").arg(QString::fromLatin1(name));
  f.id = *id;
  f.meterType = unsigned(ed.cbDeviceType->currentIndex());
  f.interface = unsigned(ed.cbInterface->currentIndex());
  f.baudrate = unsigned(ed.cbBaudrate->currentIndex());
  f.protocol = unsigned(ed.cbProtocol->currentIndex());
  f.factor = unsigned(ed.edFactor->currentIndex());
  return {};
}
}  // namespace

void TModuleDevicePages::addElgDevice() {
  if (!record()) return;
  TModuleBlock b = block();
  // The limit is checked here too: the enabled state follows only when the
  // window is idle.
  if (RecordCount(b, kElgDeviceList) >= kElgDeviceList.capacity) return;
  TfmScriptEditor ed(false, window_);
  ed.setPage(TfmScriptEditor::kElgamaDevices, QStringLiteral("Add new device"));
  // A new device starts with the module's interface and baud rate and with protocol index 1.
  ElgDeviceFields preset;
  preset.interface = b.get(E::InterfaceType);
  preset.baudrate = b.get(E::Baudrate);
  preset.protocol = 1;
  ShowElgFields(ed, preset);
  ElgDeviceFields f;
  ed.validate = [&] { return TakeElgFields(ed, f); };
  if (RunDialog(ed) != QDialog::Accepted || !record()) return;
  // The block is read again after the modal dialog so the device is appended to the current
  // contents; if NewElgDevice or AppendRecord refuses, nothing is stored.
  b = block();
  const auto d = NewElgDevice(f);
  if (!d || !AppendRecord(b, kElgDeviceList, RecordBytes(*d))) return;
  store(b);
  // The new device is the last row; it is selected, scrolled into view and given focus.
  refreshElgList(int(RecordCount(b, kElgDeviceList)) - 1);
  if (QTreeWidgetItem* it = lvElgDeviceList->currentItem()) lvElgDeviceList->scrollToItem(it);
  lvElgDeviceList->setFocus();
}

void TModuleDevicePages::editElgDevice() {
  const int row = elgSelectedRow();
  if (row < 0 || !record()) return;
  TModuleBlock b = block();
  // The row is checked against the stored count before the editor opens and again after it closes,
  // since the list can change meanwhile.
  if (std::size_t(row) >= RecordCount(b, kElgDeviceList)) return;
  TfmScriptEditor ed(false, window_);
  ed.setPage(TfmScriptEditor::kElgamaDevices, QStringLiteral("Edit seleted device"));
  ShowElgFields(ed, ElgFieldsOf(ElgDeviceAt(b, std::size_t(row))));
  ElgDeviceFields f;
  ed.validate = [&] { return TakeElgFields(ed, f); };
  if (RunDialog(ed) != QDialog::Accepted || !record()) return;
  b = block();
  if (std::size_t(row) >= RecordCount(b, kElgDeviceList)) return;
  // The stored device is the base, so its parts outside ElgDeviceFields keep their values; if
  // PutElgFields refuses, nothing is stored.
  TElgDevice d = ElgDeviceAt(b, std::size_t(row));
  if (!PutElgFields(d, f)) return;
  PutRecord(b, kElgDeviceList, std::size_t(row), RecordBytes(d));
  store(b);
  refreshElgList(row);
}

void TModuleDevicePages::removeElgDevice() {
  const int row = elgSelectedRow();
  if (row < 0 || !record()) return;
  // The user confirms first; refreshElgList clamps the row, so removing the last row selects the
  // new last one.
  if (!Prompt().ask(QStringLiteral("Really remove device from lis?"))) return;
  TModuleBlock b = block();
  if (!RemoveRecord(b, kElgDeviceList, std::size_t(row))) return;
  store(b);
  refreshElgList(row);
}

void TModuleDevicePages::moveElgDevice(int by) {
  const int row = elgSelectedRow();
  if (row < 0 || !record()) return;
  TModuleBlock b = block();
  // updateStates disables Up for row 0 and Down for the last row; if SwapRecords refuses the swap,
  // the block is not stored and the selection stays.
  if (!SwapRecords(b, kElgDeviceList, std::size_t(row), std::size_t(row + by))) return;
  store(b);
  refreshElgList(row + by);
}

// --- ESMB and ABB ---------------------------------------------------------------------

void TModuleDevicePages::showESMB() {
  if (!record()) return;
  showing_ = true;
  // Every ESMB control is bound again to this slot's offsets while showing_ is set.
  bindCombo(cbESMBStatus, S::Status.off, vltByte);
  bindCombo(cbESMBinterface, S::InterfaceType.off, vltByte);
  bindCombo(cbESMBbaudrate, S::Baudrate.off, vltByte);
  bindCombo(cbESMBparity, S::Parity.off, vltByte);
  bindEdit(edESMBMODBUSaddr, S::ModbusAddress.off, 0, 255, vltLongInt);
  bindEdit(edESMBIP, S::ServerIP.off, 0, 0, vltIPaddress);
  bindEdit(edESMBPort, S::ServerPort.off, 0, 65535, vltWord);
  bindEdit(edOffset, S::TimeOffset.off, 0, 3600, vltLongInt);
  // The device count and the EPQS check share one byte, each through its own value kind; the count
  // takes 1 to 24.
  bindEdit(edESMBDeviceCount, S::DeviceCountFlags.off, 1, 24, vltByteXOR_0x7F);
  bindCheck(edESMB_EPQS, S::DeviceCountFlags.off, vltByteXOR_0x80);
  for (std::size_t k = 0; k < 6; ++k) {
    bindCombo(esmbArrays[k], S::Arrays[k].off, vltByte);
    // Each archive array and its period, 0 to 5184000, are bound as a pair.
    bindEdit(esmbPeriods[k], S::Periods[k].off, 0, 5184000, vltLongInt);
  }
  showing_ = false;
}

void TModuleDevicePages::showABB() {
  if (!record()) return;
  showing_ = true;
  // As on the Elgama group, status and external switch share the Flags byte.
  bindCombo(cbABBStatus, A::Flags.off, vltByteXOR_0x01);
  bindCombo(cbABBtextSwitch, A::Flags.off, vltByteXOR_0xC0);
  bindCombo(cbABBInterface, A::InterfaceType.off, vltByte);
  bindCombo(cbABBbaudrate, A::Baudrate.off, vltByte);
  bindCombo(cbABBparity, A::Parity.off, vltByte);
  bindEdit(edABBoffset, A::TimeOffset.off, 0, 65535, vltWord);
  bindEdit(edABBreadingPeriod, A::ReadingPeriod.off, 0, 536870911, vltLongWord);
  bindCombo(cbABBarray, A::ArrayIndex.off, vltByte);
  showing_ = false;
}

// --- States ------------------------------------------------------------------------------

void TModuleDevicePages::updateStates() {
  const M* cfg = record();
  // Without a record the type is 0, so none of the type tests below match.
  const unsigned t = cfg ? cfg->type(std::size_t(host_.slot())) : 0;
  auto enable = [this](const char* name, bool on) {
    if (QAction* a = host_.action ? host_.action(QString::fromLatin1(name)) : nullptr) a->setEnabled(on);
  };
  // Tests the shown index, an extra entry counting by its number, against kNotArchived.
  auto notArchived = [](const QComboBox* c) { return ShownIndex(c) == lists::kNotArchived; };

  // ESMB: what the connection uses follows the status.
  const bool esmbStatus = cfg && t == mtESMB;
  cbESMBStatus->setEnabled(esmbStatus);
  // ESMB status 1 enables interface, baud rate and parity, status 2 the server IP and port, and
  // any status above 0 the MODBUS address; e.g. status 0 leaves only the offset and the arrays
  // enabled.
  const int status = ShownIndex(cbESMBStatus);
  for (QWidget* w : std::initializer_list<QWidget*>{lbESMBinterface, cbESMBinterface, lbESMBbaudrate, cbESMBbaudrate,
                                                    lbESMBparity, cbESMBparity})
    w->setEnabled(esmbStatus && status == 1);
  lbESMBMODBUSaddr->setEnabled(esmbStatus && status > 0);
  edESMBMODBUSaddr->setEnabled(esmbStatus && status > 0);
  for (QWidget* w : std::initializer_list<QWidget*>{lbESMBIP, edESMBIP, lbESMBPort, edESMBPort})
    w->setEnabled(esmbStatus && status == 2);
  lbOffset->setEnabled(esmbStatus);
  edOffset->setEnabled(esmbStatus);
  for (int k = 0; k < 6; ++k) {
    esmbArrays[k]->setEnabled(esmbStatus);
    esmbArrayLabels[k]->setEnabled(esmbStatus);
    // A period is enabled only while its array is archived.
    const bool period = esmbStatus && !notArchived(esmbArrays[k]);
    esmbPeriods[k]->setEnabled(period);
    esmbPeriodLabels[k]->setEnabled(period);
  }

  // Elgama: archives or one array; IP and port for meters on Ethernet,
  // baud rate and parity for the others.
  const bool elgama = cfg && t == mtElgama;
  // Read archives switches between the single array and the six archive arrays; an archive label
  // is enabled only while its array is archived.
  const bool archives = cbReadArchives->isChecked();
  lbElgArray->setEnabled(elgama && !archives);
  cbElgArray->setEnabled(elgama && !archives);
  QComboBox* arrays[6] = {cbArrayCurrent, cbArrayTotal, cbArrayHalfHours, cbArrayHours, cbArrayDays, cbArrayMonth};
  for (int k = 0; k < 6; ++k) {
    arrays[k]->setEnabled(elgama && archives);
    lbElgArrays[k]->setEnabled(elgama && archives && !notArchived(arrays[k]));
  }
  // Visibility follows the interface the list shows, so a user's choice takes effect at once.
  const bool ethernet = ShownIndex(cbElgInterface) == int(E::kEthernetInterface);
  for (QWidget* w : std::initializer_list<QWidget*>{lbElgIP, edElgIP, lbElgEthPort, edElgEthPort})
    w->setVisible(elgama && ethernet);
  for (QWidget* w : std::initializer_list<QWidget*>{lbElgBaudRate, cbElgBaudRate, lbElgParity, cbElgParity})
    w->setVisible(elgama && !ethernet);
  const int row = elgSelectedRow();
  const int rows = lvElgDeviceList->topLevelItemCount();
  // Add follows the stored count against capacity; Edit and Remove need a selection; Up needs a
  // row above and Down a row below, e.g. with 3 rows and row 2 selected Down is off.
  enable(ActionId::caAddElgDevice, elgama && RecordCount(block(), kElgDeviceList) < kElgDeviceList.capacity);
  enable(ActionId::caEditElgDevice, elgama && row >= 0);
  enable(ActionId::caRemoveElgDevice, elgama && row >= 0);
  enable(ActionId::caElgUp, elgama && row > 0);
  enable(ActionId::caElgDown, elgama && row >= 0 && row < rows - 1);

  // HEAT System: only the tab of the block's kind shows.
  if (cfg && t == mtHeatSystem) showHeatTabs(HeatKindOf(blockAs<THeatBlock>(block())));
}

}  // namespace tarn::ui

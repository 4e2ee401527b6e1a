/*
 * Builds the all-modules page: a tree with one node per slot, a tab control holding nine module
 * pages of which only the selected slot's tab shows, and a panel of module-wide settings. The
 * constructor hands the list pages, wave page, device pages and common settings callbacks that
 * read the held record and the selected slot when called, so they always follow the editor's
 * current state. ShowModuleConfig fills the panel, refreshes the tree, selects slot 0 to show its
 * page and then takes a baseline that edited() compares against. StoreModuleConfig writes the
 * panel into a record only while no box is marked invalid. showing_ is set while controls are
 * being filled, so change handlers do not write back into the record.
 */
#include "ui/modules/module_editor.h"

#include <QAction>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "core/config/input_rules.h"
#include "core/modules/module_lists.h"
#include "core/modules/module_types.h"
#include "core/shell/ini.h"
#include "ui/config/input_filters.h"
#include "ui/modules/module_device_pages.h"
#include "ui/modules/mbus_list_page.h"
#include "ui/modules/module_common_settings.h"
#include "ui/modules/module_files.h"
#include "ui/modules/page_widgets.h"
#include "ui/modules/modbus_list_page.h"
#include "ui/modules/modbus_reader_list_page.h"
#include "ui/modules/wave_list_page.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"
#include "ui_all_modules_page.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

TARN_MODULE_PAGE_IMPL(TAllModulesPage)

namespace {
using M = TFullModuleConfig;
using H = TModuleHead;

constexpr int kPageCount = 9;

// The selected node on sky blue; the page control shows only the active
// page's tab, bold white on the active caption colour.
const char* const kTreeStyle = "QTreeWidget::item:selected { background: #A6CAF0; }";
const char* const kTabStyle =
    "QTabBar::tab { font-weight: bold; color: white; background: palette(highlight);"
    " padding-left: 10px; padding-right: 10px; padding-top: 2px; padding-bottom: 2px; }";

// Turns the core's std::string captions and control names into QString, reading them as UTF-8.
QString Qu8(const std::string& s) { return QString::fromStdString(s); }

// Slot images: a filled square for a slot holding a module, an empty one
// for an empty slot.
QIcon SlotIcon(bool used) {
  // The image is 14 by 14 pixels and transparent, so only the square's outline and fill are drawn.
  QPixmap pm(14, 14);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(90, 90, 90));
  p.setBrush(used ? QColor(40, 120, 200) : Qt::NoBrush);
  // The half-pixel offset puts the one-pixel outline on whole pixels, so the 11-wide square spans
  // pixels 1 to 12 of the image.
  p.drawRect(QRectF(1.5, 1.5, 11, 11));
  return QIcon(pm);
}

// Reads a slot's head block, turning the int slot into the unsigned index that block() takes.
TModuleHead HeadOf(const M& cfg, int slot) { return cfg.block<TModuleHead>(static_cast<std::size_t>(slot)); }
}  // namespace

TModuleEditor::TModuleEditor(QWidget* window, Host host)
    : QObject(window),
      host_(std::move(host)),
      page_(new TAllModulesPage(window)),
      empty_(new TModuleEmptyPage),
      mbus_(new TModuleMBusPage),
      heat_(new TModuleHeatPage),
      modbusReader_(new TModuleModbusReaderPage),
      modbus_(new TModuleModbusPage),
      wave_(new TModuleWavePage),
      elgama_(new TModuleElgamaPage),
      esmb_(new TModuleESMBPage),
      abb_(new TModuleABBPage) {
  setObjectName(QStringLiteral("moduleEditor"));
  setUpPages();
  ModuleListPage::Host lists;
  lists.record = [this] { return record(); };
  lists.slot = [this] { return selectedSlot(); };
  lists.action = host_.action;
  lists.bound = host_.bound;
  DeviceContext* ctx = host_.context;
  // Without a device context the firmware revision reads as 0 and integer format as off.
  lists.firmwareRevision = [ctx] { return ctx ? ctx->FirmwareVersionUp46() : 0; };
  lists.formatInteger = [ctx] { return ctx && ctx->FormatInteger(); };
  // The choice goes to the device context when there is one, and to the application settings under
  // "FormatInteger" in either case.
  lists.setFormatInteger = [ctx](bool on) {
    if (ctx) ctx->setFormatInteger(on);
    App().settings.writeBool("FormatInteger", on);
  };
  lists.changed = [this] { emit recordChanged(); };
  // Re-runs ShowModulePage, which refreshes the status boxes, the common settings and the selected
  // slot's page.
  lists.reloadPage = [this] { ShowModulePage(); };
  // The counter changes each time a record is shown or cleared, so a list page can compare it with
  // the value it saw before.
  lists.shownRecord = [this] { return shownRecords_; };
  mbusList_ = new MBusListPage(window, mbus_, lists);
  readerList_ = new ModbusReaderListPage(window, modbusReader_, lists);
  // lists is moved into this last page and is not used after this line.
  modbusList_ = new ModbusListPage(window, modbus_, std::move(lists));
  // "Show registers HEX format" is one setting shown on both MODBUS pages.
  connect(readerList_, &ModbusReaderListPage::registerFormatChosen, modbusList_, &ModbusListPage::showRegisterFormat);
  connect(modbusList_, &ModbusListPage::registerFormatChosen, readerList_, &ModbusReaderListPage::showRegisterFormat);
  TWaveListPage::Host wave;
  wave.action = host_.action;
  // Without a context the wave page gets no session.
  wave.link = [ctx] { return ctx ? ctx->session() : nullptr; };
  wave.otherTransfer = host_.otherTransfer;
  wave.deferredMessage = [ctx](const QString& text, MessageKind kind) {
    if (ctx) ctx->ShowDeferredMessage(text, kind);
  };
  wave.status = [ctx](const QString& text) {
    if (ctx) ctx->showStatus(text);
  };
  waveList_ = new TWaveListPage(window, wave_, std::move(wave));
  TModuleDevicePages::Host devices;
  devices.record = [this] { return record(); };
  devices.slot = [this] { return selectedSlot(); };
  devices.action = host_.action;
  devices.changed = [this] { emit recordChanged(); };
  devices_ = new TModuleDevicePages(window, elgama_, esmb_, abb_, heat_, std::move(devices));
  setUpPanel();
  ModuleCommonSettings::Host common;
  common.record = [this] { return record(); };
  common.slot = [this] { return selectedSlot(); };
  common.showing = [this] { return showing_; };
  common.changed = [this] { emit recordChanged(); };
  // The box is coloured; a bad box is also entered into invalid_ with its caption, which makes
  // edited() true and makes StoreModuleConfig refuse.
  common.mark = [this](QLineEdit* box, bool bad, const QString& caption) {
    markBox(box, bad);
    if (bad) invalid_.insert(box, caption);
  };
  // Only these four pages have common controls; ShowModulePage shows them only when ofPage finds
  // controls for the page.
  common_ = new ModuleCommonSettings(
      {CommonControls(mbus_), CommonControls(modbusReader_), CommonControls(modbus_), CommonControls(wave_)},
      std::move(common), this);
  // Labels stay next to their boxes however wide the window: the spare
  // width of a grid goes to an empty last column.
  for (QWidget* p : std::initializer_list<QWidget*>{empty_, mbus_, heat_, modbusReader_, modbus_, wave_, elgama_, esmb_, abb_})
    for (QGridLayout* g : p->findChildren<QGridLayout*>()) {
      // A grid that already stretches any column keeps its layout; otherwise a new column is added
      // at the end with stretch 1, so a grid with columns 0 to 2 gets the stretch on column 3.
      bool stretched = false;
      for (int c = 0; c < g->columnCount(); ++c) stretched = stretched || g->columnStretch(c) > 0;
      if (!stretched) g->setColumnStretch(g->columnCount(), 1);
    }
  // Starts with the panel and every tab hidden until a record is shown.
  clear();
}

TModuleEditor::~TModuleEditor() = default;

QWidget* TModuleEditor::modulePage(int index) const { return page_->controls()->pcModuleListPages1->widget(index); }

void TModuleEditor::setUpPages() {
  Ui::TAllModulesPage* u = page_->controls();
  QTabWidget* pc = u->pcModuleListPages1;
  // The order here sets the tab indexes, and nodeSelected uses ModulePageOf(type) as a tab index,
  // so this order must match the ModulePage values.
  for (QWidget* p : std::initializer_list<QWidget*>{empty_, mbus_, heat_, modbusReader_, modbus_, wave_, elgama_, esmb_, abb_})
    pc->addTab(p, QString());
  pc->tabBar()->setStyleSheet(QString::fromLatin1(kTabStyle));
  u->tvModuleListTree1->setStyleSheet(QString::fromLatin1(kTreeStyle));
  u->tvModuleListTree1->clear();
  // One node per slot, in slot order: selectedSlot takes a node's index as its slot number.
  for (int k = 0; k < static_cast<int>(M::kSlots); ++k)
    new QTreeWidgetItem(u->tvModuleListTree1, QStringList{QStringLiteral("Empty")});
  // The second pane gets the spare width; the panes start at 170 and 600 pixels.
  u->spModules1->setStretchFactor(1, 1);
  u->spModules1->setSizes({170, 600});
  // Any change of the current node, including one made in code, runs nodeSelected.
  connect(u->tvModuleListTree1, &QTreeWidget::currentItemChanged, this, [this] { nodeSelected(); });
}

void TModuleEditor::setUpPanel() {
  Ui::TAllModulesPage* u = page_->controls();
  {
    // The items follow ModuleTypeTable order, and the item index is used as the module type number
    // elsewhere in this file; signals are blocked while it is filled.
    const QSignalBlocker quiet(u->cbChangeModule1);
    for (const TModuleTypeRow& row : ModuleTypeTable) u->cbChangeModule1->addItem(QString::fromUtf8(row.Name));
  }
  FillQuietly(u->cbTarnRemInterface1, RemoteInterfaceNames);
  for (QLineEdit* e : {u->edTarnPort1, u->edTCPMODBUSPort1, u->edMODBUSPort1, u->edTarnRemPort1, u->edTarnRemAddr01,
                       u->edTarnRemAddr02, u->edTarnRemAddr03, u->edTarnRemAddr04})
    UseDigitKeys(e);
  UseIntKeys(u->edTarnRemPeriod1);
  for (QLineEdit* e : {u->edTarnPort1, u->edTCPMODBUSPort1, u->edMODBUSPort1, u->edTarnRemPort1, u->edTarnRemAddr01,
                       u->edTarnRemAddr02, u->edTarnRemAddr03, u->edTarnRemAddr04, u->edTarnRemPeriod1})
    connect(e, &QLineEdit::textEdited, this, [this] {
      // The marks follow what the boxes hold; the record takes them when it is stored.
      const auto bad = CheckModulePanel(panelValues(), shownReading_);
      Ui::TAllModulesPage* c = page_->controls();
      for (QLineEdit* box : {c->edTarnPort1, c->edTCPMODBUSPort1, c->edMODBUSPort1, c->edTarnRemPort1,
                             c->edTarnRemAddr01, c->edTarnRemAddr02, c->edTarnRemAddr03, c->edTarnRemAddr04,
                             c->edTarnRemPeriod1}) {
        // Errors are matched to boxes by objectName, so each box's objectName must equal the
        // control name the check reports.
        const auto it = std::find_if(bad.begin(), bad.end(),
                                     [box](const PanelFieldError& e) { return Qu8(e.control) == box->objectName(); });
        if (it == bad.end()) {
          markBox(box, false);
        } else {
          markBox(box, true);
          invalid_.insert(box, Qu8(it->label));
        }
      }
    });

  // activated fires only on a user's choice, so the quiet setCurrentIndex calls in nodeSelected
  // and changeModuleType never start a type change.
  connect(u->cbChangeModule1, &QComboBox::activated, this, &TModuleEditor::changeModuleType);
  connect(u->cbDefModule1, &QComboBox::activated, this, [this](int i) {
    // The pick is kept in pickedDefault_, not written to the record; shownDefault reads the list
    // when the record is stored.
    if (record() && i >= 0) pickedDefault_ = static_cast<uint8_t>(page_->controls()->cbDefModule1->itemData(i).toInt());
  });
  // Bit numbers within ModuleStatus; ShowModulePage uses the same four pairs to show them.
  const std::pair<QCheckBox*, int> bits[] = {{u->cbAlwaysRestart, 0},
                                             {u->cbAlwaysNeedSendEvents, 1},
                                             {u->cbAlwaysMBusLineOn, 2},
                                             {u->cbRegistrationMessage, 3}};
  for (const auto& [box, bit] : bits)
    connect(box, &QCheckBox::clicked, this, [this, bit = bit](bool on) { statusBitClicked(bit, on); });

  auto buttonFor = [this](QToolButton* b, const char* action) {
    // A button whose action cannot be found keeps no default action.
    if (QAction* a = host_.action ? host_.action(QString::fromLatin1(action)) : nullptr) b->setDefaultAction(a);
  };
  buttonFor(u->btReadModuleConfig1, ActionId::caReadModuleConfig1);
  buttonFor(u->btWriteModuleConfig1, ActionId::caWriteModuleConfig1);
  buttonFor(u->btRestartModule1, ActionId::caRestartModule1);
  buttonFor(u->btSaveFullConfig1, ActionId::caSaveFullConfig1);
  buttonFor(u->btReadFullConfig1, ActionId::caReadFullConfig);
  buttonFor(u->btLoadModuleConfiguration1, ActionId::caLoadModuleConfiguration1);
  buttonFor(u->btSaveModuleConfiguration1, ActionId::caSaveModuleConfiguration1);
  // The file actions are the editor's own.
  auto own = [this](const char* action, void (TModuleEditor::*slot)()) {
    if (QAction* a = host_.action ? host_.action(QString::fromLatin1(action)) : nullptr)
      connect(a, &QAction::triggered, this, slot);
  };
  own(ActionId::caSaveFullConfig1, &TModuleEditor::SaveFullConfig);
  own(ActionId::caReadFullConfig, &TModuleEditor::ReadFullConfig);
  own(ActionId::caSaveModuleConfiguration1, &TModuleEditor::SaveModuleConfiguration);
  own(ActionId::caLoadModuleConfiguration1, &TModuleEditor::LoadModuleConfiguration);
  files_ = std::make_unique<ModuleFiles>(*this);
}

// Unmarking removes the box from invalid_, but marking does not add it: callers insert it with its
// caption.
void TModuleEditor::markBox(QLineEdit* box, bool bad) {
  if (!bad) invalid_.remove(box);
  box->setStyleSheet(bad ? QStringLiteral("QLineEdit { background: #FFC8C8; }") : QString());
  box->setToolTip(bad ? QStringLiteral("This value does not fit its setting; the module configuration cannot be "
                                       "written or saved until it does.")
                      : QString());
}

// The object names of all marked boxes, sorted.
QStringList TModuleEditor::invalidBoxes() const {
  QStringList names;
  for (auto it = invalid_.begin(); it != invalid_.end(); ++it) names << it.key()->objectName();
  names.sort();
  return names;
}

void TModuleEditor::statusBitClicked(int bit, bool on) {
  M* cfg = record();
  // Nothing is written while there is no record or while the boxes are being filled.
  if (!cfg || showing_) return;
  // Writes one bit of ModuleStatus: checking the third box sets bit 2 to 1, unchecking it sets bit
  // 2 to 0.
  setBits(*cfg, Bits<uint32_t>{M::ModuleStatus.off, static_cast<unsigned>(bit), 1}, on ? 1 : 0);
  emit recordChanged();
}

// --- Showing and storing ------------------------------------------------------

void TModuleEditor::clear() {
  Ui::TAllModulesPage* u = page_->controls();
  // The counter changes so the list pages can see the record has gone.
  ++shownRecords_;
  baseline_.reset();
  pickedDefault_.reset();
  badSeal_ = false;
  source_ = {};
  // keys() is a list taken before the loop, so markBox removing entries does not disturb it.
  for (QLineEdit* box : invalid_.keys()) markBox(box, false);
  invalid_.clear();
  u->pnModulePanel1->hide();
  u->lbModuleWarning1->hide();
  u->lbNoModuleConfig1->show();
  for (int k = 0; k < u->tvModuleListTree1->topLevelItemCount(); ++k) {
    QTreeWidgetItem* n = u->tvModuleListTree1->topLevelItem(k);
    n->setText(0, QStringLiteral("Empty"));
    n->setData(0, Qt::UserRole, QVariant());
    n->setIcon(0, QIcon());
    n->setFont(0, QFont());
    n->setForeground(0, QBrush());
  }
  QTabWidget* pc = u->pcModuleListPages1;
  // Every tab is hidden; nodeSelected shows only the selected slot's.
  for (int i = 0; i < pc->count(); ++i) pc->setTabVisible(i, false);
}

void TModuleEditor::ShowModuleConfig(const TFullModuleConfig& cfg, const RecordSource& source) {
  Ui::TAllModulesPage* u = page_->controls();
  ++shownRecords_;
  source_ = source;
  // Without a reading callback the record is read with register offsets.
  shownReading_ = host_.reading ? host_.reading() : Ver102Reading::RegisterOffset;
  // A record that fails ModuleConfigSealed shows the warning below.
  badSeal_ = !ModuleConfigSealed(cfg);
  pickedDefault_.reset();
  for (QLineEdit* box : invalid_.keys()) markBox(box, false);
  invalid_.clear();

  showPanel(ShowModulePanel(cfg, shownReading_));
  u->lbNoModuleConfig1->hide();
  u->pnModulePanel1->show();
  u->lbModuleWarning1->setVisible(badSeal_);
  u->lbModuleWarning1->setText(
      QStringLiteral("The checksum of this module configuration does not match its settings: it may be damaged. "
                     "Check the settings before writing or saving it; it is sealed anew only then."));

  // Slot 0 is selected afresh, which shows its page.
  RefreshModuleTree();
  {
    // Clearing the current node quietly makes the next line a real change, so currentItemChanged
    // reaches nodeSelected even when slot 0 was already current.
    const QSignalBlocker quiet(u->tvModuleListTree1);
    u->tvModuleListTree1->setCurrentItem(nullptr);
  }
  u->tvModuleListTree1->setCurrentItem(u->tvModuleListTree1->topLevelItem(0));
  nodeSelected();
  // The baseline is taken after the panel and the slot page show the record.
  acceptEdits();
}

void TModuleEditor::showPanel(const ModulePanelValues& v) {
  Ui::TAllModulesPage* u = page_->controls();
  showing_ = true;
  auto check = [](QCheckBox* b, bool on) {
    const QSignalBlocker quiet(b);
    b->setChecked(on);
  };
  check(u->cbTarnEnabled1, v.enableConnect);
  ShowQuietly(u->edTarnPort1, Qu8(v.tarnPort));
  ShowQuietly(u->edTCPMODBUSPort1, Qu8(v.tcpModbusPort));
  ShowQuietly(u->edMODBUSPort1, Qu8(v.modbusPort));
  check(u->cbTarnRemEnabled1, v.remoteEnabled);
  ShowIndexQuietly(u->cbTarnRemInterface1, static_cast<unsigned>(v.remoteInterface));
  QLineEdit* addr[] = {u->edTarnRemAddr01, u->edTarnRemAddr02, u->edTarnRemAddr03, u->edTarnRemAddr04};
  for (int i = 0; i < 4; ++i) ShowQuietly(addr[i], Qu8(v.remoteAddr[static_cast<std::size_t>(i)]));
  ShowQuietly(u->edTarnRemPort1, Qu8(v.remotePort));
  ShowQuietly(u->edTarnRemPeriod1, Qu8(v.connPeriod));
  showing_ = false;
}

ModulePanelValues TModuleEditor::panelValues() const {
  Ui::TAllModulesPage* u = page_->controls();
  ModulePanelValues v;
  v.enableConnect = u->cbTarnEnabled1->isChecked();
  v.tarnPort = u->edTarnPort1->text().toStdString();
  v.tcpModbusPort = u->edTCPMODBUSPort1->text().toStdString();
  v.modbusPort = u->edMODBUSPort1->text().toStdString();
  v.remoteEnabled = u->cbTarnRemEnabled1->isChecked();
  // Only index 1 is stored as 1; any other index, including -1 for no selection, is stored as 0.
  v.remoteInterface = u->cbTarnRemInterface1->currentIndex() == 1 ? 1 : 0;
  QLineEdit* addr[] = {u->edTarnRemAddr01, u->edTarnRemAddr02, u->edTarnRemAddr03, u->edTarnRemAddr04};
  for (int i = 0; i < 4; ++i) v.remoteAddr[static_cast<std::size_t>(i)] = addr[i]->text().toStdString();
  v.remotePort = u->edTarnRemPort1->text().toStdString();
  v.connPeriod = u->edTarnRemPeriod1->text().toStdString();
  return v;
}

bool TModuleEditor::StoreModuleConfig(TFullModuleConfig& cfg, bool tell) {
  // The panel is stored into a copy; cfg changes only when no box anywhere is marked.
  TFullModuleConfig out = cfg;
  const auto bad = StoreModulePanel(panelValues(), shownReading_, shownDefault(), out);
  QStringList names;
  // Boxes the check names are marked; boxes of module pages already in invalid_ also block
  // storing, even when the panel itself fits.
  for (const PanelFieldError& e : bad) {
    if (auto* box = page_->findChild<QLineEdit*>(Qu8(e.control))) {
      markBox(box, true);
      invalid_.insert(box, Qu8(e.label));
    }
  }
  // Captions are listed once each, in hash order.
  for (auto it = invalid_.begin(); it != invalid_.end(); ++it)
    if (!names.contains(it.value())) names << it.value();
  if (!names.isEmpty()) {
    // With tell false the refusal is silent and only the return value shows it.
    if (tell)
      Prompt().message(QStringLiteral("These settings hold a value their field cannot take, so the module "
                                      "configuration was not taken from the pages:\n\n%1\n\nCorrect the marked boxes.")
                           .arg(names.join(QLatin1Char('\n'))),
                       MessageKind::Warning);
    return false;
  }
  cfg = out;
  return true;
}

bool TModuleEditor::edited() const {
  const M* cfg = record();
  // No record or no baseline reads as not edited, as after clear or when the panel could not be
  // stored at acceptEdits.
  if (!cfg || !baseline_) return false;
  // A marked box, or a panel that cannot be stored, counts as edited; otherwise the stored copy is
  // compared with the baseline.
  if (!invalid_.isEmpty()) return true;
  TFullModuleConfig now = *cfg;
  if (!StoreModulePanel(panelValues(), shownReading_, shownDefault(), now).empty()) return true;
  return now != *baseline_;
}

void TModuleEditor::acceptEdits() {
  const M* cfg = record();
  if (!cfg) {
    baseline_.reset();
    return;
  }
  TFullModuleConfig now = *cfg;
  // If the panel cannot be stored, baseline_ keeps what it held before.
  if (StoreModulePanel(panelValues(), shownReading_, shownDefault(), now).empty()) baseline_ = now;
}

// --- Tree and pages -------------------------------------------------------------

bool TModuleEditor::selectedSlotInUse() const {
  const M* cfg = record();
  return cfg && cfg->type(static_cast<std::size_t>(selectedSlot())) != mtEmpty;
}

int TModuleEditor::selectedSlot() const {
  QTreeWidget* t = page_->controls()->tvModuleListTree1;
  const int i = t->indexOfTopLevelItem(t->currentItem());
  // With no current node, slot 0 is taken.
  return i < 0 ? 0 : i;
}

void TModuleEditor::selectSlot(int slot) {
  QTreeWidget* t = page_->controls()->tvModuleListTree1;
  t->setCurrentItem(t->topLevelItem(slot));
}

void TModuleEditor::RefreshModuleTree() {
  const M* cfg = record();
  if (!cfg) return;
  Ui::TAllModulesPage* u = page_->controls();
  for (int k = 0; k < static_cast<int>(M::kSlots); ++k) {
    QTreeWidgetItem* n = u->tvModuleListTree1->topLevelItem(k);
    const unsigned type = cfg->type(static_cast<std::size_t>(k));
    n->setText(0, Qu8(SlotCaption(static_cast<std::size_t>(k), type)));
    // Used slots hold their slot number plus one, so slot 3 holds 4; empty slots hold nothing.
    n->setData(0, Qt::UserRole, type != mtEmpty ? QVariant(k + 1) : QVariant());
  }
  paintTree();
  QComboBox* list = u->cbDefModule1;
  {
    const QSignalBlocker quiet(list);
    list->clear();
    // Each entry carries its slot number as item data, which SelectDefaultModule looks up.
    for (const DefaultModuleEntry& e : DefaultModuleEntries(*cfg)) list->addItem(Qu8(e.caption), int(e.slot));
  }
  SelectDefaultModule();
}

void TModuleEditor::SelectDefaultModule() {
  const M* cfg = record();
  if (!cfg) return;
  QComboBox* list = page_->controls()->cbDefModule1;
  // A pick of the user's stays shown while its slot is in the list.
  const uint8_t slot = pickedDefault_ ? *pickedDefault_ : cfg->get(M::DefaultModule);
  int index = list->findData(int(slot));
  if (index < 0) {
    // The picked slot was emptied: "Transparent" shows, and is what is stored.
    index = 0;
    // A pick whose slot left the list becomes 0, so the next lookup shows the first entry as well.
    if (pickedDefault_) pickedDefault_ = 0;
  }
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(index);
}

std::optional<uint8_t> TModuleEditor::shownDefault() const {
  // Byte 16 takes the slot of the entry the list shows, whatever picked it.
  const QComboBox* list = page_->controls()->cbDefModule1;
  // An empty list or no selection gives no slot, which is passed on to StoreModulePanel.
  if (list->count() == 0 || list->currentIndex() < 0) return std::nullopt;
  return static_cast<uint8_t>(list->currentData().toInt());
}

void TModuleEditor::paintTree() {
  // tvModuleListTree1CustomDrawItem: modules bold and black, empty slots
  // regular and grey; nothing special while no record is held.
  const M* cfg = record();
  QTreeWidget* t = page_->controls()->tvModuleListTree1;
  for (int k = 0; k < t->topLevelItemCount(); ++k) {
    QTreeWidgetItem* n = t->topLevelItem(k);
    const bool used = cfg && cfg->type(static_cast<std::size_t>(k)) != mtEmpty;
    QFont f = n->font(0);
    f.setBold(used);
    n->setFont(0, f);
    // Without a record the colour and icon are reset to the defaults.
    n->setForeground(0, cfg ? QBrush(used ? Qt::black : Qt::gray) : QBrush());
    n->setIcon(0, cfg ? SlotIcon(used) : QIcon());
  }
}

void TModuleEditor::nodeSelected() {
  const M* cfg = record();
  if (!cfg) return;
  Ui::TAllModulesPage* u = page_->controls();
  const int slot = selectedSlot();
  const unsigned type = cfg->type(static_cast<std::size_t>(slot));
  ShowModulePage();
  QTabWidget* pc = u->pcModuleListPages1;
  const int old = pc->currentIndex();
  const int now = static_cast<int>(ModulePageOf(type));
  // The tab is made visible before it is made current, and the other tabs are hidden after, so the
  // current tab is never a hidden one.
  pc->setTabText(now, Qu8(ModuleTypeDisplayName(type)));
  pc->setTabVisible(now, true);
  pc->setCurrentIndex(now);
  for (int i = 0; i < pc->count(); ++i)
    if (i != now) pc->setTabVisible(i, false);
  (void)old;
  const QSignalBlocker quiet(u->cbChangeModule1);
  // A type beyond the combo's items shows no selection.
  u->cbChangeModule1->setCurrentIndex(type < kModuleTypeCount ? static_cast<int>(type) : -1);
}

void TModuleEditor::ShowModulePage() {
  const M* cfg = record();
  if (!cfg) return;
  Ui::TAllModulesPage* u = page_->controls();
  // A box of a module page that held a value its field cannot take was
  // never stored; the page now shows the record again, so the mark goes.
  for (QLineEdit* box : invalid_.keys())
    if (!u->pnModulePanel1->isAncestorOf(box)) markBox(box, false);
  showing_ = true;
  const uint32_t status = cfg->get(M::ModuleStatus);
  const std::pair<QCheckBox*, int> bits[] = {{u->cbAlwaysRestart, 0},
                                             {u->cbAlwaysNeedSendEvents, 1},
                                             {u->cbAlwaysMBusLineOn, 2},
                                             {u->cbRegistrationMessage, 3}};
  for (const auto& [box, bit] : bits) {
    const QSignalBlocker quiet(box);
    // Each box shows its bit: a status of 5 checks the restart and MBus line boxes.
    box->setChecked((status >> bit) & 1u);
  }
  const int slot = selectedSlot();
  const ModulePage page = ModulePageOf(cfg->type(static_cast<std::size_t>(slot)));
  // The common settings are filled while showing_ is set; the page shows below run after it is
  // cleared.
  if (const ModuleCommonControls* c = common_->ofPage(static_cast<int>(page))) common_->show(*c, *cfg, slot);
  showing_ = false;
  switch (page) {
    case ModulePage::MBus: mbusList_->show(); break;
    case ModulePage::MODBUSReader: readerList_->show(); break;
    case ModulePage::MODBUS: modbusList_->show(); break;
    case ModulePage::Wave: waveList_->pageOpened(); break;
    case ModulePage::Elgama: devices_->showElgama(); break;
    case ModulePage::ESMB: devices_->showESMB(); break;
    case ModulePage::ABB: devices_->showABB(); break;
    case ModulePage::Heat: devices_->showHeat(); break;
    default: break;
  }
}

void TModuleEditor::changeModuleType(int index) {
  M* cfg = record();
  Ui::TAllModulesPage* u = page_->controls();
  if (!cfg || index < 0) return;
  const int slot = selectedSlot();
  const unsigned type = cfg->type(static_cast<std::size_t>(slot));
  // Choosing the type the slot already has does nothing.
  if (static_cast<unsigned>(index) == type) return;
  // A used slot asks first, and a refusal puts the combo back on the slot's type without signals;
  // an empty slot changes without asking.
  if (type != mtEmpty && !Prompt().ask(QStringLiteral("Really change module type?"))) {
    const QSignalBlocker quiet(u->cbChangeModule1);
    u->cbChangeModule1->setCurrentIndex(type < kModuleTypeCount ? static_cast<int>(type) : -1);
    return;
  }
  // After the slot is rewritten for the new type, nodeSelected shows its page and
  // RefreshModuleTree updates the captions and the default list.
  ApplyModuleTemplate(*cfg, static_cast<std::size_t>(slot), static_cast<unsigned>(index));
  nodeSelected();
  RefreshModuleTree();
  emit recordChanged();
}

// --- State ----------------------------------------------------------------------

QString TModuleEditor::t4Text() const { return mbusList_->t4Text(); }
void TModuleEditor::showT4Text(const QString& text) { mbusList_->showT4Text(text); }

void TModuleEditor::updateStates() {
  mbusList_->updateStates();
  readerList_->updateStates();
  modbusList_->updateStates();
  waveList_->updateStates();
  devices_->updateStates();
  const M* cfg = record();
  Ui::TAllModulesPage* u = page_->controls();
  const bool held = cfg != nullptr;
  // Without a record the type reads as 0 and is not used.
  const unsigned type = held ? cfg->type(static_cast<std::size_t>(selectedSlot())) : 0;
  if (host_.action) {
    if (QAction* a = host_.action(ActionId::caSaveModuleConfiguration1)) {
      // Saving a module needs a used slot; loading needs only a held record.
      a->setVisible(held && type != mtEmpty);
      a->setEnabled(held && type != mtEmpty);
    }
    if (QAction* a = host_.action(ActionId::caLoadModuleConfiguration1)) {
      a->setVisible(held);
      a->setEnabled(held);
    }
    for (const char* name : {ActionId::caSaveFullConfig1, ActionId::caReadFullConfig})
      if (QAction* a = host_.action(QString::fromLatin1(name))) a->setEnabled(held);
  }
  u->pnModulePanel1->setVisible(held);
  // Without a record only the panel's hiding above takes effect.
  if (!held) return;
  u->btSaveModuleConfiguration1->setVisible(type != mtEmpty);
  u->btLoadModuleConfiguration1->setVisible(true);
  // The connect box enables the port boxes and the default module list.
  const bool connect = u->cbTarnEnabled1->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{u->lbTarnPort1, u->edTarnPort1, u->lbTCPMODBUSPort1,
                                                    u->edTCPMODBUSPort1, u->lbMODBUSPort1, u->edMODBUSPort1,
                                                    u->lbDefModule1, u->cbDefModule1})
    w->setEnabled(connect);
  // "Selected module" exists only in the port-and-default reading.
  const bool withDefault = shownReading_ == Ver102Reading::PortAndDefault;
  u->lbDefModule1->setVisible(withDefault);
  u->cbDefModule1->setVisible(withDefault);
  const bool remote = u->cbTarnRemEnabled1->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{u->lbTarnRemAddr1, u->edTarnRemAddr01, u->edTarnRemAddr02,
                                                    u->edTarnRemAddr03, u->edTarnRemAddr04, u->lbTarnRemPort1,
                                                    u->edTarnRemPort1, u->lbTarnRemInterface1, u->cbTarnRemInterface1,
                                                    u->lbTarnRemPeriod1, u->edTarnRemPeriod1})
    w->setEnabled(remote);
  // The device reaches a server over GPRS only on a GPRS connection.
  const int T = host_.connectionType ? host_.connectionType() : -1;
  // An unknown connection type (-1) leaves the choice alone; a known type other than 2 moves a
  // GPRS choice (index 1) back to index 0.
  if (T >= 0 && T != 2 && u->cbTarnRemInterface1->currentIndex() == 1) u->cbTarnRemInterface1->setCurrentIndex(0);
}

// --- Files ----------------------------------------------------------------------

void TModuleEditor::SaveModuleConfiguration() { files_->saveModule(); }
void TModuleEditor::LoadModuleConfiguration() { files_->loadModule(); }
void TModuleEditor::SaveFullConfig() { files_->saveFull(); }
void TModuleEditor::ReadFullConfig() { files_->readFull(); }
bool TModuleEditor::saveFullTo(const QString& path) { return files_->saveFullTo(path); }

QString TModuleEditor::slotCaption(int slot) const {
  // The caption as the tree shows it, "Empty" before any record.
  return page_->controls()->tvModuleListTree1->topLevelItem(slot)->text(0);
}

void TModuleEditor::takeSaved(const TFullModuleConfig& saved) {
  // The held record becomes the saved one and the damage warning goes; the tree and pages are not
  // reshown here.
  if (TFullModuleConfig* cfg = record()) *cfg = saved;
  badSeal_ = false;
  page_->controls()->lbModuleWarning1->hide();
  // The saved state becomes the baseline, so edited() reads false until the next change.
  acceptEdits();
}

void TModuleEditor::slotReplaced() {
  // The slot's page is shown again before the tree and default list are refreshed, and the change
  // is then reported.
  nodeSelected();
  RefreshModuleTree();
  emit recordChanged();
}

}  // namespace tarn::ui

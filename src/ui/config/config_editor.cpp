/*
 * Owns the settings pages and moves a device configuration between them and the record held by the
 * window's device context. GetDeviceConfig loads each page, emits configurationShown so the modem
 * script lists and SMS page fill, then records a baseline. SetDeviceConfig stores the pages back
 * in a fixed order and emits takingBack so the SMS page adds its part. pagesEdited repeats that
 * take-back on a copy of the current record and compares it with the baseline, which clearPages
 * drops. Page switches show the new page's tab and hide the old one's, so the tab bar shows just
 * the current caption.
 */
#include "ui/config/config_editor.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/config/devconf_file.h"
#include "core/config/editor_rules.h"
#include "core/config/value_lists.h"
#include "ui/config/connection_status_page.h"
#include "ui/config/discret_page.h"
#include "ui/config/general_page.h"
#include "ui/config/input_filters.h"
#include "ui/config/modem_page.h"
#include "ui/config/modem_scripts_editor.h"
#include "ui/config/sms_page.h"
#include "ui/config/page_fields.h"
#include "ui/config/uart_pages.h"
#include "ui/config/ext_boards_page.h"
#include "ui/base/app_context.h"
#include "ui/base/device_context.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {
using C = TDeviceConfig;

// Tree items in plain black text, the selected one on sky blue; the page
// control shows only the active page's caption, bold white on the active
// caption colour.
const char* const kTreeStyle =
    "QTreeWidget::item { color: black; }"
    "QTreeWidget::item:selected { color: black; background: #A6CAF0; }";
const char* const kTabStyle =
    "QTabBar::tab { font-weight: bold; color: white; background: palette(highlight);"
    " padding-left: 10px; padding-right: 10px; padding-top: 2px; padding-bottom: 2px; }";
}  // namespace

// The pages are children of window, not of the editor, so Qt deletes them with the window; the
// editor itself is parented to window too.
TConfigEditor::TConfigEditor(QWidget* window, Host host)
    : QObject(window),
      host_(std::move(host)),
      sep_(LocaleDecimalSeparator()),
      general_(new TGeneralPage(window)),
      uart0_(new TUart0Page(window)),
      uart1_(new TUart1Page(window)),
      uart2_(new TUart2Page(window)),
      modem_(new TModemPage(window)),
      discret_(new TDiscretPage(window)),
      status_(new TConnectionStatusPage(window)),
      ext_(new TExtBoardsPage(window)) {
  setObjectName(QStringLiteral("configEditor"));
  // The member already holds the locale separator; the call passes it on to the General and I/O
  // pages' float boxes.
  setDecimalSeparator(sep_);
  connect(general_, &TGeneralPage::connectionTypeChosen, this, &TConfigEditor::cbConnectionType1Change);

  // The modem scripts and the SMS settings edit the current record in place.
  DeviceContext* ctx = host_.context;
  // Reads the context's record on each call instead of capturing it, so the scripts editor and SMS
  // page always work on whichever record is current; with no context it yields null.
  const auto current = [ctx]() -> TFullDeviceConfig* { return ctx ? ctx->ppDeviceConfiguration() : nullptr; };
  scripts_ = new TModemScriptsEditor(modem_, current, this);
  sms_ = new TSmsPage(current, modem_->smsGroup());
  // The SMS page is inserted at the top of the modem page's SMS group only when that group's
  // layout is a box layout.
  if (auto* box = qobject_cast<QBoxLayout*>(modem_->smsGroup()->layout())) box->insertWidget(0, sms_);
  connect(this, &TConfigEditor::configurationShown, this, [this](const TFullDeviceConfig& full) {
    scripts_->showAll();
    // The scripts are shown for every version, the SMS fields only for versions whose record has
    // them.
    if (HasSmsSettings(full.get(Nested(TFullDeviceConfig::Config, TDeviceConfig::Version)))) sms_->load(full);
  });
  connect(this, &TConfigEditor::takingBack, this, [this](TDeviceConfig& cfg) {
    // Mirrors the load rule: the firewall part is written only for versions with SMS settings, so
    // other records keep those bytes as they were.
    if (HasSmsSettings(cfg.get(TDeviceConfig::Version))) sms_->storeFireWall(cfg);
  });
}

TConfigEditor::~TConfigEditor() = default;

int TConfigEditor::connectionType() const { return general_->connectionType(); }

void TConfigEditor::updateStates(bool usb, bool moduleRecord) {
  const TFullDeviceConfig* full = host_.context ? host_.context->ppDeviceConfiguration() : nullptr;
  if (!full) return;
  const TDeviceConfig cfg = full->get(TFullDeviceConfig::Config);
  const int T = connectionType();
  const bool service = serviceMode();
  const bool location = IoBlockHoldsLocation(cfg);
  // The first flag enables identity and modem editing over USB or in service mode; the location
  // group needs a held module record, connection type 2 and an I/O block holding the location, so
  // moduleRecord true with T 1 leaves it off.
  general_->updateStates(usb || service, service, moduleRecord && T == 2 && location);
  modem_->updateStates(usb || service);
  uart0_->updateStates(T);
  uart1_->updateStates(T);
  uart2_->updateStates(T);
  discret_->updateStates(T, location);
}

QWidget* TConfigEditor::pageWidget(int index) const {
  switch (index) {
    case kPageGeneral: return general_;
    case kPageUart0: return uart0_;
    case kPageUart1: return uart1_;
    case kPageUart2: return uart2_;
    case kPageModem: return modem_;
    case kPageDiscret: return discret_;
    case kPageLocalSettings: return status_;
    case kPageExtBoards: return ext_;
    default: return nullptr;
  }
}

void TConfigEditor::preparePages() {
  host_.tree->setStyleSheet(QString::fromLatin1(kTreeStyle));
  host_.pages->tabBar()->setStyleSheet(QString::fromLatin1(kTabStyle));
  // The bar is forced visible while every tab is hidden; the next page switch makes one tab
  // visible, so the bar then shows only that caption.
  host_.pages->tabBar()->show();
  for (int i = 0; i < host_.pages->count(); ++i) host_.pages->setTabVisible(i, false);
}

void TConfigEditor::showExtBoardsPage() {
  QTabWidget* pages = host_.pages;
  const int old = pages->currentIndex();
  pages->setTabVisible(kPageExtBoards, true);
  pages->setCurrentIndex(kPageExtBoards);
  // An old index of -1 means no page was current, so there is no tab to hide.
  if (old != kPageExtBoards && old >= 0) pages->setTabVisible(old, false);
}

void TConfigEditor::setDecimalSeparator(char32_t sep) {
  sep_ = sep;
  general_->setDecimalSeparator(sep);
  discret_->setDecimalSeparator(sep);
}

bool TConfigEditor::serviceMode() const { return general_->serviceMode(); }
void TConfigEditor::releaseServiceSwitch() { general_->setServiceMode(false); }

// Walks every item depth first, not only top-level ones, and returns the first whose column-0 user
// data matches; an item with no user data reads as 0.
QTreeWidgetItem* TConfigEditor::nodeWithData(int data) const {
  for (QTreeWidgetItemIterator it(host_.tree); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toInt() == data) return *it;
  return nullptr;
}

void TConfigEditor::tvOptionsList1Change(QTreeWidgetItem* node) {
  if (!node) return;
  QTabWidget* pages = host_.pages;
  const int old = pages->currentIndex();
  // Stays empty while no record is held, so ChoosePage decides without a version.
  std::optional<uint16_t> version;
  if (const TFullDeviceConfig* cur = host_.context ? host_.context->ppDeviceConfiguration() : nullptr)
    version = cur->get(Nested(TFullDeviceConfig::Config, C::Version));
  const PageChoice choice = ChoosePage(node->data(0, Qt::UserRole).toInt(), version);
  // The modem sub-page is set before the range check, so it changes even when the choice names no
  // page.
  modem_->setSubPage(choice.modemSubPage);
  if (choice.page < 0 || choice.page >= pages->count()) return;
  // The new page's tab first, so that hiding the old one leaves the new one
  // current and the only one with a tab.
  pages->setTabVisible(choice.page, true);
  pages->setCurrentIndex(choice.page);
  if (old != choice.page && old >= 0 && old < pages->count()) pages->setTabVisible(old, false);
  pages->update();
}

void TConfigEditor::cbConnectionType1Change(int index) {
  if (index == 0)
    general_->setNtpInterface(0);  // an Ethernet device reaches its NTP server over Ethernet
  else
    uart2_->modeList()->setCurrentIndex(0);  // UART2 serves the modem on GSM and GPRS devices
}

void TConfigEditor::GetDeviceConfig(const TFullDeviceConfig& full) {
  const uint16_t type = full.get(Nested(TFullDeviceConfig::Config, C::DeviceType));
  // A device of a type this editor does not serve only gets a deferred message; pages, label and
  // baseline keep what they had.
  if (!EditorServesDeviceType(type)) {
    if (host_.context) host_.context->ShowDeferredMessage(Qu(OtherProgramMessage(type)));
    return;
  }
  if (host_.deviceTypeLabel) host_.deviceTypeLabel->setText(QString::fromUtf8(DeviceTypeName(type)));
  general_->load(full);
  uart0_->load(full);
  uart1_->load(full);
  uart2_->load(full);
  modem_->load(full);
  discret_->load(full);
  status_->load(full);
  const uint16_t version = full.get(Nested(TFullDeviceConfig::Config, C::Version));
  // The listening node's caption follows the record's version; with no node carrying that data
  // nothing changes.
  if (QTreeWidgetItem* listening = nodeWithData(kListeningNodeData))
    listening->setText(0, QString::fromUtf8(ListeningNodeText(version)));
  // Order matters: the signal lets the scripts and SMS page fill before acceptEdits takes the
  // baseline, so their values are in it and any change the take-back itself makes to the bytes
  // appears on both sides of pagesEdited's comparison.
  emit configurationShown(full);
  acceptEdits(full);
}

void TConfigEditor::clearPages() {
  // With no baseline, pagesEdited answers false until a configuration is shown again.
  shownBaseline_.reset();
  for (int i = 0; i < kSettingsPageCount; ++i) {
    QWidget* page = pageWidget(i);
    if (!page) continue;
    // Quietly: the dependent controls follow the next configuration shown.
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
      const QSignalBlocker quiet(e);
      e->clear();
    }
    for (QCheckBox* c : page->findChildren<QCheckBox*>()) {
      const QSignalBlocker quiet(c);
      c->setChecked(false);
    }
    for (QComboBox* c : page->findChildren<QComboBox*>()) {
      const QSignalBlocker quiet(c);
      c->setCurrentIndex(-1);
    }
  }
  if (auto* date = general_->findChild<QLabel*>(QStringLiteral("lbCompillingDate"))) date->clear();
  modem_->ShowRegistrationData(nullptr);
  if (host_.deviceTypeLabel) host_.deviceTypeLabel->clear();
}

void TConfigEditor::SetDeviceConfig(TDeviceConfig& cfg) {
  // The pages never showed a record of a device another program serves, so
  // they have nothing of it to give back.
  if (!EditorServesDeviceType(cfg.get(C::DeviceType))) return;
  general_->store(cfg);
  uart0_->store(cfg);
  uart1_->store(cfg);
  uart2_->store(cfg);
  modem_->store(cfg);
  discret_->store(cfg);
  // Emitted after each page has stored, so whatever the SMS page writes lands last.
  emit takingBack(cfg);
}

bool TConfigEditor::pagesEdited(const TFullDeviceConfig& current) {
  if (!shownBaseline_) return false;
  // Works on a copy, so comparing leaves current unchanged, though takingBack still fires.
  TDeviceConfig now = current.get(TFullDeviceConfig::Config);
  SetDeviceConfig(now);
  // Example: a record shown with port 502 and the box changed to 503 gives true; typing 502 back
  // gives false again.
  return !(now == *shownBaseline_);
}

void TConfigEditor::acceptEdits(const TFullDeviceConfig& current) {
  TDeviceConfig now = current.get(TFullDeviceConfig::Config);
  SetDeviceConfig(now);
  // The baseline is the current record overlaid with the pages, so later comparisons see only
  // edits made after this point.
  shownBaseline_ = now;
}

void TConfigEditor::SetDeviceConfig(TFullDeviceConfig& full) {
  TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  SetDeviceConfig(cfg);
  full.set(TFullDeviceConfig::Config, cfg);
}

namespace {
FileDialogRequest DevConfDialog(const char* title) {
  FileDialogRequest req;
  req.title = QString::fromUtf8(title);
  req.folder = Qs(App().paths.ProgramSettingsDir);
  req.filter = QString::fromUtf8(kDevConfFilter);
  return req;
}
}  // namespace

void TConfigEditor::WriteToFileSettings(TFullDeviceConfig& current) {
  FileDialogRequest req = DevConfDialog("Save device configuration");
  // The proposed name comes from the device ID box's text as it now stands on the General page.
  req.fileName = Qu(ProposedDevConfName(Uq(general_->deviceIdText())));
  const QString chosen = Prompt().saveFile(req);
  if (chosen.isEmpty()) return;
  // Pages are taken into current only once a file was chosen, so a cancelled dialog leaves the
  // record untouched; a failed write still leaves current updated.
  SetDeviceConfig(current);
  const std::string path = WithDevConfExtension(Us(chosen));
  if (!WriteDevConfFile(path, current.get(TFullDeviceConfig::Config)))
    Prompt().message(QStringLiteral("Cannot write file \"%1\"").arg(Qs(path)), MessageKind::Error);
}

QString TConfigEditor::ReadFromFileSettings(TFullDeviceConfig& current) {
  FileDialogRequest req = DevConfDialog("Read device configuration");
  const QString chosen = Prompt().openFile(req);
  if (chosen.isEmpty()) return {};
  const std::optional<TDeviceConfig> fromFile = ReadDevConfFile(Us(chosen));
  if (!fromFile) {
    Prompt().message(QStringLiteral("Unknown file"), MessageKind::Warning);
    return {};
  }
  // The file's record is combined with the current record by MergeDeviceIdentity before it
  // replaces the current record.
  current.set(TFullDeviceConfig::Config, MergeDeviceIdentity(*fromFile, current.get(TFullDeviceConfig::Config)));
  // Showing it also resets the baseline, so a freshly loaded file counts as unedited;
  // configurationLoaded follows even if GetDeviceConfig refused the device type.
  GetDeviceConfig(current);
  emit configurationLoaded();
  return chosen;
}

}  // namespace tarn::ui

#include "ui/shell/main_form.h"

#include "core/config/config_transfer.h"
#include "core/modules/module_transfer.h"
#include "core/archives/archive_transfer.h"
#include "core/modules/meter_list_transfer.h"
#include "core/wave/wave_list_transfer.h"
#include "core/firmware/firmware_transfer.h"
#include "ui/base/deferred_messages.h"

#include "ui/config/live_status.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include "core/config/editor_rules.h"
#include "net/shell/local_addresses.h"
#include "ui/archives/archive_window.h"
#include "ui/archives/read_array_window.h"
#include "ui/config/config_editor.h"
#include "ui/config/general_page.h"
#include "ui/modules/module_editor.h"
#include "ui/firmware/firmware_actions.h"
#include "ui/fleet/ethernet_device_list.h"
#include "ui/fleet/update_list_window.h"
#include "ui/tools/log_window.h"
#include "ui/tools/test_window.h"
#include "net/link/ethernet.h"
#include "ui/link/ethernet_session.h"
#include "ui/link/link_session.h"
#include "ui/base/action_catalog.h"
#include "ui/shell/action_state.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"
#include "ui_main_form.h"

namespace tarn::ui {

namespace {

struct TreeNode {
  const char* text;
  std::vector<const char*> children;
};
const std::vector<TreeNode>& optionNodes() {
  static const std::vector<TreeNode> nodes = {
      {"General options", {}},
      {"UART0", {}},
      {"UART1", {}},
      {"UART2", {}},
      {"Modem configuration", {"Dialing", "Hangup", "Listening"}},
      {"Discret inputs/outputs", {}},
      {"Connection status", {}},
      {"Module configuration", {}},
  };
  return nodes;
}
// The settings pages in page-control order; page 8 has no tree node.
const char* const kPageNames[] = {"tbGeneral1", "tbUART01",       "tbUART11",      "tbUART21",     "tbModem1",
                                  "tbDiscret1", "tbLocalSettings", "tbAllModules1", "tbExtBoards1"};

QPixmap lampPixmap(bool on) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(on ? QColor(40, 200, 60) : QColor(150, 150, 150));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  return pm;
}

}  // namespace

void SetLampImage(QLabel* image, int state) {
  if (!image) return;
  const QVariant tag = image->property("lampState");
  if (tag.isValid() && tag.toInt() == state) return;
  image->setPixmap(lampPixmap(state > 0));
  image->setProperty("lampState", state);
}

void TfmMainForm::setBusyLamp(int state) { SetLampImage(busyLamp(), state); }

QString TfmMainForm::unboundCaption() {
  return QStringLiteral("%1 [Version - %2]").arg(QString::fromUtf8(kProgramTitle), App().fileVersion);
}

QString TfmMainForm::boundCaption(const QString& deviceName) {
  // "[*]": where the unsaved-edits mark appears.
  return QStringLiteral("[*]%1 [Version - %2] (%3)").arg(QString::fromUtf8(kProgramTitle), App().fileVersion, deviceName);
}

TfmMainForm::TfmMainForm(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TfmMainForm), ctx_(new DeviceContext(this)) {
  ui->setupUi(this);
  connect(ctx_, &DeviceContext::statusText, this, &TfmMainForm::showStatus);

  createActions();
  createMenus();
  createStatusBar();
  prepareOptionsTree();

  ui->btLoadDeviceSettings1->setDefaultAction(action(ActionId::caLoadDeviceSettings1));
  ui->btUploadDeviceSettings1->setDefaultAction(action(ActionId::caUploadDeviceSettings1));
  ui->btExit1->setDefaultAction(action(ActionId::caExit1));
  ui->btWriteToFileSettings1->setDefaultAction(action(ActionId::caWriteToFileSettings));
  ui->btReadFromFileSettings1->setDefaultAction(action(ActionId::caReadFromFileSettings));

  const Settings& s = App().settings;
  ctx_->setBroadcastPort(static_cast<int>(s.readInt("BroadcastPort", 37770)));
  ctx_->setFormatInteger(s.readBool("FormatInteger", false));
  SetLampImage(ui->imProccess, 0);

  QAction* compare = action(ActionId::caUploadAndCompare1);
  compare->setChecked(s.readBool("UploadCompare", compare->isChecked()));

  refreshHelpMenu();

  messageTimer1_.setObjectName(QStringLiteral("MessageTimer1"));
  messageTimer1_.setInterval(10);
  deferred_ = new DeferredMessages(messageTimer1_, this);
  ctx_->setDeferredMessages(deferred_);

  ipBindTimer_.setObjectName(QStringLiteral("IPbindTimer"));
  ipBindTimer_.setInterval(1000);
  connect(&ipBindTimer_, &QTimer::timeout, this, &TfmMainForm::checkLocalAddresses);
  ipBindTimer_.start();

  // "Log Window" opens the log window, or closes it (closing destroys it:
  // nothing is logged while it is closed).
  connect(action(ActionId::caLogWindow1), &QAction::triggered, this, [this] {
    if (TfmLogWindow1* w = TfmLogWindow1::instance()) {
      w->close();
    } else {
      registerWindow(ActionId::caLogWindow1, TfmLogWindow1::open(this));
    }
    requestUpdate();
  });

  // "Test window" shows or hides the test window (made when first shown;
  // its message center stays off until "Active" is ticked).
  connect(action(ActionId::caShowTestWindow1), &QAction::triggered, this, [this] {
    if (!testWindow_) {
      testWindow_ = new TTestWindow1(this);
      registerWindow(ActionId::caShowTestWindow1, testWindow_);
    }
    testWindow_->setVisible(!testWindow_->isVisible());
    requestUpdate();
  });

  // The device update list is made when it is first shown.
  connect(action(ActionId::caUpdateAllList1), &QAction::triggered, this, [this] {
    if (!updateList_) {
      updateList_ = new TfmDeviceUpdateList(this);
      registerWindow(ActionId::caUpdateAllList1, updateList_);
    }
    if (updateList_->isVisible()) {
      updateList_->close();
    } else {
      updateList_->show();
      updateList_->raise();
    }
    requestUpdate();
  });

  // The Tarn System reader: made when asked for and none is open; it frees
  // itself when closed.
  connect(action(ActionId::caTarnSystemReadArray1), &QAction::triggered, this, [this] {
    if (windowExists(ActionId::caTarnSystemReadArray1)) return;
    auto* reader = new TfmReadArray1(this);
    registerWindow(ActionId::caTarnSystemReadArray1, reader);
    reader->show();
    requestUpdate();
  });

  ethernetList_ = new TfmEthernetDeviceList1(
      this, [this](net::TEthernet* link) { return new EthernetSession(this, link); });
  // The selected row follows the device that holds the actions.
  connect(this, &TfmMainForm::boundLinkChanged, ethernetList_, [this] { ethernetList_->selectDeviceOf(boundLink()); });
  connect(this, &TfmMainForm::localAddressesChanged, ethernetList_, &TfmEthernetDeviceList1::onLocalAddressesChanged);
  registerWindow(ActionId::caEthernetDeviceList1, ethernetList_);
  setDiscoveryRunning([this] { return ethernetList_ && ethernetList_->discovery().isRunning(); });

  live_ = new TLiveStatus(this, editor_);

  // The update pass runs after user input (as an action list's update
  // event does once the input is handled), when a link binds or lets go,
  // and every 250 ms for what changes by itself (sockets, windows).
  updateTimer_.setInterval(250);
  connect(&updateTimer_, &QTimer::timeout, this, &TfmMainForm::updateActionStates);
  updateTimer_.start();
  qApp->installEventFilter(this);

  showUnbound();
  setWindowTitle(QStringLiteral("%1 [v%2]").arg(QString::fromUtf8(kProgramTitle), App().fileVersion));
  resize(980, 680);
  // Fits a 1366x768 screen with room for a task bar.
  setMinimumSize(640, 480);
}

bool TfmMainForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowActivate:
      requestUpdate();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfmMainForm::requestUpdate() {
  if (updatePending_) return;
  updatePending_ = true;
  QTimer::singleShot(0, this, [this] {
    updatePending_ = false;
    updateActionStates();
  });
}

TfmMainForm::~TfmMainForm() {
  emit destroying();  // links stop calling into this window
  ctx_->closing();
  // Links unbind from this window as they close, so they go while the
  // window is still whole: the directory's, then any other (the one of
  // "Connect to address...").
  delete ethernetList_;
  ethernetList_ = nullptr;
  qDeleteAll(findChildren<EthernetSession*>(Qt::FindDirectChildrenOnly));
  qDeleteAll(findChildren<net::TEthernet*>(Qt::FindDirectChildrenOnly));
  // The children are destroyed after this window's members: none of their
  // signals may reach this window's handlers any more.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  delete ui;
}

void TfmMainForm::createActions() {
  for (const ActionDef& def : MainWindowActions()) {
    auto* a = new QAction(QString::fromUtf8(def.caption), this);
    a->setObjectName(QString::fromLatin1(def.name));
    a->setStatusTip(QString(a->text()).remove(QLatin1Char('&')));
    if (*def.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut)));
    a->setCheckable(def.checkable);
    addAction(a);  // shortcuts work for actions that have no menu entry
    actions_.insert(a->objectName(), a);
    if (def.kind == ActionKind::Device)
      binder_.manage(a);
    else if (def.kind == ActionKind::Page)
      a->setEnabled(false);  // the page rules enable them once a record is held
  }

  connect(action(ActionId::caExit1), &QAction::triggered, this, &QWidget::close);
  connect(action(ActionId::caConnectToAddress1), &QAction::triggered, this, [this] { askConnectToAddress(); });
  connect(action(ActionId::caShowWindow), &QAction::triggered, this, [] {
    if (TfmArchiveWindow* w = TfmArchiveWindow::instance()) {
      w->showNormal();
      w->raise();
      w->activateWindow();
    }
  });
  connect(action(ActionId::caOpenConfigFile1), &QAction::triggered, this, [this] { OpenConfigurationFile(); });
  connect(action(ActionId::caSaveConfigFile1), &QAction::triggered, this, [this] { SaveConfigurationFile(); });
  connect(action(ActionId::caUploadAndCompare1), &QAction::toggled, this,
          [](bool on) { App().settings.writeBool("UploadCompare", on); });
  FirmwareActions::install(this);  // firmware actions and "Convert file"
}

QMenu* TfmMainForm::menu(const QString& objectName) const { return menus_.value(objectName); }

void TfmMainForm::createMenus() {
  QMenuBar* bar = menuBar();
  auto addMenu = [this](QWidget* parentMenu, const char* name, const QString& title) {
    QMenu* m = nullptr;
    if (auto* b = qobject_cast<QMenuBar*>(parentMenu))
      m = b->addMenu(title);
    else
      m = static_cast<QMenu*>(parentMenu)->addMenu(title);
    m->setObjectName(QString::fromLatin1(name));
    menus_.insert(m->objectName(), m);
    return m;
  };
  auto add = [this](QMenu* m, const char* name) { m->addAction(action(QString::fromLatin1(name))); };

  QMenu* file = addMenu(bar, "miFile1", QStringLiteral("File"));
  add(file, ActionId::caLoadDeviceSettings1);
  add(file, ActionId::caUploadDeviceSettings1);
  add(file, ActionId::caSetDefaultSettings1);
  file->addSeparator();
  add(file, ActionId::caOpenConfigFile1);
  add(file, ActionId::caSaveConfigFile1);
  file->addSeparator();
  QMenu* clock = addMenu(file, "miSetDeviceClock1", QStringLiteral("Set device clock"));
  add(clock, ActionId::caSetDeviceClock1);
  add(clock, ActionId::caChangeDateTime);
  add(file, ActionId::caDeviceList1);
  add(file, ActionId::caLogWindow1);
  add(file, ActionId::caShowTestWindow1);
  add(file, ActionId::caTarnSystemReadArray1);
  add(file, ActionId::caResetArchives1);
  QMenu* arrays = addMenu(file, "miLocalReadArchives1", QStringLiteral("Local read archives"));
  for (const char* n : {ActionId::caReadArray0, ActionId::caReadArray1, ActionId::caReadArray2, ActionId::caReadArray3}) add(arrays, n);
  file->addSeparator();
  add(file, ActionId::caBroadcastPort1);
  add(file, ActionId::caFindDevicesInLocalNetwork1);
  add(file, ActionId::caEthernetDeviceList1);
  add(file, ActionId::caConnectToAddress1);
  add(file, ActionId::caGPSlocation);
  file->addSeparator();
  add(file, ActionId::caRestartDevice1);
  add(file, ActionId::caUploadAndCompare1);
  add(file, ActionId::caUploadFirmware1);
  add(file, ActionId::caUploadFirmwareToFlash1);
  add(file, ActionId::caUpdateAllList1);
  file->addSeparator();
  add(file, ActionId::caExit1);

  QMenu* window = addMenu(bar, "miWindow1", QStringLiteral("Window"));
  add(window, ActionId::caShowWindow);

  QMenu* about = addMenu(bar, "miAboutUs1", QStringLiteral("About us"));
  QAction* aboutItem = about->addAction(QStringLiteral("About us..."));
  aboutItem->setObjectName(QStringLiteral("miAboutUsItem1"));
  connect(aboutItem, &QAction::triggered, this, [this] {
    QMessageBox::about(this, QString::fromUtf8(kProgramTitle),
                       QStringLiteral("%1\nVersion %2").arg(QString::fromUtf8(kProgramTitle), App().fileVersion));
  });

  QMenu* help = addMenu(bar, "miHelp1", QStringLiteral("Help"));
  struct HelpItem {
    const char* name;
    const char* caption;
    std::string ProgramValues::*file;
  };
  for (const HelpItem& h : {HelpItem{"miHelpLT1", "Open help (LT)", &ProgramValues::HelpFileLT},
                            HelpItem{"miHelpEN1", "Open help (EN)", &ProgramValues::HelpFileEN},
                            HelpItem{"miHelpRU1", "Open help (RU)", &ProgramValues::HelpFileRU}}) {
    QAction* item = help->addAction(QString::fromLatin1(h.caption));
    item->setObjectName(QString::fromLatin1(h.name));
    auto member = h.file;
    connect(item, &QAction::triggered, this, [member] {
      const QString f = Qs(App().values.*member);
      if (QFileInfo::exists(f)) QDesktopServices::openUrl(QUrl::fromLocalFile(f));
    });
  }
}

void TfmMainForm::refreshHelpMenu() {
  QMenu* help = menu(QStringLiteral("miHelp1"));
  bool any = false;
  auto show = [&](const char* name, const std::string& file) {
    const bool visible = !file.empty() && QFileInfo::exists(Qs(file));
    for (QAction* a : help->actions())
      if (a->objectName() == QLatin1String(name)) a->setVisible(visible);
    any = any || visible;
  };
  show("miHelpRU1", App().values.HelpFileRU);
  show("miHelpEN1", App().values.HelpFileEN);
  show("miHelpLT1", App().values.HelpFileLT);
  help->menuAction()->setVisible(any);
}

void TfmMainForm::createStatusBar() {
  // Left to right: the device that holds the actions, what the last
  // operation did, the action hints, "Checking updates...". All stand as
  // permanent widgets so that neither a message nor a hint hides the first.
  for (int w : {250, 200, 50}) {
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("sbPanel%1").arg(statusPanels_.size() + 1));
    l->setFixedWidth(w);
    statusPanels_.append(l);
  }
  auto* message = new QLabel(this);
  message->setObjectName(QStringLiteral("sbMessage1"));
  message->setMinimumWidth(100);
  statusBar()->addPermanentWidget(statusPanels_[0]);
  statusBar()->addPermanentWidget(message, 1);
  statusBar()->addPermanentWidget(statusPanels_[1]);
  statusBar()->addPermanentWidget(statusPanels_[2]);
  connect(statusBar(), &QStatusBar::messageChanged, message, [message](const QString& text) {
    message->setText(text);
    message->setToolTip(text);
  });
}

bool TfmMainForm::event(QEvent* e) {
  // Mouse-over hints of actions go to their own panel: they never replace
  // what an operation reported.
  if (e->type() == QEvent::StatusTip) {
    if (QLabel* hints = statusPanel(1)) hints->setText(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return QMainWindow::event(e);
}

void TfmMainForm::prepareOptionsTree() {
  QTreeWidget* tree = ui->tvOptionsList1;
  QTabWidget* pages = ui->pcDeviceSettings1;
  TConfigEditor::Host host;
  host.tree = tree;
  host.pages = pages;
  host.deviceTypeLabel = ui->lbDeviceType1;
  host.context = ctx_;
  editor_ = new TConfigEditor(this, host);
  TModuleEditor::Host moduleHost;
  moduleHost.context = ctx_;
  moduleHost.reading = [this] { return moduleReading(); };
  moduleHost.connectionType = [this] {
    return ctx_->ppDeviceConfiguration() ? editor_->connectionType() : -1;
  };
  moduleHost.action = [this](const QString& name) { return action(name); };
  moduleHost.bound = [this](const QString& name) { return binder_.hasHandler(action(name)); };
  moduleHost.otherTransfer = [this] {
    const FirmwareActions* f = FirmwareActions::of(this);
    return f && f->running();
  };
  modules_ = new TModuleEditor(this, moduleHost);
  // A module file read over the bound device's record is written as a file.
  modules_->fullConfigRead = [this](const QString& path) {
    BoundSession* link = ctx_->session();
    if (link && ctx_->ppFullModuleConfig() != &ctx_->FileModuleConfig()) link->modulesLoaded(path);
  };
  const auto& nodes = optionNodes();
  int index = 0;
  for (const char* name : kPageNames) {
    QWidget* page = index == kPageAllModules ? modules_->page() : editor_->pageWidget(index);
    ++index;
    if (!page) page = new QWidget(pages);
    page->setObjectName(QString::fromLatin1(name));
    pages->addTab(page, QString());
  }
  editor_->preparePages();
  pages->setTabText(8, QStringLiteral("Extended boards"));
  for (std::size_t r = 0; r < nodes.size(); ++r) {
    auto* root = new QTreeWidgetItem(tree, QStringList{QString::fromLatin1(nodes[r].text)});
    root->setData(0, Qt::UserRole, static_cast<int>(r + 1));
    pages->setTabText(static_cast<int>(r), root->text(0));
    for (std::size_t c = 0; c < nodes[r].children.size(); ++c) {
      auto* child = new QTreeWidgetItem(root, QStringList{QString::fromLatin1(nodes[r].children[c])});
      child->setData(0, Qt::UserRole, static_cast<int>(c + 1000 * (r + 1)));
    }
  }
  tree->expandAll();
  connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* cur) { showPageForNode(cur); });
  // The tree stays fully expanded.
  connect(tree, &QTreeWidget::itemCollapsed, tree, [tree](QTreeWidgetItem* it) { tree->expandItem(it); });
  tree->setCurrentItem(tree->topLevelItem(0));
  // The tallest pages (Modem) need more height than a 1366x768 laptop
  // leaves: the page control scrolls instead of growing the window.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("sbDeviceSettings1"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  ui->spOptions1->replaceWidget(ui->spOptions1->indexOf(pages), scroll);
  scroll->setWidget(pages);
  // Every page opens at its top, whatever the page before was scrolled to.
  connect(pages, &QTabWidget::currentChanged, scroll, [scroll] {
    scroll->verticalScrollBar()->setValue(0);
    scroll->horizontalScrollBar()->setValue(0);
  });
  ui->spOptions1->setSizes({200, 760});
}

void TfmMainForm::updateActionStates() {
  ++updatePasses_;
  ActionListUpdate(*this);
  action(ActionId::caSaveConfigFile1)
      ->setEnabled((!devconfPath_.isEmpty() && ctx_->ppDeviceConfiguration()) || (!modconfPath_.isEmpty() && ctx_->ppFullModuleConfig()));
  setWindowModified(pagesEdited());
  // The busy lamp shows a request of the bound link waiting for its reply.
  BoundSession* bound = ctx_->session();
  SetLampImage(busyLamp(), bound && bound->awaitingReply() ? 1 : 0);
}

void TfmMainForm::showPageForNode(QTreeWidgetItem* node) {
  editor_->tvOptionsList1Change(node);
  // A sub-page of the same page (the Modem page's) opens at its top too.
  if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("sbDeviceSettings1"))) {
    scroll->verticalScrollBar()->setValue(0);
    scroll->horizontalScrollBar()->setValue(0);
  }
}

void TfmMainForm::GetDeviceConfig(const TFullDeviceConfig& full) { editor_->GetDeviceConfig(full); }
void TfmMainForm::SetDeviceConfig(TDeviceConfig& cfg) { editor_->SetDeviceConfig(cfg); }
void TfmMainForm::SetDeviceConfig(TFullDeviceConfig& full) { editor_->SetDeviceConfig(full); }

void TfmMainForm::WriteSettingsToFile() {
  if (ctx_->ppDeviceConfiguration()) editor_->WriteToFileSettings(*ctx_->ppDeviceConfiguration());
}

QString TfmMainForm::ReadSettingsFromFile() {
  if (!ctx_->ppDeviceConfiguration() || !mayDiscardEdits()) return {};
  return editor_->ReadFromFileSettings(*ctx_->ppDeviceConfiguration());
}

bool TfmMainForm::pagesEdited() const {
  return (ctx_->ppDeviceConfiguration() && editor_->pagesEdited(*ctx_->ppDeviceConfiguration())) || modules_->edited();
}

bool TfmMainForm::mayDiscardEdits() {
  if (!pagesEdited()) return true;
  const bool agreed = Prompt().ask(QStringLiteral("The settings pages have changes that were not uploaded to the device.\n\n"
                                                  "Discard the changes?"),
                                   MessageKind::Warning);
  // The module configuration that follows a configuration read replaces
  // the module edits without asking again.
  if (agreed) moduleDiscardAgreed_ = modules_->edited();
  return agreed;
}

void TfmMainForm::showBound(const QString& deviceName, const QString& where) {
  setWindowTitle(boundCaption(deviceName));
  if (QLabel* p = statusPanel(0)) {
    p->setText(where.isEmpty() ? deviceName : QStringLiteral("%1 - %2").arg(deviceName, where));
    p->setToolTip(p->text());
  }
  ui->lbNotConnected1->hide();
  ui->pnHidePanel1->show();
}

void TfmMainForm::showUnbound() {
  setWindowTitle(unboundCaption());
  if (QLabel* p = statusPanel(0)) {
    p->setText(QStringLiteral("Device not connected"));
    p->setToolTip(QString());
  }
  ui->lbDeviceType1->clear();
  editor_->releaseServiceSwitch();
  ui->pnHidePanel1->hide();
  ui->lbNotConnected1->show();
}

void TfmMainForm::ShowDeferredMessage(const QString& text, MessageKind kind) {
  ctx_->ShowDeferredMessage(text, kind);
}

void TfmMainForm::showStatus(const QString& text) { statusBar()->showMessage(text); }

void TfmMainForm::activateFromOutside() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  if (QWindow* w = windowHandle()) w->requestActivate();
}

void TfmMainForm::checkLocalAddresses() {
  const QStringList lines = net::LocalAddressLines(net::LocalAddressList());
  if (addressWatchStarted_ && lines == localLines_) return;
  addressWatchStarted_ = true;
  localLines_ = lines;
  emit localAddressesChanged(lines, net::PrimaryLocalAddress());
}

namespace {
// Transfers that only read: breaking one off changes nothing on the device.
bool OnlyReads(const TransferEngine* e) {
  return dynamic_cast<const ConfigReadTransfer*>(e) || dynamic_cast<const ClockReadTransfer*>(e) ||
         dynamic_cast<const ModuleReadTransfer*>(e) || dynamic_cast<const ArchiveReadTransfer*>(e) ||
         dynamic_cast<const MeterListReadTransfer*>(e) || dynamic_cast<const WaveListDownloadTransfer*>(e);
}
}  // namespace

void TfmMainForm::closeEvent(QCloseEvent* e) {
  // A transfer broken off half-way can leave the device with half a
  // firmware, configuration or list: closing waits for the user's word.
  // Outcome messages (the transfer may end meanwhile) wait behind the
  // question instead of opening over it.
  const DeferredMessages::Hold hold;
  BoundSession* link = ctx_->session();
  if (TransferRunning(*this)) {
    const TransferEngine* engine = link ? link->engine() : nullptr;
    const QString what = engine ? QString::fromStdString(engine->title()) : QStringLiteral("firmware transfer");
    const QString device = link ? link->deviceLabel() : QStringLiteral("The device");
    QString effect = engine && OnlyReads(engine)
                         ? QStringLiteral("Closing the program now breaks it off; the device keeps everything "
                                          "it holds, and what was read so far is lost.")
                         : QStringLiteral("Closing the program now breaks it off and may leave the device "
                                          "half-written.");
    // A firmware transfer knows what it has changed so far (nothing, for a
    // compare; part of an image, for an upload).
    if (const auto* fw = dynamic_cast<const FirmwareTransfer*>(engine))
      effect = QStringLiteral("Closing the program now breaks it off. ") + QString::fromStdString(fw->cancelNote());
    if (!Prompt().ask(QStringLiteral("%1 is busy with the %2.\n\n%3 Close anyway?").arg(device, what, effect),
                      MessageKind::Warning)) {
      e->ignore();
      return;
    }
  }
  // A run of the device update list is stopped (each row's state is
  // written as it ends); its unsaved list is offered for saving.
  if (updateList_ && updateList_->running()) {
    if (!Prompt().ask(QStringLiteral("The device update list is running. Closing the program stops every device's "
                                     "run. Close anyway?"),
                      MessageKind::Warning)) {
      e->ignore();
      return;
    }
  }
  if (!mayDiscardEdits()) {
    e->ignore();
    return;
  }
  if (updateList_) {
    updateList_->stopRun();
    updateList_->askSaveAtProgramEnd();
  }
  if (link && link->engineRunning()) link->cancelEngine(QStringLiteral("the program was closed"));
  e->accept();
}

void TfmMainForm::endForUpdate() {
  if (endForUpdateTried_) return;
  endForUpdateTried_ = true;
  // Not from inside the update pass: the close may ask questions.
  QTimer::singleShot(0, this, [this] { close(); });
}

QWidget* TfmMainForm::devicePanel() const { return ui->pnHidePanel1; }
QTreeWidget* TfmMainForm::optionsTree() const { return ui->tvOptionsList1; }
QTabWidget* TfmMainForm::settingsPages() const { return ui->pcDeviceSettings1; }
QLabel* TfmMainForm::busyLamp() const { return ui->imProccess; }

}  // namespace tarn::ui

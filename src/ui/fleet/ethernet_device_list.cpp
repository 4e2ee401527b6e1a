/*
 * A window that lists Ethernet devices in a tree of places, backed by a DeviceDirectory it owns.
 * The directory's signals reach the tree first, which keeps the nodes, and then this window, which
 * keeps one session per link and the state of its actions. User actions run edit dialogs, change
 * the directory, save through SaveChanges and finish with RepaintTree. UDP discovery answers are
 * filed into the directory. Map lookups for a device's place run in the background and open a page
 * when they finish. The constructor loads the device file last, after every connection is made.
 */
#include "ui/fleet/ethernet_device_list.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTreeWidgetItemIterator>

#include "core/fleet/device_list.h"
#include "core/link/discovery.h"
#include "net/link/ethernet.h"
#include "net/shell/local_addresses.h"
#include "ui/config/input_filters.h"
#include "ui/fleet/device_directory.h"
#include "ui/fleet/broadcast_port.h"
#include "ui/fleet/configure_eth_device.h"
#include "ui/fleet/edit_ethernet_device.h"
#include "ui/link/ethernet_session.h"
#include "ui/tools/log_window.h"
#include "ui/base/app_context.h"
#include "ui/base/dialog_runner.h"
#include "ui/base/device_context.h"
#include "ui/base/user_prompt.h"
#include "ui_ethernet_device_list.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

namespace {

// Used when the LOG_Port setting is missing, and written back when the typed log port is not a
// number up to 65535.
constexpr long long kDefaultLogPort = 37779;

// A link is open from the moment it starts connecting until it is closed.
bool linkOpen(net::TEthernet* link) { return link && link->socket().state() != QAbstractSocket::UnconnectedState; }

// A null item, or any item that is not a DirectoryItem, gives null.
DirectoryItem* asItem(QTreeWidgetItem* i) { return dynamic_cast<DirectoryItem*>(i); }

// QTreeWidgetItemIterator started at a node runs on past that node's subtree into the rest of the
// tree. This test stops it at the subtree's end. A node counts as within itself.
bool IsWithin(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
  for (const QTreeWidgetItem* p = item; p; p = p->parent())
    if (p == ancestor) return true;
  return false;
}

}  // namespace

// Order matters. The directory is wired before createActions and the tree's signals, and
// LoadDevices runs last. The load's signals can then build nodes and sessions and call
// UpdateActions, which looks up the actions made here.
TfmEthernetDeviceList1::TfmEthernetDeviceList1(ShellWindow* main, SessionFactory makeSession)
    : QWidget(main->shellWidget(), Qt::Window), main_(main), makeSession_(std::move(makeSession)), ui(new Ui::TfmEthernetDeviceList1), directory_() {
  ui->setupUi(this);
  watchDirectory();
  createActions();

  TDeviceTree* t = ui->tvDeviceList;
  // Sorting uses DirectoryItem's operator<, a natural comparison of the node text.
  t->setSortingEnabled(true);
  t->sortByColumn(0, Qt::AscendingOrder);
  // Key presses on the tree reach eventFilter before the tree sees them.
  t->installEventFilter(this);
  connect(t, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { onItemClicked(i); });
  // A double click on any node triggers Edit, which itself ignores places and devices with an open
  // link.
  connect(t, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*) { action(ActionId::caEdit1)->trigger(); });
  connect(t, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* i) { onItemChanged(i); });
  // Both signals are needed because selectedNode reads the current item and the selection, and
  // either can change alone.
  connect(t, &QTreeWidget::itemSelectionChanged, this, &TfmEthernetDeviceList1::UpdateActions);
  connect(t, &QTreeWidget::currentItemChanged, this, &TfmEthernetDeviceList1::UpdateActions);
  connect(t, &TDeviceTree::devicesDropped, this, &TfmEthernetDeviceList1::onDevicesDropped);
  // The signal gives a point in viewport coordinates, so it is mapped from the viewport, not from
  // the tree.
  connect(t, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { placeMenu_->popup(ui->tvDeviceList->viewport()->mapToGlobal(pos)); });

  const Settings& s = App().settings;
  UseDigitWordKeys(ui->edLogPort1);
  ui->edLogPort1->setText(QString::number(s.readInt("LOG_Port", kDefaultLogPort)));

  // Discovery: the broadcast target is a setting of its own (not shown in
  // any window), so a test or a demo can aim discovery at loopback.
  discovery_.broadcastPort = [this] { return static_cast<quint16>(main_->context().BroadcastPort()); };
  QHostAddress target;
  // An unparsable setting, or one that is not IPv4 (an IPv6 text, say), falls back to the limited
  // broadcast address.
  if (!target.setAddress(Qs(s.readText("BroadcastAddress", "255.255.255.255"))) ||
      target.protocol() != QAbstractSocket::IPv4Protocol)
    target = QHostAddress::Broadcast;
  discovery_.setBroadcastAddress(target);
  connect(&discovery_, &net::TUdpDiscovery::answerReceived, this, &TfmEthernetDeviceList1::onDiscoveryAnswer);
  // The main window's check mark follows discovery's own running state, not just the user's
  // clicks.
  connect(&discovery_, &net::TUdpDiscovery::runningChanged, this,
          [this](bool on) { main_->action(ActionId::caFindDevicesInLocalNetwork1)->setChecked(on); });
  // The primary address is resolved in the background; its answer selects
  // the entry once it comes.
  connect(&net::PrimaryLocalAddressWatch(), &net::PrimaryAddressWatch::changed, this, [this](const QString& primary) {
    // indexOf gives -1 when the primary address is not listed, which leaves the combo box with no
    // entry chosen.
    ui->cbLocalAddressList1->setCurrentIndex(static_cast<int>(localAddressLines().indexOf(primary)));
  });

  // The main window's actions that belong to discovery and the directory.
  connect(main_->action(ActionId::caFindDevicesInLocalNetwork1), &QAction::triggered, this,
          [this](bool on) { setDiscovery(on); });
  connect(main_->action(ActionId::caBroadcastPort1), &QAction::triggered, this,
          [this] { changeBroadcastPort(); });
  // The action toggles visibility. showEvent and hideEvent also set its check, so here it only
  // repeats the new state.
  connect(main_->action(ActionId::caEthernetDeviceList1), &QAction::triggered, this, [this] {
    setVisible(!isVisible());
    main_->action(ActionId::caEthernetDeviceList1)->setChecked(isVisible());
  });

  // A replaceable function member. By default the page goes to the desktop's URL handler.
  openPage = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // This restores the busy cursor set in locateDevice. With coordinates it opens a map page for
  // them; without, it opens a search page for the same query. The URL is the service address
  // (trailing slashes removed in locateDevice) with the path appended, parsed tolerantly.
  connect(&geocoder_, &net::GeocodeLookup::finished, this, [this](const std::optional<net::LatLng>& place) {
    QApplication::restoreOverrideCursor();
    const std::string query = Us(locationQuery_);
    const std::string path = place ? MapPagePath(query, place->lat.toStdString(), place->lng.toStdString())
                                   : SearchPagePath(query);
    openPage(QUrl::fromEncoded(mapService_.toUtf8() + QByteArray::fromStdString(path), QUrl::TolerantMode));
  });

  // Top right of the work area; never smaller than it starts.
  if (QScreen* sc = screen()) {
    const QRect area = sc->availableGeometry();
    // This places the window 10 px in from the right and top edges of the screen's available area.
    move(area.x() + area.width() - width() - 10, area.y() + 10);
  }
  // The starting size becomes the lower bound that fitHeight also respects.
  MINWidth = width();
  MINHeight = height();
  setMinimumSize(MINWidth, MINHeight);

  LoadDevices();
}

TfmEthernetDeviceList1::~TfmEthernetDeviceList1() {
  // Unsaved directory changes are written even when the window goes without a close event.
  if (directory_.changed) SaveChanges();
  bool ok = false;
  const uint logPort = ui->edLogPort1->text().toUInt(&ok);
  // Examples: "70000" or "abc" store the default port, while "0" is stored as typed.
  App().settings.writeInt("LOG_Port", ok && logPort <= 65535 ? logPort : kDefaultLogPort);
  // The finished handler that would restore the cursor goes with this window, so a running
  // lookup's busy cursor is restored here.
  if (geocoder_.isRunning()) QApplication::restoreOverrideCursor();
  // The sessions and links go with their entries, while the main window
  // they bind to is still whole.
  directory_.clear();
  delete ui;
}

// Each Use entry binds a catalog action to the member function it runs and to the button that
// shows it.
void TfmEthernetDeviceList1::createActions() {
  struct Use {
    ActionId id;
    void (TfmEthernetDeviceList1::*run)();
    QPushButton* button;
  };
  const Use uses[] = {
      {ActionId::caAdd1, &TfmEthernetDeviceList1::addDevice, ui->btAdd1},
      {ActionId::caEdit1, &TfmEthernetDeviceList1::editDevice, ui->btEdit1},
      {ActionId::caDelete1, &TfmEthernetDeviceList1::deleteSelected, ui->btDelete1},
      {ActionId::caConnected1, &TfmEthernetDeviceList1::toggleConnected, ui->btConnected1},
      {ActionId::caLogDevice1, &TfmEthernetDeviceList1::toggleLog, ui->btLogDevice1},
      {ActionId::caConfigure1, &TfmEthernetDeviceList1::configureDevice, ui->btConfigure1},
      {ActionId::caLocation1, &TfmEthernetDeviceList1::locateDevice, ui->btLocation1},
  };
  // Actions are made from the catalog and kept by object name in actions_, which action() reads.
  for (const ActionDef& d : DeviceListActions()) {
    auto* a = new QAction(QString::fromUtf8(d.caption), this);
    a->setObjectName(QString::fromLatin1(d.name));
    // An empty shortcut string leaves the action without a key. The test reads the first
    // character, so the catalog's shortcut must be a string, not null.
    if (*d.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(d.shortcut)));
    a->setCheckable(d.checkable);
    addAction(a);
    actions_.insert(a->objectName(), a);
  }
  for (const Use& u : uses) {
    QAction* a = action(u.id);
    auto run = u.run;
    // The member pointer is copied into each lambda, so each action calls its own function.
    connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    QPushButton* b = u.button;
    // The button copies the action's text, triggers the action when clicked and follows its
    // enabled state through QAction::changed. Key, menu and button all run the same path.
    b->setText(a->text());
    connect(b, &QPushButton::clicked, a, &QAction::trigger);
    connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
  }
  connect(ui->btClose1, &QPushButton::clicked, this, &QWidget::close);

  placeMenu_ = new QMenu(this);
  placeMenu_->setObjectName(QStringLiteral("pmDeviceList1"));
  QAction* place = placeMenu_->addAction(QStringLiteral("Add new place"));
  place->setObjectName(QStringLiteral("miAddNewPlace1"));
  // The menu's one action is also registered in actions_, so it can be found by its object name
  // like the catalog actions.
  actions_.insert(place->objectName(), place);
  connect(place, &QAction::triggered, this, [this] { addNewPlace(); });
}

QAction* TfmEthernetDeviceList1::action(const QString& name) const { return actions_.value(name); }
TDeviceTree* TfmEthernetDeviceList1::tree() const { return ui->tvDeviceList; }

// --- The directory shown -------------------------------------------------------

void TfmEthernetDeviceList1::watchDirectory() {
  DeviceDirectory* d = &directory_;
  // The tree keeps its nodes in step; the window keeps the sessions (each
  // closes before its link does) and the actions.
  ui->tvDeviceList->setDirectory(d);
  // Device colouring in the tree depends on this window's local address list.
  ui->tvDeviceList->isLocal = [this](const Taddr& a) { return Local_IP_Addr(a); };
  connect(d, &DeviceDirectory::aboutToReset, this, [this] {
    for (const auto& e : directory_.entries()) {
      // Sessions are deleted and nulled before the entries are replaced, so no session outlives
      // its entry.
      delete e->session;
      e->session = nullptr;
    }
  });
  connect(d, &DeviceDirectory::reset, this, [this] { RepaintTree(); });
  connect(d, &DeviceDirectory::removing, this, [](DirectoryEntry* e) {
    delete e->session;
    e->session = nullptr;
  });
  connect(d, &DeviceDirectory::entryChanged, this, &TfmEthernetDeviceList1::UpdateActions);
  connect(d, &DeviceDirectory::answered, this, &TfmEthernetDeviceList1::UpdateActions);
  connect(d, &DeviceDirectory::linkMade, this, [this](DirectoryEntry* e) { bindLink(e); });
  connect(d, &DeviceDirectory::markExpired, this, [this](DirectoryEntry* e) {
    // The window's own signal carries the tree node rather than the entry.
    if (DirectoryItem* item = ui->tvDeviceList->itemOf(e)) emit markExpired(item);
    UpdateActions();
  });
  connect(d, &DeviceDirectory::marksCleared, this, [this] { RepaintTree(); });
}

QTimer& TfmEthernetDeviceList1::askTimer() { return directory_.askTimer(); }

QList<DirectoryItem*> TfmEthernetDeviceList1::devices() const { return ui->tvDeviceList->devices(); }

DirectoryItem* TfmEthernetDeviceList1::deviceAt(const QString& host, quint16 port) const {
  // Null when no entry has this host and port, or the entry has no node.
  DirectoryEntry* e = directory_.find(host, port);
  return e ? ui->tvDeviceList->itemOf(e) : nullptr;
}

// The entry is found by a linear search on its session pointer.
void TfmEthernetDeviceList1::selectDeviceOf(const QObject* session) {
  if (!session) return;
  for (const auto& e : directory_.entries())
    if (e->session == session) {
      DirectoryItem* d = ui->tvDeviceList->itemOf(e.get());
      if (!d) return;
      // An entry that is already current and selected is left alone, so no selection signals fire
      // again.
      if (ui->tvDeviceList->currentItem() == d && d->isSelected()) return;
      // Clearing first makes the device the only selected node under extended selection.
      ui->tvDeviceList->clearSelection();
      ui->tvDeviceList->setCurrentItem(d);
      ui->tvDeviceList->scrollToItem(d);
      return;
    }
}

void TfmEthernetDeviceList1::RestartLinkPoll(const QString& host) { directory_.restartLinkPoll(host); }

DirectoryItem* TfmEthernetDeviceList1::selectedNode() const {
  // The current item counts only if it is also selected. Otherwise the first of selectedItems is
  // used, and null when nothing is selected.
  QTreeWidgetItem* cur = ui->tvDeviceList->currentItem();
  if (cur && cur->isSelected()) return asItem(cur);
  const QList<QTreeWidgetItem*> sel = ui->tvDeviceList->selectedItems();
  return sel.isEmpty() ? nullptr : asItem(sel.front());
}

int TfmEthernetDeviceList1::nodeCount() const {
  int n = 0;
  // The iterator walks every node, including children of collapsed places, so places and devices
  // all count.
  for (QTreeWidgetItemIterator it(ui->tvDeviceList); *it; ++it) ++n;
  return n;
}

void TfmEthernetDeviceList1::sortTree() { ui->tvDeviceList->sortItems(0, Qt::AscendingOrder); }

// The first element of the place path. An empty string for a null item or a top-level device,
// since value(0) on an empty list gives a default.
QString TfmEthernetDeviceList1::regionOf(const QTreeWidgetItem* item) const { return TDeviceTree::PlaceOf(item).value(0); }

// Only top-level places (regions) are offered in the device dialogs' place lists.
QStringList TfmEthernetDeviceList1::topLevelPlaces() const {
  QStringList out;
  for (int i = 0; i < ui->tvDeviceList->topLevelItemCount(); ++i)
    if (DirectoryItem* p = asItem(ui->tvDeviceList->topLevelItem(i)); p && p->isPlace()) out << p->text(0);
  return out;
}

DirectoryItem* TfmEthernetDeviceList1::AddNewTreeItem(QTreeWidgetItem* parent, const QString& Region,
                                                      const QString& Version, int Port, const QString& IP,
                                                      const QString& Name) {
  return ui->tvDeviceList->addDevice(parent, Region, Version, Port, IP, Name);
}

net::TEthernet* TfmEthernetDeviceList1::linkOf(DirectoryItem* item) {
  // Places and null items have no link.
  if (!item || !item->isDevice()) return nullptr;
  return directory_.linkOf(item->entry);
}

void TfmEthernetDeviceList1::bindLink(DirectoryEntry* e) {
  net::TEthernet* link = e->link;
  // The factory's session is kept on the entry. The directory's removing and aboutToReset handlers
  // delete it.
  e->session = makeSession_(link);
  // A link takes over the main window only while the directory shows.
  e->session->canBind = [this] { return isVisible(); };

  // A link's events change its own node only: that node is repainted, not
  // the whole tree (a long directory would pay for every node each time).
  connect(&link->socket(), &QAbstractSocket::stateChanged, this, [this, e] {
    // The node is looked up on each signal, since it may have been deleted while the link lives.
    if (DirectoryItem* item = ui->tvDeviceList->itemOf(e)) repaintDevice(item);
  });
  connect(&link->LogSocket, &QAbstractSocket::stateChanged, this, [this] { UpdateActions(); });
  // Every 2 s while open: the tree is repainted and the device's place
  // opened.
  connect(link, &net::TEthernet::housekeeping, this, [this, e] {
    // A hidden window skips this work; showEvent repaints the whole tree when it shows again.
    DirectoryItem* item = ui->tvDeviceList->itemOf(e);
    if (!isVisible() || !item) return;
    repaintDevice(item);
    if (item->parent()) item->parent()->setExpanded(true);
  });
  // The configuration was read: the version the device reports (and the
  // host name, for an entry named by its address) goes into its label and
  // into the file with the next save.
  connect(e->session, &EthernetSession::configurationTaken, this, [this, e] {
    // The directory stores the name and version read from the device; the repaint then shows the
    // new label.
    directory_.takeFromDevice(e, e->link->ADeviceName, e->link->DVersion);
    if (DirectoryItem* item = ui->tvDeviceList->itemOf(e)) repaintDevice(item);
  });
}

// A device opened for a session is added at the top level and marked transient. The directory's
// changed flag is put back afterwards, so this add alone causes no save.
DirectoryItem* TfmEthernetDeviceList1::addSessionDevice(const QString& name, const QString& host, quint16 port) {
  const bool was = directory_.changed;
  DirectoryItem* d = AddNewTreeItem(nullptr, QString(), QString(), port, host, name);
  d->entry->transient = true;
  linkOf(d);  // used at once: connected by the caller
  // An entry named by its address takes the device's host name once read.
  d->entry->session->NameFromDevice = name == QStringLiteral("%1:%2").arg(host).arg(port);
  directory_.changed = was;
  sortTree();
  RepaintTree();
  return d;
}

DirectoryItem* TfmEthernetDeviceList1::showDemoDevice(const QString& host, quint16 port,
                                                     const QHostAddress& broadcastAddress, quint16 broadcastPort) {
  // The broadcast target and port are set before the device is added and its link opened, so
  // discovery aims where the demo expects.
  discovery_.setBroadcastAddress(broadcastAddress);
  main_->context().setBroadcastPort(broadcastPort);
  DirectoryItem* d = addSessionDevice(QStringLiteral("Demo device"), host, port);
  show();
  ui->tvDeviceList->clearSelection();
  ui->tvDeviceList->setCurrentItem(d);
  linkOf(d)->setActive(true);
  return d;
}

void TfmEthernetDeviceList1::LoadDevices() { directory_.load(App().paths.DeviceListFile); }

bool TfmEthernetDeviceList1::SaveChanges() {
  sortTree();
  return directory_.save(App().paths.DeviceListFile);
}

// Only combo box lines that parse as IPv4 are compared; an IPv6 line or plain text is skipped. The
// list is read again on each call, which painting makes once per device.
bool TfmEthernetDeviceList1::Local_IP_Addr(const Taddr& address) const {
  std::vector<Taddr> locals;
  for (const QString& line : localAddressLines()) {
    QHostAddress a;
    if (a.setAddress(line) && a.protocol() == QAbstractSocket::IPv4Protocol) locals.push_back(TaddrFromText(Us(line)));
  }
  return tarn::Local_IP_Addr(address, locals);
}

QStringList TfmEthernetDeviceList1::localAddressLines() const {
  QStringList out;
  for (int i = 0; i < ui->cbLocalAddressList1->count(); ++i) out << ui->cbLocalAddressList1->itemText(i);
  return out;
}

void TfmEthernetDeviceList1::onLocalAddressesChanged(const QStringList& lines, const QString& primary) {
  // An unchanged list does nothing, so discovery is not rebound and the tree not repainted.
  if (localAddressLines() == lines) return;
  ui->cbLocalAddressList1->clear();
  ui->cbLocalAddressList1->addItems(lines);
  // A new server on the new addresses; discovery stays on or off.
  discovery_.rebind(lines);
  ui->cbLocalAddressList1->setCurrentIndex(static_cast<int>(lines.indexOf(primary)));
  // Local and remote colouring depends on this list, so every node is repainted.
  RepaintTree();
}

// --- Discovery ----------------------------------------------------------------

void TfmEthernetDeviceList1::setDiscovery(bool on) {
  discovery_.setRunning(on);
  // The check is set from isRunning, not from on, so a start that did not take leaves the action
  // unchecked.
  main_->action(ActionId::caFindDevicesInLocalNetwork1)->setChecked(discovery_.isRunning());
  if (on) return;
  // Off: every presence mark goes at once.
  directory_.clearMarks();
}

void TfmEthernetDeviceList1::onDiscoveryAnswer(const QHostAddress& sender, quint16 senderPort,
                                               const t_hello_struct& answer) {
  if (!isVisible()) show();
  const QString host = sender.toString();
  // Tested before takeAnswer, which may add the entry. A known entry is repainted through the
  // directory's answered signal; only a new one needs sorting and a full repaint.
  const bool known = directory_.find(host, senderPort) != nullptr;
  directory_.takeAnswer(host, senderPort, answer, App().paths.DeviceListFile);
  if (known) return;
  sortTree();
  RepaintTree();
}

void TfmEthernetDeviceList1::repaintDevice(DirectoryItem* device) {
  ui->tvDeviceList->paintNode(device);
  UpdateActions();
}

// --- Painting and action state --------------------------------------------------

void TfmEthernetDeviceList1::RepaintTree() {
  ui->tvDeviceList->paintAll();
  UpdateActions();
}

// Action state is derived from the selected node. Edit needs a device without an open link. Delete
// and Log take any selection, places included. Connect needs a device that was not found by
// discovery, or was found in a local network. Example: a device that answered discovery from an
// address not judged local enables Configure and disables Connect.
void TfmEthernetDeviceList1::UpdateActions() {
  DirectoryItem* sel = selectedNode();
  DirectoryItem* dev = sel && sel->isDevice() ? sel : nullptr;
  const DirectoryEntry* e = dev ? dev->entry : nullptr;
  net::TEthernet* l = e ? e->link : nullptr;
  const bool anySelected = !ui->tvDeviceList->selectedItems().isEmpty();
  const bool asked = e && e->DeviceAsk > 0;
  const bool local = e && Local_IP_Addr(e->hello.get(t_hello_struct::IPAddr));
  const bool open = linkOpen(l);
  const bool logOpen = l && l->LogSocket.state() != QAbstractSocket::UnconnectedState;

  // The hint panel shows only once the tree has more than two nodes.
  ui->pnHint1->setVisible(nodeCount() > 2);
  action(ActionId::caLocation1)->setEnabled(dev != nullptr);
  // Configure: found by discovery outside the local networks (it cannot be
  // reached over TCP until it has a new address).
  action(ActionId::caConfigure1)->setEnabled(asked && !local);
  action(ActionId::caEdit1)->setEnabled(dev && !open);
  action(ActionId::caDelete1)->setEnabled(anySelected);
  QAction* c = action(ActionId::caConnected1);
  c->setEnabled(dev && (!asked || local));
  c->setChecked(open);
  // The button's text is set here directly, so it differs from the action's own caption.
  ui->btConnected1->setText(open ? QStringLiteral("Disconnect (F9)") : QStringLiteral("Connect (F9)"));
  QAction* log = action(ActionId::caLogDevice1);
  log->setEnabled(anySelected);
  log->setChecked(logOpen);
  log->setText(logOpen ? QStringLiteral("Log device On") : QStringLiteral("Log device Off"));
  ui->btLogDevice1->setText(log->text());
}

// --- Window -----------------------------------------------------------------------

void TfmEthernetDeviceList1::fitHeight() {
  const int n = nodeCount();
  if (n < 4) return;
  int row = 0;
  if (QTreeWidgetItem* first = ui->tvDeviceList->topLevelItem(0)) row = ui->tvDeviceList->visualItemRect(first).height();
  if (row <= 0) row = ui->tvDeviceList->fontMetrics().height() + 4;
  int h = n * row + ui->tvDeviceList->y() + 70;
  if (QScreen* sc = screen()) h = std::min(h, sc->availableGeometry().height() - 50);
  resize(width(), std::max(h, MINHeight));
}

void TfmEthernetDeviceList1::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  fitHeight();
  main_->action(ActionId::caEthernetDeviceList1)->setChecked(true);
  // Painting is skipped per node while hidden, so the whole tree is repainted on show.
  RepaintTree();
}

void TfmEthernetDeviceList1::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  main_->action(ActionId::caEthernetDeviceList1)->setChecked(false);
}

void TfmEthernetDeviceList1::closeEvent(QCloseEvent* e) {
  if (directory_.changed) SaveChanges();
  e->accept();
}

bool TfmEthernetDeviceList1::eventFilter(QObject* watched, QEvent* e) {
  // Returning true eats the key. False lets it reach the tree or an open editor.
  if (watched != ui->tvDeviceList || e->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, e);
  const auto* k = static_cast<QKeyEvent*>(e);
  const bool editing = ui->tvDeviceList->isEditing();
  switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // While a place name is being edited, Return goes to the editor so it commits the name.
      if (editing) return false;
      DirectoryItem* sel = selectedNode();
      // Return on a place starts a rename; on a device or nothing it triggers Edit, which checks
      // the selection itself.
      if (sel && sel->isPlace())
        ui->tvDeviceList->editItem(sel, 0);
      else
        action(ActionId::caEdit1)->trigger();
      return true;
    }
    case Qt::Key_Insert:
      action(ActionId::caAdd1)->trigger();
      return true;
    case Qt::Key_Delete:
      // While editing, Delete goes to the editor and deletes text, not nodes.
      if (editing) return false;
      action(ActionId::caDelete1)->trigger();
      return true;
    default:
      return false;
  }
}

// --- Actions ------------------------------------------------------------------------

void TfmEthernetDeviceList1::onItemClicked(QTreeWidgetItem* i) {
  DirectoryItem* item = asItem(i);
  DirectoryEntry* d = item && item->isDevice() ? item->entry : nullptr;
  // A connected device whose configuration has been read takes over the
  // main window and shows its configuration.
  if (d && d->link && d->link->isActive() && d->link->Connected) d->session->ShowOnMainWindow();
  // A connected device that never answered its configuration read is asked
  // again; its answer takes the main window as a first read does.
  else if (d && d->link && d->link->isActive() && d->session->configurationReadFailed())
    d->session->readConfiguration();
  UpdateActions();
}

void TfmEthernetDeviceList1::onItemChanged(QTreeWidgetItem* i) {
  // Filling and painting the tree also emit itemChanged; the filling flag tells them apart from
  // renames.
  if (ui->tvDeviceList->filling()) return;
  DirectoryItem* p = asItem(i);
  if (!p || !p->isPlace()) return;
  const QString committed = p->data(0, TDeviceTree::kNameRole).toString();
  const QString text = p->text(0);
  if (text == committed) return;
  // A blank name puts the committed one back. That setText emits itemChanged again, which returns
  // early since the text now matches.
  if (text.trimmed().isEmpty()) {
    // A place without a name would lose its devices' grouping in the file.
    p->setText(0, committed);
    return;
  }
  p->setData(0, TDeviceTree::kNameRole, text);
  // A rename changes the place path of every device beneath it, so every device's place is refiled
  // from its node's parents.
  for (DirectoryItem* d : devices()) directory_.setPlace(d->entry, TDeviceTree::PlaceOf(d->parent()));
  SaveChanges();
}

void TfmEthernetDeviceList1::onDevicesDropped(DirectoryItem* place) {
  QList<DirectoryItem*> moving;
  // Places in the selection are ignored; only the selected devices move.
  for (QTreeWidgetItem* i : ui->tvDeviceList->selectedItems())
    if (DirectoryItem* d = asItem(i); d && d->isDevice()) moving << d;
  if (moving.isEmpty()) return;
  for (DirectoryItem* d : moving) ui->tvDeviceList->moveDevice(d, place);
  place->setExpanded(true);
  directory_.changed = true;
  SaveChanges();
  RepaintTree();
}

void TfmEthernetDeviceList1::addDevice() {
  // The location offered: the selected place (or the device's place), its
  // region when it is a city.
  DirectoryItem* sel = selectedNode();
  // The preset comes from the selected place, or else the selected device's parent. A place at
  // level 1 offers its parent's name. Example: a device under city "Lyon" in region "Rhone"
  // presets "Rhone".
  DirectoryItem* place = sel && sel->isPlace() ? sel : (sel ? asItem(sel->parent()) : nullptr);
  QString preset;
  if (place) preset = place->level() == 1 ? place->parent()->text(0) : place->text(0);

  TfmEditEhternetDevices dlg(TfmEditEhternetDevices::Mode::Add, topLevelPlaces(), preset, this);
  if (RunDialog(dlg) != QDialog::Accepted) return;

  if (dlg.port().isEmpty()) {
    Prompt().message(QStringLiteral("No device port"), MessageKind::Warning);
    return;
  }
  bool ok = false;
  const uint port = dlg.port().toUInt(&ok);
  // Port 0 passes this test. Any non-number, any port above 65535 or an invalid host stops the
  // add.
  if (!ok || port > 65535 || !dlg.hostValid()) {
    Prompt().message(QStringLiteral("Device data error"), MessageKind::Warning);
    return;
  }
  QTreeWidgetItem* parent = nullptr;
  if (const QString loc = dlg.location(); !loc.isEmpty()) {
    // The place is looked up at any level, ignoring case; a new one is made at the top level.
    parent = ui->tvDeviceList->findPlace(loc);
    if (!parent) parent = ui->tvDeviceList->newPlace(nullptr, loc);
  }
  // A device without a name is labelled by its host.
  const QString name = dlg.name().isEmpty() ? dlg.host() : dlg.name();
  DirectoryItem* d = AddNewTreeItem(parent, regionOf(parent), QString(), static_cast<int>(port), dlg.host(), name);
  if (parent) parent->setExpanded(true);
  ui->tvDeviceList->clearSelection();
  ui->tvDeviceList->setCurrentItem(d);
  SaveChanges();
  fitHeight();
  RepaintTree();
}

void TfmEthernetDeviceList1::editDevice() {
  DirectoryItem* d = selectedNode();
  if (!d || !d->isDevice() || linkOpen(d->entry->link)) return;
  DirectoryEntry* e = d->entry;
  DirectoryItem* parent = asItem(d->parent());
  // A place is preset only when the device sits directly under a top-level place.
  const QString preset = parent && parent->level() == 0 ? parent->text(0) : QString();
  TfmEditEhternetDevices dlg(TfmEditEhternetDevices::Mode::Edit, topLevelPlaces(), preset, this);
  dlg.setDevice(e->ADeviceName, e->host, QString::number(e->port));
  if (RunDialog(dlg) != QDialog::Accepted) return;

  // Where the device goes.
  const QString loc = dlg.location();
  // A location without "no location" moves the device there; "no location" moves it to the top
  // level; an empty location leaves it where it is.
  if (!loc.isEmpty() && !dlg.noLocation()) {
    DirectoryItem* p = ui->tvDeviceList->findPlace(loc);
    if (!p) p = ui->tvDeviceList->newPlace(nullptr, loc);
    ui->tvDeviceList->moveDevice(d, p);
  } else if (dlg.noLocation()) {
    ui->tvDeviceList->moveDevice(d, nullptr);
  }

  // What it is.
  const bool valid = (!dlg.name().isEmpty() || !e->ADeviceName.isEmpty()) && !dlg.port().isEmpty();
  if (valid) {
    bool ok = false;
    const uint port = dlg.port().toUInt(&ok);
    if (!ok || port > 65535 || !dlg.hostValid()) {
      Prompt().message(QStringLiteral("Device data error"), MessageKind::Warning);
    } else {
      directory_.setNameAndAddress(e, dlg.name().isEmpty() ? e->ADeviceName : dlg.name(), dlg.host(),
                                   static_cast<quint16>(port));
    }
  } else {
    Prompt().message(dlg.port().isEmpty() ? QStringLiteral("No device port") : QStringLiteral("No device name"),
                     MessageKind::Warning);
  }
  // The move above has already happened, so the directory is saved even when the name or address
  // was refused.
  directory_.changed = true;
  SaveChanges();
  RepaintTree();
}

void TfmEthernetDeviceList1::deleteSelected() {
  const QList<QTreeWidgetItem*> sel = ui->tvDeviceList->selectedItems();
  if (sel.isEmpty()) return;
  if (!Prompt().ask(QStringLiteral("Really delete selected record"))) return;
  // A node whose place is deleted too goes with the place.
  QList<QTreeWidgetItem*> roots;
  for (QTreeWidgetItem* i : sel) {
    bool under = false;
    for (QTreeWidgetItem* p = i->parent(); p && !under; p = p->parent()) under = sel.contains(p);
    if (!under) roots << i;
  }
  // Selection is cleared before nodes go, so no deleted node stays selected.
  ui->tvDeviceList->clearSelection();
  for (QTreeWidgetItem* i : roots) {
    // The entries go with their nodes (their sessions and links close), then
    // the places.
    std::vector<DirectoryEntry*> gone;
    for (QTreeWidgetItemIterator it(i); *it && IsWithin(*it, i); ++it)
      if (DirectoryItem* d = asItem(*it); d && d->isDevice()) gone.push_back(d->entry);
    const bool place = asItem(i) && asItem(i)->isPlace();
    // Removing an entry removes its node through the tree's removing handler. A device root is
    // therefore gone after this, and only a place node is left to delete.
    for (DirectoryEntry* e : gone) directory_.remove(e);
    // Deleting the place frees the empty sub-places left under it.
    if (place) delete i;
  }
  directory_.changed = true;
  SaveChanges();
  fitHeight();
  RepaintTree();
}

void TfmEthernetDeviceList1::toggleConnected() {
  DirectoryItem* d = selectedNode();
  if (!d || !d->isDevice()) return;
  // linkOpen counts a link that is still connecting as open, so a press while connecting closes
  // it.
  linkOf(d)->setActive(!linkOpen(d->entry->link));
  repaintDevice(d);
}

void TfmEthernetDeviceList1::toggleLog() {
  DirectoryItem* d = selectedNode();
  if (!d || !d->isDevice()) return;
  net::TTCPSocket& log = linkOf(d)->LogSocket;
  if (log.state() != QAbstractSocket::UnconnectedState) {
    log.abort();
  } else {
    bool ok = false;
    const uint port = ui->edLogPort1->text().toUInt(&ok);
    // A log port outside 1..65535 or not a number does nothing and gives no message.
    if (ok && port > 0 && port <= 65535) {
      log.Connect(d->entry->host, static_cast<quint16>(port));
      // The device's log text goes to the log window, and what is typed
      // there goes to the device.
      TfmLogWindow1::open(parentWidget())->setLogSocket(&log);
    }
  }
  UpdateActions();
}

void TfmEthernetDeviceList1::configureDevice() {
  DirectoryItem* d = selectedNode();
  if (!d || !d->isDevice()) return;
  // The dialog starts from the device's discovery answer and the local address list, with the
  // currently chosen local address.
  TfmConfigureEthDevice dlg(d->entry->hello, localAddressLines(), ui->cbLocalAddressList1->currentIndex(), this);
  if (RunDialog(dlg) != QDialog::Accepted) return;
  // The change request goes out through the UDP discovery socket, not a TCP link.
  discovery_.sendChangeNetwork(dlg.request());
}

void TfmEthernetDeviceList1::locateDevice() {
  DirectoryItem* d = selectedNode();
  // One lookup at a time; a second request while one runs is ignored.
  if (!d || !d->isDevice() || geocoder_.isRunning()) return;
  const std::string query = LocationQuery(Us(regionOf(d)), Us(d->entry->ADeviceName));
  mapService_ = Qs(App().settings.readText("MapServiceAddress", kDefaultMapService)).trimmed();
  while (mapService_.endsWith(QLatin1Char('/'))) mapService_.chop(1);
  locationQuery_ = Qs(query);
  // The lookup runs without holding the window; the pointer shows it is busy.
  if (geocoder_.start(mapService_, Qs(query), Qs(App().paths.ProgramSettingsDir)))
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void TfmEthernetDeviceList1::addNewPlace() {
  DirectoryItem* sel = selectedNode();
  // Places go at most three levels deep: a selection below level 1 gets no new place. A selected
  // device at level 0 or 1 gives a top-level place.
  if (sel && sel->level() > 1) return;
  QTreeWidgetItem* parent = sel && sel->isPlace() ? sel : nullptr;
  DirectoryItem* p = ui->tvDeviceList->newPlace(parent, QStringLiteral("New place"));
  if (sel) sel->setExpanded(true);
  ui->tvDeviceList->clearSelection();
  ui->tvDeviceList->setCurrentItem(p);
  // newPlace stored the default name as committed, so committing it unchanged is no rename; any
  // new name goes through onItemChanged.
  ui->tvDeviceList->editItem(p, 0);
  RepaintTree();
}

void TfmEthernetDeviceList1::changeBroadcastPort() {
  TfmBroadcastPort dlg(main_->context().BroadcastPort(), main_->shellWidget());
  if (RunDialog(dlg) != QDialog::Accepted) return;
  bool ok = false;
  const uint port = dlg.portText().toUInt(&ok);
  if (!ok || port == 0 || port > 65535) {
    Prompt().message(QStringLiteral("The broadcast port is a number from 1 to 65535"), MessageKind::Warning);
    return;
  }
  // The setting keeps the port for later runs, while the context applies it now.
  App().settings.writeInt("BroadcastPort", port);
  // Used from the next discovery tick, and by the bindings made from now on.
  main_->context().setBroadcastPort(static_cast<int>(port));
}

}  // namespace tarn::ui

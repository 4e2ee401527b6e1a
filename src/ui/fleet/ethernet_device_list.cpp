#include "ui/fleet/ethernet_device_list.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPair>
#include <QPainter>
#include <QScreen>
#include <QTreeWidgetItemIterator>
#include <array>

#include "core/fleet/device_list.h"
#include "core/link/discovery.h"
#include "net/link/ethernet.h"
#include "net/shell/local_addresses.h"
#include "ui/config/input_filters.h"
#include "ui/fleet/broadcast_port.h"
#include "ui/fleet/configure_eth_device.h"
#include "ui/fleet/edit_ethernet_device.h"
#include "ui/link/ethernet_session.h"
#include "ui/shell/app_context.h"
#include "ui/shell/dialog_runner.h"
#include "ui/shell/main_form.h"
#include "ui/shell/user_prompt.h"
#include "ui_ethernet_device_list.h"

namespace tarn::ui {

namespace {

constexpr int kNameRole = Qt::UserRole;       // a place's committed name
constexpr int kImageRole = Qt::UserRole + 1;  // image index shown
constexpr long long kDefaultLogPort = 37779;

QIcon makeImage(const QColor& fill, bool folder, bool hollow) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(70, 70, 70), 1));
  p.setBrush(hollow ? QBrush(Qt::NoBrush) : QBrush(fill));
  if (folder) {
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.drawRect(QRectF(1.5, 2.5, 5, 2));
  } else {
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
  }
  return QIcon(pm);
}

// Node images: 0 device not connected, 1 device connected, 2 place with
// entries, 3 empty place.
const QIcon& nodeImage(int index) {
  static const std::array<QIcon, 4> icons = {
      makeImage(QColor(160, 160, 160), false, false), makeImage(QColor(40, 190, 60), false, false),
      makeImage(QColor(235, 200, 80), true, false), makeImage(QColor(235, 200, 80), true, true)};
  return icons.at(static_cast<std::size_t>(index));
}

// A link is open from the moment it starts connecting until it is closed.
bool linkOpen(net::TEthernet* link) { return link && link->socket().state() != QAbstractSocket::UnconnectedState; }

DirectoryItem* asItem(QTreeWidgetItem* i) { return dynamic_cast<DirectoryItem*>(i); }

}  // namespace

TfmEthernetDeviceList1::TfmEthernetDeviceList1(TfmMainForm* main)
    : QWidget(main, Qt::Window), main_(main), ui(new Ui::TfmEthernetDeviceList1) {
  ui->setupUi(this);
  createActions();

  TDeviceTree* t = ui->tvDeviceList;
  t->setSortingEnabled(true);
  t->sortByColumn(0, Qt::AscendingOrder);
  t->installEventFilter(this);
  connect(t, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { onItemClicked(i); });
  // The selected row follows the device that holds the actions.
  connect(main, &TfmMainForm::boundLinkChanged, this, [this] {
    if (main_) selectDeviceOf(main_->boundLink());
  });
  connect(t, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*) { action(QStringLiteral("caEdit1"))->trigger(); });
  connect(t, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* i) { onItemChanged(i); });
  connect(t, &QTreeWidget::itemSelectionChanged, this, &TfmEthernetDeviceList1::UpdateActions);
  connect(t, &QTreeWidget::currentItemChanged, this, &TfmEthernetDeviceList1::UpdateActions);
  connect(t, &TDeviceTree::devicesDropped, this, &TfmEthernetDeviceList1::onDevicesDropped);
  connect(t, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { placeMenu_->popup(ui->tvDeviceList->viewport()->mapToGlobal(pos)); });

  const Settings& s = App().settings;
  UseDigitWordKeys(ui->edLogPort1);
  ui->edLogPort1->setText(QString::number(s.readInt("LOG_Port", kDefaultLogPort)));

  // Discovery: the broadcast target is a setting of its own (not shown in
  // any window), so a test or a demo can aim discovery at loopback.
  discovery_.broadcastPort = [this] { return static_cast<quint16>(main_->BroadcastPort); };
  QHostAddress target;
  if (!target.setAddress(Qs(s.readText("BroadcastAddress", "255.255.255.255"))) ||
      target.protocol() != QAbstractSocket::IPv4Protocol)
    target = QHostAddress::Broadcast;
  discovery_.setBroadcastAddress(target);
  connect(&discovery_, &net::TUdpDiscovery::answerReceived, this, &TfmEthernetDeviceList1::onDiscoveryAnswer);
  connect(&discovery_, &net::TUdpDiscovery::runningChanged, this,
          [this](bool on) { main_->action(QStringLiteral("caFindDevicesInLocalNetwork1"))->setChecked(on); });
  connect(main_, &TfmMainForm::localAddressesChanged, this, &TfmEthernetDeviceList1::onLocalAddressesChanged);
  // The primary address is resolved in the background; its answer selects
  // the entry once it comes.
  connect(&net::PrimaryLocalAddressWatch(), &net::PrimaryAddressWatch::changed, this, [this](const QString& primary) {
    ui->cbLocalAddressList1->setCurrentIndex(static_cast<int>(localAddressLines().indexOf(primary)));
  });

  // The main window's actions that belong to discovery and the directory.
  connect(main_->action(QStringLiteral("caFindDevicesInLocalNetwork1")), &QAction::triggered, this,
          [this](bool on) { setDiscovery(on); });
  connect(main_->action(QStringLiteral("caBroadcastPort1")), &QAction::triggered, this,
          [this] { changeBroadcastPort(); });
  connect(main_->action(QStringLiteral("caEthernetDeviceList1")), &QAction::triggered, this, [this] {
    setVisible(!isVisible());
    main_->action(QStringLiteral("caEthernetDeviceList1"))->setChecked(isVisible());
  });

  // Discovery marks count down together, every 2 s while any is left.
  askTimer_.setInterval(2000);
  connect(&askTimer_, &QTimer::timeout, this, &TfmEthernetDeviceList1::countDownMarks);

  openPage = [](const QUrl& url) { QDesktopServices::openUrl(url); };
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
    move(area.x() + area.width() - width() - 10, area.y() + 10);
  }
  MINWidth = width();
  MINHeight = height();
  setMinimumSize(MINWidth, MINHeight);

  LoadDevices();
}

TfmEthernetDeviceList1::~TfmEthernetDeviceList1() {
  if (Changed) SaveChanges();
  bool ok = false;
  const uint logPort = ui->edLogPort1->text().toUInt(&ok);
  App().settings.writeInt("LOG_Port", ok && logPort <= 65535 ? logPort : kDefaultLogPort);
  if (geocoder_.isRunning()) QApplication::restoreOverrideCursor();
  // The links go with their nodes, while the main window they bind to is
  // still whole.
  addressIndexValid_ = false;
  ui->tvDeviceList->clear();
  delete ui;
}

void TfmEthernetDeviceList1::createActions() {
  struct Def {
    const char* name;
    const char* caption;
    const char* shortcut;
    void (TfmEthernetDeviceList1::*run)();
    QPushButton* button;
  };
  const Def defs[] = {
      {"caAdd1", "&Add", "", &TfmEthernetDeviceList1::addDevice, ui->btAdd1},
      {"caEdit1", "&Edit", "", &TfmEthernetDeviceList1::editDevice, ui->btEdit1},
      {"caDelete1", "&Delete", "", &TfmEthernetDeviceList1::deleteSelected, ui->btDelete1},
      {"caConnected1", "&Connected", "F9", &TfmEthernetDeviceList1::toggleConnected, ui->btConnected1},
      {"caLogDevice1", "Log device", "", &TfmEthernetDeviceList1::toggleLog, ui->btLogDevice1},
      {"caConfigure1", "Configure", "", &TfmEthernetDeviceList1::configureDevice, ui->btConfigure1},
      {"caLocation1", "Location", "", &TfmEthernetDeviceList1::locateDevice, ui->btLocation1},
  };
  for (const Def& d : defs) {
    auto* a = new QAction(QString::fromUtf8(d.caption), this);
    a->setObjectName(QString::fromLatin1(d.name));
    if (*d.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(d.shortcut)));
    addAction(a);
    actions_.insert(a->objectName(), a);
    auto run = d.run;
    connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    QPushButton* b = d.button;
    b->setText(a->text());
    connect(b, &QPushButton::clicked, a, &QAction::trigger);
    connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
  }
  action(QStringLiteral("caConnected1"))->setCheckable(true);
  action(QStringLiteral("caLogDevice1"))->setCheckable(true);
  connect(ui->btClose1, &QPushButton::clicked, this, &QWidget::close);

  placeMenu_ = new QMenu(this);
  placeMenu_->setObjectName(QStringLiteral("pmDeviceList1"));
  QAction* place = placeMenu_->addAction(QStringLiteral("Add new place"));
  place->setObjectName(QStringLiteral("miAddNewPlace1"));
  actions_.insert(place->objectName(), place);
  connect(place, &QAction::triggered, this, [this] { addNewPlace(); });
}

QAction* TfmEthernetDeviceList1::action(const QString& name) const { return actions_.value(name); }
TDeviceTree* TfmEthernetDeviceList1::tree() const { return ui->tvDeviceList; }

// --- Tree helpers -------------------------------------------------------------

QList<DirectoryItem*> TfmEthernetDeviceList1::devices() const {
  QList<DirectoryItem*> out;
  for (QTreeWidgetItemIterator it(ui->tvDeviceList); *it; ++it)
    if (DirectoryItem* d = asItem(*it); d && d->isDevice()) out << d;
  return out;
}

DirectoryItem* TfmEthernetDeviceList1::deviceAt(const QString& host, quint16 port) const {
  // Every discovery answer asks: an index by address instead of a walk over
  // the tree. It is made again after a node was deleted or re-addressed.
  if (!addressIndexValid_) {
    addressIndex_.clear();
    for (DirectoryItem* d : devices()) addressIndex_[qMakePair(d->host, d->port)] << d;
    addressIndexValid_ = true;
  }
  const auto it = addressIndex_.constFind(qMakePair(host, port));
  if (it == addressIndex_.constEnd() || it->isEmpty()) return nullptr;
  // Several entries at one address: the first in tree order.
  auto path = [this](const QTreeWidgetItem* i) {
    std::vector<int> out;
    for (; i->parent(); i = i->parent()) out.insert(out.begin(), i->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(i)));
    out.insert(out.begin(), ui->tvDeviceList->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(i)));
    return out;
  };
  DirectoryItem* first = it->front();
  for (qsizetype k = 1; k < it->size(); ++k)
    if (path(it->at(k)) < path(first)) first = it->at(k);
  return first;
}

void TfmEthernetDeviceList1::selectDeviceOf(const QObject* session) {
  if (!session) return;
  for (DirectoryItem* d : devices())
    if (d->session == session) {
      if (ui->tvDeviceList->currentItem() == d && d->isSelected()) return;
      ui->tvDeviceList->clearSelection();
      ui->tvDeviceList->setCurrentItem(d);
      ui->tvDeviceList->scrollToItem(d);
      return;
    }
}

void TfmEthernetDeviceList1::RestartLinkPoll(const QString& host) {
  for (DirectoryItem* d : devices())
    if (d->link && d->link->isActive() && d->link->host() == host) {
      d->link->RestartPoll();
      return;
    }
}

DirectoryItem* TfmEthernetDeviceList1::selectedNode() const {
  QTreeWidgetItem* cur = ui->tvDeviceList->currentItem();
  if (cur && cur->isSelected()) return asItem(cur);
  const QList<QTreeWidgetItem*> sel = ui->tvDeviceList->selectedItems();
  return sel.isEmpty() ? nullptr : asItem(sel.front());
}

int TfmEthernetDeviceList1::nodeCount() const {
  int n = 0;
  for (QTreeWidgetItemIterator it(ui->tvDeviceList); *it; ++it) ++n;
  return n;
}

void TfmEthernetDeviceList1::sortTree() { ui->tvDeviceList->sortItems(0, Qt::AscendingOrder); }

DirectoryItem* TfmEthernetDeviceList1::newPlace(QTreeWidgetItem* parent, const QString& text) {
  auto* p = new DirectoryItem(DirectoryItem::Place);
  p->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
  p->setText(0, text);
  p->setData(0, kNameRole, text);
  if (parent)
    parent->addChild(p);
  else
    ui->tvDeviceList->addTopLevelItem(p);
  paintItem(p);
  return p;
}

DirectoryItem* TfmEthernetDeviceList1::findPlace(const QString& text) const {
  // Only places: a device whose label happens to read the same is never a
  // location.
  for (QTreeWidgetItemIterator it(ui->tvDeviceList); *it; ++it)
    if (DirectoryItem* p = asItem(*it); p && p->isPlace() && p->text(0).compare(text, Qt::CaseInsensitive) == 0)
      return p;
  return nullptr;
}

QString TfmEthernetDeviceList1::regionOf(const QTreeWidgetItem* item) const {
  if (!item) return QString();
  while (item->parent()) item = item->parent();
  const auto* top = dynamic_cast<const DirectoryItem*>(item);
  return top && top->isPlace() ? top->text(0) : QString();
}

QString TfmEthernetDeviceList1::nodeText(const DirectoryItem* device) const {
  return Qs(DeviceNodeText(Us(device->ADeviceName), Us(device->host), device->port, Us(device->DVersion)));
}

QStringList TfmEthernetDeviceList1::topLevelPlaces() const {
  QStringList out;
  for (int i = 0; i < ui->tvDeviceList->topLevelItemCount(); ++i)
    if (DirectoryItem* p = asItem(ui->tvDeviceList->topLevelItem(i)); p && p->isPlace()) out << p->text(0);
  return out;
}

void TfmEthernetDeviceList1::moveDevice(DirectoryItem* device, QTreeWidgetItem* parent) {
  if (device->parent() == parent && (parent || ui->tvDeviceList->indexOfTopLevelItem(device) >= 0)) return;
  if (QTreeWidgetItem* old = device->parent())
    old->removeChild(device);
  else
    ui->tvDeviceList->takeTopLevelItem(ui->tvDeviceList->indexOfTopLevelItem(device));
  if (parent)
    parent->addChild(device);
  else
    ui->tvDeviceList->addTopLevelItem(device);
  setRegion(device, regionOf(device));
  Changed = true;
}

// --- The directory ------------------------------------------------------------

DirectoryItem* TfmEthernetDeviceList1::AddNewTreeItem(QTreeWidgetItem* parent, const QString& Region,
                                                      const QString& Version, int Port, const QString& IP,
                                                      const QString& Name) {
  auto* item = new DirectoryItem(DirectoryItem::Device);
  item->ARegion = Region;
  item->ADeviceName = Name;
  item->host = IP;
  item->port = static_cast<quint16>(Port);
  item->DVersion = Version;
  item->hello.set(t_hello_struct::IPAddr, TaddrFromText(Us(IP)));
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
  item->setText(0, nodeText(item));
  // Painted before it is in the tree: a change to a filed node makes a
  // sorted tree look for the node's place among its siblings again.
  paintItem(item);
  if (parent)
    parent->addChild(item);
  else
    ui->tvDeviceList->addTopLevelItem(item);
  if (addressIndexValid_) addressIndex_[qMakePair(item->host, item->port)] << item;
  Changed = true;
  return item;
}

net::TEthernet* TfmEthernetDeviceList1::linkOf(DirectoryItem* item) {
  if (!item || !item->isDevice()) return nullptr;
  if (item->link) return item->link;
  auto* link = new net::TEthernet(item->ARegion, item->port, item->host, item->ADeviceName);
  link->DVersion = item->DVersion;
  item->link = link;
  item->session = new EthernetSession(main_, link);
  // A link takes over the main window only while the directory shows.
  item->session->canBind = [this] { return isVisible(); };

  // A link's events change its own node only: that node is repainted, not
  // the whole tree (a long directory would pay for every node each time).
  connect(&link->socket(), &QAbstractSocket::stateChanged, this, [this, item] { repaintDevice(item); });
  connect(&link->LogSocket, &QAbstractSocket::stateChanged, this, [this] { UpdateActions(); });
  // Every 2 s while open: the tree is repainted and the device's place
  // opened.
  connect(link, &net::TEthernet::housekeeping, this, [this, item] {
    if (!isVisible()) return;
    repaintDevice(item);
    if (item->parent()) item->parent()->setExpanded(true);
  });
  // The configuration was read: the version the device reports (and the
  // host name, for an entry named by its address) goes into its label and
  // into the file with the next save.
  connect(item->session, &EthernetSession::configurationTaken, this, [this, item] {
    item->ADeviceName = item->link->ADeviceName;
    item->DVersion = item->link->DVersion;
    const QString text = nodeText(item);
    if (item->text(0) != text) {
      item->setText(0, text);
      Changed = true;
    }
    repaintDevice(item);
  });
  return link;
}

void TfmEthernetDeviceList1::setRegion(DirectoryItem* device, const QString& region) {
  device->ARegion = region;
  if (device->link) device->link->ARegion = region;
}

DirectoryItem* TfmEthernetDeviceList1::addSessionDevice(const QString& name, const QString& host, quint16 port) {
  const bool was = Changed;
  DirectoryItem* d = AddNewTreeItem(nullptr, QString(), QString(), port, host, name);
  d->transient = true;
  linkOf(d);  // used at once: connected by the caller
  // An entry named by its address takes the device's host name once read.
  d->session->NameFromDevice = name == QStringLiteral("%1:%2").arg(host).arg(port);
  Changed = was;
  sortTree();
  RepaintTree();
  return d;
}

DirectoryItem* TfmEthernetDeviceList1::showDemoDevice(const QString& host, quint16 port,
                                                     const QHostAddress& broadcastAddress, quint16 broadcastPort) {
  discovery_.setBroadcastAddress(broadcastAddress);
  main_->BroadcastPort = broadcastPort;
  DirectoryItem* d = addSessionDevice(QStringLiteral("Demo device"), host, port);
  show();
  ui->tvDeviceList->clearSelection();
  ui->tvDeviceList->setCurrentItem(d);
  linkOf(d)->setActive(true);
  return d;
}

void TfmEthernetDeviceList1::LoadDevices() {
  loading_ = true;
  TDeviceTree* t = ui->tvDeviceList;
  // Filled unsorted and sorted once at the end: a sorted tree looks for
  // every new node's place among its siblings.
  t->setSortingEnabled(false);
  t->clear();
  addressIndexValid_ = false;
  std::vector<DeviceListEntry> entries;
  LoadDeviceList(App().paths.DeviceListFile, entries);
  // Every place of the tree is made here, so places are found through this
  // map (parent, name without case) instead of a search per device: a long
  // list with many places loads in linear time.
  QHash<QPair<QTreeWidgetItem*, QString>, DirectoryItem*> places;
  auto placeUnder = [this, &places](QTreeWidgetItem* parent, const QString& text) {
    DirectoryItem*& p = places[qMakePair(parent, text.toCaseFolded())];
    if (!p) p = newPlace(parent, text);
    return p;
  };
  for (const DeviceListEntry& e : entries) {
    const QString region = Qs(e.region), city = Qs(e.city), street = Qs(e.street);
    QTreeWidgetItem* parent = nullptr;
    // The place path: region, city under it, street under that; an empty
    // part ends the path. Regions are looked up among the regions only, so
    // a city that bears a region's name never takes that region's devices.
    if (!region.isEmpty()) {
      parent = placeUnder(nullptr, region);
      if (!city.isEmpty()) {
        parent = placeUnder(parent, city);
        if (!street.isEmpty()) parent = placeUnder(parent, street);
      }
    }
    AddNewTreeItem(parent, region, Qs(e.version), e.port, Qs(e.ip), Qs(e.name));
  }
  t->setSortingEnabled(true);  // sorts the tree
  Changed = false;
  loading_ = false;
  RepaintTree();
}

bool TfmEthernetDeviceList1::SaveChanges() {
  Changed = false;
  sortTree();
  std::vector<DeviceListEntry> entries;
  for (DirectoryItem* d : devices()) {
    if (d->transient) continue;
    DeviceListEntry e;
    std::vector<const QTreeWidgetItem*> places;
    for (const QTreeWidgetItem* p = d->parent(); p; p = p->parent()) places.insert(places.begin(), p);
    if (places.size() > 0) e.region = Us(places[0]->text(0));
    if (places.size() > 1) e.city = Us(places[1]->text(0));
    if (places.size() > 2) e.street = Us(places[2]->text(0));
    e.name = Us(d->ADeviceName);
    e.ip = Us(d->host);
    e.port = d->port;
    e.version = Us(d->DVersion);
    entries.push_back(std::move(e));
  }
  // A complete new file replaces the old one: the directory on disk is never
  // half written or missing.
  if (SaveDeviceList(App().paths.DeviceListFile, entries)) return true;
  Changed = true;  // tried again at the next save or on closing
  return false;
}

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
  if (localAddressLines() == lines) return;
  ui->cbLocalAddressList1->clear();
  ui->cbLocalAddressList1->addItems(lines);
  // A new server on the new addresses; discovery stays on or off.
  discovery_.rebind(lines);
  ui->cbLocalAddressList1->setCurrentIndex(static_cast<int>(lines.indexOf(primary)));
  RepaintTree();
}

// --- Discovery ----------------------------------------------------------------

void TfmEthernetDeviceList1::setDiscovery(bool on) {
  discovery_.setRunning(on);
  main_->action(QStringLiteral("caFindDevicesInLocalNetwork1"))->setChecked(discovery_.isRunning());
  if (on) return;
  // Off: every presence mark goes at once.
  for (DirectoryItem* d : devices()) d->DeviceAsk = 0;
  askTimer_.stop();
  RepaintTree();
}

void TfmEthernetDeviceList1::onDiscoveryAnswer(const QHostAddress& sender, quint16 senderPort,
                                               const t_hello_struct& answer) {
  if (!isVisible()) show();
  const QString host = sender.toString();
  if (DirectoryItem* d = deviceAt(host, senderPort)) {
    d->hello = answer;
    d->DeviceAsk = kDeviceAskFresh;
    if (!askTimer_.isActive()) askTimer_.start();
    if (isVisible() && d->parent()) d->parent()->setExpanded(true);
    repaintDevice(d);
    return;
  }
  // An unknown device: filed at the top level under its host name.
  AddNewTreeItem(nullptr, QString(), QString(), senderPort, host, Qs(HelloHostName(answer)));
  SaveChanges();
  RepaintTree();
}

void TfmEthernetDeviceList1::countDownMarks() {
  bool left = false;
  QList<DirectoryItem*> expired;
  for (DirectoryItem* d : devices()) {
    if (d->DeviceAsk <= 0) continue;
    if (--d->DeviceAsk == 0)
      expired << d;
    else
      left = true;
  }
  if (!left) askTimer_.stop();
  if (expired.isEmpty()) return;
  for (DirectoryItem* d : expired) {
    paintItem(d);
    emit markExpired(d);
  }
  UpdateActions();
}

void TfmEthernetDeviceList1::repaintDevice(DirectoryItem* device) {
  paintItem(device);
  UpdateActions();
}

// --- Painting and action state --------------------------------------------------

void TfmEthernetDeviceList1::paintItem(DirectoryItem* item) { paintItem(item, boldFont()); }

const QFont& TfmEthernetDeviceList1::boldFont() {
  // Made again only when the tree's font changed: one font for every node.
  if (!boldFont_ || boldBase_ != ui->tvDeviceList->font()) {
    boldBase_ = ui->tvDeviceList->font();
    boldFont_ = boldBase_;
    boldFont_->setBold(true);
  }
  return *boldFont_;
}

void TfmEthernetDeviceList1::paintItem(DirectoryItem* item, const QFont& bold) {
  if (item->font(0) != bold) item->setFont(0, bold);
  int image = 0;
  QBrush fg, bg;
  if (item->isPlace()) {
    image = item->childCount() > 0 ? 2 : 3;
  } else {
    const bool open = item->link && item->link->isActive();
    image = open ? 1 : 0;
    if (open) {
      fg = QBrush(Qt::black);
      bg = QBrush(Qt::yellow);
    } else if (item->DeviceAsk > 0) {
      fg = QBrush(Local_IP_Addr(item->hello.get(t_hello_struct::IPAddr)) ? Qt::blue : Qt::red);
    }
  }
  if (item->foreground(0) != fg) item->setForeground(0, fg);
  if (item->background(0) != bg) item->setBackground(0, bg);
  if (item->data(0, kImageRole).toInt() != image || !item->data(0, kImageRole).isValid()) {
    item->setData(0, kImageRole, image);
    item->setIcon(0, nodeImage(image));
  }
}

void TfmEthernetDeviceList1::RepaintTree() {
  const bool wasLoading = loading_;
  loading_ = true;  // painting is no rename
  const QFont& bold = boldFont();
  for (QTreeWidgetItemIterator it(ui->tvDeviceList); *it; ++it)
    if (DirectoryItem* d = asItem(*it)) paintItem(d, bold);
  loading_ = wasLoading;
  UpdateActions();
}

void TfmEthernetDeviceList1::UpdateActions() {
  DirectoryItem* sel = selectedNode();
  DirectoryItem* dev = sel && sel->isDevice() ? sel : nullptr;
  net::TEthernet* l = dev ? dev->link : nullptr;
  const bool anySelected = !ui->tvDeviceList->selectedItems().isEmpty();
  const bool asked = dev && dev->DeviceAsk > 0;
  const bool local = dev && Local_IP_Addr(dev->hello.get(t_hello_struct::IPAddr));
  const bool open = linkOpen(l);
  const bool logOpen = l && l->LogSocket.state() != QAbstractSocket::UnconnectedState;

  ui->pnHint1->setVisible(nodeCount() > 2);
  action(QStringLiteral("caLocation1"))->setEnabled(dev != nullptr);
  // Configure: found by discovery outside the local networks (it cannot be
  // reached over TCP until it has a new address).
  action(QStringLiteral("caConfigure1"))->setEnabled(asked && !local);
  action(QStringLiteral("caEdit1"))->setEnabled(dev && !open);
  action(QStringLiteral("caDelete1"))->setEnabled(anySelected);
  QAction* c = action(QStringLiteral("caConnected1"));
  c->setEnabled(dev && (!asked || local));
  c->setChecked(open);
  ui->btConnected1->setText(open ? QStringLiteral("Disconnect (F9)") : QStringLiteral("Connect (F9)"));
  QAction* log = action(QStringLiteral("caLogDevice1"));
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
  main_->action(QStringLiteral("caEthernetDeviceList1"))->setChecked(true);
  RepaintTree();
}

void TfmEthernetDeviceList1::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  main_->action(QStringLiteral("caEthernetDeviceList1"))->setChecked(false);
}

void TfmEthernetDeviceList1::closeEvent(QCloseEvent* e) {
  if (Changed) SaveChanges();
  e->accept();
}

bool TfmEthernetDeviceList1::eventFilter(QObject* watched, QEvent* e) {
  if (watched != ui->tvDeviceList || e->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, e);
  const auto* k = static_cast<QKeyEvent*>(e);
  const bool editing = ui->tvDeviceList->isEditing();
  switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      if (editing) return false;
      DirectoryItem* sel = selectedNode();
      if (sel && sel->isPlace())
        ui->tvDeviceList->editItem(sel, 0);
      else
        action(QStringLiteral("caEdit1"))->trigger();
      return true;
    }
    case Qt::Key_Insert:
      action(QStringLiteral("caAdd1"))->trigger();
      return true;
    case Qt::Key_Delete:
      if (editing) return false;
      action(QStringLiteral("caDelete1"))->trigger();
      return true;
    default:
      return false;
  }
}

// --- Actions ------------------------------------------------------------------------

void TfmEthernetDeviceList1::onItemClicked(QTreeWidgetItem* i) {
  DirectoryItem* d = asItem(i);
  // A connected device whose configuration has been read takes over the
  // main window and shows its configuration.
  if (d && d->isDevice() && d->link && d->link->isActive() && d->link->Connected) d->session->ShowOnMainWindow();
  // A connected device that never answered its configuration read is asked
  // again; its answer takes the main window as a first read does.
  else if (d && d->isDevice() && d->link && d->link->isActive() && d->session->configurationReadFailed())
    d->session->readConfiguration();
  UpdateActions();
}

void TfmEthernetDeviceList1::onItemChanged(QTreeWidgetItem* i) {
  if (loading_) return;
  DirectoryItem* p = asItem(i);
  if (!p || !p->isPlace()) return;
  const QString committed = p->data(0, kNameRole).toString();
  const QString text = p->text(0);
  if (text == committed) return;
  if (text.trimmed().isEmpty()) {
    // A place without a name would lose its devices' grouping in the file.
    p->setText(0, committed);
    return;
  }
  p->setData(0, kNameRole, text);
  for (DirectoryItem* d : devices()) setRegion(d, regionOf(d));
  SaveChanges();
}

void TfmEthernetDeviceList1::onDevicesDropped(DirectoryItem* place) {
  QList<DirectoryItem*> moving;
  for (QTreeWidgetItem* i : ui->tvDeviceList->selectedItems())
    if (DirectoryItem* d = asItem(i); d && d->isDevice()) moving << d;
  if (moving.isEmpty()) return;
  for (DirectoryItem* d : moving) moveDevice(d, place);
  place->setExpanded(true);
  Changed = true;
  SaveChanges();
  RepaintTree();
}

void TfmEthernetDeviceList1::addDevice() {
  // The location offered: the selected place (or the device's place), its
  // region when it is a city.
  DirectoryItem* sel = selectedNode();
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
  if (!ok || port > 65535 || !dlg.hostValid()) {
    Prompt().message(QStringLiteral("Device data error"), MessageKind::Warning);
    return;
  }
  QTreeWidgetItem* parent = nullptr;
  if (const QString loc = dlg.location(); !loc.isEmpty()) {
    parent = findPlace(loc);
    if (!parent) parent = newPlace(nullptr, loc);
  }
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
  if (!d || !d->isDevice() || linkOpen(d->link)) return;
  DirectoryItem* parent = asItem(d->parent());
  const QString preset = parent && parent->level() == 0 ? parent->text(0) : QString();
  TfmEditEhternetDevices dlg(TfmEditEhternetDevices::Mode::Edit, topLevelPlaces(), preset, this);
  dlg.setDevice(d->ADeviceName, d->host, QString::number(d->port));
  if (RunDialog(dlg) != QDialog::Accepted) return;

  // Where the device goes.
  const QString loc = dlg.location();
  if (!loc.isEmpty() && !dlg.noLocation()) {
    DirectoryItem* p = findPlace(loc);
    if (!p) p = newPlace(nullptr, loc);
    moveDevice(d, p);
  } else if (dlg.noLocation()) {
    moveDevice(d, nullptr);
  }

  // What it is.
  const bool valid = (!dlg.name().isEmpty() || !d->ADeviceName.isEmpty()) && !dlg.port().isEmpty();
  if (valid) {
    bool ok = false;
    const uint port = dlg.port().toUInt(&ok);
    if (!ok || port > 65535 || !dlg.hostValid()) {
      Prompt().message(QStringLiteral("Device data error"), MessageKind::Warning);
    } else {
      if (!dlg.name().isEmpty()) d->ADeviceName = dlg.name();
      d->host = dlg.host();
      d->port = static_cast<quint16>(port);
      addressIndexValid_ = false;
      if (net::TEthernet* l = d->link) {
        l->ADeviceName = d->ADeviceName;
        l->setAddress(d->host, d->port);
      }
      d->setText(0, nodeText(d));
    }
  } else {
    Prompt().message(dlg.port().isEmpty() ? QStringLiteral("No device port") : QStringLiteral("No device name"),
                     MessageKind::Warning);
  }
  Changed = true;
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
  ui->tvDeviceList->clearSelection();
  addressIndexValid_ = false;
  for (QTreeWidgetItem* i : roots) delete i;  // the links close with their nodes
  Changed = true;
  SaveChanges();
  fitHeight();
  RepaintTree();
}

void TfmEthernetDeviceList1::toggleConnected() {
  DirectoryItem* d = selectedNode();
  if (!d || !d->isDevice()) return;
  linkOf(d)->setActive(!linkOpen(d->link));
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
    if (ok && port > 0 && port <= 65535) log.Connect(d->host, static_cast<quint16>(port));
  }
  UpdateActions();
}

void TfmEthernetDeviceList1::configureDevice() {
  DirectoryItem* d = selectedNode();
  if (!d || !d->isDevice()) return;
  TfmConfigureEthDevice dlg(d->hello, localAddressLines(), ui->cbLocalAddressList1->currentIndex(), this);
  if (RunDialog(dlg) != QDialog::Accepted) return;
  discovery_.sendChangeNetwork(dlg.request());
}

void TfmEthernetDeviceList1::locateDevice() {
  DirectoryItem* d = selectedNode();
  if (!d || !d->isDevice() || geocoder_.isRunning()) return;
  const std::string query = LocationQuery(Us(regionOf(d)), Us(d->ADeviceName));
  mapService_ = Qs(App().settings.readText("MapServiceAddress", kDefaultMapService)).trimmed();
  while (mapService_.endsWith(QLatin1Char('/'))) mapService_.chop(1);
  locationQuery_ = Qs(query);
  // The lookup runs without holding the window; the pointer shows it is busy.
  if (geocoder_.start(mapService_, Qs(query), Qs(App().paths.ProgramSettingsDir)))
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void TfmEthernetDeviceList1::addNewPlace() {
  DirectoryItem* sel = selectedNode();
  if (sel && sel->level() > 1) return;
  QTreeWidgetItem* parent = sel && sel->isPlace() ? sel : nullptr;
  DirectoryItem* p = newPlace(parent, QStringLiteral("New place"));
  if (sel) sel->setExpanded(true);
  ui->tvDeviceList->clearSelection();
  ui->tvDeviceList->setCurrentItem(p);
  ui->tvDeviceList->editItem(p, 0);
  RepaintTree();
}

void TfmEthernetDeviceList1::changeBroadcastPort() {
  TfmBroadcastPort dlg(main_->BroadcastPort, main_);
  if (RunDialog(dlg) != QDialog::Accepted) return;
  bool ok = false;
  const uint port = dlg.portText().toUInt(&ok);
  if (!ok || port == 0 || port > 65535) {
    Prompt().message(QStringLiteral("The broadcast port is a number from 1 to 65535"), MessageKind::Warning);
    return;
  }
  App().settings.writeInt("BroadcastPort", port);
  // Used from the next discovery tick, and by the bindings made from now on.
  main_->BroadcastPort = static_cast<int>(port);
}

}  // namespace tarn::ui

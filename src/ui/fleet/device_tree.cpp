#include "ui/fleet/device_tree.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <QPainter>
#include <QTreeWidgetItemIterator>
#include <array>

#include "net/link/ethernet.h"
#include "ui/fleet/device_directory.h"

namespace tarn::ui {

namespace {

constexpr int kImageRole = Qt::UserRole + 1;  // image index shown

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

DirectoryItem* asItem(QTreeWidgetItem* i) { return dynamic_cast<DirectoryItem*>(i); }

}  // namespace

const char* const TDeviceTree::kDragFormat = "application/x-tarnwell-directory-devices";

int DirectoryItem::level() const {
  int n = 0;
  for (const QTreeWidgetItem* p = parent(); p; p = p->parent()) ++n;
  return n;
}

bool DirectoryItem::operator<(const QTreeWidgetItem& other) const { return NaturalCompare(text(0), other.text(0)) < 0; }

TDeviceTree::TDeviceTree(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
}

DirectoryItem* TDeviceTree::dropPlaceAt(const QPoint& pos) const {
  auto* item = dynamic_cast<DirectoryItem*>(itemAt(pos));
  return item && item->isPlace() ? item : nullptr;
}

void TDeviceTree::startDrag(Qt::DropActions) {
  bool anyDevice = false;
  for (QTreeWidgetItem* i : selectedItems())
    if (auto* d = dynamic_cast<DirectoryItem*>(i); d && d->isDevice()) anyDevice = true;
  if (!anyDevice) return;
  // The drag carries no data: a drop moves the tree's selected devices. The
  // items are moved by the drop itself, never removed by the drag.
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kDragFormat), QByteArrayLiteral("devices"));
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void TDeviceTree::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasFormat(QString::fromLatin1(kDragFormat)))
    e->acceptProposedAction();
  else
    e->ignore();
}

void TDeviceTree::dragMoveEvent(QDragMoveEvent* e) {
  const QPoint pos = e->position().toPoint();
  DirectoryItem* place = e->mimeData()->hasFormat(QString::fromLatin1(kDragFormat)) ? dropPlaceAt(pos) : nullptr;
  if (!place) {
    e->ignore();
    return;
  }
  place->setExpanded(true);
  e->acceptProposedAction();
}

void TDeviceTree::dropEvent(QDropEvent* e) {
  DirectoryItem* place =
      e->mimeData()->hasFormat(QString::fromLatin1(kDragFormat)) ? dropPlaceAt(e->position().toPoint()) : nullptr;
  if (!place) {
    e->ignore();
    return;
  }
  e->setDropAction(Qt::MoveAction);
  e->accept();
  emit devicesDropped(place);
}

// --- The directory shown -------------------------------------------------------

void TDeviceTree::setDirectory(DeviceDirectory* d) {
  directory_ = d;
  connect(d, &DeviceDirectory::aboutToReset, this, [this] {
    items_.clear();
    clear();
  });
  connect(d, &DeviceDirectory::reset, this, [this] { showDirectory(); });
  connect(d, &DeviceDirectory::added, this, [this](DirectoryEntry* e) {
    // Painted before it is in the tree: a change to a filed node makes a
    // sorted tree look for the node's place among its siblings again.
    deviceNode(e, adding_ ? addUnder_ : placeItem(e->place), boldFont());
  });
  connect(d, &DeviceDirectory::removing, this, [this](DirectoryEntry* e) { delete items_.take(e); });
  connect(d, &DeviceDirectory::entryChanged, this, [this](DirectoryEntry* e) {
    DirectoryItem* item = items_.value(e);
    if (!item) return;
    const QString text = e->nodeText();
    if (item->text(0) != text) item->setText(0, text);
    paintNode(item);
  });
  connect(d, &DeviceDirectory::answered, this, [this](DirectoryEntry* e) {
    DirectoryItem* item = items_.value(e);
    if (!item) return;
    if (isVisible() && item->parent()) item->parent()->setExpanded(true);
    paintNode(item);
  });
  connect(d, &DeviceDirectory::markExpired, this, [this](DirectoryEntry* e) {
    if (DirectoryItem* item = items_.value(e)) paintNode(item);
  });
}

DirectoryItem* TDeviceTree::deviceNode(DirectoryEntry* e, QTreeWidgetItem* parent, const QFont& bold) {
  auto* item = new DirectoryItem(DirectoryItem::Device, e);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
  item->setText(0, e->nodeText());
  paintNode(item, bold);
  if (parent)
    parent->addChild(item);
  else
    addTopLevelItem(item);
  items_.insert(e, item);
  return item;
}

void TDeviceTree::showDirectory() {
  filling_ = true;
  // Filled unsorted and sorted once at the end: a sorted tree looks for
  // every new node's place among its siblings.
  setSortingEnabled(false);
  // Every place of the tree is made here, so places are found through this
  // map (parent, name without case) instead of a search per device: a long
  // list with many places loads in linear time.
  QHash<QPair<QTreeWidgetItem*, QString>, DirectoryItem*> places;
  // The place path of each place node, shared by the entries filed there.
  QHash<QTreeWidgetItem*, QStringList> paths;
  const QFont& bold = boldFont();
  for (const auto& e : directory_->entries()) {
    QTreeWidgetItem* parent = nullptr;
    // Regions are looked up among the regions only, so a city that bears a
    // region's name never takes that region's devices. Places that differ
    // only in case are one place, named as it was first met.
    for (const QString& name : e->place) {
      DirectoryItem*& p = places[qMakePair(parent, name.toCaseFolded())];
      if (!p) {
        p = newPlace(parent, name);
        paths.insert(p, QStringList(paths.value(parent)) << name);
      }
      parent = p;
    }
    e->place = parent ? paths.value(parent) : QStringList();
    deviceNode(e.get(), parent, bold);
  }
  setSortingEnabled(true);  // sorts the tree
  filling_ = false;
}

QList<DirectoryItem*> TDeviceTree::devices() const {
  QList<DirectoryItem*> out;
  for (QTreeWidgetItemIterator it(const_cast<TDeviceTree*>(this)); *it; ++it)
    if (DirectoryItem* d = asItem(*it); d && d->isDevice()) out << d;
  return out;
}

DirectoryItem* TDeviceTree::addDevice(QTreeWidgetItem* parent, const QString& region, const QString& version, int port,
                                      const QString& host, const QString& name) {
  adding_ = true;
  addUnder_ = parent;
  DirectoryEntry* e = directory_->add(PlaceOf(parent), region, version, port, host, name);
  adding_ = false;
  addUnder_ = nullptr;
  return items_.value(e);
}

DirectoryItem* TDeviceTree::newPlace(QTreeWidgetItem* parent, const QString& text) {
  auto* p = new DirectoryItem(DirectoryItem::Place);
  p->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
  p->setText(0, text);
  p->setData(0, kNameRole, text);
  if (parent)
    parent->addChild(p);
  else
    addTopLevelItem(p);
  paintNode(p);
  return p;
}

DirectoryItem* TDeviceTree::findPlace(const QString& text) const {
  // Only places: a device whose label happens to read the same is never a
  // location.
  for (QTreeWidgetItemIterator it(const_cast<TDeviceTree*>(this)); *it; ++it)
    if (DirectoryItem* p = asItem(*it); p && p->isPlace() && p->text(0).compare(text, Qt::CaseInsensitive) == 0)
      return p;
  return nullptr;
}

QTreeWidgetItem* TDeviceTree::placeItem(const QStringList& place) {
  QTreeWidgetItem* parent = nullptr;
  for (const QString& name : place) {
    QTreeWidgetItem* found = nullptr;
    const int n = parent ? parent->childCount() : topLevelItemCount();
    for (int i = 0; i < n && !found; ++i) {
      QTreeWidgetItem* c = parent ? parent->child(i) : topLevelItem(i);
      if (DirectoryItem* p = asItem(c); p && p->isPlace() && p->text(0).compare(name, Qt::CaseInsensitive) == 0)
        found = p;
    }
    parent = found ? found : newPlace(parent, name);
  }
  return parent;
}

QStringList TDeviceTree::PlaceOf(const QTreeWidgetItem* item) {
  QStringList out;
  for (; item; item = item->parent())
    if (const auto* p = dynamic_cast<const DirectoryItem*>(item); p && p->isPlace()) out.prepend(p->text(0));
  return out;
}

void TDeviceTree::moveDevice(DirectoryItem* device, QTreeWidgetItem* parent) {
  if (device->parent() == parent && (parent || indexOfTopLevelItem(device) >= 0)) return;
  if (QTreeWidgetItem* old = device->parent())
    old->removeChild(device);
  else
    takeTopLevelItem(indexOfTopLevelItem(device));
  if (parent)
    parent->addChild(device);
  else
    addTopLevelItem(device);
  directory_->setPlace(device->entry, PlaceOf(parent));
  directory_->changed = true;
}

// --- Painting -------------------------------------------------------------------

const QFont& TDeviceTree::boldFont() {
  // Made again only when the tree's font changed: one font for every node.
  if (!boldFont_ || boldBase_ != font()) {
    boldBase_ = font();
    boldFont_ = boldBase_;
    boldFont_->setBold(true);
  }
  return *boldFont_;
}

void TDeviceTree::paintNode(DirectoryItem* item) { paintNode(item, boldFont()); }

void TDeviceTree::paintNode(DirectoryItem* item, const QFont& bold) {
  if (item->font(0) != bold) item->setFont(0, bold);
  int image = 0;
  QBrush fg, bg;
  if (item->isPlace()) {
    image = item->childCount() > 0 ? 2 : 3;
  } else {
    const DirectoryEntry* e = item->entry;
    const bool open = e->link && e->link->isActive();
    image = open ? 1 : 0;
    if (open) {
      fg = QBrush(Qt::black);
      bg = QBrush(Qt::yellow);
    } else if (e->DeviceAsk > 0) {
      fg = QBrush(isLocal && isLocal(e->hello.get(t_hello_struct::IPAddr)) ? Qt::blue : Qt::red);
    }
  }
  if (item->foreground(0) != fg) item->setForeground(0, fg);
  if (item->background(0) != bg) item->setBackground(0, bg);
  if (item->data(0, kImageRole).toInt() != image || !item->data(0, kImageRole).isValid()) {
    item->setData(0, kImageRole, image);
    item->setIcon(0, nodeImage(image));
  }
}

void TDeviceTree::paintAll() {
  const bool was = filling_;
  filling_ = true;  // painting is no rename
  const QFont& bold = boldFont();
  for (QTreeWidgetItemIterator it(this); *it; ++it)
    if (DirectoryItem* d = asItem(*it)) paintNode(d, bold);
  filling_ = was;
}

}  // namespace tarn::ui

#include "ui/fleet/device_tree.h"


#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "ui/fleet/device_directory.h"

namespace tarn::ui {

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

}  // namespace tarn::ui

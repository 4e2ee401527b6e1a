#include "ui/fleet/device_tree.h"


#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "net/link/ethernet.h"
#include "ui/link/ethernet_session.h"

namespace tarn::ui {

const char* const TDeviceTree::kDragFormat = "application/x-tarnwell-directory-devices";

DirectoryItem::~DirectoryItem() {
  delete session;
  if (net::TEthernet* l = link) {
    link = nullptr;
    // Closing the sockets below must not call back into the tree this node
    // is leaving.
    l->socket().disconnect();
    l->LogSocket.disconnect();
    l->disconnect();
    delete l;
  }
}

int DirectoryItem::level() const {
  int n = 0;
  for (const QTreeWidgetItem* p = parent(); p; p = p->parent()) ++n;
  return n;
}

namespace {
// Case-insensitive in the user's locale, runs of digits by their value:
// 127.0.0.9 stands before 127.0.0.10, "Pump 2" before "Pump 10".
int NaturalCompare(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i].isDigit(), db = b[j].isDigit();
    qsizetype ei = i, ej = j;
    while (ei < a.size() && a[ei].isDigit() == da) ++ei;
    while (ej < b.size() && b[ej].isDigit() == db) ++ej;
    int c = 0;
    if (da && db) {
      qsizetype zi = i, zj = j;  // leading zeros say nothing about the value
      while (zi + 1 < ei && a[zi] == QLatin1Char('0')) ++zi;
      while (zj + 1 < ej && b[zj] == QLatin1Char('0')) ++zj;
      const QStringView na = QStringView(a).mid(zi, ei - zi), nb = QStringView(b).mid(zj, ej - zj);
      c = na.size() != nb.size() ? (na.size() < nb.size() ? -1 : 1) : na.compare(nb);
    } else {
      c = QString::localeAwareCompare(a.mid(i, ei - i).toLower(), b.mid(j, ej - j).toLower());
    }
    if (c != 0) return c;
    i = ei;
    j = ej;
  }
  return (i < a.size()) - (j < b.size());
}
}  // namespace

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

/*
 * Handles drag and drop and address editing for the wave device tree, and leaves every decision
 * and change to the TWaveListPage it is given. A drag carries either a new-node format, from any
 * source, or a move format started by this tree's own startDrag; OwnDrag tells the two apart.
 * dragMoveEvent asks the page whether the item under the cursor may take the drag, and dropEvent
 * hands the drop to dropNew or moveSelection. Items never open an editor through the usual
 * triggers: a Ctrl+click on the current, selected, non-root item asks the page to edit its
 * address.
 */
#include "ui/modules/wave_device_tree.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QValidator>

#include "ui/modules/wave_list_page.h"
#include "ui/modules/wave_tree_model.h"

namespace tarn::ui {

namespace {

// Radio addresses as typed: upper case, hexadecimal digits only, at most 12.
class AddressValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Input that AddressText would shorten is refused, so a key it would drop cannot be typed;
  // otherwise the input is replaced by its AddressText form.
  State validate(QString& input, int&) const override {
    const QString up = WaveTreeModel::AddressText(input);
    if (up.size() != input.size()) return Invalid;
    input = up;
    return Acceptable;
  }
};

class AddressDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("edWaveDeviceAddress"));
    e->setMaxLength(12);
    e->setValidator(new AddressValidator(e));
    return e;
  }
};

}  // namespace

TWaveDeviceTree::TWaveDeviceTree(TWaveListPage* page, QWidget* parent) : QTreeWidget(parent), page_(page) {
  setObjectName(QStringLiteral("tvCoronisDeviceList"));
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // With no edit triggers, editing starts only through the page's editAddress on Ctrl+click.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setItemDelegate(new AddressDelegate(this));
}

bool TWaveDeviceTree::OwnDrag(const QMimeData* m, const QObject* source, const QObject* tree) {
  // A new node is taken from any source, but a move only from this tree, so another tree's
  // selection is refused; a null mime gives false.
  return m && (m->hasFormat(QLatin1String(TWaveListPage::kNewNodeMime)) ||
               (m->hasFormat(QLatin1String(TWaveListPage::kMoveMime)) && source == tree));
}

void TWaveDeviceTree::dragEnterEvent(QDragEnterEvent* e) {
  page_->autoScroll(0);  // back over the tree
  if (!OwnDrag(e->mimeData(), e->source(), this)) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
}

void TWaveDeviceTree::dragMoveEvent(QDragMoveEvent* e) {
  // Over empty space there is no target item, so the drag is refused there.
  QTreeWidgetItem* target = itemAt(e->position().toPoint());
  const QMimeData* m = e->mimeData();
  bool ok = false;
  if (OwnDrag(m, e->source(), this) && target) {
    // The page is told which item is under the cursor before the drop test.
    page_->dragOver(target);
    if (m->hasFormat(QLatin1String(TWaveListPage::kNewNodeMime)))
      ok = page_->canDropNew(target, WaveKind(m->data(QLatin1String(TWaveListPage::kNewNodeMime)).toInt()));
    else
      ok = page_->canMoveSelection(target);
  }
  if (ok) {
    // Copy matches the only action that startDrag offers.
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();  // the no-drop cursor
  }
}

void TWaveDeviceTree::dragLeaveEvent(QDragLeaveEvent* e) { e->accept(); }

void TWaveDeviceTree::dropEvent(QDropEvent* e) {
  page_->autoScroll(0);
  QTreeWidgetItem* target = itemAt(e->position().toPoint());
  const QMimeData* m = e->mimeData();
  // The checks are repeated, since the drop may land outside any item.
  if (!OwnDrag(m, e->source(), this) || !target) {
    e->ignore();
    return;
  }
  // The nodes are moved here; the drag source takes nothing away.
  e->setDropAction(Qt::CopyAction);
  e->accept();
  if (m->hasFormat(QLatin1String(TWaveListPage::kNewNodeMime))) {
    // The new node's kind travels as a decimal number in the mime data.
    page_->dropNew(target, WaveKind(m->data(QLatin1String(TWaveListPage::kNewNodeMime)).toInt()));
  } else {
    page_->moveSelection(target);
  }
}

void TWaveDeviceTree::mousePressEvent(QMouseEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) {
    QTreeWidgetItem* item = itemAt(e->position().toPoint());
    // Only the current item that is already selected and has a parent opens the editor, so the
    // root is never edited and the first Ctrl+click only selects.
    if (item && item == currentItem() && item->isSelected() && item->parent()) {
      page_->editAddress(item);
      e->accept();
      return;
    }
    // Ctrl is the edit key here, not a selection key.
    QMouseEvent plain(e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(), e->buttons(),
                      e->modifiers() & ~Qt::ControlModifier);
    // Forwarded without Ctrl, so the click selects as a plain click would instead of toggling.
    QTreeWidget::mousePressEvent(&plain);
    return;
  }
  QTreeWidget::mousePressEvent(e);
}

void TWaveDeviceTree::startDrag(Qt::DropActions) {
  bool any = false;
  for (QTreeWidgetItem* it : selectedItems()) any = any || it->parent() != nullptr;
  if (!any) return;  // the root cannot be dragged
  auto* data = new QMimeData;
  // The move data names no items; on drop, the page moves its current selection.
  data->setData(QLatin1String(TWaveListPage::kMoveMime), QByteArray("1"));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // exec blocks until the drag ends, and autoScroll(0) is then called, as on entering the tree and
  // on a drop.
  drag->exec(Qt::CopyAction);
  page_->autoScroll(0);
}

}  // namespace tarn::ui

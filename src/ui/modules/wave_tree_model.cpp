/*
 * Keeps the content of a QTreeWidget in line with the wave list rules: one root item on top,
 * devices and repeaters below it with their kind in the item's user role, and a change flag, an
 * unsent mark and an edit counter that every change updates through markEdited. show and current
 * convert between the widget and a WaveTree, and canAddNew and canMoveSelection hold the depth
 * limits that addNew and moveSelection apply. filling_ keeps the widget's itemChanged signals from
 * counting as edits while the code itself fills the tree.
 */
#include "ui/modules/wave_tree_model.h"

#include <QPainter>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

namespace tarn::ui {

namespace {

// Column 0's user role holds the kind; the root holds 0, which is neither kind.
constexpr int kKindRole = Qt::UserRole;
constexpr int kDevice = int(WaveKind::Device);
constexpr int kRepeater = int(WaveKind::Repeater);

// Levels below item: 0 for a leaf, 1 for a repeater whose children are all leaves.
int SubtreeDepth(const QTreeWidgetItem* item) {
  int d = 0;
  for (int i = 0; i < item->childCount(); ++i) d = std::max(d, 1 + SubtreeDepth(item->child(i)));
  return d;
}

// The deepest level a repeater of item's subtree would have with item at level.
int DeepestRepeater(const QTreeWidgetItem* item, int level) {
  // 0 when the subtree has no repeater. Example: a repeater with a device child placed at level 3
  // gives 3.
  int d = item->data(0, kKindRole).toInt() == kRepeater ? level : 0;
  for (int i = 0; i < item->childCount(); ++i) d = std::max(d, DeepestRepeater(item->child(i), level + 1));
  return d;
}

// An item counts as within itself, so moving a node under itself is caught too.
bool IsWithin(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
  for (const QTreeWidgetItem* p = item; p; p = p->parent())
    if (p == ancestor) return true;
  return false;
}

// Counts item itself, so a lone root gives 1.
int CountNodes(const QTreeWidgetItem* item) {
  int n = 1;
  for (int i = 0; i < item->childCount(); ++i) n += CountNodes(item->child(i));
  return n;
}

QTreeWidgetItem* FirstDevice(QTreeWidgetItem* item) {
  // The parent check skips the root; the search is depth-first in child order.
  if (item->parent() && item->data(0, kKindRole).toInt() == kDevice) return item;
  for (int i = 0; i < item->childCount(); ++i)
    if (QTreeWidgetItem* d = FirstDevice(item->child(i))) return d;
  return nullptr;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The tree's images: 2 the root board, 3 a device, 4 a repeater.
QIcon WaveKindImage(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(60, 60, 60));
  // Root gets a green rectangle, a repeater an orange triangle, any other index the device's blue
  // circle.
  switch (index) {
    case kWaveRootImage:
      p.setBrush(QColor(60, 140, 60));
      p.drawRect(QRectF(1.5, 3.5, 13, 9));
      break;
    case int(WaveKind::Repeater):
      p.setBrush(QColor(220, 140, 30));
      p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14.5, 14.5), QPointF(1.5, 14.5)}));
      break;
    default:
      p.setBrush(QColor(40, 120, 200));
      p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
      break;
  }
  return QIcon(pm);
}

WaveTreeModel::WaveTreeModel(QTreeWidget* tree, QObject* parent) : QObject(parent), tree_(tree) {
  // An address edited in place is a change.
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
    if (!filling_) markEdited();
  });
}

QTreeWidgetItem* WaveTreeModel::root() const { return tree_->topLevelItemCount() ? tree_->topLevelItem(0) : nullptr; }

int WaveTreeModel::Level(const QTreeWidgetItem* item) {
  int level = 0;
  // Counts ancestors: the root is 0, and null gives 0 as well.
  for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

int WaveTreeModel::nodeCount() const { return root() ? CountNodes(root()) : 0; }

void WaveTreeModel::markEdited() {
  flag_ = 1;
  unsent_ = true;
  // The counter only grows; upload compares it to the value taken at its start.
  ++edits_;
  emit changed();
}

void WaveTreeModel::clearChangeFlag() {
  // unsent_ is left as it is, so opening the page hides upload without ending download's question.
  flag_ = 0;
  emit changed();
}

void WaveTreeModel::uploaded(uint64_t editsAtStart) {
  // Any edit made during the transfer keeps both the flag and the unsent mark.
  if (edits_ == editsAtStart) flag_ = 0, unsent_ = false;
}

void WaveTreeModel::downloaded(const WaveTree& tree) {
  show(tree);
  unsent_ = false;
}

void WaveTreeModel::setKind(QTreeWidgetItem* item, int kind) {
  item->setData(0, kKindRole, kind);
  item->setIcon(0, WaveKindImage(kind));
}

QTreeWidgetItem* WaveTreeModel::addNode(QTreeWidgetItem* parent, const QString& text, int kind) {
  // The previous filling_ is restored rather than cleared, so a call inside show or reset keeps
  // them quiet to the end.
  const bool quiet = filling_;
  filling_ = true;
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
  item->setText(0, text);
  if (parent) {
    setKind(item, kind);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                   Qt::ItemIsDropEnabled);
  } else {
    // The root is neither editable nor draggable, so it cannot be renamed or moved.
    item->setData(0, kKindRole, 0);
    item->setIcon(0, WaveKindImage(kWaveRootImage));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
  }
  filling_ = quiet;
  return item;
}

void WaveTreeModel::reset() {
  filling_ = true;
  tree_->clear();
  // The whole clear and the new root count as one change, marked after filling_ ends.
  addNode(nullptr, QString::fromLatin1(kWaveRootText), 0);
  filling_ = false;
  markEdited();
}

void WaveTreeModel::addChildren(QTreeWidgetItem* parent, const std::vector<WaveNode>& nodes) {
  // Recurses depth-first, keeping the source's order of children.
  for (const WaveNode& n : nodes) {
    // Whatever the source said, a node with children is a repeater.
    const int kind = n.children.empty() ? int(n.kind) : kRepeater;
    QTreeWidgetItem* item = addNode(parent, Q(WaveMacText(n.mac)), kind);
    addChildren(item, n.children);
  }
}

void WaveTreeModel::show(const WaveTree& tree) {
  filling_ = true;
  tree_->clear();
  QTreeWidgetItem* top = addNode(nullptr, QString::fromLatin1(kWaveRootText), 0);
  addChildren(top, tree.nodes);
  // After expanding, the first device becomes current, or the root when there is none, and the
  // view goes to the top.
  tree_->expandAll();
  filling_ = false;
  QTreeWidgetItem* first = FirstDevice(top);
  tree_->setCurrentItem(first ? first : top);
  tree_->scrollToTop();
  markEdited();
}

std::optional<WaveTree> WaveTreeModel::current(QString& why) {
  WaveTree out;
  // A tree with no root gives an empty list, not a failure.
  if (!root()) return out;
  // The walk is depth-first, so the first bad address in display order stops it, becomes current
  // and is scrolled into view.
  std::function<bool(QTreeWidgetItem*, std::vector<WaveNode>&)> take = [&](QTreeWidgetItem* parent,
                                                                         std::vector<WaveNode>& into) {
    for (int i = 0; i < parent->childCount(); ++i) {
      QTreeWidgetItem* item = parent->child(i);
      const auto mac = ParseWaveMac(item->text(0).toStdString());
      if (!mac) {
        tree_->setCurrentItem(item);
        tree_->scrollToItem(item);
        why = QStringLiteral("The address \"%1\" of the node at level %2 is not 12 hexadecimal digits.")
                  .arg(item->text(0))
                  .arg(Level(item));
        return false;
      }
      // Any kind other than repeater is stored as a device.
      WaveNode n{*mac, item->data(0, kKindRole).toInt() == kRepeater ? WaveKind::Repeater : WaveKind::Device, {}};
      if (!take(item, n.children)) return false;
      into.push_back(std::move(n));
    }
    return true;
  };
  if (!take(root(), out.nodes)) return std::nullopt;
  return out;
}

// Levels 0 to 3; a node dropped on level 3 lands at level 4, the deepest.
bool WaveTreeModel::IsDropTarget(const QTreeWidgetItem* target) { return target && Level(target) <= 3; }

bool WaveTreeModel::canAddNew(const QTreeWidgetItem* target, WaveKind kind, QString* why) const {
  auto no = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (!target || target->treeWidget() != tree_) return no(QStringLiteral("There is no node to add to."));
  // The root is left out of the count; a full list refuses any new node, whatever its kind.
  if (nodeCount() - 1 >= int(kWaveMaxNodes))
    return no(QStringLiteral("The list holds %1 devices, the most the device keeps.").arg(kWaveMaxNodes));
  const int level = Level(target);
  // A repeater under level 2 stands at level 3, the deepest a repeater may go; a device may go one
  // deeper.
  if (kind == WaveKind::Repeater && level > 2)
    return no(QStringLiteral("A repeater can be added under a node of level 2 or less only."));
  if (kind == WaveKind::Device && level > 3)
    return no(QStringLiteral("A device can be added under a node of level 3 or less only."));
  if (kind != WaveKind::Repeater && kind != WaveKind::Device) return no(QStringLiteral("Not a kind of node."));
  return true;
}

QTreeWidgetItem* WaveTreeModel::addNew(QTreeWidgetItem* target, WaveKind kind) {
  if (!canAddNew(target, kind)) return nullptr;
  QTreeWidgetItem* item = addNode(target, QString(), int(kind));
  target->setExpanded(true);
  markEdited();
  return item;
}

std::vector<QTreeWidgetItem*> WaveTreeModel::selectedNodes() const {
  std::vector<QTreeWidgetItem*> nodes;
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  for (QTreeWidgetItem* it : selected) {
    // Nodes under a selected ancestor are left out, so each subtree is moved or deleted once,
    // through its top node.
    if (!it->parent()) continue;  // the root stays
    bool underSelected = false;
    for (QTreeWidgetItem* p = it->parent(); p && !underSelected; p = p->parent()) underSelected = p->isSelected();
    if (!underSelected) nodes.push_back(it);  // moves with its selected ancestor otherwise
  }
  return nodes;
}

bool WaveTreeModel::canMoveSelection(const QTreeWidgetItem* target, QString* why) const {
  auto no = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (!IsDropTarget(target) || target->treeWidget() != tree_)
    return no(QStringLiteral("Nodes can be moved under a node of level 3 or less only."));
  const std::vector<QTreeWidgetItem*> nodes = selectedNodes();
  if (nodes.empty()) return no(QStringLiteral("No device is selected."));
  // The level each moved node would have. Example: under a level 2 target, a repeater with a
  // device child goes to 3: 3 + 1 = 4 passes the depth rule and a deepest repeater of 3 passes the
  // repeater rule; under a level 3 target it would reach 5 and is refused.
  const int level = Level(target) + 1;
  for (const QTreeWidgetItem* n : nodes) {
    if (IsWithin(target, n)) return no(QStringLiteral("A node cannot be moved under itself."));
    if (level + SubtreeDepth(n) > kDeepestLevel)
      return no(QStringLiteral("%1 would be deeper than level %2.").arg(n->text(0)).arg(kDeepestLevel));
    if (DeepestRepeater(n, level) > kDeepestLevel - 1)
      return no(QStringLiteral("A repeater can stand at level 3 or above only: a device under it would be "
                               "reached through more than %1 repeaters.")
                    .arg(kWaveMaxRepeaters));
  }
  return true;
}

bool WaveTreeModel::moveSelection(QTreeWidgetItem* target) {
  if (!canMoveSelection(target)) return false;
  std::vector<QTreeWidgetItem*> nodes = selectedNodes();
  // Nodes are taken in reverse order and each appended at the end, so they land in reverse of
  // selectedNodes' order.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    QTreeWidgetItem* n = *it;
    QTreeWidgetItem* parent = n->parent();
    parent->takeChild(parent->indexOfChild(n));
    target->addChild(n);
  }
  target->setExpanded(true);
  tree_->clearSelection();
  // The moved nodes are selected again, so a second drag can take the same set.
  for (QTreeWidgetItem* n : nodes) n->setSelected(true);
  markEdited();
  return true;
}

void WaveTreeModel::removeSelected() {
  // Deleting an item also removes its children and detaches it from its parent; no deleted node is
  // a child of another, so none is deleted twice. The change is marked even when nothing was
  // selected.
  for (QTreeWidgetItem* n : selectedNodes()) delete n;
  markEdited();
}

QString WaveTreeModel::AddressText(const QString& typed) {
  QString out;
  for (QChar c : typed) {
    const QChar u = c.toUpper();
    if ((u >= QLatin1Char('0') && u <= QLatin1Char('9')) || (u >= QLatin1Char('A') && u <= QLatin1Char('F')))
      out += u;
  }
  // Keeps only hex digits, upper-cased, and cuts to 12: "0a:1b-zz" gives "0A1B".
  return out.left(12);
}

}  // namespace tarn::ui

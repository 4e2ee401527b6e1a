#include "ui/modules/wave_list_page.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "core/shell/ini.h"
#include "core/wave/wave_list_transfer.h"
#include "ui/firmware/bar_window.h"
#include "ui/link/link_session.h"
#include "ui/modules/module_pages.h"
#include "ui/shell/app_context.h"
#include "ui_module_wave_page.h"
#include "ui/shell/action_catalog.h"

namespace tarn::ui {

namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kRootImage = 2;
constexpr int kDevice = int(WaveKind::Device);
constexpr int kRepeater = int(WaveKind::Repeater);
// A list file larger than this is no device list (3999 CSV lines of UTF-16
// text stay well below it).
constexpr std::size_t kMaxListFile = 4u << 20;

const char kHint[] = "Ctrl+mouse click, to edit seleted device MAC";
const char kImportFilter[] = "CSV files (*.csv);;Binary object device list file (*.devlist)";
const char kExportFilter[] = "CSV files (*.csv)";

// The tree's images: 2 the root board, 3 a device, 4 a repeater.
QIcon WaveImage(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(60, 60, 60));
  switch (index) {
    case kRootImage:
      p.setBrush(QColor(60, 140, 60));
      p.drawRect(QRectF(1.5, 3.5, 13, 9));
      break;
    case kRepeater:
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

// Radio addresses as typed: upper case, hexadecimal digits only, at most 12.
class AddressValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    const QString up = TWaveListPage::AddressText(input);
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

int SubtreeDepth(const QTreeWidgetItem* item) {
  int d = 0;
  for (int i = 0; i < item->childCount(); ++i) d = std::max(d, 1 + SubtreeDepth(item->child(i)));
  return d;
}

// The deepest level a repeater of item's subtree would have with item at level.
int DeepestRepeater(const QTreeWidgetItem* item, int level) {
  int d = item->data(0, kKindRole).toInt() == kRepeater ? level : 0;
  for (int i = 0; i < item->childCount(); ++i) d = std::max(d, DeepestRepeater(item->child(i), level + 1));
  return d;
}

bool IsWithin(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor) {
  for (const QTreeWidgetItem* p = item; p; p = p->parent())
    if (p == ancestor) return true;
  return false;
}

int CountNodes(const QTreeWidgetItem* item) {
  int n = 1;
  for (int i = 0; i < item->childCount(); ++i) n += CountNodes(item->child(i));
  return n;
}

QTreeWidgetItem* FirstDevice(QTreeWidgetItem* item) {
  if (item->parent() && item->data(0, kKindRole).toInt() == kDevice) return item;
  for (int i = 0; i < item->childCount(); ++i)
    if (QTreeWidgetItem* d = FirstDevice(item->child(i))) return d;
  return nullptr;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// --- The tree widget ---------------------------------------------------------

TWaveDeviceTree::TWaveDeviceTree(TWaveListPage* page, QWidget* parent) : QTreeWidget(parent), page_(page) {
  setObjectName(QStringLiteral("tvCoronisDeviceList"));
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setItemDelegate(new AddressDelegate(this));
}

namespace {
bool OwnDrag(const QMimeData* m, const QObject* source, const QObject* tree) {
  return m && (m->hasFormat(QLatin1String(TWaveListPage::kNewNodeMime)) ||
               (m->hasFormat(QLatin1String(TWaveListPage::kMoveMime)) && source == tree));
}
}  // namespace

void TWaveDeviceTree::dragEnterEvent(QDragEnterEvent* e) {
  page_->autoScroll(0);  // back over the tree
  if (!OwnDrag(e->mimeData(), e->source(), this)) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
}

void TWaveDeviceTree::dragMoveEvent(QDragMoveEvent* e) {
  QTreeWidgetItem* target = itemAt(e->position().toPoint());
  const QMimeData* m = e->mimeData();
  bool ok = false;
  if (OwnDrag(m, e->source(), this) && target) {
    page_->dragOver(target);
    if (m->hasFormat(QLatin1String(TWaveListPage::kNewNodeMime)))
      ok = page_->canDropNew(target, WaveKind(m->data(QLatin1String(TWaveListPage::kNewNodeMime)).toInt()));
    else
      ok = page_->canMoveSelection(target);
  }
  if (ok) {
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
  if (!OwnDrag(m, e->source(), this) || !target) {
    e->ignore();
    return;
  }
  // The nodes are moved here; the drag source takes nothing away.
  e->setDropAction(Qt::CopyAction);
  e->accept();
  if (m->hasFormat(QLatin1String(TWaveListPage::kNewNodeMime))) {
    page_->dropNew(target, WaveKind(m->data(QLatin1String(TWaveListPage::kNewNodeMime)).toInt()));
  } else {
    page_->moveSelection(target);
  }
}

void TWaveDeviceTree::mousePressEvent(QMouseEvent* e) {
  if (e->modifiers() & Qt::ControlModifier) {
    QTreeWidgetItem* item = itemAt(e->position().toPoint());
    if (item && item == currentItem() && item->isSelected() && item->parent()) {
      page_->editAddress(item);
      e->accept();
      return;
    }
    // Ctrl is the edit key here, not a selection key.
    QMouseEvent plain(e->type(), e->position(), e->scenePosition(), e->globalPosition(), e->button(), e->buttons(),
                      e->modifiers() & ~Qt::ControlModifier);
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
  data->setData(QLatin1String(TWaveListPage::kMoveMime), QByteArray("1"));
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
  page_->autoScroll(0);
}

// --- The page ----------------------------------------------------------------------

TWaveListPage::TWaveListPage(QWidget* window, TModuleWavePage* page, Host host)
    : QObject(window), host_(std::move(host)), window_(window) {
  setObjectName(QStringLiteral("waveListPage"));
  build(page);
  auto on = [this](const char* name, std::function<void()> f) {
    if (QAction* a = act(name)) connect(a, &QAction::triggered, this, [f] { f(); });
  };
  on(ActionId::caSendCoronisList, [this] { upload(); });
  on(ActionId::caDownloadCoronisList, [this] { download(); });
  on(ActionId::caDeleteSelectedCoronisDevice, [this] { deleteSelected(); });
  on(ActionId::caDeleteAllCoronisList, [this] { deleteAll(); });
  on(ActionId::caExprtCSVFile, [this] { exportCsv(); });
  on(ActionId::caImportCSVFile, [this] { importFile(); });
  // A list can be built from nothing: the root is there from the start.
  resetTree();
  flag_ = 0;
}

TWaveListPage::~TWaveListPage() {
  // A transfer still running ends with the page, without telling a page
  // that is going away.
  const bool running = transfer_ != nullptr;
  transfer_ = nullptr;
  if (transferLink_ && running) transferLink_->cancelEngine(QStringLiteral("The wave page was closed."));
}

QAction* TWaveListPage::act(const char* name) const {
  return host_.action ? host_.action(QString::fromLatin1(name)) : nullptr;
}

void TWaveListPage::build(TModuleWavePage* page) {
  Ui::TModuleWavePage* u = page->controls();
  auto* list = new QGroupBox(QStringLiteral("Device list"));
  list->setObjectName(QStringLiteral("gbCoronisDeviceList"));
  auto* lv = new QVBoxLayout(list);
  auto* hint = new QLabel(QString::fromLatin1(kHint));
  hint->setObjectName(QStringLiteral("lbCoronisHint"));
  lv->addWidget(hint);
  pnDragUP_ = new QFrame;
  pnDragUP_->setObjectName(QStringLiteral("pnDragUP"));
  pnDragDown_ = new QFrame;
  pnDragDown_->setObjectName(QStringLiteral("pnDragDown"));
  for (QFrame* f : {pnDragUP_, pnDragDown_}) {
    f->setFixedHeight(6);
    f->setAcceptDrops(true);
    f->installEventFilter(this);
  }
  tree_ = new TWaveDeviceTree(this);
  tree_->setMinimumHeight(180);
  lv->addWidget(pnDragUP_);
  lv->addWidget(tree_, 1);
  lv->addWidget(pnDragDown_);
  auto* buttons = new QHBoxLayout;
  for (const char* name : {ActionId::caSendCoronisList, ActionId::caDownloadCoronisList, ActionId::caDeleteSelectedCoronisDevice,
                           ActionId::caDeleteAllCoronisList, ActionId::caExprtCSVFile, ActionId::caImportCSVFile}) {
    QAction* a = act(name);
    if (!a) continue;
    auto* b = new QToolButton;
    b->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name + 2));
    b->setDefaultAction(a);
    buttons->addWidget(b);
    tree_->addAction(a);
  }
  buttons->addStretch(1);
  lv->addLayout(buttons);
  tree_->setContextMenuPolicy(Qt::ActionsContextMenu);

  auto* sources = new QGroupBox(QStringLiteral("Drag device, add to list"));
  sources->setObjectName(QStringLiteral("gbCoronisDragSources"));
  auto* sv = new QHBoxLayout(sources);
  auto source = [&](const char* name, int kind, const char* text) {
    auto* image = new QLabel;
    image->setObjectName(QString::fromLatin1(name));
    image->setPixmap(WaveImage(kind).pixmap(24, 24));
    image->setProperty("waveKind", kind);
    image->setCursor(Qt::OpenHandCursor);
    image->installEventFilter(this);
    auto* label = new QLabel(QString::fromLatin1(text));
    sv->addWidget(image);
    sv->addWidget(label);
  };
  source("imCoronisRepeater", kRepeater, "Repeater MAC address");
  source("imCoronisDevice", kDevice, "Device MAC address");
  sv->addStretch(1);

  // Below the module settings.
  u->vlTabSheet10->addWidget(list, 1);
  u->vlTabSheet10->addWidget(sources);

  ScrollTimer_ = new QTimer(this);
  ScrollTimer_->setObjectName(QStringLiteral("ScrollTimer"));
  ScrollTimer_->setInterval(1);
  connect(ScrollTimer_, &QTimer::timeout, this, [this] { scrollTick(); });

  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int) {
    if (!filling_) changed();
  });
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (host_.changed) host_.changed();
  });
}

bool TWaveListPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pnDragUP_ || watched == pnDragDown_) {
    const int step = watched == pnDragUP_ ? -1 : 1;
    switch (e->type()) {
      case QEvent::DragEnter: {
        auto* d = static_cast<QDragEnterEvent*>(e);
        if (root() && OwnDrag(d->mimeData(), d->source(), tree_)) {
          d->accept();
          autoScroll(step);
        } else {
          d->ignore();
        }
        return true;
      }
      case QEvent::DragMove:
        static_cast<QDragMoveEvent*>(e)->ignore();  // nothing is dropped on a panel
        return true;
      case QEvent::DragLeave:
      case QEvent::Drop:
        autoScroll(0);
        return true;
      default: return false;
    }
  }
  if (auto* image = qobject_cast<QLabel*>(watched); image && image->property("waveKind").isValid()) {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() != Qt::LeftButton || !root()) return false;
      const int kind = image->property("waveKind").toInt();
      auto* data = new QMimeData;
      data->setData(QLatin1String(kNewNodeMime), QByteArray::number(kind));
      auto* drag = new QDrag(image);
      drag->setMimeData(data);
      drag->setPixmap(WaveImage(kind).pixmap(24, 24));
      drag->exec(Qt::CopyAction);
      autoScroll(0);
      return true;
    }
  }
  return QObject::eventFilter(watched, e);
}

// --- The tree -----------------------------------------------------------------------

int TWaveListPage::Level(const QTreeWidgetItem* item) {
  int level = 0;
  for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

int TWaveListPage::nodeCount() const { return root() ? CountNodes(root()) : 0; }

void TWaveListPage::changed() {
  flag_ = 1;
  unsent_ = true;
  ++edits_;
  if (host_.changed) host_.changed();
}

void TWaveListPage::pageOpened() {
  flag_ = 0;
  if (host_.changed) host_.changed();
}

void TWaveListPage::setKind(QTreeWidgetItem* item, int kind) {
  item->setData(0, kKindRole, kind);
  item->setIcon(0, WaveImage(kind));
}

QTreeWidgetItem* TWaveListPage::addNode(QTreeWidgetItem* parent, const QString& text, int kind) {
  const bool quiet = filling_;
  filling_ = true;
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
  item->setText(0, text);
  if (parent) {
    setKind(item, kind);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
                   Qt::ItemIsDropEnabled);
  } else {
    item->setData(0, kKindRole, 0);
    item->setIcon(0, WaveImage(kRootImage));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled);
  }
  filling_ = quiet;
  return item;
}

void TWaveListPage::resetTree() {
  filling_ = true;
  tree_->clear();
  addNode(nullptr, QString::fromLatin1(kWaveRootText), 0);
  filling_ = false;
  changed();
}

void TWaveListPage::addChildren(QTreeWidgetItem* parent, const std::vector<WaveNode>& nodes) {
  for (const WaveNode& n : nodes) {
    // Whatever the source said, a node with children is a repeater.
    const int kind = n.children.empty() ? int(n.kind) : kRepeater;
    QTreeWidgetItem* item = addNode(parent, Q(WaveMacText(n.mac)), kind);
    addChildren(item, n.children);
  }
}

void TWaveListPage::showTree(const WaveTree& tree) {
  filling_ = true;
  tree_->clear();
  QTreeWidgetItem* top = addNode(nullptr, QString::fromLatin1(kWaveRootText), 0);
  addChildren(top, tree.nodes);
  tree_->expandAll();
  filling_ = false;
  QTreeWidgetItem* first = FirstDevice(top);
  tree_->setCurrentItem(first ? first : top);
  tree_->scrollToTop();
  changed();
}

std::optional<WaveTree> TWaveListPage::currentTree(QString& why) {
  WaveTree out;
  if (!root()) return out;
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
      WaveNode n{*mac, item->data(0, kKindRole).toInt() == kRepeater ? WaveKind::Repeater : WaveKind::Device, {}};
      if (!take(item, n.children)) return false;
      into.push_back(std::move(n));
    }
    return true;
  };
  if (!take(root(), out.nodes)) return std::nullopt;
  return out;
}

// --- Drag and drop ------------------------------------------------------------------

bool TWaveListPage::IsDropTarget(const QTreeWidgetItem* target) { return target && Level(target) <= 3; }

bool TWaveListPage::canDropNew(const QTreeWidgetItem* target, WaveKind kind, QString* why) const {
  auto no = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (!target || target->treeWidget() != tree_) return no(QStringLiteral("There is no node to add to."));
  if (nodeCount() - 1 >= int(kWaveMaxNodes))
    return no(QStringLiteral("The list holds %1 devices, the most the device keeps.").arg(kWaveMaxNodes));
  const int level = Level(target);
  if (kind == WaveKind::Repeater && level > 2)
    return no(QStringLiteral("A repeater can be added under a node of level 2 or less only."));
  if (kind == WaveKind::Device && level > 3)
    return no(QStringLiteral("A device can be added under a node of level 3 or less only."));
  if (kind != WaveKind::Repeater && kind != WaveKind::Device) return no(QStringLiteral("Not a kind of node."));
  return true;
}

QTreeWidgetItem* TWaveListPage::dropNew(QTreeWidgetItem* target, WaveKind kind) {
  if (!canDropNew(target, kind)) return nullptr;
  QTreeWidgetItem* item = addNode(target, QString(), int(kind));
  target->setExpanded(true);
  changed();
  editAddress(item);  // the address is typed at once
  return item;
}

std::vector<QTreeWidgetItem*> TWaveListPage::movedNodes() const {
  std::vector<QTreeWidgetItem*> nodes;
  const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
  for (QTreeWidgetItem* it : selected) {
    if (!it->parent()) continue;  // the root stays
    bool underSelected = false;
    for (QTreeWidgetItem* p = it->parent(); p && !underSelected; p = p->parent()) underSelected = p->isSelected();
    if (!underSelected) nodes.push_back(it);  // moves with its selected ancestor otherwise
  }
  return nodes;
}

bool TWaveListPage::canMoveSelection(const QTreeWidgetItem* target, QString* why) const {
  auto no = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  if (!IsDropTarget(target) || target->treeWidget() != tree_)
    return no(QStringLiteral("Nodes can be moved under a node of level 3 or less only."));
  const std::vector<QTreeWidgetItem*> nodes = movedNodes();
  if (nodes.empty()) return no(QStringLiteral("No device is selected."));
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

bool TWaveListPage::moveSelection(QTreeWidgetItem* target) {
  if (!canMoveSelection(target)) return false;
  std::vector<QTreeWidgetItem*> nodes = movedNodes();
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    QTreeWidgetItem* n = *it;
    QTreeWidgetItem* parent = n->parent();
    parent->takeChild(parent->indexOfChild(n));
    target->addChild(n);
  }
  target->setExpanded(true);
  tree_->clearSelection();
  for (QTreeWidgetItem* n : nodes) n->setSelected(true);
  changed();
  return true;
}

void TWaveListPage::dragOver(QTreeWidgetItem* target) {
  if (target && target->childCount() > 0 && !target->isExpanded()) target->setExpanded(true);
}

void TWaveListPage::autoScroll(int step) {
  scrollStep_ = step;
  if (step == 0)
    ScrollTimer_->stop();
  else if (!ScrollTimer_->isActive())
    ScrollTimer_->start();
}

bool TWaveListPage::scrolling() const { return ScrollTimer_->isActive(); }

void TWaveListPage::scrollTick() {
  if (scrollStep_ == 0 || !root()) {
    ScrollTimer_->stop();
    return;
  }
  QTreeWidgetItem* top = tree_->itemAt(QPoint(1, 1));
  if (!top) top = root();
  QTreeWidgetItem* next = scrollStep_ < 0 ? tree_->itemAbove(top) : tree_->itemBelow(top);
  if (next) tree_->scrollToItem(next, QAbstractItemView::PositionAtTop);
}

bool TWaveListPage::editAddress(QTreeWidgetItem* item) {
  if (!item || !item->parent() || item->treeWidget() != tree_) return false;
  tree_->setCurrentItem(item);
  tree_->editItem(item, 0);
  return true;
}

QString TWaveListPage::AddressText(const QString& typed) {
  QString out;
  for (QChar c : typed) {
    const QChar u = c.toUpper();
    if ((u >= QLatin1Char('0') && u <= QLatin1Char('9')) || (u >= QLatin1Char('A') && u <= QLatin1Char('F')))
      out += u;
  }
  return out.left(12);
}

// --- Actions -----------------------------------------------------------------------

void TWaveListPage::deleteSelected() {
  const QTreeWidgetItem* cur = tree_->currentItem();
  if (!cur || !cur->parent() || !cur->isSelected()) return;
  if (!Prompt().ask(QStringLiteral("Really need delete selected device?"))) return;
  for (QTreeWidgetItem* n : movedNodes()) delete n;
  changed();
}

void TWaveListPage::deleteAll() {
  if (!Prompt().ask(QStringLiteral("Really need delete all devices?"))) return;
  resetTree();
}

void TWaveListPage::exportCsv() {
  if (nodeCount() <= 1) return;  // nothing to write
  QString why;
  const auto tree = currentTree(why);
  if (!tree) {
    Prompt().message(QStringLiteral("Export CSV file: %1").arg(why), MessageKind::Warning);
    return;
  }
  FileDialogRequest req;
  req.title = QStringLiteral("Export wave address list");
  req.folder = Qs(App().paths.ProgramSettingsDir);
  req.filter = QString::fromLatin1(kExportFilter);
  QString path = Prompt().saveFile(req);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  const std::vector<uint8_t> bytes = WaveListCsvFile(*tree);
  if (!WriteFileAtomic(Us(path), std::string(bytes.begin(), bytes.end()))) {
    Prompt().message(QStringLiteral("%1 could not be written.").arg(path), MessageKind::Error);
    return;
  }
  if (host_.status) host_.status(QStringLiteral("Device list saved to %1").arg(path));
}

void TWaveListPage::importFile() {
  FileDialogRequest req;
  req.title = QStringLiteral("Import wave address list");
  req.folder = Qs(App().paths.ProgramSettingsDir);
  req.filter = QString::fromLatin1(kImportFilter);
  req.filterIndex = 1;
  const QString path = Prompt().openFile(req);
  if (path.isEmpty()) return;
  importPath(path, req.filterIndex);
}

bool TWaveListPage::importPath(const QString& path, int filterIndex) {
  if (transferRunning()) {
    Prompt().message(QStringLiteral("A device list transfer is running; wait for it to end."), MessageKind::Warning);
    return false;
  }
  const QString name = QFileInfo(path).fileName();
  std::string text;
  if (!ReadFileBytes(Us(path), text, kMaxListFile)) {
    Prompt().message(QStringLiteral("%1 could not be read (missing, unreadable or larger than 4 MiB).").arg(path),
                     MessageKind::Warning);
    return false;
  }
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  const QString suffix = QFileInfo(path).suffix().toLower();
  const bool devlist = suffix == QLatin1String("devlist") || (suffix != QLatin1String("csv") && filterIndex == 1);
  std::string why;
  const auto tree = devlist ? ReadDevListFile(bytes, why) : ReadWaveListCsvFile(bytes, why);
  if (!tree) {
    Prompt().message(QStringLiteral("%1 was not imported: %2").arg(name, Q(why)), MessageKind::Warning);
    return false;
  }
  showTree(*tree);
  if (host_.status) host_.status(QStringLiteral("%1 devices imported from %2").arg(WaveNodeCount(*tree)).arg(name));
  return true;
}

bool TWaveListPage::transferRunning() const { return transfer_ != nullptr; }

void TWaveListPage::cancelTransfer() {
  if (transferLink_ && transfer_) transferLink_->cancelEngine(QStringLiteral("Cancelled by the user."));
}

LinkSession* TWaveListPage::usbLinkFor(const QString& what) {
  LinkSession* link = host_.link ? host_.link() : nullptr;
  if (!link) {
    Prompt().message(QStringLiteral("%1: no device is connected. The wave device list travels over the USB link.")
                         .arg(what),
                     MessageKind::Warning);
    return nullptr;
  }
  if (link->isTcp()) {
    Prompt().message(QStringLiteral("%1: %2 is connected over TCP; the wave device list travels over the USB link "
                                    "only. Connect the device by USB.")
                         .arg(what, link->deviceLabel()),
                     MessageKind::Warning);
    return nullptr;
  }
  if (transferRunning() || link->engineRunning() || (host_.otherTransfer && host_.otherTransfer())) {
    Prompt().message(QStringLiteral("%1: another transfer is running on %2; wait for it to end.")
                         .arg(what, link->deviceLabel()),
                     MessageKind::Warning);
    return nullptr;
  }
  return link;
}

void TWaveListPage::showProgress(const QString& caption, qint64 done, qint64 total) {
  if (!bar_) {
    bar_ = new TfmBarWindow1(window_);
    connect(bar_, &TfmBarWindow1::cancelled, this, [this] { cancelTransfer(); });
  }
  bar_->showProgress(caption, QString(), done, total);
}

void TWaveListPage::endProgress() {
  if (bar_) bar_->hide();
}

void TWaveListPage::upload() {
  const QString what = QStringLiteral("Upload device list");
  LinkSession* link = usbLinkFor(what);
  if (!link) return;
  QString why;
  const auto tree = currentTree(why);
  if (!tree) {
    Prompt().message(QStringLiteral("%1: %2").arg(what, why), MessageKind::Warning);
    return;
  }
  std::string refused;
  auto bytes = BuildWaveList(*tree, refused);
  if (!bytes) {
    Prompt().message(QStringLiteral("%1: %2").arg(what, Q(refused)), MessageKind::Warning);
    return;
  }
  const std::size_t nodes = WaveNodeCount(*tree);
  QPointer<LinkSession> asked(link);
  if (!Prompt().ask(QStringLiteral("Really upload the device list (%1 devices and repeaters) to %2?\n"
                                   "It replaces the list the device keeps.")
                        .arg(nodes)
                        .arg(link->deviceLabel())))
    return;
  if (!asked) return;  // the device went away during the question
  link = usbLinkFor(what);
  if (link != asked.data()) return;

  const qint64 length = qint64(bytes->size());
  auto engine = std::make_unique<WaveListUploadTransfer>(std::move(*bytes));
  WaveListUploadTransfer* raw = engine.get();
  const uint64_t editsAtStart = edits_;
  const QString device = link->deviceLabel();
  QPointer<TWaveListPage> self(this);
  transfer_ = raw;
  transferLink_ = link;
  showProgress(QStringLiteral("Upload list file..."), 0, length);
  auto onEnd = [this, self, raw, editsAtStart, device, nodes, length](bool ok, const QString& reason) {
    if (!self || transfer_ != raw) return;
    const bool sealing = raw->checking();
    const qint64 sent = qint64(raw->progress().bytesDone);
    transfer_ = nullptr;
    transferLink_ = nullptr;
    endProgress();
    if (!ok) {
      const QString where =
          sealing ? QStringLiteral("All %1 bytes were sent; the device did not keep the list.").arg(length)
                  : QStringLiteral("Stopped after %1 of %2 bytes; the device keeps its previous list.").arg(sent).arg(length);
      if (host_.status) host_.status(QStringLiteral("%1: device list not uploaded").arg(device));
      if (host_.deferredMessage)
        host_.deferredMessage(QStringLiteral("Upload device list to %1 failed: %2\n%3").arg(device, reason, where),
                              MessageKind::Error);
    } else {
      // Only the device's confirmation clears the flag, and only when the
      // tree was not changed while the list travelled.
      if (edits_ == editsAtStart) flag_ = 0, unsent_ = false;
      if (host_.status) host_.status(QStringLiteral("%1: device list uploaded (%2 devices and repeaters)").arg(device).arg(nodes));
      if (host_.deferredMessage)
        host_.deferredMessage(QString::fromLatin1(WaveListUploadTransfer::doneMessage()), MessageKind::Information);
    }
    if (host_.changed) host_.changed();
  };
  auto onProgress = [this, self, raw](const TransferProgress& p) {
    if (!self || transfer_ != raw) return;
    if (raw->checking())
      showProgress(QStringLiteral("Checking data CRC..."), 0, 0);
    else
      showProgress(QStringLiteral("Upload list file..."), qint64(p.bytesDone), qint64(p.bytesTotal));
  };
  if (!link->runEngine(std::move(engine), onEnd, onProgress)) {
    transfer_ = nullptr;
    transferLink_ = nullptr;
    endProgress();
    Prompt().message(QStringLiteral("%1 is busy; the device list was not sent.").arg(device), MessageKind::Warning);
  }
  if (host_.changed) host_.changed();
}

void TWaveListPage::download() {
  const QString what = QStringLiteral("Download device list");
  LinkSession* link = usbLinkFor(what);
  if (!link) return;
  // Edits not uploaded yet are not thrown away unasked.
  if (unsent_ && nodeCount() > 1 &&
      !Prompt().ask(QStringLiteral("The device list here has changes that were not uploaded.\n"
                                   "Replace it with the list of %1?")
                        .arg(link->deviceLabel())))
    return;
  QPointer<LinkSession> asked(link);
  if (!asked || usbLinkFor(what) != asked.data()) return;

  auto engine = std::make_unique<WaveListDownloadTransfer>();
  WaveListDownloadTransfer* raw = engine.get();
  const QString device = link->deviceLabel();
  QPointer<TWaveListPage> self(this);
  transfer_ = raw;
  transferLink_ = link;
  showProgress(QStringLiteral("Download list..."), 0, 0);
  auto onEnd = [this, self, raw, device](bool ok, const QString& reason) {
    if (!self || transfer_ != raw) return;
    transfer_ = nullptr;
    transferLink_ = nullptr;
    endProgress();
    if (!ok) {
      // The tree keeps what it showed.
      if (host_.status) host_.status(QStringLiteral("%1: device list not read").arg(device));
      if (host_.deferredMessage)
        host_.deferredMessage(QStringLiteral("Download device list from %1 failed: %2").arg(device, reason),
                              MessageKind::Error);
    } else {
      showTree(raw->tree());
      unsent_ = false;  // the tree is the device's list
      if (host_.status)
        host_.status(QStringLiteral("%1: device list read (%2 devices and repeaters)")
                         .arg(device)
                         .arg(WaveNodeCount(raw->tree())));
    }
    if (host_.changed) host_.changed();
  };
  auto onProgress = [this, self, raw](const TransferProgress& p) {
    if (!self || transfer_ != raw) return;
    showProgress(QStringLiteral("Download list..."), qint64(p.bytesDone), qint64(p.bytesTotal));
  };
  if (!link->runEngine(std::move(engine), onEnd, onProgress)) {
    transfer_ = nullptr;
    transferLink_ = nullptr;
    endProgress();
    Prompt().message(QStringLiteral("%1 is busy; the device list was not read.").arg(device), MessageKind::Warning);
  }
  if (host_.changed) host_.changed();
}

// --- States ---------------------------------------------------------------------------

void TWaveListPage::updateStates() {
  auto enable = [this](const char* name, bool on) {
    if (QAction* a = act(name)) a->setEnabled(on);
  };
  LinkSession* link = host_.link ? host_.link() : nullptr;
  const bool busy = transferRunning() || (link && link->engineRunning()) || (host_.otherTransfer && host_.otherTransfer());
  const bool usb = link && !link->isTcp();
  const QTreeWidgetItem* cur = tree_->currentItem();
  const bool more = nodeCount() > 1;
  enable(ActionId::caDeleteSelectedCoronisDevice, !busy && cur && cur->parent() && cur->isSelected());
  enable(ActionId::caDeleteAllCoronisList, !busy && more);
  enable(ActionId::caExprtCSVFile, more);
  enable(ActionId::caSendCoronisList, flag_ > 0 && usb && !busy);
  // Offered on any link, so a TCP connection hears why the list stays on USB.
  enable(ActionId::caDownloadCoronisList, link && !busy);
  enable(ActionId::caImportCSVFile, !busy);
}

}  // namespace tarn::ui

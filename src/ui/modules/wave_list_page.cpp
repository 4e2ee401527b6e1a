/*
 * Runs the wave device list shown under the module settings of the wave page: a tree of devices
 * and repeaters under one root, built by dragging the two kind images onto it, edited in place,
 * exported and imported as files, and uploaded to or downloaded from the device over a USB link.
 * The page owns the widgets, the drag panels and the scroll timer, and hands the tree's content,
 * change flag and level rules to WaveTreeModel. Upload and download first pass usbLinkFor, then
 * record the running engine in transfer_ and the link in transferLink_ until the engine's end
 * callback clears them. The host's changed callback drives updateStates, which enables each action
 * from the link, the busy state, the selection and the change flag.
 */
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
#include "ui/base/bound_session.h"
#include "ui/modules/module_pages.h"
#include "ui/modules/wave_device_tree.h"
#include "ui/modules/wave_tree_model.h"
#include "ui/base/app_context.h"
#include "ui_module_wave_page.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

TARN_MODULE_PAGE_IMPL(TModuleWavePage)

ModuleCommonControls CommonControls(TModuleWavePage* p) {
  Ui::TModuleWavePage* u = p->controls();
  ModuleCommonControls c;
  c.page = 4;
  c.status = u->cbModStatus4;
  c.extSwitch = u->cbExtSwitch4;
  c.interfaceType = u->cbModInterfaceType4;
  c.baudrate = u->cbModBaudrate4;
  c.parity = u->cbModParity4;
  c.arrayIndex = u->cbArrayIndex4;
  c.readingPeriod = u->edModReadingPeriod4;
  c.timeOffsetLabel = u->lbOffSetTime3;
  c.timeOffset = u->edOffSetTime3;
  return c;
}


namespace {

// Kinds as plain ints, the form they take in the images' "waveKind" property and in WaveKindImage.
constexpr int kDevice = int(WaveKind::Device);
constexpr int kRepeater = int(WaveKind::Repeater);
// A list file larger than this is no device list (3999 CSV lines of UTF-16
// text stay well below it).
constexpr std::size_t kMaxListFile = 4u << 20;

const char kHint[] = "Ctrl+mouse click, to edit seleted device MAC";
const char kImportFilter[] = "CSV files (*.csv);;Binary object device list file (*.devlist)";
const char kExportFilter[] = "CSV files (*.csv)";

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// --- The page ----------------------------------------------------------------------

TWaveListPage::TWaveListPage(QWidget* window, TModuleWavePage* page, Host host)
    : QObject(window), host_(std::move(host)), window_(window) {
  setObjectName(QStringLiteral("waveListPage"));
  build(page);
  // Connects an action only when the host supplies it; f is captured by value, so the wrapped
  // lambda outlives this call.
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
  model_->reset();
  model_->clearChangeFlag();
}

TWaveListPage::~TWaveListPage() {
  // A transfer still running ends with the page, without telling a page
  // that is going away.
  const bool running = transfer_ != nullptr;
  // transfer_ is cleared before the cancel, so an end callback delivered during cancelEngine fails
  // its transfer_ == raw check and does nothing.
  transfer_ = nullptr;
  if (transferLink_ && running) transferLink_->cancelEngine(QStringLiteral("The wave page was closed."));
}

QAction* TWaveListPage::act(const char* name) const {
  // Null when the host has no action lookup; every caller skips a null action.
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
  // The two 6-pixel panels above and below the tree take drops only to start and stop auto-scroll
  // in eventFilter.
  for (QFrame* f : {pnDragUP_, pnDragDown_}) {
    f->setFixedHeight(6);
    f->setAcceptDrops(true);
    f->installEventFilter(this);
  }
  tree_ = new TWaveDeviceTree(this);
  model_ = new WaveTreeModel(tree_, this);
  // Model changes go to the host so its update pass runs updateStates again.
  connect(model_, &WaveTreeModel::changed, this, [this] {
    if (host_.changed) host_.changed();
  });
  tree_->setMinimumHeight(180);
  lv->addWidget(pnDragUP_);
  lv->addWidget(tree_, 1);
  lv->addWidget(pnDragDown_);
  auto* buttons = new QHBoxLayout;
  for (const char* name : {ActionId::caSendCoronisList, ActionId::caDownloadCoronisList, ActionId::caDeleteSelectedCoronisDevice,
                           ActionId::caDeleteAllCoronisList, ActionId::caExprtCSVFile, ActionId::caImportCSVFile}) {
    QAction* a = act(name);
    // An action the host does not know gets no button and no context-menu entry.
    if (!a) continue;
    auto* b = new QToolButton;
    // name + 2 drops the first two characters of the action id, so the button's name is "bt" plus
    // the rest.
    b->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name + 2));
    b->setDefaultAction(a);
    buttons->addWidget(b);
    // Adding the action to the tree is what fills its context menu, given the ActionsContextMenu
    // policy set below.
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
    image->setPixmap(WaveKindImage(kind).pixmap(24, 24));
    // The "waveKind" property is how eventFilter tells a drag-source image apart from any other
    // label.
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
  // One node is scrolled per timeout, so a 1 ms interval scrolls as fast as the event loop
  // delivers ticks.
  ScrollTimer_->setInterval(1);
  connect(ScrollTimer_, &QTimer::timeout, this, [this] { scrollTick(); });

  // The selection decides whether "delete selected" is enabled, so every selection change is
  // passed on to the host.
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (host_.changed) host_.changed();
  });
}

bool TWaveListPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pnDragUP_ || watched == pnDragDown_) {
    // The upper panel scrolls towards the top (-1), the lower one towards the bottom (+1).
    const int step = watched == pnDragUP_ ? -1 : 1;
    switch (e->type()) {
      case QEvent::DragEnter: {
        auto* d = static_cast<QDragEnterEvent*>(e);
        // Only a drag of the tree's own nodes, as TWaveDeviceTree::OwnDrag judges it, and only
        // when a root exists, is accepted; accepting it is what starts the scroll.
        if (root() && TWaveDeviceTree::OwnDrag(d->mimeData(), d->source(), tree_)) {
          d->accept();
          autoScroll(step);
        } else {
          d->ignore();
        }
        // Panel drag events are always consumed, so they never reach QFrame's own handling.
        return true;
      }
      case QEvent::DragMove:
        static_cast<QDragMoveEvent*>(e)->ignore();  // nothing is dropped on a panel
        return true;
      case QEvent::DragLeave:
      case QEvent::Drop:
        // Leaving the panel or dropping onto it stops the timer by setting the step to 0.
        autoScroll(0);
        return true;
      default: return false;
    }
  }
  if (auto* image = qobject_cast<QLabel*>(watched); image && image->property("waveKind").isValid()) {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      // Right or middle presses, and presses while the tree has no root, go on unhandled.
      if (m->button() != Qt::LeftButton || !root()) return false;
      const int kind = image->property("waveKind").toInt();
      auto* data = new QMimeData;
      // The new node's kind travels as its decimal number in ASCII under kNewNodeMime; the tree
      // side reads it back to call dropNew.
      data->setData(QLatin1String(kNewNodeMime), QByteArray::number(kind));
      auto* drag = new QDrag(image);
      drag->setMimeData(data);
      drag->setPixmap(WaveKindImage(kind).pixmap(24, 24));
      // exec runs its own event loop until the drop or cancel, so the autoScroll(0) after it stops
      // any scrolling the drag started over a panel.
      drag->exec(Qt::CopyAction);
      autoScroll(0);
      return true;
    }
  }
  return QObject::eventFilter(watched, e);
}

// --- The tree -----------------------------------------------------------------------

int TWaveListPage::Level(const QTreeWidgetItem* item) { return WaveTreeModel::Level(item); }
int TWaveListPage::nodeCount() const { return model_->nodeCount(); }
int TWaveListPage::changeFlag() const { return model_->changeFlag(); }
void TWaveListPage::pageOpened() { model_->clearChangeFlag(); }
void TWaveListPage::resetTree() { model_->reset(); }
void TWaveListPage::showTree(const WaveTree& tree) { model_->show(tree); }
std::optional<WaveTree> TWaveListPage::currentTree(QString& why) { return model_->current(why); }

// --- Drag and drop ------------------------------------------------------------------

bool TWaveListPage::IsDropTarget(const QTreeWidgetItem* target) { return WaveTreeModel::IsDropTarget(target); }

bool TWaveListPage::canDropNew(const QTreeWidgetItem* target, WaveKind kind, QString* why) const {
  return model_->canAddNew(target, kind, why);
}

QTreeWidgetItem* TWaveListPage::dropNew(QTreeWidgetItem* target, WaveKind kind) {
  // canDropNew is checked here as well, so a refused kind or level returns null without touching
  // the tree.
  if (!canDropNew(target, kind)) return nullptr;
  QTreeWidgetItem* item = model_->addNew(target, kind);
  editAddress(item);  // the address is typed at once
  return item;
}

bool TWaveListPage::canMoveSelection(const QTreeWidgetItem* target, QString* why) const {
  return model_->canMoveSelection(target, why);
}

bool TWaveListPage::moveSelection(QTreeWidgetItem* target) { return model_->moveSelection(target); }

QString TWaveListPage::AddressText(const QString& typed) { return WaveTreeModel::AddressText(typed); }

void TWaveListPage::dragOver(QTreeWidgetItem* target) {
  // Expands a collapsed target that has children, so its children can be reached during the same
  // drag.
  if (target && target->childCount() > 0 && !target->isExpanded()) target->setExpanded(true);
}

void TWaveListPage::autoScroll(int step) {
  scrollStep_ = step;
  // Step 0 stops the timer; any other step only updates the direction when the timer is already
  // running, so the tick rate stays the same.
  if (step == 0)
    ScrollTimer_->stop();
  else if (!ScrollTimer_->isActive())
    ScrollTimer_->start();
}

bool TWaveListPage::scrolling() const { return ScrollTimer_->isActive(); }

void TWaveListPage::scrollTick() {
  // A tick with no direction or no root stops the timer, so a timer left running never scrolls an
  // empty tree.
  if (scrollStep_ == 0 || !root()) {
    ScrollTimer_->stop();
    return;
  }
  // The item at viewport point (1,1) is the one shown at the top; with no item there, scrolling
  // starts from the root.
  QTreeWidgetItem* top = tree_->itemAt(QPoint(1, 1));
  if (!top) top = root();
  QTreeWidgetItem* next = scrollStep_ < 0 ? tree_->itemAbove(top) : tree_->itemBelow(top);
  // At either end next is null and nothing moves, but the timer keeps running until autoScroll(0).
  if (next) tree_->scrollToItem(next, QAbstractItemView::PositionAtTop);
}

bool TWaveListPage::editAddress(QTreeWidgetItem* item) {
  // The root (no parent) and items of another tree widget are refused, so only device and repeater
  // addresses are edited.
  if (!item || !item->parent() || item->treeWidget() != tree_) return false;
  tree_->setCurrentItem(item);
  tree_->editItem(item, 0);
  return true;
}

// --- Actions -----------------------------------------------------------------------

void TWaveListPage::deleteSelected() {
  const QTreeWidgetItem* cur = tree_->currentItem();
  // Acts only when the current item is a selected non-root node, yet removeSelected then removes
  // every selected node, not just the current one.
  if (!cur || !cur->parent() || !cur->isSelected()) return;
  if (!Prompt().ask(QStringLiteral("Really need delete selected device?"))) return;
  model_->removeSelected();
}

void TWaveListPage::deleteAll() {
  if (!Prompt().ask(QStringLiteral("Really need delete all devices?"))) return;
  // Through resetTree the list keeps its root and the change flag becomes 1.
  resetTree();
}

void TWaveListPage::exportCsv() {
  // A count of 1 is the root alone, so there is nothing to export.
  if (nodeCount() <= 1) return;  // nothing to write
  QString why;
  // On an invalid address currentTree has already selected the offending node, so the warning
  // points at it.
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
  // A name typed without a suffix gets ".csv"; a name with any suffix keeps it.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".csv");
  const std::vector<uint8_t> bytes = WaveListCsvFile(*tree);
  // The CSV bytes are copied into a std::string because WriteFileAtomic takes the content in that
  // form.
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
  // Preselects the .devlist filter; importPath receives req.filterIndex as it stands after the
  // dialog returns.
  req.filterIndex = 1;
  const QString path = Prompt().openFile(req);
  if (path.isEmpty()) return;
  importPath(path, req.filterIndex);
}

bool TWaveListPage::importPath(const QString& path, int filterIndex) {
  // An import during a running download would be replaced when the download ends, and one during
  // an upload would keep the flag set, so both are refused.
  if (transferRunning()) {
    Prompt().message(QStringLiteral("A device list transfer is running; wait for it to end."), MessageKind::Warning);
    return false;
  }
  const QString name = QFileInfo(path).fileName();
  std::string text;
  // The read stops at kMaxListFile, 4 << 20 = 4194304 bytes, which is the 4 MiB the message
  // mentions.
  if (!ReadFileBytes(Us(path), text, kMaxListFile)) {
    Prompt().message(QStringLiteral("%1 could not be read (missing, unreadable or larger than 4 MiB).").arg(path),
                     MessageKind::Warning);
    return false;
  }
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  const QString suffix = QFileInfo(path).suffix().toLower();
  // The suffix decides first and the filter only for other suffixes: "a.devlist" reads as
  // .devlist, "a.csv" as CSV even under filter 1, "a.txt" as .devlist under filter 1 and as CSV
  // under filter 0.
  const bool devlist = suffix == QLatin1String("devlist") || (suffix != QLatin1String("csv") && filterIndex == 1);
  std::string why;
  const auto tree = devlist ? ReadDevListFile(bytes, why) : ReadWaveListCsvFile(bytes, why);
  // A bad file leaves the tree as it was; only a parsed tree reaches showTree, which also sets the
  // change flag.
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
  // Needs both a running transfer and its link; with either missing the call does nothing.
  if (transferLink_ && transfer_) transferLink_->cancelEngine(QStringLiteral("Cancelled by the user."));
}

BoundSession* TWaveListPage::usbLinkFor(const QString& what) {
  // Each refusal below shows its own warning, so callers just return on null.
  BoundSession* link = host_.link ? host_.link() : nullptr;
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
  // Busy means this page's transfer, any engine on the link, or another transfer the host reports,
  // such as a firmware transfer.
  if (transferRunning() || link->engineRunning() || (host_.otherTransfer && host_.otherTransfer())) {
    Prompt().message(QStringLiteral("%1: another transfer is running on %2; wait for it to end.")
                         .arg(what, link->deviceLabel()),
                     MessageKind::Warning);
    return nullptr;
  }
  return link;
}

void TWaveListPage::showProgress(const QString& caption, qint64 done, qint64 total) {
  // The progress window is made once, parented to the main window, and then reused; its Cancel
  // ends the running transfer.
  if (!bar_) {
    bar_ = new TfmBarWindow1(window_);
    connect(bar_, &TfmBarWindow1::cancelled, this, [this] { cancelTransfer(); });
  }
  bar_->showProgress(caption, QString(), done, total);
}

void TWaveListPage::endProgress() {
  // Only hides, so the same window and its cancel connection serve the next transfer.
  if (bar_) bar_->hide();
}

void TWaveListPage::upload() {
  const QString what = QStringLiteral("Upload device list");
  BoundSession* link = usbLinkFor(what);
  if (!link) return;
  QString why;
  const auto tree = currentTree(why);
  if (!tree) {
    Prompt().message(QStringLiteral("%1: %2").arg(what, why), MessageKind::Warning);
    return;
  }
  std::string refused;
  // BuildWaveList can refuse a tree the address check passed; refused then holds the reason.
  auto bytes = BuildWaveList(*tree, refused);
  if (!bytes) {
    Prompt().message(QStringLiteral("%1: %2").arg(what, Q(refused)), MessageKind::Warning);
    return;
  }
  const std::size_t nodes = WaveNodeCount(*tree);
  // The guard holds the link during the modal question; after it, a false guard means the device
  // went away.
  SessionGuard asked(link);
  if (!Prompt().ask(QStringLiteral("Really upload the device list (%1 devices and repeaters) to %2?\n"
                                   "It replaces the list the device keeps.")
                        .arg(nodes)
                        .arg(link->deviceLabel())))
    return;
  if (!asked) return;  // the device went away during the question
  // The checks run again because the link may have switched to TCP or started another transfer
  // while the question was open, and it must still be the same link.
  link = usbLinkFor(what);
  if (link != asked.get()) return;

  const qint64 length = qint64(bytes->size());
  auto engine = std::make_unique<WaveListUploadTransfer>(std::move(*bytes));
  WaveListUploadTransfer* raw = engine.get();
  // The model's edit counter at the start lets uploaded() clear the flag only when nothing changed
  // while the list was sent.
  const uint64_t editsAtStart = model_->edits();
  const QString device = link->deviceLabel();
  QPointer<TWaveListPage> self(this);
  // transfer_ and transferLink_ are set before runEngine, so busy checks and cancelTransfer
  // already see this transfer.
  transfer_ = raw;
  transferLink_ = link;
  showProgress(QStringLiteral("Upload list file..."), 0, length);
  auto onEnd = [this, self, raw, editsAtStart, device, nodes, length](bool ok, const QString& reason) {
    // Ends of a page already destroyed, or of a transfer no longer the current one, are ignored.
    if (!self || transfer_ != raw) return;
    // Read before the fields are cleared: whether the engine was in its checking phase decides
    // which of the two failure texts is shown.
    const bool sealing = raw->checking();
    const qint64 sent = qint64(raw->progress().bytesDone);
    transfer_ = nullptr;
    transferLink_ = nullptr;
    endProgress();
    if (!ok) {
      // Example: a failure after 300 of 1200 bytes reads "Stopped after 300 of 1200 bytes"; a
      // failure while checking reads "All 1200 bytes were sent".
      const QString where =
          sealing ? QStringLiteral("All %1 bytes were sent; the device did not keep the list.").arg(length)
                  : QStringLiteral("Stopped after %1 of %2 bytes; the device keeps its previous list.").arg(sent).arg(length);
      if (host_.status) host_.status(QStringLiteral("%1: device list not uploaded").arg(device));
      // Messages go through deferredMessage because this callback runs from the link's receive
      // handling.
      if (host_.deferredMessage)
        host_.deferredMessage(QStringLiteral("Upload device list to %1 failed: %2\n%3").arg(device, reason, where),
                              MessageKind::Error);
    } else {
      // Only the device's confirmation clears the flag, and only when the
      // tree was not changed while the list travelled.
      model_->uploaded(editsAtStart);
      if (host_.status) host_.status(QStringLiteral("%1: device list uploaded (%2 devices and repeaters)").arg(device).arg(nodes));
      if (host_.deferredMessage)
        host_.deferredMessage(QString::fromLatin1(WaveListUploadTransfer::doneMessage()), MessageKind::Information);
    }
    if (host_.changed) host_.changed();
  };
  auto onProgress = [this, self, raw](const TransferProgress& p) {
    if (!self || transfer_ != raw) return;
    // During the check phase the bar gets no counts, only the caption.
    if (raw->checking())
      showProgress(QStringLiteral("Checking data CRC..."), 0, 0);
    else
      showProgress(QStringLiteral("Upload list file..."), qint64(p.bytesDone), qint64(p.bytesTotal));
  };
  // If the link will not start the engine, the page state is undone at once and the engine is not
  // run.
  if (!link->runEngine(std::move(engine), onEnd, onProgress)) {
    transfer_ = nullptr;
    transferLink_ = nullptr;
    endProgress();
    Prompt().message(QStringLiteral("%1 is busy; the device list was not sent.").arg(device), MessageKind::Warning);
  }
  // Runs whether or not the engine started, so updateStates shows the new busy state.
  if (host_.changed) host_.changed();
}

void TWaveListPage::download() {
  const QString what = QStringLiteral("Download device list");
  BoundSession* link = usbLinkFor(what);
  if (!link) return;
  // Edits not uploaded yet are not thrown away unasked.
  if (model_->unsent() && nodeCount() > 1 &&
      !Prompt().ask(QStringLiteral("The device list here has changes that were not uploaded.\n"
                                   "Replace it with the list of %1?")
                        .arg(link->deviceLabel())))
    return;
  SessionGuard asked(link);
  // The link is checked again after the question and must be the one that was asked about.
  if (!asked || usbLinkFor(what) != asked.get()) return;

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
      // downloaded shows the tree, which sets the change flag to 1, and then clears unsent, so the
      // list just read can be uploaded again but a later download does not ask.
      model_->downloaded(raw->tree());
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
  BoundSession* link = host_.link ? host_.link() : nullptr;
  // The same busy test as usbLinkFor, but without its messages.
  const bool busy = transferRunning() || (link && link->engineRunning()) || (host_.otherTransfer && host_.otherTransfer());
  const bool usb = link && !link->isTcp();
  const QTreeWidgetItem* cur = tree_->currentItem();
  const bool more = nodeCount() > 1;
  enable(ActionId::caDeleteSelectedCoronisDevice, !busy && cur && cur->parent() && cur->isSelected());
  enable(ActionId::caDeleteAllCoronisList, !busy && more);
  // Export reads only the tree, so it stays enabled while a transfer runs.
  enable(ActionId::caExprtCSVFile, more);
  // Upload needs a set change flag, a USB link and no transfer; after opening the page or a
  // confirmed upload, the flag is 0.
  enable(ActionId::caSendCoronisList, model_->changeFlag() > 0 && usb && !busy);
  // Offered on any link, so a TCP connection hears why the list stays on USB.
  enable(ActionId::caDownloadCoronisList, link && !busy);
  enable(ActionId::caImportCSVFile, !busy);
}

}  // namespace tarn::ui

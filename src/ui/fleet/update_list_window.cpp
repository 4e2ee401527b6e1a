/*
 * Keeps a list of devices to update, read from and saved to the update list file, and runs a check
 * or firmware upload over its ticked rows through net::UpdateListRun. The window's rows_ is its
 * own copy; execute saves an edited list, hands rows_ to the run, and the run's row signals copy
 * each changed row back by index and repaint it. Because rows are matched by index, refresh,
 * delete, select-all and sorting are refused while a run is on. filling_ silences itemChanged
 * during programmatic repaints, and changed_ tracks unsaved edits and puts a star in the title.
 */
#include "ui/fleet/update_list_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/firmware/firmware_image.h"
#include "core/firmware/update_file.h"
#include "core/fleet/device_list.h"
#include "core/shell/ini.h"
#include "ui/base/action_catalog.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {

// Column order of the list; kColumns is the count, used for setColumnCount and for the per-column
// loops in showRow.
enum Column { kName, kAddress, kId, kVersion, kBuild, kType, kSignal, kState, kColumns };
// Each item keeps its index into rows_ under this role in column 0; fillList rebuilds every item
// after any reorder, so the stored index always equals the item's top-level position.
constexpr int kRowRole = Qt::UserRole + 1;
// Shown in the firmware field while no image is loaded.
const char* const kNoFile = "- - - - - - - - - - - - - - - - - -";

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// build() runs first so the widgets exist before loadList fills them; the run's rowChanged and
// rowEnded handlers copy run_.rows()[row] into rows_[row], which only holds while both vectors
// keep the same order.
TfmDeviceUpdateList::TfmDeviceUpdateList(QWidget* parent)
    : QWidget(parent, Qt::Tool), file_(Qs(App().paths.UpdateListFile)) {
  setObjectName(QStringLiteral("TfmDeviceUpdateList"));
  setWindowTitle(QStringLiteral("Device update list"));
  build();
  run_.setFile(&file_);
  connect(&run_, &net::UpdateListRun::rowChanged, this, [this](int row) {
    rows_[std::size_t(row)] = run_.rows()[std::size_t(row)];
    showRow(row);
  });
  // A row's end also changes the done count, so the progress line is redrawn here as well as on
  // the clock.
  connect(&run_, &net::UpdateListRun::rowEnded, this, [this](int row) {
    rows_[std::size_t(row)] = run_.rows()[std::size_t(row)];
    showRow(row);
    showProgress();
  });
  connect(&run_, &net::UpdateListRun::finished, this, &TfmDeviceUpdateList::onRunFinished);
  // Ticks once a second while a run is on so the time-left estimate keeps moving.
  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, &TfmDeviceUpdateList::showProgress);
  loadList();
  // The size at creation is the smallest; the window stands at the right
  // edge of the work area, 5 pixels from the top.
  resize(900, 420);
  // The 900×420 starting size becomes the minimum before the height is stretched below.
  setMinimumSize(size());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Height becomes the work area minus 10 but never less than the starting height, e.g. a
    // 1040-pixel work area gives 1030.
    resize(width(), std::max(height(), area.height() - 10));
    // Leaves 10 pixels between the window's right edge and the work area's right edge.
    move(area.right() - width() - 10, area.top() + 5);
  }
}

// Drops every connection from run_ to this window so no run signal reaches the row handlers while
// the window is torn down.
TfmDeviceUpdateList::~TfmDeviceUpdateList() { run_.disconnect(this); }

void TfmDeviceUpdateList::build() {
  auto* layout = new QVBoxLayout(this);

  auto* fileLine = new QHBoxLayout;
  fileLine->addWidget(new QLabel(QStringLiteral("Firmware file name : "), this));
  // Read-only: the field only ever shows kNoFile or the path of a successfully read image.
  firmwareField_ = new QLineEdit(QString::fromLatin1(kNoFile), this);
  firmwareField_->setObjectName(QStringLiteral("edFirmwareFile1"));
  firmwareField_->setReadOnly(true);
  fileLine->addWidget(firmwareField_, 1);
  loadFirmware_ = new QPushButton(QStringLiteral("Load new firmware"), this);
  loadFirmware_->setObjectName(QStringLiteral("btLoadFirmware1"));
  fileLine->addWidget(loadFirmware_);
  layout->addLayout(fileLine);

  auto* options = new QHBoxLayout;
  updateType_ = new QComboBox(this);
  updateType_->setObjectName(QStringLiteral("cbUpdateType1"));
  // Index 1 means upload; execute treats every other index as a check.
  updateType_->addItems({QStringLiteral("Check device"), QStringLiteral("Upload firmware")});
  deviceType_ = new QComboBox(this);
  deviceType_->setObjectName(QStringLiteral("cbDeviceType"));
  // Indices 0–2 map to NotSelected, Brel and BrReader in execute; toggleFullUpload can append an
  // index 3.
  deviceType_->addItems({QStringLiteral("Not selected"), QStringLiteral("BREL"), QStringLiteral("BRReader")});
  uploadCompare_ = new QCheckBox(QStringLiteral("Upload and compare"), this);
  uploadCompare_->setObjectName(QStringLiteral("cbUploadCompare1"));
  uploadCompare_->setChecked(true);
  selectAll_ = new QCheckBox(QStringLiteral("Select all/Deaselect all"), this);
  selectAll_->setObjectName(QStringLiteral("cbSelectDeaselet1"));
  expectBuild_ = new QLineEdit(this);
  expectBuild_->setObjectName(QStringLiteral("edExpectBuild1"));
  expectBuild_->setPlaceholderText(QStringLiteral("any"));
  // Up to five digits or empty; execute turns the text into an int with toInt, so an empty field
  // gives 0.
  expectBuild_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), expectBuild_));
  expectBuild_->setMaximumWidth(70);
  options->addWidget(updateType_);
  options->addWidget(deviceType_);
  options->addWidget(uploadCompare_);
  options->addWidget(new QLabel(QStringLiteral("Expected build:"), this));
  options->addWidget(expectBuild_);
  options->addStretch(1);
  options->addWidget(selectAll_);
  layout->addLayout(options);

  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("lvDeviceList1"));
  list_->setColumnCount(kColumns);
  list_->setHeaderLabels({QStringLiteral("Device name"), QStringLiteral("Device IP address"), QStringLiteral("Device ID"),
                          QStringLiteral("Version"), QStringLiteral("Build"), QStringLiteral("Device type"),
                          QStringLiteral("Signal quality"), QStringLiteral("State")});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAlternatingRowColors(false);
  list_->setStyleSheet(QStringLiteral("QTreeView { background: #FFFBF0; }"
                                      "QTreeView::item { border-right: 1px solid #d8d8d8; border-bottom: 1px solid #d8d8d8; }"));
  list_->header()->setSectionsClickable(true);
  list_->header()->setStretchLastSection(true);
  list_->setColumnWidth(kName, 220);
  list_->setColumnWidth(kAddress, 130);
  layout->addWidget(list_, 1);

  auto* buttons = new QHBoxLayout;
  refresh_ = new QPushButton(QStringLiteral("Resfresh list"), this);
  refresh_->setObjectName(QStringLiteral("btRefreshList1"));
  save_ = new QPushButton(QStringLiteral("Save changes"), this);
  save_->setObjectName(QStringLiteral("btSaveChanges1"));
  delete_ = new QPushButton(QStringLiteral("Delete selected"), this);
  delete_->setObjectName(QStringLiteral("btDeleteSelected1"));
  export_ = new QPushButton(QStringLiteral("Export results"), this);
  export_->setObjectName(QStringLiteral("btExportResults1"));
  execute_ = new QPushButton(QStringLiteral("Execute"), this);
  // Checkable so its pressed state can show a running run; updateControls sets it back to the real
  // state after every click.
  execute_->setObjectName(QStringLiteral("sbUpdateDevices1"));
  execute_->setCheckable(true);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setObjectName(QStringLiteral("btClose1"));
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("lbProgress1"));
  for (QPushButton* b : {refresh_, save_, delete_, export_}) buttons->addWidget(b);
  buttons->addWidget(progress_, 1);
  buttons->addWidget(execute_);
  buttons->addWidget(close);
  layout->addLayout(buttons);

  // "Execute"/"Stop" and the full upload switch are actions of this window.
  for (const ActionDef& d : UpdateListActions()) {
    auto* a = new QAction(QString::fromLatin1(d.caption), this);
    a->setObjectName(QString::fromLatin1(d.name));
    a->setCheckable(d.checkable);
    if (*d.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(d.shortcut)));
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
  }
  // Looks up the action whose object name equals the id's string, among direct children only.
  auto named = [this](ActionId id) { return findChild<QAction*>(QString(id), Qt::FindDirectChildrenOnly); };
  updateDevices_ = named(ActionId::caUpdateDevices1);
  fullUpload_ = named(ActionId::caEnableFullUpload1);
  // Toggling the box fires its toggled signal, so this key also stores the new choice in the
  // settings.
  auto* compareKey = new QShortcut(QKeySequence(QStringLiteral("Shift+F10")), this);
  connect(compareKey, &QShortcut::activated, uploadCompare_, &QCheckBox::toggle);

  // clicked passes the button's new checked state: pressing starts a run, pressing again stops it.
  connect(execute_, &QPushButton::clicked, this, [this](bool on) { execute(on); });
  // The action has no reliable checked state of its own, so it starts or stops according to
  // whether a run is on.
  connect(updateDevices_, &QAction::triggered, this, [this] { execute(!run_.running()); });
  connect(fullUpload_, &QAction::triggered, this, &TfmDeviceUpdateList::toggleFullUpload);
  connect(uploadCompare_, &QCheckBox::toggled, this, [](bool on) { App().settings.writeBool("UploadCompare", on); });
  connect(selectAll_, &QCheckBox::clicked, this, &TfmDeviceUpdateList::selectAll);
  connect(refresh_, &QPushButton::clicked, this, &TfmDeviceUpdateList::refreshFromDirectory);
  connect(save_, &QPushButton::clicked, this, &TfmDeviceUpdateList::saveList);
  connect(delete_, &QPushButton::clicked, this, &TfmDeviceUpdateList::deleteSelected);
  connect(export_, &QPushButton::clicked, this, &TfmDeviceUpdateList::exportResults);
  connect(loadFirmware_, &QPushButton::clicked, this, &TfmDeviceUpdateList::loadFirmware);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(list_, &QTreeWidget::itemChanged, this, &TfmDeviceUpdateList::onItemChanged);
  connect(list_->header(), &QHeaderView::sectionClicked, this, &TfmDeviceUpdateList::sortBy);
  // Changing what a run uses stops it.
  connect(updateType_, &QComboBox::currentIndexChanged, this, &TfmDeviceUpdateList::stopRun);
  connect(deviceType_, &QComboBox::currentIndexChanged, this, &TfmDeviceUpdateList::stopRun);
  updateControls();
}

void TfmDeviceUpdateList::showEvent(QShowEvent* e) {
  // Blocks toggled so that restoring the stored value does not write it straight back; the current
  // state is the default when nothing is stored.
  QSignalBlocker quiet(uploadCompare_);
  uploadCompare_->setChecked(App().settings.readBool("UploadCompare", uploadCompare_->isChecked()));
  QWidget::showEvent(e);
}

void TfmDeviceUpdateList::closeEvent(QCloseEvent* e) {
  // Cancel keeps the window open, and so does a Yes whose save fails; No throws the edits away by
  // reloading the file, which is skipped while a run uses the rows.
  if (changed_) {
    const std::optional<bool> save = Prompt().askYesNoCancel(QStringLiteral("Save changes"));
    if (!save) {
      e->ignore();
      return;
    }
    if (*save) {
      if (!saveList()) {
        e->ignore();
        return;
      }
    } else if (!run_.running()) {
      loadList();
    }
  }
  QWidget::closeEvent(e);
}

// Offers only yes or no, so program end is never held up; a failed save still shows its error from
// saveList.
void TfmDeviceUpdateList::askSaveAtProgramEnd() {
  if (!changed_) return;
  if (Prompt().ask(QStringLiteral("Save updated device list"))) saveList();
}

void TfmDeviceUpdateList::loadList() {
  // Replacing rows_ during a run would break the index match with the run's rows.
  if (run_.running()) return;
  std::vector<UpdateListRow> rows;
  file_.load(rows);  // a missing file is an empty list
  rows_ = std::move(rows);
  fillList();
  setChanged(false);
}

void TfmDeviceUpdateList::fillList() {
  // Set so that the itemChanged signals raised by clearing and filling are ignored by
  // onItemChanged.
  filling_ = true;
  list_->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(int(rows_.size()));
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    auto* item = new QTreeWidgetItem;
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setData(0, kRowRole, int(i));
    items.append(item);
  }
  // Items are added in one batch before showRow, which finds each item through topLevelItem(row).
  list_->addTopLevelItems(items);
  for (std::size_t i = 0; i < rows_.size(); ++i) showRow(int(i));
  filling_ = false;
  updateControls();
}

void TfmDeviceUpdateList::showRow(int row) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  // Any mismatch between the tree and rows_ leaves the item untouched rather than reading past
  // rows_.
  if (!item || row < 0 || std::size_t(row) >= rows_.size()) return;
  const UpdateListRow& r = rows_[std::size_t(row)];
  // Restores the earlier value instead of clearing it, because fillList calls this while filling_
  // is already set.
  const bool was = filling_;
  filling_ = true;
  item->setText(kName, Q(r.name));
  item->setText(kAddress, Q(r.ip));
  item->setText(kId, Q(r.deviceId));
  item->setText(kVersion, Q(r.version));
  item->setText(kBuild, Q(r.build));
  item->setText(kType, Q(r.deviceType));
  item->setText(kSignal, Q(r.signalQuality));
  item->setText(kState, Q(r.description));
  item->setCheckState(kName, r.checked ? Qt::Checked : Qt::Unchecked);
  QBrush back, fore;
  // Normal leaves both brushes empty, which also wipes a colour the row had before and falls back
  // to the view's default colours.
  switch (UpdateStateColour(r.state)) {
    case UpdateRowColour::Normal: break;
    case UpdateRowColour::RedWhiteText:
      back = QBrush(QColor(Qt::red));
      fore = QBrush(QColor(Qt::white));
      break;
    case UpdateRowColour::SkyBlue: back = QBrush(QColor(135, 206, 235)); break;
    case UpdateRowColour::Yellow: back = QBrush(QColor(Qt::yellow)); break;
  }
  // Every column of every row is drawn bold, whatever its state.
  QFont bold = list_->font();
  bold.setBold(true);
  for (int c = 0; c < kColumns; ++c) {
    item->setBackground(c, back);
    item->setForeground(c, fore);
    item->setFont(c, bold);
  }
  filling_ = was;
}

int TfmDeviceUpdateList::rowOf(const QTreeWidgetItem* item) const {
  // A null item gives -1, which every caller treats as out of range.
  return item ? item->data(0, kRowRole).toInt() : -1;
}

void TfmDeviceUpdateList::setChanged(bool on) {
  changed_ = on;
  setWindowTitle(on ? QStringLiteral("Device update list *") : QStringLiteral("Device update list"));
}

void TfmDeviceUpdateList::updateControls() {
  // While a run is on, everything that reorders or replaces rows is disabled, and so are the
  // expected-build and compare options; the type boxes stay enabled because changing them stops
  // the run.
  const bool busy = run_.running();
  // Rows are bound to their runs: the list keeps its order while one is on.
  for (QWidget* w : std::initializer_list<QWidget*>{refresh_, delete_, selectAll_}) w->setEnabled(!busy);
  list_->header()->setSectionsClickable(!busy);
  execute_->setChecked(busy);
  execute_->setText(busy ? QStringLiteral("Stop") : QStringLiteral("Execute"));
  // The action mirrors the button's checked state and its Execute/Stop caption.
  updateDevices_->setChecked(busy);
  updateDevices_->setText(execute_->text());
  expectBuild_->setEnabled(!busy);
  uploadCompare_->setEnabled(!busy);
}

void TfmDeviceUpdateList::showProgress() {
  // A run with no rows leaves the progress label empty.
  if (run_.totalCount() == 0) {
    progress_->clear();
    return;
  }
  QString text = QStringLiteral("%1 of %2 done").arg(run_.doneCount()).arg(run_.totalCount());
  // A negative value means no estimate. Example: 125 seconds left gives "about 2 min 05 s left";
  // 45 gives "about 45 s left".
  const int left = run_.running() ? run_.secondsLeft() : -1;
  if (left >= 0)
    text += left >= 60 ? QStringLiteral(", about %1 min %2 s left").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'))
                       : QStringLiteral(", about %1 s left").arg(left);
  progress_->setText(text);
}

void TfmDeviceUpdateList::onItemChanged(QTreeWidgetItem* item, int column) {
  // Only the tick in the name column matters, and repaints done by the window itself are ignored.
  if (filling_ || column != kName) return;
  const int row = rowOf(item);
  if (row < 0 || std::size_t(row) >= rows_.size()) return;
  UpdateListRow& r = rows_[std::size_t(row)];
  const bool on = item->checkState(kName) == Qt::Checked;
  // A change of text in column 0 leaves the tick as it was and ends here.
  if (on == r.checked) return;
  r.checked = on;
  setChanged(true);
  if (run_.running()) {
    // A row ticked during a run starts at once; one unticked is let go.
    run_.setRowChecked(std::size_t(row), on);
    if (on) run_.startRow(std::size_t(row));
    else run_.stopRow(std::size_t(row));
  } else {
    // Outside a run a new tick clears the old result so stale state and signal values are not
    // shown.
    r.state = kUpdateIdle;
    r.signalQuality.clear();
  }
  showRow(row);
}

// Replaces the whole update list with rows built from the device directory file; the result is
// only marked changed, not saved.
void TfmDeviceUpdateList::refreshFromDirectory() {
  if (run_.running()) return;
  std::vector<DeviceListEntry> entries;
  LoadDeviceList(App().paths.DeviceListFile, entries);
  rows_ = UpdateRowsFromDirectory(entries);
  fillList();
  setChanged(true);
}

bool TfmDeviceUpdateList::saveList() {
  QString why;
  // On failure save fills why, which is shown to the user.
  if (!file_.save(rows_, &why)) {
    Prompt().message(why, MessageKind::Error);
    return false;
  }
  setChanged(false);
  return true;
}

void TfmDeviceUpdateList::deleteSelected() {
  if (run_.running()) return;
  // Flags are kept per row index because selectedItems can come in any order.
  std::vector<bool> gone(rows_.size(), false);
  bool any = false;
  for (QTreeWidgetItem* item : list_->selectedItems()) {
    const int row = rowOf(item);
    // The chained assignment sets both the row's flag and any.
    if (row >= 0 && std::size_t(row) < gone.size()) gone[std::size_t(row)] = any = true;
  }
  if (!any) return;
  std::vector<UpdateListRow> kept;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(rows_[i]));
  rows_ = std::move(kept);
  fillList();
  setChanged(true);
}

// Also resets each row's state and signal, as a manual tick does outside a run.
void TfmDeviceUpdateList::selectAll(bool on) {
  if (run_.running()) return;
  for (UpdateListRow& r : rows_) {
    r.checked = on;
    r.state = kUpdateIdle;
    r.signalQuality.clear();
  }
  fillList();
  setChanged(true);
}

void TfmDeviceUpdateList::sortBy(int column) {
  if (run_.running() || column < 0 || column >= kColumns) return;
  // Returns a reference to the row's field for the clicked column; the name column and any
  // unlisted one use the name.
  auto key = [column](const UpdateListRow& r) -> const std::string& {
    switch (column) {
      case kAddress: return r.ip;
      case kId: return r.deviceId;
      case kVersion: return r.version;
      case kBuild: return r.build;
      case kType: return r.deviceType;
      case kSignal: return r.signalQuality;
      case kState: return r.description;
      default: return r.name;
    }
  };
  // Always ascending and case-insensitive; stable_sort keeps rows with equal keys in their
  // previous order, so sorting by one column after another nests the orders.
  std::stable_sort(rows_.begin(), rows_.end(), [&](const UpdateListRow& a, const UpdateListRow& b) {
    return Q(key(a)).compare(Q(key(b)), Qt::CaseInsensitive) < 0;
  });
  fillList();
  setChanged(true);
}

void TfmDeviceUpdateList::loadFirmware() {
  FileDialogRequest req;
  req.title = QStringLiteral("Upload firmware to to checked devices");
  // Starts in the folder last used, or the updates directory when none is stored.
  req.folder = Qs(App().settings.readText("DestinationFilePath", App().paths.UpdatesDir));
  req.filter = QStringLiteral("Firmware update files (*.upd)");
  const QString path = Prompt().openFile(req);
  if (path.isEmpty()) return;
  stopRun();  // a run never carries on with another image
  App().settings.writeText("DestinationFilePath", Us(QFileInfo(path).absolutePath()));
  // The old image is dropped and the field reset before reading, so a failed read leaves no image
  // loaded.
  image_.reset();
  firmwareField_->setText(QString::fromLatin1(kNoFile));
  const UpdateRead read = ReadUpdateFile(Us(path));
  if (!read.ok()) {
    Prompt().message(QStringLiteral("Unknown file format or bad CRC"), MessageKind::Error);
    return;
  }
  if (read.image->size() > kImageSpace) {
    Prompt().message(QStringLiteral("%1: the image is larger than the device's 8 MiB.").arg(path), MessageKind::Error);
    return;
  }
  // Jobs get the image through this shared pointer, so a later reset of image_ releases only the
  // window's share.
  image_ = std::make_shared<const std::vector<uint8_t>>(*read.image);
  // Shown relative to the application directory.
  firmwareField_->setText(QDir(QCoreApplication::applicationDirPath()).relativeFilePath(path));
}

void TfmDeviceUpdateList::toggleFullUpload() {
  // More than three entries means "All devices" is present: the selection returns to index 0
  // before that entry is removed; both index changes stop a running run.
  if (deviceType_->count() > 3) {
    deviceType_->setCurrentIndex(0);
    deviceType_->removeItem(deviceType_->count() - 1);
  } else {
    deviceType_->addItem(QStringLiteral("All devices"));
    deviceType_->setCurrentIndex(deviceType_->count() - 1);
  }
}

void TfmDeviceUpdateList::stopRun() {
  if (!run_.running()) return;
  run_.stop();
}

void TfmDeviceUpdateList::execute(bool start) {
  if (!start) {
    stopRun();
    updateControls();
    return;
  }
  // A second start while running only resynchronises the button and action.
  if (run_.running()) return updateControls();
  const bool upload = updateType_->currentIndex() == 1;
  // A check runs without a device type; an upload must have one.
  if (upload && deviceType_->currentIndex() == 0) {
    Prompt().message(QStringLiteral("Please select device type."), MessageKind::Warning);
    return updateControls();
  }
  if (upload && !Prompt().ask(QStringLiteral("Are you sure selected required device?\n"
                                             "Every updated device's archives are erased."))) {
    return updateControls();
  }
  net::UpdateJob job;
  job.upload = upload;
  job.compare = uploadCompare_->isChecked();
  job.image = image_;
  // Maps the box index to the job's type choice; any other index counts as not selected.
  switch (deviceType_->currentIndex()) {
    case 1: job.choice = UpdateTypeChoice::Brel; break;
    case 2: job.choice = UpdateTypeChoice::BrReader; break;
    case 3: job.choice = UpdateTypeChoice::AllDevices; break;
    default: job.choice = UpdateTypeChoice::NotSelected; break;
  }
  job.expectBuild = expectBuild_->text().toInt();
  // The rows the run serves are the file's rows: a changed list is saved
  // first, so each row's end lands beside its own entry.
  if (changed_ && !saveList()) return updateControls();
  // The run gets its own copy of the rows, which it reports back row by row.
  run_.setRows(rows_);
  // start returns false when no row is ticked.
  if (!run_.start(job)) {
    Prompt().message(QStringLiteral("No selected devices."), MessageKind::Warning);
    return updateControls();
  }
  clock_.start();
  showProgress();
  updateControls();
}

void TfmDeviceUpdateList::onRunFinished() {
  clock_.stop();
  // Takes the run's final rows as the window's rows and repaints every one of them.
  rows_ = run_.rows();
  for (std::size_t i = 0; i < rows_.size(); ++i) showRow(int(i));
  showProgress();
  updateControls();
}

void TfmDeviceUpdateList::exportResults() {
  FileDialogRequest req;
  req.title = QStringLiteral("Export results");
  req.folder = Qs(App().paths.ProgramSettingsDir);
  req.fileName = QStringLiteral("update results.csv");
  req.filter = QStringLiteral("CSV files (*.csv)");
  const QString path = Prompt().saveFile(req);
  if (path.isEmpty()) return;
  // Writes the results of the rows as shown now into the chosen CSV file in one go; a failure only
  // produces a message.
  if (!WriteFileAtomic(Us(path), UpdateResultsCsv(rows_)))
    Prompt().message(QStringLiteral("%1 cannot be written.").arg(path), MessageKind::Error);
}

}  // namespace tarn::ui

/*
 * Shows archive records as pages in a window. FillArray counts each record and queues it, and a
 * zero-interval single-shot timer drains the queue in slices of about kSliceMs. Meter records
 * become rows, batched per grid page; MODBUS records become coloured hex text on a page per
 * format. Grid pages pair an ArchiveGridModel with a view whose Number column stays fixed at the
 * left, and a tree lists the pages in creation order so a click picks the page in the stack. The
 * HTML report, CSV report and plot all call flush first, so every queued record is included, and
 * then read the grid models row by row.
 */
#include "ui/archives/archive_window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

#include "core/archives/archive_book.h"
#include "core/common/codepage.h"
#include "core/shell/ini.h"
#include "ui/archives/archive_grid_model.h"
#include "ui/archives/report_template.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {
// A record grid whose column 0 ("Number") stays in view when the grid
// scrolls sideways: a second view over the left edge shows that column
// alone, sharing the model and the selection and scrolling with the grid.
class ArchiveGridView : public QTableView {
 public:
  // The frozen view shares the grid's model and selection model, so selecting a row in either one
  // highlights it in both.
  ArchiveGridView(QAbstractItemModel* model, QWidget* parent) : QTableView(parent), frozen_(new QTableView(this)) {
    setModel(model);
    frozen_->setObjectName(QStringLiteral("grFrozenColumn"));
    frozen_->setModel(model);
    frozen_->setSelectionModel(selectionModel());
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->verticalHeader()->hide();
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setStyleSheet(QStringLiteral("QTableView { border: none; }"));
    // Puts the grid's viewport below the frozen view in stacking order, so the frozen column is
    // painted over the grid's own column 0.
    viewport()->stackUnder(frozen_);
    // Hides columns 1 and up in the frozen view; columns the model appends later are hidden by the
    // columnsInserted connection below.
    hideOtherColumns(1, model->columnCount() - 1);
    connect(model, &QAbstractItemModel::columnsInserted, this,
            [this](const QModelIndex&, int first, int last) { hideOtherColumns(first, last); });
    // Only a width change of column 0 is copied to the frozen view, which then gets placed again
    // to match the new width.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
      if (column != 0) return;
      frozen_->setColumnWidth(0, size);
      place();
    });
    // The two vertical scroll bars follow each other in both directions; setValue with an
    // unchanged value emits nothing, so the pair does not loop.
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(), &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(), &QAbstractSlider::setValue);
    frozen_->show();
    place();
  }
  QTableView* frozen() const { return frozen_; }
  void setRowHeight(int h) {
    verticalHeader()->setDefaultSectionSize(h);
    frozen_->verticalHeader()->setDefaultSectionSize(h);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QTableView::resizeEvent(e);
    place();
  }
  // The grid recomputes its headers and scroll bars here, so the frozen view is placed again to
  // stay over the changed column 0.
  void updateGeometries() override {
    QTableView::updateGeometries();
    if (frozen_) place();
  }

 private:
  void hideOtherColumns(int first, int last) {
    for (int c = std::max(first, 1); c <= last; ++c) frozen_->setColumnHidden(c, true);
  }
  void place() {
    // Starts just right of the vertical header and inside the frame, is as wide as column 0, and
    // covers the header row plus the viewport.
    frozen_->setGeometry(verticalHeader()->width() + frameWidth(), frameWidth(), columnWidth(0),
                         viewport()->height() + horizontalHeader()->height());
  }
  QTableView* frozen_;
};
}  // namespace

namespace {
// A QPointer turns null once the window is deleted on close, so open builds a new window next
// time.
QPointer<TfmArchiveWindow> g_window;
// One intake slice: at most this long between events.
constexpr int kSliceMs = 15;

QString Qt8(const std::string& s) { return QString::fromStdString(s); }

// An invalid stamp gives an invalid QDateTime; plot skips rows whose time is invalid.
QDateTime DateTimeOf(const CivilStamp& t) {
  if (!IsValidStamp(t)) return {};
  return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}
}  // namespace

// A page is either a grid page (model and view set) or a MODBUS page (hex set); widget is
// whichever of the two sits in the stack.
struct TfmArchiveWindow::Page {
  QString caption;
  uint32_t meterId = 0;
  QString meterType;
  ArchiveGridModel* model = nullptr;  // grid pages
  QTableView* view = nullptr;
  QTextEdit* hex = nullptr;  // MODBUS pages
  QWidget* widget = nullptr;
  // Rows parsed in the current intake slice, handed to the model in one appendRows call at the end
  // of the slice.
  std::vector<ArchiveGridModel::Row> batch;
  QHash<quint64, int> columns;  // slot place and head bytes -> column (never 0: that is "Number")
};

TfmArchiveWindow* TfmArchiveWindow::instance() { return g_window.data(); }

// Creates and shows the window only when none exists; later calls return the existing window
// without showing it again.
TfmArchiveWindow* TfmArchiveWindow::open(QWidget* parent) {
  if (!g_window) {
    g_window = new TfmArchiveWindow(parent);
    g_window->setAttribute(Qt::WA_DeleteOnClose);
    g_window->show();
  }
  return g_window.data();
}

TfmArchiveWindow::TfmArchiveWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("fmArchiveWindow"));
  setWindowTitle(QStringLiteral("Archive Window"));
  // Closing this window never ends the application on its own, even when it is the last window
  // open.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(854, 462);
  const QLocale locale;
  // Uses the first character of the locale's decimal point, or '.' when the locale gives an empty
  // one.
  textOptions.decimalSeparator = locale.decimalPoint().isEmpty() ? U'.' : locale.decimalPoint().at(0).unicode();
  // Dates are written as the locale's short date, a space, then the locale's long time.
  textOptions.dateTime = [](const CivilStamp& t) {
    const QDateTime d(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    return QLocale().toString(d.date(), QLocale::ShortFormat).toStdString() + " " +
           QLocale().toString(d.time(), QLocale::LongFormat).toStdString();
  };
  openFile = [](const QString& f) { QDesktopServices::openUrl(QUrl::fromLocalFile(f)); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("ToolBar1"));
  auto* report = new QPushButton(QStringLiteral("&Make report"), bar);
  report->setObjectName(QStringLiteral("BitBtn1"));
  autoScroll_ = new QCheckBox(QStringLiteral("auto scroll"), bar);
  autoScroll_->setObjectName(QStringLiteral("cbAutoScroll1"));
  autoScroll_->setChecked(true);
  stop_ = new QToolButton(bar);
  stop_->setObjectName(QStringLiteral("sbStopReceiving"));
  stop_->setText(QStringLiteral("Stop receiving"));
  stop_->setCheckable(true);  // the state stays visible on the button
  auto* csv = new QPushButton(QStringLiteral("&Make CSV report"), bar);
  csv->setObjectName(QStringLiteral("BitBtn2"));
  auto* plotButton = new QPushButton(QStringLiteral("Plot"), bar);
  plotButton->setObjectName(QStringLiteral("btPlot1"));
  auto* panel = new QWidget(bar);
  panel->setObjectName(QStringLiteral("Panel1"));
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(6, 0, 6, 0);
  auto* countTitle = new QLabel(QStringLiteral("Record count"), panel);
  countTitle->setObjectName(QStringLiteral("lbRecordCount"));
  count_ = new QLabel(QStringLiteral("0"), panel);
  count_->setObjectName(QStringLiteral("lbRecordCount1"));
  QFont bold = countTitle->font();
  bold.setBold(true);
  countTitle->setFont(bold);
  count_->setFont(bold);
  panelLayout->addWidget(countTitle);
  panelLayout->addWidget(count_);
  bar->addWidget(report);
  bar->addSeparator();
  bar->addWidget(autoScroll_);
  bar->addWidget(stop_);
  bar->addSeparator();
  bar->addWidget(csv);
  bar->addWidget(plotButton);
  bar->addSeparator();
  bar->addWidget(panel);
  layout->addWidget(bar);

  auto* split = new QSplitter(this);
  split->setObjectName(QStringLiteral("Splitter1"));
  tree_ = new QTreeWidget(split);
  tree_->setObjectName(QStringLiteral("tvDeviceList1"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  activeCaption_ = new QLabel(right);
  activeCaption_->setObjectName(QStringLiteral("lbActivePage1"));
  activeCaption_->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; color: white; background: palette(highlight); padding: 2px 10px; }"));
  stack_ = new QStackedWidget(right);
  stack_->setObjectName(QStringLiteral("pcArchiveDataList1"));
  rightLayout->addWidget(activeCaption_);
  rightLayout->addWidget(stack_);
  split->addWidget(tree_);
  split->addWidget(right);
  split->setSizes({170, 684});
  layout->addWidget(split);
  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("sbArchive1"));
  status_->setSizeGripEnabled(false);
  layout->addWidget(status_);

  // selectPage sets the tree's current item only when it differs, so this signal does not come
  // back around in a loop.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item) selectPage(tree_->indexOfTopLevelItem(item));
  });
  // Sets StopReceiving, which FillArray adds to its result; only newReadStarted clears it and
  // unchecks the button again.
  connect(stop_, &QToolButton::clicked, this, [this] {
    StopReceiving = 1;
    stop_->setChecked(true);
  });
  connect(report, &QPushButton::clicked, this, &TfmArchiveWindow::makeReportAsked);
  connect(csv, &QPushButton::clicked, this, &TfmArchiveWindow::makeCsvReportAsked);
  connect(plotButton, &QPushButton::clicked, this, [this] {
    const int i = stack_->currentIndex();
    if (i >= 0 && gridModel(i)) {
      // The columns of the selected cells (a whole column need not be
      // selected); none selected: every value column.
      QList<int> cols;
      // Every column that has at least one selected cell is taken once; plot later drops columns 0
      // and 1.
      if (Page* p = pages_[static_cast<std::size_t>(i)].get(); p->view)
        for (const QModelIndex& c : p->view->selectionModel()->selectedIndexes())
          if (!cols.contains(c.column())) cols << c.column();
      std::sort(cols.begin(), cols.end());
      plot(i, cols);
    }
  });

  intake_.setSingleShot(true);
  intake_.setInterval(0);
  connect(&intake_, &QTimer::timeout, this, [this] {
    // One slice of the queue, then back to the event loop.
    QElapsedTimer slice;
    slice.start();
    // The elapsed time is only checked after each run of up to 256 records, so one slice can last
    // longer than kSliceMs.
    while (!queue_.empty() && slice.elapsed() < kSliceMs) {
      for (int i = 0; i < 256 && !queue_.empty(); ++i) {
        addToPage(queue_.front());
        queue_.pop_front();
      }
    }
    // Each page gets at most one model update per slice; first is the row count before the append,
    // so fitColumns measures only the new rows.
    for (auto& p : pages_)
      if (p->model && !p->batch.empty()) {
        const int first = p->model->rowCount();
        p->model->appendRows(std::move(p->batch));
        p->batch.clear();
        fitColumns(p->view, p->model, first);
        // "auto scroll": the last row becomes the current one.
        if (autoScroll_->isChecked() && p->view) {
          // Keeps the current column; when there is no current index, column() is -1 and column 0
          // is used instead.
          const int column = std::max(0, p->view->currentIndex().column());
          p->view->setCurrentIndex(p->model->index(p->model->rowCount() - 1, column));
          // Only the page on show is scrolled; hidden pages still move their current index to
          // their last row.
          if (p->widget == stack_->currentWidget()) p->view->scrollToBottom();
        }
      }
    // When records remain after the slice, the timer is started again, so the event loop runs
    // before the next slice.
    if (!queue_.empty()) intake_.start();
  });
}

TfmArchiveWindow::~TfmArchiveWindow() = default;

// Example: a title 60 pixels wide needs 78; a new cell 90 pixels wide raises that to 108, so a
// column 100 wide becomes 108.
void TfmArchiveWindow::fitColumns(QTableView* view, ArchiveGridModel* model, int firstRow) {
  // A column narrower than a text of it (its title or a new cell) plus 18
  // pixels is widened to that; a column is never narrowed.
  if (!view || !model) return;
  const QFontMetrics cells(view->font());
  const QFontMetrics titles(view->horizontalHeader()->font());
  for (int c = 0; c < model->columnCount(); ++c) {
    int need = titles.horizontalAdvance(model->titles().value(c)) + 18;
    for (int r = firstRow; r < model->rowCount(); ++r) need = std::max(need, cells.horizontalAdvance(model->cell(r, c)) + 18);
    if (view->columnWidth(c) < need) view->setColumnWidth(c, need);
  }
}

// The count grows for every record, including ones skipped below, and the label and the signal get
// the new total at once.
int TfmArchiveWindow::FillArray(const std::vector<uint8_t>& record, uint32_t deviceId) {
  ++RecordCount;
  count_->setText(QString::number(RecordCount));
  emit recordCountChanged(RecordCount);
  // A meter record whose byte 14 is above kMaxSlots is dropped with 0; shorter records and MODBUS
  // records always reach the queue.
  if (!IsModbusRecord(record.data(), record.size()) && record.size() >= kMeterHeaderSize &&
      record[14] > kMaxSlots)
    return 0;
  queue_.push_back({record, deviceId});
  if (!intake_.isActive()) intake_.start();
  // Returns 1 normally, or 2 once "Stop receiving" has set StopReceiving to 1.
  return StopReceiving + 1;
}

void TfmArchiveWindow::newReadStarted() {
  StopReceiving = 0;
  stop_->setChecked(false);
}

// The timer is stopped and its handler run directly, once per pass, until the queue is empty; the
// handler restarts the timer while records remain, which is why the loop also checks isActive.
void TfmArchiveWindow::flush() {
  while (!queue_.empty() || intake_.isActive()) {
    intake_.stop();
    emit intake_.timeout({});
  }
}

// A MODBUS record goes to the hex page named by its format ID; a meter record goes to the grid
// page of its identity; a record neither reader accepts is dropped.
void TfmArchiveWindow::addToPage(const Pending& p) {
  const uint8_t* r = p.record.data();
  const std::size_t n = p.record.size();
  if (IsModbusRecord(r, n)) {
    if (const auto m = ReadModbusRecord(r, n)) drawModbus(findOrAddHexPage(Qt8(m->formatId)), *m);
    return;
  }
  const auto m = ReadMeterRecord(r, n);
  if (!m) return;
  // The map entry is created null on first sight of an identity; it is filled once, so later
  // records skip building the caption.
  Page*& page = meterPages_[std::make_tuple(m->manufacture, p.deviceId, m->id)];
  if (!page) {
    const std::string letters = ManufacturerLetters(m->manufacture);
    const QString caption = QStringLiteral("%1[%2] - %3").arg(Qt8(letters)).arg(p.deviceId).arg(m->id);
    // findOrAddGridPage matches pages by caption, so two identities that give the same caption
    // share one page.
    page = findOrAddGridPage(caption, m->id, Qt8(MeterTypeText(letters)));
  }
  ArchiveGridModel::Row row;
  // The row starts as long as the titles known now; put lengthens it when this record adds a
  // column.
  row.cells.resize(page->model->titles().size());
  row.numbers.resize(static_cast<std::size_t>(page->model->titles().size()));
  // The record number counts rows already in the model plus rows still waiting in the batch; for
  // 10 rows and 3 waiting, it is 14.
  const int number = page->model->rowCount() + static_cast<int>(page->batch.size()) + 1;
  auto put = [&row](int column, const QString& text, std::optional<double> number = std::nullopt) {
    while (row.cells.size() <= column) row.cells << QString();
    if (row.numbers.size() <= static_cast<std::size_t>(column)) row.numbers.resize(static_cast<std::size_t>(column) + 1);
    row.cells[column] = text;
    row.numbers[static_cast<std::size_t>(column)] = number;
  };
  put(0, QString::number(number));
  const CivilStamp& t = m->time;
  // The time text is rebuilt only when some field of the stamp differs from the last record's, so
  // a run of records with one time is formatted once.
  if (lastTimeText_.isEmpty() || t.year != lastTime_.year || t.month != lastTime_.month || t.day != lastTime_.day ||
      t.hour != lastTime_.hour || t.minute != lastTime_.minute || t.second != lastTime_.second) {
    lastTime_ = t;
    lastTimeText_ = Qt8(RecordTimeText(t, textOptions));
  }
  put(1, lastTimeText_);
  row.time = DateTimeOf(m->time);
  for (std::size_t i = 0; i < m->values.size(); ++i) {
    const ArchiveSlot& s = m->values[i];
    // The title depends on the slot's first four bytes and its place only.
    const quint64 key = (quint64(i) << 32) | (quint64(s.quantity) << 24) | (quint64(s.unit) << 16) |
                        (quint64(s.storageTariff) << 8) | s.subunitFunction;
    // A zero entry means this key has not been looked up yet; column 0 is "Number", so a value
    // never maps to it.
    int& c = page->columns[key];
    if (c == 0) c = page->model->findOrAddColumn(Qt8(ArchiveColumnTitle(s, static_cast<int>(i))));
    // A value cut off by the end of the record stays empty.
    if (!s.complete) continue;
    put(c, Qt8(FormatArchiveValue(s.format, s.value, textOptions)), ArchiveNumericValue(s.format, s.value));
  }
  page->batch.push_back(std::move(row));
}

// Only grid pages are searched, so a MODBUS page with the same caption is never returned here.
TfmArchiveWindow::Page* TfmArchiveWindow::findOrAddGridPage(const QString& caption, uint32_t meterId, const QString& type) {
  for (auto& p : pages_)
    if (p->model && p->caption == caption) return p.get();
  auto page = std::make_unique<Page>();
  const int k = static_cast<int>(pages_.size());
  page->caption = caption;
  page->meterId = meterId;
  page->meterType = type;
  page->model = new ArchiveGridModel(this);
  auto* grid = new ArchiveGridView(page->model, stack_);
  page->view = grid;
  page->view->setObjectName(QStringLiteral("grArray%1").arg(k));
  grid->setRowHeight(20);
  page->view->verticalHeader()->hide();
  page->view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  page->view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  page->widget = page->view;
  stack_->addWidget(page->view);
  // The caption is numbered from 1 with the number padded to three characters, e.g. the first page
  // reads "  1. " plus its caption.
  new QTreeWidgetItem(tree_, QStringList{QStringLiteral("%1. %2").arg(k + 1, 3).arg(caption)});
  pages_.push_back(std::move(page));
  // The first page ever added becomes the current one; later pages leave the selection alone.
  if (tree_->topLevelItemCount() == 1) tree_->setCurrentItem(tree_->topLevelItem(0));
  return pages_.back().get();
}

TfmArchiveWindow::Page* TfmArchiveWindow::findOrAddHexPage(const QString& caption) {
  for (auto& p : pages_)
    if (p->hex && p->caption == caption) return p.get();
  auto page = std::make_unique<Page>();
  page->caption = caption;
  page->hex = new QTextEdit(stack_);
  page->hex->setObjectName(caption);
  page->hex->setReadOnly(true);
  page->widget = page->hex;
  stack_->addWidget(page->hex);
  new QTreeWidgetItem(tree_, QStringList{caption});
  pages_.push_back(std::move(page));
  if (tree_->topLevelItemCount() == 1) tree_->setCurrentItem(tree_->topLevelItem(0));
  return pages_.back().get();
}

// Appends to the end of the page's text: the time line, then the raw time, format ID, slave
// address, block count and each block, every field on its own background colour.
void TfmArchiveWindow::drawModbus(Page* page, const ModbusRecord& m) {
  QTextCursor c(page->hex->document());
  c.movePosition(QTextCursor::End);
  auto piece = [&c](const QString& text, QColor background) {
    QTextCharFormat f;
    f.setFontWeight(QFont::Bold);
    f.setForeground(Qt::black);
    f.setBackground(background);
    c.insertText(text, f);
  };
  auto hex = [](const uint8_t* p, std::size_t n) {
    QString s;
    // Each byte is two upper-case hex digits and a space; 10 gives "0A ".
    for (std::size_t i = 0; i < n; ++i) s += QStringLiteral("%1 ").arg(p[i], 2, 16, QLatin1Char('0')).toUpper();
    return s;
  };
  piece(QStringLiteral("MODBUS Record time - ") + Qt8(RecordTimeText(m.time, textOptions)), Qt::white);
  piece(QStringLiteral("\n"), Qt::white);
  piece(hex(m.rawTime.data(), 6), QColor(0xCC, 0xFF, 0xCC));
  QString id;
  // Each format ID character is followed by two spaces, so it takes about the same width as a hex
  // byte.
  for (QChar ch : Qt8(m.formatId)) id += ch + QStringLiteral("  ");
  piece(id, QColor(0xFF, 0xCC, 0x99));
  piece(hex(&m.slaveAddr, 1), QColor(0xFF, 0xFF, 0x99));
  piece(hex(&m.blockCount, 1), QColor(0xFF, 0x99, 0xCC));
  for (const ModbusBlock& b : m.blocks) {
    // The start address is shown low byte first; 0x1234 gives "34 12 ".
    const uint8_t start[2] = {static_cast<uint8_t>(b.startAddr & 0xFF), static_cast<uint8_t>(b.startAddr >> 8)};
    piece(hex(start, 2), QColor(0xB2, 0xDF, 0xB2));
    piece(hex(&b.dataLen, 1), QColor(0x00, 0xFF, 0x00));
    piece(hex(b.data.data(), b.data.size()), QColor(0xCC, 0x99, 0xFF));
  }
  if (m.truncated) piece(QStringLiteral("(truncated)"), Qt::white);
  piece(QStringLiteral("\n\n"), Qt::white);
  if (autoScroll_->isChecked()) page->hex->ensureCursorVisible();
}

int TfmArchiveWindow::pageCount() const { return static_cast<int>(pages_.size()); }
QString TfmArchiveWindow::pageCaption(int i) const { return pages_[static_cast<std::size_t>(i)]->caption; }
ArchiveGridModel* TfmArchiveWindow::gridModel(int i) const { return pages_[static_cast<std::size_t>(i)]->model; }
QTextEdit* TfmArchiveWindow::hexPage(int i) const { return pages_[static_cast<std::size_t>(i)]->hex; }
QString TfmArchiveWindow::meterType(int i) const { return pages_[static_cast<std::size_t>(i)]->meterType; }
uint32_t TfmArchiveWindow::meterId(int i) const { return pages_[static_cast<std::size_t>(i)]->meterId; }

// Out-of-range indexes are ignored; the tree item is moved only when it differs, so a call from
// the tree signal ends here.
void TfmArchiveWindow::selectPage(int i) {
  if (i < 0 || i >= pageCount()) return;
  stack_->setCurrentWidget(pages_[static_cast<std::size_t>(i)]->widget);
  activeCaption_->setText(pageCaption(i));
  if (tree_->currentItem() != tree_->topLevelItem(i)) tree_->setCurrentItem(tree_->topLevelItem(i));
}

// --- Reports ------------------------------------------------------------------

namespace {
QString HtmlEscaped(const QString& s) { return s.toHtmlEscaped(); }

// The block from its opening to its closing marker (both included), and the
// text between them; only the first occurrence counts.
struct Block {
  QString whole, inner;
};
// Example: in "x<A>y</A>z" with name A, whole is "<A>y</A>" and inner is "y"; when either marker
// is missing, both are empty.
Block Cut(const QString& text, const QString& name) {
  const QString open = QLatin1Char('<') + name + QLatin1Char('>');
  const QString close = QStringLiteral("</") + name + QLatin1Char('>');
  const int a = text.indexOf(open);
  const int b = a < 0 ? -1 : text.indexOf(close, a + open.size());
  if (a < 0 || b < 0) return {};
  return {text.mid(a, b + close.size() - a), text.mid(a + open.size(), b - a - open.size())};
}
}  // namespace

// Only grid pages are exported; each row is read with cell for every title, so rows made before
// later columns appeared still cover all columns.
bool TfmArchiveWindow::MakeCsvReport(const QString& file) {
  flush();
  std::vector<ArchivePage> grids;
  for (const auto& p : pages_) {
    if (!p->model) continue;
    ArchivePage g;
    g.caption = p->caption.toStdString();
    g.meterType = p->meterType.toStdString();
    g.meterId = p->meterId;
    g.titles.clear();
    for (const QString& t : p->model->titles()) g.titles.push_back(t.toStdString());
    for (int r = 0; r < p->model->rowCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < p->model->titles().size(); ++c) row.push_back(p->model->cell(r, c).toStdString());
      g.rows.push_back(std::move(row));
    }
    grids.push_back(std::move(g));
  }
  // In the code page the rest of this device's files use, CR LF line ends.
  if (!WriteFileAtomic(file.toStdString(), Utf8ToDeviceText(ArchiveCsvText(grids)))) {
    Prompt().message(QStringLiteral("Cannot write file %1").arg(file), MessageKind::Error);
    return false;
  }
  status_->showMessage(QStringLiteral("CSV report written to %1").arg(QDir::toNativeSeparators(file)));
  if (openFile) openFile(file);
  return true;
}

// The header cell and data row blocks are cut from the whole template but replaced inside each
// page's copy of the table block, so they must lie within DATATABLE to take effect.
bool TfmArchiveWindow::MakeReport(const QString& file) {
  flush();
  QString out = QString::fromUtf8(kReportTemplate);
  const QString now = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
  out.replace(QStringLiteral("[*NOW*]"), now);
  const Block table = Cut(out, QStringLiteral("DATATABLE"));
  const Block header = Cut(out, QStringLiteral("HEADERCELL"));
  const Block row = Cut(out, QStringLiteral("DATAROW"));
  // The data cell is cut from the row's inner text, since a row is repeated per record and its
  // cell per column.
  const Block cell = Cut(row.inner, QStringLiteral("DATACELL"));
  QString tables;
  for (const auto& p : pages_) {
    if (!p->model) continue;
    QString t = table.inner;
    // Captions, titles and cells are HTML-escaped before they go into the template.
    t.replace(QStringLiteral("[*NAME*]"), HtmlEscaped(p->caption));
    QString headers;
    for (const QString& title : p->model->titles())
      headers += QString(header.inner).replace(QStringLiteral("[*HEADER*]"), HtmlEscaped(title));
    t.replace(header.whole, headers);
    QString rows;
    for (int r = 0; r < p->model->rowCount(); ++r) {
      QString cells;
      for (int c = 0; c < p->model->titles().size(); ++c)
        cells += QString(cell.inner).replace(QStringLiteral("[*DATA*]"), HtmlEscaped(p->model->cell(r, c)));
      rows += QString(row.inner).replace(cell.whole, cells);
    }
    t.replace(row.whole, rows);
    tables += t;
  }
  out.replace(table.whole, tables);
  // UTF-16 little-endian with a byte-order mark.
  std::string bytes = "\xFF\xFE";
  for (QChar ch : out) {
    bytes += static_cast<char>(ch.unicode() & 0xFF);
    bytes += static_cast<char>(ch.unicode() >> 8);
  }
  if (!WriteFileAtomic(file.toStdString(), bytes)) {
    Prompt().message(QStringLiteral("Cannot write file %1").arg(file), MessageKind::Error);
    return false;
  }
  status_->showMessage(QStringLiteral("Report written to %1").arg(QDir::toNativeSeparators(file)));
  if (openFile) openFile(file);
  return true;
}

// The stored FileTypeIndex counts from 1 and the dialog's filter index from 0; the default 1 picks
// the first filter and ".xls".
void TfmArchiveWindow::makeReportAsked() {
  FileDialogRequest req;
  req.title = QStringLiteral("Save report");
  req.folder = QString::fromStdString(App().paths.ProgramSettingsDir);  // the data folder
  req.filter = QStringLiteral("MS Excel format (*.xls);;MS Word format (*.doc);;HTML format (*.htm)");
  const Settings& s = App().settings;
  req.filterIndex = static_cast<int>(s.readInt("FileTypeIndex", 1, "Program settings")) - 1;
  // The C locale keeps the month and day names in the default file name in English, whatever the
  // user's locale.
  req.fileName = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy MMMM dd dddd hh_mm_ss")) +
                 QStringList{QStringLiteral(".xls"), QStringLiteral(".doc"), QStringLiteral(".htm")}.value(req.filterIndex, QStringLiteral(".xls"));
  const QString chosen = Prompt().saveFile(req);
  if (chosen.isEmpty()) return;
  // The index is stored only after a file was chosen; a cancelled dialog leaves the setting
  // unchanged.
  s.writeInt("FileTypeIndex", req.filterIndex + 1, "Program settings");
  // No office automation here: every kind is the same HTML, opened by the
  // program the system associates with the file.
  MakeReport(chosen);
}

void TfmArchiveWindow::makeCsvReportAsked() {
  FileDialogRequest req;
  req.title = QStringLiteral("Save CSV report");
  req.folder = QString::fromStdString(App().paths.ProgramSettingsDir);  // the data folder
  req.filter = QStringLiteral("Excel csv format (*.csv)");
  QString chosen = Prompt().saveFile(req);
  if (chosen.isEmpty()) return;
  // The extension is added when missing, with any letter case accepted.
  if (!chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) chosen += QStringLiteral(".csv");
  MakeCsvReport(chosen);
}

// --- Plot -----------------------------------------------------------------------

QWidget* TfmArchiveWindow::plot(int page, const QList<int>& columns) {
  // Returns null for an index out of range or for a MODBUS page, and creates no dialog in that
  // case.
  flush();
  ArchiveGridModel* m = page >= 0 && page < pageCount() ? gridModel(page) : nullptr;
  if (!m) return nullptr;
  QList<int> cols = columns;
  // Columns 0 and 1 hold the record number and the time, so they are never plotted.
  cols.removeAll(0);
  cols.removeAll(1);
  // With nothing asked for, every value column with at least one decoded number in any row is
  // used, left to right.
  if (cols.isEmpty())
    for (int c = 2; c < m->titles().size(); ++c)
      for (int r = 0; r < m->rowCount(); ++r)
        if (c < static_cast<int>(m->row(r).numbers.size()) && m->row(r).numbers[static_cast<std::size_t>(c)]) {
          cols << c;
          break;
        }
  auto* chart = new QChart;
  chart->setTitle(pageCaption(page));
  auto* x = new QDateTimeAxis;
  x->setFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
  auto* y = new QValueAxis;
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  double lo = 0, hi = 1;
  bool any = false;
  for (int c : cols) {
    auto* series = new QLineSeries;
    series->setName(m->titles().value(c));
    for (int r = 0; r < m->rowCount(); ++r) {
      const auto& row = m->row(r);
      // Rows without a valid time or without a number in this column add no point, so a series can
      // have gaps or be empty.
      if (!row.time.isValid() || c >= static_cast<int>(row.numbers.size()) || !row.numbers[static_cast<std::size_t>(c)]) continue;
      const double v = *row.numbers[static_cast<std::size_t>(c)];
      series->append(static_cast<qreal>(row.time.toMSecsSinceEpoch()), v);
      // The first point sets both bounds; later points only widen them.
      lo = any ? std::min(lo, v) : v;
      hi = any ? std::max(hi, v) : v;
      any = true;
    }
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
  }
  // Pads the range by 5% on each side; for 10..20 it is 9.5..20.5, and when all values are equal,
  // e.g. 5, it is 4..6. With no points the axis keeps its default range.
  if (any) y->setRange(lo - (hi - lo) * 0.05 - (hi == lo ? 1 : 0), hi + (hi - lo) * 0.05 + (hi == lo ? 1 : 0));
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("fmPlot1"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Plot - %1").arg(pageCaption(page)));
  auto* layout = new QVBoxLayout(dialog);
  auto* view = new QChartView(chart, dialog);
  view->setObjectName(QStringLiteral("cvPlot1"));
  // Dragging a rectangle zooms in; "Reset zoom" goes back to the full view.
  view->setRubberBand(QChartView::RectangleRubberBand);  // zoom by selection
  layout->addWidget(view);
  auto* buttons = new QHBoxLayout;
  auto* reset = new QPushButton(QStringLiteral("Reset zoom"), dialog);
  auto* png = new QPushButton(QStringLiteral("Export PNG..."), dialog);
  png->setObjectName(QStringLiteral("btExportPng1"));
  buttons->addWidget(reset);
  buttons->addStretch();
  buttons->addWidget(png);
  layout->addLayout(buttons);
  connect(reset, &QPushButton::clicked, chart, [chart] { chart->zoomReset(); });
  connect(png, &QPushButton::clicked, dialog, [view, dialog] {
    FileDialogRequest req;
    req.title = QStringLiteral("Export plot");
    req.filter = QStringLiteral("PNG image (*.png)");
    QString f = Prompt().saveFile(req);
    if (f.isEmpty()) return;
    if (!f.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) f += QStringLiteral(".png");
    // The image is the chart view as shown, at its current size and zoom.
    if (!view->grab().save(f, "PNG")) Prompt().message(QStringLiteral("Cannot write file %1").arg(f), MessageKind::Error);
    (void)dialog;
  });
  dialog->resize(760, 480);
  dialog->show();
  return dialog;
}

}  // namespace tarn::ui

/*
 * Builds the meter device list dialog: a three-column grid (row number, device ID, M-Bus number)
 * beside a column of buttons. The read, write, change and clear buttons trigger the main window's
 * actions of the same ids and follow their enabled state through QAction::changed. showList loads
 * a held list into the grid only when it was read and its CRC matches its form, and FillMeterList
 * turns the grid back into a list (MetersFromRows, then BuildMeterList) before the write or change
 * action fires. An event filter on the grid handles copy, paste, row growth and deletion keys and
 * lets only digits start an edit.
 */
#include "ui/modules/meter_list_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/shell/ini.h"
#include "ui/base/bound_session.h"
#include "ui/base/dialog_runner.h"
#include "ui/base/device_context.h"
#include "ui/base/user_prompt.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

namespace {

// Set by each constructor; the QPointer turns null once that window is destroyed, so instance()
// then returns nullptr.
QPointer<TfmMeterDeviceList> g_open;

const QString kCsvFilter = QStringLiteral("Excel csv format (*.csv)");

// Data cells take digits only.
class DigitsDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The validator is attached only when the base delegate made a QLineEdit; the pattern also
  // accepts an empty text, so a cell can still be cleared.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QWidget* w = QStyledItemDelegate::createEditor(parent, o, i);
    if (auto* e = qobject_cast<QLineEdit*>(w))
      e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return w;
  }
};

// A missing item and a blank cell both give an empty string, so callers such as rows() treat them
// alike.
QString Cell(const QTableWidget* g, int row, int col) {
  const QTableWidgetItem* it = g->item(row, col);
  return it ? it->text().trimmed() : QString();
}

// An existing item is reused, which keeps its flags, such as the read-only flag of the number
// column.
void SetCell(QTableWidget* g, int row, int col, const QString& text) {
  if (QTableWidgetItem* it = g->item(row, col))
    it->setText(text);
  else
    g->setItem(row, col, new QTableWidgetItem(text));
}

}  // namespace

TfmMeterDeviceList::TfmMeterDeviceList(ShellWindow* main) : QDialog(main->shellWidget()), main_(main) {
  setObjectName(QStringLiteral("fmMeterDeviceList"));
  setWindowTitle(QStringLiteral("Meter device list"));
  g_open = this;

  // Starts with no rows; clearGrid at the end of the constructor adds the one row used for typing.
  grid_ = new QTableWidget(0, 3, this);
  grid_->setObjectName(QStringLiteral("sgMeterList"));
  grid_->setHorizontalHeaderLabels({QStringLiteral("Nb"), QStringLiteral("Device ID"), QStringLiteral("MBus Nb")});
  grid_->setColumnWidth(0, 30);
  grid_->setColumnWidth(1, 250);
  grid_->setColumnWidth(2, 80);
  grid_->verticalHeader()->setVisible(false);
  grid_->setItemDelegate(new DigitsDelegate(grid_));
  grid_->installEventFilter(this);
  // Sorting by a header cell compares the texts (not the numbers).
  connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int col) { grid_->sortItems(col, Qt::AscendingOrder); });

  // With autoDefault off, pressing Enter in the dialog does not click one of these buttons.
  auto button = [this](const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };
  btRead_ = button("btReadMeterList", "Read meter list");
  btWrite_ = button("btWriteMeterList", "Write meter list");
  btChange_ = button("btChangeDeviceList", "Change device list");
  btClear_ = button("btClearMeterList", "Clear meter list");
  QPushButton* btExport = button("btExportList", "Export list");
  QPushButton* btImport = button("btImportList", "Import list");
  QPushButton* btAuto = button("btAutoNumeric", "Auto numeric");
  QPushButton* btClose = button("btClose", "Close");
  connect(btRead_, &QPushButton::clicked, this, [this] { runMainAction(ActionId::caReadMeterList); });
  // FillMeterList shows its own message when it refuses the grid, and the action is then not
  // triggered.
  connect(btWrite_, &QPushButton::clicked, this, [this] {
    if (FillMeterList()) runMainAction(ActionId::caWriteMeterList);
  });
  connect(btChange_, &QPushButton::clicked, this, [this] {
    if (FillMeterList()) runMainAction(ActionId::caUpdateMeterList);
  });
  connect(btClear_, &QPushButton::clicked, this, [this] { runMainAction(ActionId::caClearMeterList); });
  connect(btExport, &QPushButton::clicked, this, [this] { exportList(); });
  connect(btImport, &QPushButton::clicked, this, [this] { importList(); });
  connect(btAuto, &QPushButton::clicked, this, [this] { autoNumeric(); });
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btRead_, btWrite_, btChange_, btClear_, btExport, btImport, btAuto}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(btClose);
  auto* top = new QHBoxLayout(this);
  top->addWidget(grid_, 1);
  top->addLayout(buttons);
  resize(520, 560);
  // The window only grows wider than it opened.
  setMinimumWidth(width());

  // Without a main window no connection is made, syncButtons returns at once (buttons stay
  // enabled) and runMainAction makes every click a no-op.
  if (main_)
    for (const char* name : {ActionId::caReadMeterList, ActionId::caWriteMeterList, ActionId::caUpdateMeterList, ActionId::caClearMeterList})
      if (QAction* a = main_->action(QString::fromLatin1(name)))
        connect(a, &QAction::changed, this, [this] { syncButtons(); });
  clearGrid();
  syncButtons();
}

TfmMeterDeviceList::~TfmMeterDeviceList() = default;

TfmMeterDeviceList* TfmMeterDeviceList::instance() { return g_open.data(); }

// Delete-on-close is off so the explicit delete after RunDialog is the only place the window is
// freed.
void TfmMeterDeviceList::openModal(ShellWindow* main, const HeldMeterList& list, const QString& device) {
  auto* w = new TfmMeterDeviceList(main);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->showList(list, device);
  RunDialog(*w);
  delete w;
}

void TfmMeterDeviceList::syncButtons() {
  if (!main_) return;
  const std::pair<QPushButton*, const char*> pairs[] = {{btRead_, ActionId::caReadMeterList},
                                                         {btWrite_, ActionId::caWriteMeterList},
                                                         {btChange_, ActionId::caUpdateMeterList},
                                                         {btClear_, ActionId::caClearMeterList}};
  for (const auto& [b, name] : pairs) {
    QAction* a = main_->action(QString::fromLatin1(name));
    // A button is enabled only when its action exists and is enabled.
    b->setEnabled(a && a->isEnabled());
  }
}

void TfmMeterDeviceList::runMainAction(const char* name) {
  if (!main_) return;
  // A missing or disabled action is not triggered, whatever the button's state.
  if (QAction* a = main_->action(QString::fromLatin1(name)); a && a->isEnabled()) a->trigger();
}

void TfmMeterDeviceList::clearGrid() {
  grid_->setRowCount(0);
  // One empty row is always left so there is a row to type into.
  appendRow();
}

// Column 0 gets the 1-based position and is not editable; with three rows present the new row
// reads "4".
void TfmMeterDeviceList::appendRow(const QString& id, const QString& nb) {
  const int r = grid_->rowCount();
  grid_->insertRow(r);
  auto* number = new QTableWidgetItem(QString::number(r + 1));
  number->setFlags(number->flags() & ~Qt::ItemIsEditable);
  grid_->setItem(r, 0, number);
  SetCell(grid_, r, 1, id);
  SetCell(grid_, r, 2, nb);
}

void TfmMeterDeviceList::renumber() {
  for (int r = 0; r < grid_->rowCount(); ++r) SetCell(grid_, r, 0, QString::number(r + 1));
}

// appendRow numbers by position, then each row's own nb text overwrites column 0, so loaded
// numbering is kept; no rows still leaves the one typing row.
void TfmMeterDeviceList::setRows(const std::vector<MeterRowText>& rows) {
  grid_->setRowCount(0);
  for (const MeterRowText& r : rows) {
    const int at = grid_->rowCount();
    appendRow(QString::fromStdString(r.deviceId), QString::fromStdString(r.mbusNb));
    SetCell(grid_, at, 0, QString::fromStdString(r.nb));
  }
  if (grid_->rowCount() == 0) appendRow();
}

void TfmMeterDeviceList::showList(const HeldMeterList& list, const QString& device) {
  // held_ is replaced even when the grid stays empty, so FillMeterList and importText later use
  // this list's read flag, form, slot and device.
  held_ = list;
  setWindowTitle(device.isEmpty() ? QStringLiteral("Meter device list")
                                  : QStringLiteral("Meter device list - %1, slot %2").arg(device).arg(list.slot + 1));
  clearGrid();
  if (!list.read || !MeterListCrcMatches(list.list, list.form)) return;
  bool damaged = false;
  // Each entry becomes one row numbered from 1, with its device ID and M-Bus number in decimal.
  const auto meters = MeterEntries(list.list, list.form, &damaged);
  std::vector<MeterRowText> rows;
  for (std::size_t i = 0; i < meters.size(); ++i)
    rows.push_back({std::to_string(i + 1), std::to_string(meters[i].deviceId), std::to_string(meters[i].mbusNb)});
  setRows(rows);
  if (damaged)
    Prompt().message(QStringLiteral("The meter count of this list is beyond the %1 meters its form holds; "
                                    "the first %1 are shown.")
                         .arg(MeterListCapacity(list.form)),
                     MessageKind::Warning);
}

std::vector<MeterRowText> TfmMeterDeviceList::rows() const {
  std::vector<MeterRowText> out;
  // Only trailing rows with both ID and M-Bus number empty are dropped; an empty row in the middle
  // stays and reaches MetersFromRows.
  for (int r = 0; r < grid_->rowCount(); ++r)
    out.push_back({Cell(grid_, r, 0).toStdString(), Cell(grid_, r, 1).toStdString(), Cell(grid_, r, 2).toStdString()});
  // The empty row the grid keeps for typing is no meter.
  while (!out.empty() && out.back().deviceId.empty() && out.back().mbusNb.empty()) out.pop_back();
  return out;
}

bool TfmMeterDeviceList::FillMeterList() {
  BoundSession* session = main_ ? main_->context().session() : nullptr;
  // Needs a bound session and a read list, because the held form decides how the rows are checked
  // and built.
  if (!session || !held_.read) {
    Prompt().message(QStringLiteral("Read the meter list from the device first, so that its form is known."),
                     MessageKind::Warning);
    return false;
  }
  std::string why;
  // why is filled by whichever of the two steps fails, and that text is shown in the message.
  const auto meters = MetersFromRows(rows(), held_.form, why);
  std::optional<TMBusDeviceList> list;
  if (meters) list = BuildMeterList(*meters, held_.form, why);
  if (!list) {
    Prompt().message(QStringLiteral("Bad parameter\n\n%1").arg(QString::fromStdString(why)), MessageKind::Error);
    return false;
  }
  // held_ takes the new list even when the session's list belongs to another device or slot and is
  // left unchanged.
  held_.list = *list;
  // Only the list of the same device and slot takes the grid; the write
  // action refuses any other.
  HeldMeterList& bound = session->heldMeterList();
  if (bound.read && bound.slot == held_.slot && bound.deviceId == held_.deviceId) bound.list = *list;
  return true;
}

// Numbers the MBus Nb column from the current row down, starting from that row's value or 0 when
// it is not a number; with "10" in row 2, rows 2, 3 and 4 become 10, 11 and 12. Rows above are
// untouched.
void TfmMeterDeviceList::autoNumeric() {
  int row = grid_->currentRow();
  if (row < 0) return;
  bool ok = false;
  unsigned n = Cell(grid_, row, 2).toUInt(&ok);
  if (!ok) n = 0;
  for (; row < grid_->rowCount(); ++row, ++n) SetCell(grid_, row, 2, QString::number(n));
}

void TfmMeterDeviceList::exportList() {
  FileDialogRequest req{QStringLiteral("Export meter list"), QString(), QString(), kCsvFilter, 0};
  QString path = Prompt().saveFile(req);
  if (path.isEmpty()) return;
  // The check ignores case, so "list.CSV" is kept as it is.
  if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) path += QStringLiteral(".csv");
  if (!WriteFileAtomic(path.toStdString(), MeterListCsv(rows())))
    Prompt().message(QStringLiteral("%1 could not be written.").arg(path), MessageKind::Error);
}

void TfmMeterDeviceList::importList() {
  FileDialogRequest req{QStringLiteral("Import meter list"), QString(), QString(), kCsvFilter, 0};
  const QString path = Prompt().openFile(req);
  if (path.isEmpty()) return;
  std::string text;
  // The read is given a limit of 1 << 20 bytes (1 MiB).
  if (!ReadFileBytes(path.toStdString(), text, 1 << 20)) {
    Prompt().message(QStringLiteral("%1 could not be read.").arg(path), MessageKind::Error);
    return;
  }
  importText(text);
}

bool TfmMeterDeviceList::importText(const std::string& text) {
  // Without a read list the form is unknown, so the long list's meter count is used as the row
  // limit.
  const std::size_t limit = held_.read ? MeterListCapacity(held_.form) : TMBusDeviceList::kLongMeters;
  std::string why;
  const auto rows = ReadMeterListCsv(text, limit, why);
  if (!rows) {
    Prompt().message(QStringLiteral("The meter list was not imported.\n\n%1").arg(QString::fromStdString(why)),
                     MessageKind::Error);
    return false;
  }
  setRows(*rows);
  return true;
}

bool TfmMeterDeviceList::eventFilter(QObject* watched, QEvent* event) {
  // Other widgets and events other than key presses go to the base filter.
  if (watched != grid_ || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  const int row = grid_->currentRow();
  const bool last = row == grid_->rowCount() - 1;
  // Each row with at least one selected cell is copied whole, its three cells joined by tabs and
  // the rows by newlines; consuming the key keeps the view's own copy from running.
  if (k->matches(QKeySequence::Copy)) {
    QStringList lines;
    for (int r = 0; r < grid_->rowCount(); ++r) {
      QStringList cells;
      bool any = false;
      for (int c = 0; c < 3; ++c) {
        QTableWidgetItem* it = grid_->item(r, c);
        any = any || (it && it->isSelected());
        cells << Cell(grid_, r, c);
      }
      if (any) lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    return true;
  }
  if (k->matches(QKeySequence::Paste)) {
    // Pasting starts at the current row (0 when none) and at the current column, but never column
    // 0, so Nb is never pasted; each clipboard line fills one row, adding a row past the end.
    int r = std::max(row, 0);
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
      const QStringList cells = line.split(QLatin1Char('\t'));
      if (r >= grid_->rowCount()) appendRow();
      const int col = std::max(grid_->currentColumn(), 1);
      // Cells beyond column 2 are dropped; a cell holding any non-digit is skipped and leaves the
      // grid cell as it was, while an empty cell clears it. For "5\t7\n6" pasted at row 0, column
      // 1, row 0 gets 5 and 7 and row 1 gets ID 6.
      for (int c = 0; c < cells.size() && col + c < 3; ++c) {
        const QString t = cells[c].trimmed();
        bool digits = true;
        for (QChar ch : t) digits = digits && ch.isDigit();
        if (digits) SetCell(grid_, r, col + c, t);
      }
      ++r;
    }
    return true;
  }
  // Select all goes on to the view unhandled.
  if (k->matches(QKeySequence::SelectAll)) return false;
  switch (k->key()) {
    case Qt::Key_Down:
      // Down on a last row with an ID or M-Bus number adds a new row and moves into it; other
      // cases use the view's normal navigation.
      if (last && (!Cell(grid_, row, 1).isEmpty() || !Cell(grid_, row, 2).isEmpty())) {
        appendRow();
        grid_->setCurrentCell(row + 1, grid_->currentColumn());
        return true;
      }
      return false;
    case Qt::Key_Up:
      // Up leaving an empty last row removes it, unless it is the only row, so empty rows do not
      // pile up below.
      if (last && row > 0 && Cell(grid_, row, 1).isEmpty() && Cell(grid_, row, 2).isEmpty()) {
        grid_->removeRow(row);
        grid_->setCurrentCell(row - 1, grid_->currentColumn());
        return true;
      }
      return false;
    case Qt::Key_Delete:
      // Delete removes the whole current row, keeps at least one row and renumbers; the key is
      // consumed even with no current row.
      if (row >= 0) {
        grid_->removeRow(row);
        if (grid_->rowCount() == 0) appendRow();
        renumber();
      }
      return true;
    default:
      break;
  }
  // Typing: digits and Backspace start editing; other characters are swallowed.
  const QString t = k->text();
  // Keys with Control or with non-printable text (arrows, Backspace, Tab) pass on to the view.
  if (!t.isEmpty() && t.at(0).isPrint() && !t.at(0).isDigit() && !(k->modifiers() & Qt::ControlModifier)) return true;
  return false;
}

}  // namespace tarn::ui

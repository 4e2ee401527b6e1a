/*
 * Table model for archive rows whose columns grow as new titles appear. findOrAddColumn registers
 * a title at once but only marks it pending, and columnCount hides pending columns until
 * appendRows announces them with beginInsertColumns before it inserts the next batch of rows.
 * Columns 0 and 1 are Number and Reading time, added in the constructor.
 */
#include "ui/archives/archive_grid_model.h"

#include <QColor>

namespace tarn::ui {

ArchiveGridModel::ArchiveGridModel(QObject* parent) : QAbstractTableModel(parent) {
  findOrAddColumn(QStringLiteral("Number"));
  findOrAddColumn(QStringLiteral("Reading time"));
}

int ArchiveGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ArchiveGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size()) - pendingColumns_;
}

QString ArchiveGridModel::cell(int r, int c) const {
  if (r < 0 || r >= static_cast<int>(rows_.size())) return {};
  const QStringList& cells = rows_[static_cast<std::size_t>(r)].cells;
  // A row may have fewer cells than there are columns, such as a row added before a column
  // existed; the missing cells show as empty.
  return c >= 0 && c < cells.size() ? cells[c] : QString();
}

QVariant ArchiveGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return cell(index.row(), index.column());
  if (role == Qt::BackgroundRole) return QColor(0xFF, 0xFB, 0xF0);  // cream
  return {};
}

QVariant ArchiveGridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (o == Qt::Horizontal) return section >= 0 && section < titles_.size() ? titles_[section] : QVariant();
  // Vertical headers number the rows from 1.
  return section + 1;
}

int ArchiveGridModel::findOrAddColumn(const QString& title) {
  // Titles are unique: a repeated title returns the column it already has.
  const auto it = columnOf_.constFind(title);
  if (it != columnOf_.constEnd()) return it.value();
  // The view learns of new columns with the next batch of rows.
  titles_ << title;
  ++pendingColumns_;
  const int c = static_cast<int>(titles_.size()) - 1;
  columnOf_.insert(title, c);
  return c;
}

void ArchiveGridModel::appendRows(std::vector<Row> rows) {
  // Pending columns are announced even for an empty batch, so appendRows({}) makes new columns
  // visible.
  if (pendingColumns_ > 0) {
    const int first = static_cast<int>(titles_.size()) - pendingColumns_;
    beginInsertColumns({}, first, static_cast<int>(titles_.size()) - 1);
    pendingColumns_ = 0;
    endInsertColumns();
  }
  if (rows.empty()) return;
  const int first = static_cast<int>(rows_.size());
  // Example: with 5 rows present and a batch of 3, rows 5 to 7 are announced.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (Row& r : rows) rows_.push_back(std::move(r));
  endInsertRows();
}

}  // namespace tarn::ui

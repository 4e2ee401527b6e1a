#pragma once
// One meter's page of the archive window as a table model: one row per
// record, column 0 "Number", column 1 "Reading time", then one column per
// value title in the order the titles first appeared. Columns are only ever
// appended, so a value keeps its column for all later records.
#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <optional>
#include <vector>

namespace tarn::ui {

class ArchiveGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Row {
    QStringList cells;                       // by column; shorter than the title list when later columns came after
    std::vector<std::optional<double>> numbers;  // the decoded numbers, by column (for plots)
    QDateTime time;                          // invalid for "Bad time"
  };

  explicit ArchiveGridModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;

  // The column with this title, added at the right when there is none.
  int findOrAddColumn(const QString& title);
  // Appends rows (one batch: one model update).
  void appendRows(std::vector<Row> rows);

  const QStringList& titles() const { return titles_; }
  const Row& row(int r) const { return rows_[static_cast<std::size_t>(r)]; }
  QString cell(int r, int c) const;

 private:
  QStringList titles_;
  QHash<QString, int> columnOf_;
  std::vector<Row> rows_;
  int pendingColumns_ = 0;  // columns added since the view last heard of them
};

}  // namespace tarn::ui

#pragma once
// A run of the remote update list: every ticked row's device served by its
// own DeviceUpdateRun, at most `parallel` at a time, the rows kept up to
// date as their runs go, and each row's end written back to the list file
// as it comes (so a stopped or interrupted run can be resumed).
//
// The list file is shared by the window and tarnctl: every write takes the
// file's lock (a lock file beside it), reads what is there now, replaces
// only the rows this run owns (matched by name, address and port) and
// writes the whole file atomically.
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "core/fleet/update_list.h"
#include "net/fleet/device_update_run.h"

namespace tarn::net {

// The list file with its lock. False, with why, when the lock cannot be had
// within lockWaitMs or the file cannot be written.
class UpdateListFile {
 public:
  explicit UpdateListFile(QString path) : path_(std::move(path)) {}
  const QString& path() const { return path_; }
  bool load(std::vector<UpdateListRow>& rows, QString* why = nullptr) const;
  // The whole list ("Save changes").
  bool save(const std::vector<UpdateListRow>& rows, QString* why = nullptr) const;
  // One row's outcome into the file as it is now; a row that is no longer
  // in the file is added at its end.
  bool writeRow(const UpdateListRow& row, QString* why = nullptr) const;
  int lockWaitMs = 10000;

 private:
  QString path_;
};

class UpdateListRun : public QObject {
  Q_OBJECT
 public:
  explicit UpdateListRun(QObject* parent = nullptr);
  ~UpdateListRun() override;

  // The rows (replaced only while no run is on).
  void setRows(std::vector<UpdateListRow> rows);
  const std::vector<UpdateListRow>& rows() const { return rows_; }
  void setTimings(const UpdateTimings& t) { timings_ = t; }
  // Where each row's end is written (null: nowhere).
  void setFile(UpdateListFile* file) { file_ = file; }

  // Starts every ticked row (with resume, every ticked row not done yet),
  // at most parallel at a time (0: all at once). False when no row is to run.
  bool start(const UpdateJob& job, int parallel = 0, bool resume = false);
  // A row's tick changed during the run (the run's rows are the list's
  // while it goes on).
  void setRowChecked(std::size_t row, bool on) {
    if (row < rows_.size()) rows_[row].checked = on;
  }
  // Starts one row in the running run (it was ticked during the run).
  void startRow(std::size_t row);
  // Stops one row ("User disconnected"); the others go on.
  void stopRow(std::size_t row);
  // Stops every row; nothing reconnects afterwards.
  void stop();
  bool running() const { return running_; }

  // Rows of this run that ended / that take part.
  int doneCount() const { return done_; }
  int totalCount() const { return total_; }
  // Seconds left for the run from the rows ended so far (-1 while unknown).
  int secondsLeft() const;
  // The row's text as shown: the latest text with the time since its run
  // started.
  QString rowText(std::size_t row) const;
  int rowState(std::size_t row) const { return row < rows_.size() ? rows_[row].state : kUpdateIdle; }
  DeviceUpdateRun* rowRun(std::size_t row) const { return row < runs_.size() ? runs_[row].get() : nullptr; }

 signals:
  void rowChanged(int row);
  void rowEnded(int row);
  void progressChanged(int done, int total);
  void finished();

 private:
  void launch(std::size_t row);
  void startQueued();
  void onChanged(std::size_t row);
  void onEnded(std::size_t row);

  std::vector<UpdateListRow> rows_;
  std::vector<std::unique_ptr<DeviceUpdateRun>> runs_;
  std::vector<std::size_t> queue_;
  std::vector<bool> active_;
  UpdateTimings timings_;
  UpdateJob job_;
  UpdateListFile* file_ = nullptr;
  int parallel_ = 0;
  int inFlight_ = 0;
  int done_ = 0;
  int total_ = 0;
  bool running_ = false;
  QElapsedTimer clock_;
};

}  // namespace tarn::net

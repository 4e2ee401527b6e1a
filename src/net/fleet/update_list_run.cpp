/*
 * Keeps the update list file under a lock and schedules one `DeviceUpdateRun` per checked row.
 * `UpdateListFile` serializes writers through a ".lock" file, and `writeRow` reloads the file to
 * replace or append one row. `UpdateListRun` holds `queue_` (row indexes waiting), `active_` (rows
 * in flight) and the `inFlight_`, `done_` and `total_` counters. `startQueued` launches from the
 * queue front while `parallel_` allows; each row's end frees a slot, writes the row, emits
 * progress and launches the next. The run finishes when nothing is in flight or queued, or on
 * `stop`.
 */
#include "net/fleet/update_list_run.h"

#include <QLockFile>

#include "core/config/device_config.h"
#include "core/config/live_records.h"

namespace tarn::net {

namespace {

std::string Std(const QString& s) { return s.toStdString(); }

// Local time with its own UTC offset, in ISO 8601 form with milliseconds.
QString Now() { return QDateTime::currentDateTime().toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc()).toString(Qt::ISODateWithMs); }

// A row's identity is name, ip and port; state, times and builds may differ.
bool SameRow(const UpdateListRow& a, const UpdateListRow& b) {
  return a.name == b.name && a.ip == b.ip && a.port == b.port;
}

}  // namespace

bool UpdateListFile::load(std::vector<UpdateListRow>& rows, QString* why) const {
  if (LoadUpdateList(Std(path_), rows)) return true;
  if (why) *why = QStringLiteral("Cannot read %1.").arg(path_);
  return false;
}

bool UpdateListFile::save(const std::vector<UpdateListRow>& rows, QString* why) const {
  QLockFile lock(path_ + QStringLiteral(".lock"));
  // Waits at most `lockWaitMs` for another writer before giving up.
  if (!lock.tryLock(lockWaitMs)) {
    if (why) *why = QStringLiteral("%1 is being written by another program.").arg(path_);
    return false;
  }
  if (SaveUpdateList(Std(path_), rows)) return true;
  if (why) *why = QStringLiteral("Cannot write %1.").arg(path_);
  return false;
}

bool UpdateListFile::writeRow(const UpdateListRow& row, QString* why) const {
  QLockFile lock(path_ + QStringLiteral(".lock"));
  if (!lock.tryLock(lockWaitMs)) {
    if (why) *why = QStringLiteral("%1 is being written by another program.").arg(path_);
    return false;
  }
  // Load, merge and save happen under one lock, so rows written meanwhile by another program are
  // kept. The first row with the same identity is replaced; if none matches, the row is appended.
  std::vector<UpdateListRow> now;
  LoadUpdateList(Std(path_), now);  // a missing file is an empty list
  bool found = false;
  for (UpdateListRow& r : now) {
    if (!SameRow(r, row)) continue;
    r = row;
    found = true;
    break;
  }
  if (!found) now.push_back(row);
  if (SaveUpdateList(Std(path_), now)) return true;
  if (why) *why = QStringLiteral("Cannot write %1.").arg(path_);
  return false;
}

UpdateListRun::UpdateListRun(QObject* parent) : QObject(parent) {}

UpdateListRun::~UpdateListRun() {
  running_ = false;
  for (auto& r : runs_)
    if (r) r->disconnect(this);
}

// Ignored while running. Clearing `runs_` destroys the previous runs; `launch` creates new ones
// lazily.
void UpdateListRun::setRows(std::vector<UpdateListRow> rows) {
  if (running_) return;
  rows_ = std::move(rows);
  runs_.clear();
  runs_.resize(rows_.size());
  active_.assign(rows_.size(), false);
}

bool UpdateListRun::start(const UpdateJob& job, int parallel, bool resume) {
  if (running_) return false;
  job_ = job;
  // A parallel limit of 0 or less means no limit.
  parallel_ = std::max(0, parallel);
  queue_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (!rows_[i].checked) continue;
    // Resuming skips rows already finished for this mode (upload or check).
    if (resume && UpdateRowDone(rows_[i].state, job.upload)) continue;
    queue_.push_back(i);
  }
  // Nothing to do: false, with no signal emitted.
  if (queue_.empty()) return false;
  total_ = static_cast<int>(queue_.size());
  done_ = 0;
  inFlight_ = 0;
  running_ = true;
  clock_.start();
  emit progressChanged(done_, total_);
  startQueued();
  return true;
}

void UpdateListRun::startQueued() {
  std::size_t next = 0;
  while (running_ && next < queue_.size() && (parallel_ == 0 || inFlight_ < parallel_)) launch(queue_[next++]);
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(next));
}

void UpdateListRun::startRow(std::size_t row) {
  // Ignored if the row is active or already queued; otherwise a row added mid-run also raises
  // `total_`.
  if (!running_ || row >= rows_.size() || active_[row]) return;
  if (std::find(queue_.begin(), queue_.end(), row) != queue_.end()) return;
  ++total_;
  queue_.push_back(row);
  emit progressChanged(done_, total_);
  startQueued();
}

void UpdateListRun::stopRow(std::size_t row) {
  if (row >= rows_.size()) return;
  const auto queued = std::find(queue_.begin(), queue_.end(), row);
  if (queued != queue_.end()) {
    queue_.erase(queued);
    --total_;
    emit progressChanged(done_, total_);
    return;
  }
  // An active row ends through its run's `ended` signal and `onEnded`, which counts it as done.
  if (active_[row] && runs_[row]) runs_[row]->stop();
}

void UpdateListRun::stop() {
  if (!running_) return;
  // Nothing queued starts; every run ends as stopped.
  queue_.clear();
  // Cleared before the runs stop, so `onEnded` neither launches more nor emits `finished` a second
  // time.
  running_ = false;
  for (std::size_t i = 0; i < runs_.size(); ++i)
    if (active_[i] && runs_[i]) runs_[i]->stop();
  emit finished();
}

void UpdateListRun::launch(std::size_t row) {
  std::unique_ptr<DeviceUpdateRun>& run = runs_[row];
  // One run per row, created on first launch and reused, so its connections are made only once.
  if (!run) {
    run = std::make_unique<DeviceUpdateRun>(QString::fromStdString(rows_[row].ip),
                                            static_cast<quint16>(rows_[row].port));
    DeviceUpdateRun* r = run.get();
    connect(r, &DeviceUpdateRun::changed, this, [this, row] { onChanged(row); });
    connect(r, &DeviceUpdateRun::ended, this, [this, row] { onEnded(row); });
    connect(r, &DeviceUpdateRun::untick, this, [this, row] {
      rows_[row].checked = false;
      emit rowChanged(static_cast<int>(row));
    });
    connect(r, &DeviceUpdateRun::configurationRead, this, [this, row, r] {
      const auto full = r->config();
      if (!full) return;
      const TDeviceConfig cfg = full->get(TFullDeviceConfig::Config);
      const TDinamicValues live = full->get(TFullDeviceConfig::_DinVal);
      UpdateListRow& d = rows_[row];
      d.deviceId = std::to_string(cfg.get(TDeviceConfig::ID));
      d.signalQuality = std::to_string(live.get(TDinamicValues::_GSMSignalQuality));
      d.deviceType = UpdateDeviceTypeText(cfg.get(TDeviceConfig::DeviceType));
      d.build = UpdateBuildText(cfg.get(TDeviceConfig::Version));
      d.version = UpdateVersionLabel();
      emit rowChanged(static_cast<int>(row));
    });
  }
  // Timings are copied again on every launch.
  run->setTimings(timings_);
  UpdateListRow& d = rows_[row];
  d.started = Std(Now());
  d.ended.clear();
  d.buildBefore.clear();
  d.buildAfter.clear();
  active_[row] = true;
  ++inFlight_;
  run->start(job_);
}

QString UpdateListRun::rowText(std::size_t row) const {
  if (row >= rows_.size()) return {};
  const DeviceUpdateRun* r = row < runs_.size() ? runs_[row].get() : nullptr;
  // A row that never ran keeps its stored description.
  if (!r) return QString::fromStdString(rows_[row].description);
  return QString::fromStdString(UpdateTextWithElapsed(Std(r->text()), r->elapsedMs()));
}

void UpdateListRun::onChanged(std::size_t row) {
  const DeviceUpdateRun* r = runs_[row].get();
  rows_[row].state = r->state();
  rows_[row].description = Std(rowText(row));
  emit rowChanged(static_cast<int>(row));
}

void UpdateListRun::onEnded(std::size_t row) {
  // The `active_` flag makes each launch count once in `inFlight_` and `done_`.
  if (!active_[row]) return;
  const DeviceUpdateRun* r = runs_[row].get();
  UpdateListRow& d = rows_[row];
  d.state = r->state();
  d.description = Std(rowText(row));
  if (r->buildBefore() >= 0) d.buildBefore = UpdateBuildText(r->buildBefore());
  if (r->buildAfter() >= 0) d.buildAfter = UpdateBuildText(r->buildAfter());
  d.ended = Std(Now());
  active_[row] = false;
  --inFlight_;
  ++done_;
  // The row is written to the file as soon as it ends, not at the end of the whole list.
  if (file_) file_->writeRow(d);
  emit rowEnded(static_cast<int>(row));
  emit progressChanged(done_, total_);
  startQueued();
  // Freed slots are refilled first; the list only finishes when no row is running or waiting.
  if (running_ && inFlight_ == 0 && queue_.empty()) {
    running_ = false;
    emit finished();
  }
}

int UpdateListRun::secondsLeft() const {
  if (done_ == 0 || !clock_.isValid()) return -1;
  // Average time per finished row times rows left. Worked example: 120000 ms with 4 of 10 done
  // gives 120000 * 6 / 4 = 180000 ms, so 180 s; the result is -1 before the first row ends.
  const qint64 left = clock_.elapsed() * (total_ - done_) / done_;
  return static_cast<int>(left / 1000);
}

}  // namespace tarn::net

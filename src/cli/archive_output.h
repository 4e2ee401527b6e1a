#pragma once
// One archive array read and written out the way `tarnctl archive read`
// does (a table, JSON lines or the CSV report), whatever link carries the
// reading: the configuration port or the Tarn System link.
#include <QString>
#include <functional>
#include <string>

#include "cli/cli_context.h"
#include "core/archives/archive_transfer.h"

namespace tarn::cli {

struct ArchiveReadingEnd {
  std::string endMessage;  // "Complete", "Array %d empty", ...
  int readIndex = 0;       // the records the reading counted
};

struct ArchiveReading {
  QString name;     // the device as the output names it
  int array = 0;
  QString csvFile;  // empty: no CSV report
  // The device's time zone in hours when known (times then carry it).
  bool zoneKnown = false;
  int zoneHours = 0;
  // Runs the reading to its end, each accepted record going to sink; false
  // with why when it failed.
  std::function<bool(ArchiveReadTransfer::RecordSink sink, ArchiveReadingEnd* end, QString* why)> run;
  // Ctrl+C or SIGTERM while it runs: ends the reading with this reason.
  std::function<void(const QString& reason)> interrupt;
};

// The exit code.
int WriteArchiveReading(CliContext& ctx, const ArchiveReading& reading);

}  // namespace tarn::cli

// tarnctl fleet check|update: the remote update list headless. Every ticked
// row of an UpdateDeviceList.ini is served over its own connection, at most
// --parallel at a time; each row's end is written back to the list file as
// it comes, so --resume picks up a stopped run where it stopped.
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>

#include "cli/command_table.h"
#include "core/firmware/firmware_image.h"
#include "core/firmware/update_file.h"
#include "core/fleet/update_list.h"
#include "core/shell/ini.h"
#include "net/fleet/update_list_run.h"

namespace tarn::cli {
namespace {

// Only update uses --type; ParseType matches it without regard to case.
const QCommandLineOption kType(QStringLiteral("type"), QStringLiteral("Devices to update: BREL, BRReader or all."),
                               QStringLiteral("TYPE"));
// When the option is not set, parallel stays 0 and is passed to run.start unchanged.
const QCommandLineOption kParallel(QStringLiteral("parallel"),
                                   QStringLiteral("Devices served at the same time (default: all ticked)."),
                                   QStringLiteral("N"));
const QCommandLineOption kCompare(QStringLiteral("compare"),
                                  QStringLiteral("Read each image back and compare it before it is installed."));
const QCommandLineOption kExpectBuild(QStringLiteral("expect-build"),
                                      QStringLiteral("A device counts as updated only when it shows this build "
                                                     "after its restart."),
                                      QStringLiteral("N"));
const QCommandLineOption kResume(QStringLiteral("resume"),
                                 QStringLiteral("Serve only the ticked rows not done yet (updated, skipped, or read "
                                                "in a check)."));
const QCommandLineOption kCsvResults(QStringLiteral("csv"), QStringLiteral("Write the results to this CSV file."),
                                     QStringLiteral("RESULTS.csv"));
const QCommandLineOption kTimeout(QStringLiteral("timeout"),
                                  QStringLiteral("Reply time-out of every request in milliseconds (default 90000)."),
                                  QStringLiteral("MS"));
const QCommandLineOption kRestartWait(QStringLiteral("restart-wait"),
                                      QStringLiteral("Seconds to wait for a device to restart after its install "
                                                     "before connecting again (default 60)."),
                                      QStringLiteral("S"));
const QCommandLineOption kYesUpdate({QStringLiteral("y"), QStringLiteral("yes")},
                                    QStringLiteral("Update without asking (every device's archives are erased)."));

// An unset --type gives an empty string, which matches no choice and so is a usage error.
std::optional<UpdateTypeChoice> ParseType(const QString& t) {
  const QString l = t.toLower();
  if (l == QStringLiteral("brel")) return UpdateTypeChoice::Brel;
  if (l == QStringLiteral("brreader")) return UpdateTypeChoice::BrReader;
  if (l == QStringLiteral("all")) return UpdateTypeChoice::AllDevices;
  return std::nullopt;
}

// Ctrl+C stops the run: every row ends as stopped and is written back.
int gSignalPipe[2] = {-1, -1};
void OnSignal(int) {
  const char c = 1;
  // The result of write is deliberately ignored.
  [[maybe_unused]] const auto n = ::write(gSignalPipe[1], &c, 1);
}

}  // namespace

void AddFleetOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("check or update."));
  p.addPositionalArgument(QStringLiteral("LIST.ini"), QStringLiteral("The update list (UpdateDeviceList.ini)."));
  p.addPositionalArgument(QStringLiteral("FILE.upd"), QStringLiteral("update: the firmware update file."));
  for (const QCommandLineOption& o : {kType, kParallel, kCompare, kExpectBuild, kResume, kCsvResults, kTimeout, kRestartWait, kYesUpdate})
    p.addOption(o);
}

// Arguments and options are checked first, then the list file is loaded, then the image is read.
// Rows are counted and the user is asked before any device is contacted.
int RunFleet(CliContext& ctx, const QCommandLineParser& p) {
  const QStringList a = p.positionalArguments();
  const QString action = a.value(0);
  const bool upload = action == QStringLiteral("update");
  if (!upload && action != QStringLiteral("check"))
    return ctx.fail(QStringLiteral("fleet: the action is check or update"), kExitUsage);
  // update needs ACTION, LIST.ini and FILE.upd; check needs only the first two.
  if (a.size() != (upload ? 3 : 2))
    return ctx.fail(upload ? QStringLiteral("fleet update: give LIST.ini and FILE.upd")
                           : QStringLiteral("fleet check: give LIST.ini"),
                    kExitUsage);
  const QString listPath = a.value(1);

  net::UpdateJob job;
  job.upload = upload;
  job.compare = p.isSet(kCompare);
  if (upload) {
    const auto type = ParseType(p.value(kType));
    if (!type) return ctx.fail(QStringLiteral("fleet update: --type is BREL, BRReader or all"), kExitUsage);
    job.choice = *type;
  }
  int parallel = 0;
  if (p.isSet(kParallel)) {
    bool ok = false;
    parallel = p.value(kParallel).toInt(&ok);
    if (!ok || parallel < 1) return ctx.fail(QStringLiteral("--parallel takes a number from 1"), kExitUsage);
  }
  // -1 means not given; only a positive value overrides the timings below.
  int restartWaitS = -1;
  if (p.isSet(kRestartWait)) {
    bool ok = false;
    restartWaitS = p.value(kRestartWait).toInt(&ok);
    if (!ok || restartWaitS < 1 || restartWaitS > 3600)
      return ctx.fail(QStringLiteral("--restart-wait takes seconds from 1 to 3600"), kExitUsage);
  }
  // timeoutMs is applied only when --timeout is set, so 0 here never reaches the timings.
  int timeoutMs = 0;
  if (p.isSet(kTimeout)) {
    bool ok = false;
    timeoutMs = p.value(kTimeout).toInt(&ok);
    if (!ok || timeoutMs < 1 || timeoutMs > 600000)
      return ctx.fail(QStringLiteral("--timeout %1: expected milliseconds from 1 to 600000").arg(p.value(kTimeout)),
                      kExitUsage);
  }
  if (p.isSet(kExpectBuild)) {
    bool ok = false;
    // The build must fit 16 bits: 1 to 65535.
    job.expectBuild = p.value(kExpectBuild).toInt(&ok);
    if (!ok || job.expectBuild < 1 || job.expectBuild > 0xFFFF)
      return ctx.fail(QStringLiteral("--expect-build takes a build number from 1 to 65535"), kExitUsage);
  }

  net::UpdateListFile file(listPath);
  std::vector<UpdateListRow> rows;
  QString why;
  if (!file.load(rows, &why)) return ctx.fail(why);

  if (upload) {
    const UpdateRead image = ReadUpdateFile(FileName(a.value(2)));
    if (!image.ok()) return ctx.fail(QStringLiteral("%1: %2").arg(a.value(2), QString::fromStdString(image.error)));
    // Images larger than kImageSpace are rejected before any device is contacted.
    if (image.image->size() > kImageSpace)
      return ctx.fail(QStringLiteral("%1: the image is larger than the device's 8 MiB").arg(a.value(2)));
    job.image = std::make_shared<const std::vector<uint8_t>>(*image.image);
  }

  int toRun = 0;
  // Counts ticked rows. With --resume it leaves out rows UpdateRowDone already counts as done for
  // this action.
  for (const UpdateListRow& r : rows)
    if (r.checked && !(p.isSet(kResume) && UpdateRowDone(r.state, upload))) ++toRun;
  // Nothing to serve is a failure with the default code.
  if (toRun == 0) return ctx.fail(QStringLiteral("No selected devices."));
  // Only update asks. check never asks. Without --yes and without a terminal for input, the
  // command declines rather than waiting.
  if (upload && !p.isSet(kYesUpdate)) {
    const QString question =
        QStringLiteral("Update %1 from %2? Every updated device's archives are erased.")
            .arg(Counted(toRun, "device", "devices"), a.value(2));
    if (!ctx.inputIsTerminal)
      return ctx.fail(QStringLiteral("no terminal to ask on: add --yes to update without asking"), kExitDeclined);
    if (!ctx.confirm(question)) return ctx.fail(QStringLiteral("not confirmed; nothing was changed"), kExitDeclined);
  }

  net::UpdateListRun run;
  net::UpdateTimings timings;
  // Timings start from ctx.updateTimings when present; the --timeout and --restart-wait values
  // then override.
  if (ctx.updateTimings) timings = *ctx.updateTimings;
  if (p.isSet(kTimeout)) timings.replyTimeoutMs = timeoutMs;
  if (restartWaitS > 0) timings.restartWaitS = restartWaitS;
  run.setTimings(timings);
  run.setRows(rows);
  run.setFile(&file);
  QEventLoop loop;
  QObject::connect(&run, &net::UpdateListRun::finished, &loop, &QEventLoop::quit);
  // Each finished row prints a line like "[3/10] NAME (IP:PORT): text" to the error stream. The
  // line is left out only when the output is JSON and the error stream is not a terminal.
  QObject::connect(&run, &net::UpdateListRun::rowEnded, &run, [&](int row) {
    if (!ctx.errorIsTerminal && ctx.json) return;
    const UpdateListRow& r = run.rows()[std::size_t(row)];
    ctx.err(QStringLiteral("[%1/%2] %3 (%4:%5): %6\n")
                .arg(run.doneCount())
                .arg(run.totalCount())
                .arg(QString::fromStdString(r.name), QString::fromStdString(r.ip))
                .arg(r.port)
                .arg(QString::fromStdString(r.description)));
  });

  // Ctrl+C: the run is stopped and every row's end written.
  bool interrupted = false;
  std::unique_ptr<QSocketNotifier> notifier;
  // If the pipe cannot be made, no signal handlers are installed and Ctrl+C keeps its default
  // effect.
  if (::pipe(gSignalPipe) == 0) {
    notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    // Drains the byte, marks the run as interrupted and asks the run to stop; the loop then ends
    // on finished.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &run, [&] {
      char c;
      [[maybe_unused]] const auto n = ::read(gSignalPipe[0], &c, 1);
      interrupted = true;
      run.stop();
    });
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
  }
  const bool started = run.start(job, parallel, p.isSet(kResume));
  // The loop is entered only if the run started and is still running. Otherwise finished may
  // already have fired, and exec would never return.
  if (started && run.running()) loop.exec();
  // The default handlers are restored and the notifier is dropped before the pipe is closed, so a
  // late signal cannot write to a closed descriptor.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  notifier.reset();
  for (int& fd : gSignalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  int good = 0, bad = 0;
  std::vector<UpdateListRow> ran;
  for (const UpdateListRow& r : run.rows()) {
    // Rows with no start time were never served; they are left out of the counts, the CSV and the
    // JSON.
    if (r.started.empty()) continue;
    ran.push_back(r);
    // For update, a row succeeds when it was updated or skipped. For check, it succeeds when its
    // configuration was read.
    const bool ok = upload ? (r.state == kUpdateUpdated || r.state == kUpdateSkipped)
                           : r.state == kUpdateConfigRead;
    ok ? ++good : ++bad;
  }
  // The CSV holds only the rows that ran. If it cannot be written, the command fails even though
  // the run itself is over.
  if (p.isSet(kCsvResults) && !WriteFileAtomic(FileName(p.value(kCsvResults)), UpdateResultsCsv(ran)))
    return ctx.fail(QStringLiteral("%1: cannot be written").arg(p.value(kCsvResults)));
  if (ctx.json) {
    QJsonArray list;
    for (const UpdateListRow& r : ran) {
      QJsonObject o;
      o[QStringLiteral("name")] = QString::fromStdString(r.name);
      o[QStringLiteral("address")] = QStringLiteral("%1:%2").arg(QString::fromStdString(r.ip)).arg(r.port);
      o[QStringLiteral("deviceId")] = QString::fromStdString(r.deviceId);
      o[QStringLiteral("deviceType")] = QString::fromStdString(r.deviceType);
      o[QStringLiteral("buildBefore")] = QString::fromStdString(r.buildBefore);
      o[QStringLiteral("buildAfter")] = QString::fromStdString(r.buildAfter);
      o[QStringLiteral("state")] = r.state;
      o[QStringLiteral("text")] = QString::fromStdString(r.description);
      o[QStringLiteral("started")] = QString::fromStdString(r.started);
      o[QStringLiteral("ended")] = QString::fromStdString(r.ended);
      list.append(o);
    }
    QJsonObject doc;
    doc[QStringLiteral("list")] = listPath;
    doc[QStringLiteral("devices")] = list;
    doc[QStringLiteral("done")] = good;
    doc[QStringLiteral("failed")] = bad;
    doc[QStringLiteral("interrupted")] = interrupted;
    ctx.printJson(doc);
  } else {
    ctx.out(QStringLiteral("%1 of %2 done, %3 failed%4\n")
                .arg(good)
                .arg(int(ran.size()))
                .arg(bad)
                .arg(interrupted ? QStringLiteral(" (stopped by the user)") : QString()));
  }
  // An interrupted run always exits as failed, even when every row that ran succeeded.
  if (interrupted) return kExitFailed;
  return bad == 0 ? kExitDone : kExitFailed;
}

}  // namespace tarn::cli

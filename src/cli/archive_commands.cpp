// tarnctl archive read / erase: an archive array record by record, as JSON
// or as the CSV report; all arrays erased (after the question or --yes).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCommandLineOption>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "cli/archive_output.h"
#include "cli/command_table.h"
#include "cli/device_session.h"
#include "core/archives/archive_book.h"
#include "core/archives/archive_transfer.h"
#include "core/archives/names.h"
#include "core/common/codepage.h"
#include "core/config/device_config.h"
#include "core/shell/ini.h"

namespace tarn::cli {
namespace {

// Checked in ReadArchive: the option must be given and must parse as a whole number from 0 to 3,
// or the command ends with kExitUsage.
const QCommandLineOption kArray(QStringLiteral("array"), QStringLiteral("The array to read, 0 to 3."), QStringLiteral("N"));
const QCommandLineOption kCsv(QStringLiteral("csv"),
                              QStringLiteral("Write the records to FILE as the CSV report, row by row as they arrive."),
                              QStringLiteral("FILE"));
// The default text comes from ArchiveReadTransfer::kDefaultMaxRecords, and ReadArchive rejects
// anything that does not parse or is below 1.
const QCommandLineOption kMaxRecords(QStringLiteral("max-records"),
                                     QStringLiteral("Stop after N records (default 100000): a device whose array never "
                                                    "ends cannot keep the reading going."),
                                     QStringLiteral("N"), QString::number(ArchiveReadTransfer::kDefaultMaxRecords));
// Both -y and --yes set this one option; without it, EraseArchives asks on the terminal or
// refuses.
const QCommandLineOption kYesArchive({QStringLiteral("y"), QStringLiteral("yes")},
                                     QStringLiteral("Erase without asking."));

// Each byte becomes two uppercase hex digits with no separator, so {0x0A, 0xFF} gives "0AFF" and
// an empty vector gives an empty string.
QString Hex(const std::vector<uint8_t>& bytes) {
  QString s;
  for (uint8_t b : bytes) s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return s;
}

// The device keeps local time; its NTP settings say which zone that is.
struct Zone {
  bool known = false;
  int hours = 0;
  QString text() const {
    // An unknown zone gives an empty suffix; otherwise the sign and two-digit hour, for example -3
    // gives "-03:00", and 0 and 2 give "+00:00" and "+02:00".
    return known ? QStringLiteral("%1%2:00").arg(hours < 0 ? QLatin1Char('-') : QLatin1Char('+')).arg(std::abs(hours), 2, 10, QLatin1Char('0'))
                 : QString();
  }
};

// Only -12 to 12 counts as a zone; a stored 13 gives known = false and hours 0, so times are
// written with no offset and the JSON timeZone is null.
Zone DeviceZone(const TDeviceConfig& cfg) {
  const int zone = cfg.get(TDeviceConfig::_NTP).get(TNTPCFG::TimeZone);
  Zone z;
  z.known = zone >= -12 && zone <= 12;
  z.hours = z.known ? zone : 0;
  return z;
}

// "2024-01-02T03:04:05+02:00"; null for a time that is not one.
QJsonValue IsoTime(const CivilStamp& t, const Zone& zone) {
  // An invalid stamp becomes JSON null rather than a string, so consumers can tell a missing time
  // from a real one.
  if (!IsValidStamp(t)) return QJsonValue();
  char buf[32];
  // The 19 formatted characters fit the 32-byte buffer; the zone suffix is appended afterwards as
  // a QString.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return QString::fromLatin1(buf) + zone.text();
}

// The Modbus layout is tried first and the meter layout only if that fails; a record matching
// neither still yields an object holding only deviceId.
QJsonObject RecordJson(const std::vector<uint8_t>& record, uint32_t deviceId, const Zone& zone) {
  QJsonObject o;
  o[QStringLiteral("deviceId")] = static_cast<qint64>(deviceId);
  if (const auto mb = ReadModbusRecord(record.data(), record.size())) {
    o[QStringLiteral("format")] = Q(mb->formatId);
    o[QStringLiteral("time")] = IsoTime(mb->time, zone);
    o[QStringLiteral("slave")] = mb->slaveAddr;
    QJsonArray blocks;
    for (const ModbusBlock& b : mb->blocks) {
      QJsonObject j;
      j[QStringLiteral("start")] = b.startAddr;
      j[QStringLiteral("data")] = Hex(b.data);
      if (b.truncated) j[QStringLiteral("truncated")] = true;
      blocks.append(j);
    }
    o[QStringLiteral("blocks")] = blocks;
    return o;
  }
  const auto m = ReadMeterRecord(record.data(), record.size());
  if (!m) return o;
  const std::string letters = ManufacturerLetters(m->manufacture);
  o[QStringLiteral("manufacturer")] = Q(letters);
  o[QStringLiteral("meterType")] = Q(MeterTypeText(letters));
  o[QStringLiteral("meterId")] = static_cast<qint64>(m->id);
  o[QStringLiteral("time")] = IsoTime(m->time, zone);
  // In slot order: a title may come twice, so not an object keyed by title.
  QJsonArray values;
  for (std::size_t i = 0; i < m->values.size(); ++i) {
    const ArchiveSlot& s = m->values[i];
    QJsonObject v;
    v[QStringLiteral("title")] = Q(ArchiveColumnTitle(s, static_cast<int>(i)));
    // Incomplete slots give an empty text and no number, so value is null for them.
    const QString text = s.complete ? Q(FormatArchiveValue(s.format, s.value)) : QString();
    const std::optional<double> number = s.complete ? ArchiveNumericValue(s.format, s.value) : std::nullopt;
    // A slot that has a numeric reading is emitted as a JSON number, otherwise as its formatted
    // text, so consumers must accept both types.
    v[QStringLiteral("value")] = !s.complete ? QJsonValue() : number ? QJsonValue(*number) : QJsonValue(text);
    v[QStringLiteral("text")] = text;
    v[QStringLiteral("quantity")] = QString::fromUtf8(QuantityName(s.quantity));
    v[QStringLiteral("unit")] = QString::fromUtf8(UnitName(s.unit));
    v[QStringLiteral("tariff")] = s.tariff();
    v[QStringLiteral("storage")] = s.storage();
    v[QStringLiteral("subunit")] = s.subunit();
    v[QStringLiteral("function")] = s.function();
    v[QStringLiteral("format")] = s.format;
    values.append(v);
  }
  o[QStringLiteral("values")] = values;
  return o;
}

// One line of the plain listing: number, device, meter, time, values.
QString RecordLine(int number, const std::vector<uint8_t>& record, uint32_t deviceId) {
  // The widths 6 and 10 match the Number and Device ID header columns printed by
  // WriteArchiveReading.
  QString line = QStringLiteral("%1  %2  ").arg(number, 6).arg(deviceId, 10);
  if (const auto mb = ReadModbusRecord(record.data(), record.size())) {
    // leftJustified pads to 24 but does not cut, so a longer meter text pushes the later columns
    // right.
    line += QStringLiteral("%1 slave %2").arg(Q(mb->formatId)).arg(mb->slaveAddr).leftJustified(24);
    line += QStringLiteral("  %1 ").arg(Q(RecordTimeText(mb->time)).leftJustified(19));
    for (const ModbusBlock& b : mb->blocks)
      line += QStringLiteral(" 0x%1: %2%3;").arg(b.startAddr, 4, 16, QLatin1Char('0')).arg(Hex(b.data), b.truncated ? QStringLiteral(" (cut short)") : QString());
    return line + QLatin1Char('\n');
  }
  const auto m = ReadMeterRecord(record.data(), record.size());
  // An unreadable record still gets a numbered row, so the numbering stays equal to the shown
  // count.
  if (!m) return line + QStringLiteral("(not a meter record)\n");
  line += QStringLiteral("%1 %2").arg(Q(ManufacturerLetters(m->manufacture))).arg(m->id).leftJustified(24);
  line += QStringLiteral("  %1 ").arg(Q(RecordTimeText(m->time)).leftJustified(19));
  for (std::size_t i = 0; i < m->values.size(); ++i) {
    const ArchiveSlot& s = m->values[i];
    line += QStringLiteral(" %1 = %2;").arg(Q(ArchiveColumnTitle(s, static_cast<int>(i))),
                                           s.complete ? Q(FormatArchiveValue(s.format, s.value)) : QString());
  }
  return line + QLatin1Char('\n');
}

// The CSV report written as the records arrive, into a temporary file next
// to the target that takes its name once the reading has ended (whichever
// way), so a reader of FILE never sees half a report.
class CsvStream {
 public:
  // The temporary name is the target plus ".part" and the process id, for example
  // "out.csv.part1234"; open fails if the file cannot be created or the CSV head cannot be
  // written.
  bool open(const std::string& path) {
    path_ = path;
    tmp_ = path + ".part" + std::to_string(::getpid());
    f_ = std::fopen(tmp_.c_str(), "wb");
    return f_ && write(ArchiveCsvHead());
  }
  // ok_ is sticky: after one failed write, every later write and finish returns false. Each row is
  // flushed at once so it reaches the file as it arrives.
  bool write(const std::string& utf8) {
    const std::string bytes = Utf8ToDeviceText(utf8);
    ok_ = ok_ && f_ && std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size() && std::fflush(f_) == 0;
    return ok_;
  }
  // The steps run in order: fsync, then fclose (performed even when ok_ is already false), then
  // rename. On any failure the temporary file is deleted and the target is left untouched. Without
  // an open file the call returns false.
  bool finish() {
    if (!f_) return false;
    ok_ = ok_ && ::fsync(::fileno(f_)) == 0;
    ok_ = std::fclose(f_) == 0 && ok_;
    f_ = nullptr;
    ok_ = ok_ && std::rename(tmp_.c_str(), path_.c_str()) == 0;
    if (!ok_) std::remove(tmp_.c_str());
    return ok_;
  }
  // If finish was never reached, the partial temporary file is deleted and the target is left as
  // it was.
  ~CsvStream() {
    if (f_) {
      std::fclose(f_);
      std::remove(tmp_.c_str());
    }
  }

 private:
  std::string path_, tmp_;
  std::FILE* f_ = nullptr;
  // Cleared by the first failed write, fsync, close or rename, and never set back.
  bool ok_ = true;
};

// Ctrl+C (SIGINT) and SIGTERM while the reading runs: noted through a pipe
// and turned into a call on the event loop; the handlers before are back
// when the watch ends.
std::atomic<int> g_interruptFd{-1};  // the pipe's write end, for the signal handler

// A self-pipe: the signal handler only writes a byte, and the QSocketNotifier on the read end runs
// the callback later from the Qt event loop, outside signal context.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {
    // If pipe fails, no handlers are installed, installed_ stays false and the signals keep their
    // earlier behaviour; the destructor then closes nothing because both descriptors are still -1.
    if (::pipe(fds_) != 0) return;
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    ::fcntl(fds_[1], F_SETFL, O_NONBLOCK);
    // The write end is published before sigaction, so a signal arriving right after installation
    // already finds a descriptor.
    g_interruptFd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
      char c;
      // The read end is non-blocking, so this drains every queued byte and stops; several signals
      // before one activation lead to a single callback.
      while (::read(fds_[0], &c, 1) == 1) {
      }
      if (onInterrupt_) onInterrupt_();
    });
    struct sigaction sa {};
    // The handler uses only an atomic load and write(). The write end is non-blocking, so a full
    // pipe drops the byte instead of blocking inside the handler.
    sa.sa_handler = [](int) {
      const char c = 1;
      const int fd = g_interruptFd.load();
      if (fd >= 0) {
        const ssize_t n = ::write(fd, &c, 1);
        (void)n;
      }
    };
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    installed_ = true;
  }
  // The old handlers are restored and the global cleared first, so no handler writes into a
  // descriptor that is about to close; the notifier is destroyed before its descriptor is closed.
  ~InterruptWatch() {
    if (installed_) {
      ::sigaction(SIGINT, &oldInt_, nullptr);
      ::sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    g_interruptFd = -1;
    notifier_.reset();
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  // Copying is disabled because the notifier lambda captures this and the global holds the write
  // end; a copy would close the same descriptors twice.
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  std::function<void()> onInterrupt_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction oldInt_ {}, oldTerm_ {};
  bool installed_ = false;
};

// The device configuration is read first to get the archive password and the time zone; the
// archive transfer itself runs inside WriteArchiveReading through the run closure.
int ReadArchive(CliContext& ctx, const QCommandLineParser& p, const QString& target) {
  bool ok = false;
  const int array = p.value(kArray).toInt(&ok);
  // A missing option, a non-number or a value outside 0 to 3 is a usage error, and it is caught
  // before any connection is opened.
  if (!p.isSet(kArray) || !ok || array < 0 || array > 3) return ctx.fail(QStringLiteral("--array N (0 to 3) is needed"), kExitUsage);
  const int maxRecords = p.value(kMaxRecords).toInt(&ok);
  if (!ok || maxRecords < 1) return ctx.fail(QStringLiteral("--max-records N: a whole number from 1"), kExitUsage);
  int code = kExitDone;
  DeviceSession s(ctx);
  if (!s.open(target, code)) return code;
  // The password word: the SMS password of devices that have SMS settings.
  auto config = std::make_shared<ConfigReadTransfer>();
  if (!s.run(config, code)) return code;
  const uint32_t password = ArchivePassword(config->config());
  const Zone zone = DeviceZone(config->config());

  ArchiveReading reading;
  reading.name = s.name();
  reading.array = array;
  reading.csvFile = p.isSet(kCsv) ? p.value(kCsv) : QString();
  reading.zoneKnown = zone.known;
  reading.zoneHours = zone.hours;
  // Stays null until run creates the transfer, so an interrupt that comes earlier cancels nothing.
  std::shared_ptr<ArchiveReadTransfer> read;
  // The closures capture locals by reference; this holds because WriteArchiveReading calls them
  // and returns before ReadArchive does.
  reading.run = [&](ArchiveReadTransfer::RecordSink sink, ArchiveReadingEnd* end, QString* why) {
    read = std::make_shared<ArchiveReadTransfer>(array, password, std::move(sink), maxRecords);
    const bool done = s.client().runAndWait(read, why);
    // The end message and the device's read index are copied even when the transfer fails, for use
    // in the summary.
    end->endMessage = read->endMessage();
    end->readIndex = read->readIndex();
    return done;
  };
  reading.interrupt = [&](const QString& reason) {
    if (read) s.client().cancel(Q(read->stoppedText(reason.toStdString())));
  };
  return WriteArchiveReading(ctx, reading);
}

// A missing terminal is refused before any connection is opened; the question is asked only after
// opening, so it can name the session.
int EraseArchives(CliContext& ctx, const QCommandLineParser& p, const QString& target) {
  const bool ask = !p.isSet(kYesArchive);
  if (ask && !ctx.inputIsTerminal)
    return ctx.fail(QStringLiteral("no terminal to ask on: add --yes to erase without asking"), kExitDeclined);
  int code = kExitDone;
  DeviceSession s(ctx);
  if (!s.open(target, code)) return code;
  if (ask && !ctx.confirm(QStringLiteral("Really delete all arrays of %1?").arg(s.name())))
    return ctx.fail(QStringLiteral("%1: not confirmed; nothing was erased").arg(s.name()), kExitDeclined);
  if (!s.run(std::make_shared<ArchiveEraseTransfer>(), code)) return code;
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("target")] = s.name();
    doc[QStringLiteral("erased")] = true;
    ctx.printJson(doc);
  } else {
    ctx.out(QStringLiteral("Resets all archives: every array of %1 erased.\n").arg(s.name()));
  }
  return kExitDone;
}

}  // namespace

// Handles any ArchiveReading: each record is printed as it arrives (a JSON line, a table row, or
// nothing when writing CSV) and the CSV row is appended, followed by one summary.
int WriteArchiveReading(CliContext& ctx, const ArchiveReading& reading) {
  int code = kExitDone;
  Zone zone;
  zone.known = reading.zoneKnown;
  zone.hours = reading.zoneHours;
  const bool toCsv = !reading.csvFile.isEmpty();
  CsvStream csv;
  // The CSV target is checked before run starts the archive transfer, so a path that cannot be
  // written costs no archive reading.
  if (toCsv && !csv.open(FileName(reading.csvFile)))
    return ctx.fail(QStringLiteral("%1: cannot be written").arg(reading.csvFile));
  ArchiveBook book;
  int shown = 0;
  // With --csv and no --json, no table is printed, only the summary lines.
  const bool table = !ctx.json && !toCsv;
  if (table)
    ctx.out(QStringLiteral("%1  %2  %3  %4  Values\n")
                .arg(QStringLiteral("Number"), 6)
                .arg(QStringLiteral("Device ID"), 10)
                .arg(QStringLiteral("Meter").leftJustified(24), QStringLiteral("Reading time").leftJustified(19)));
  // Every record goes out as it arrives: a JSON line, a table row, a CSV row.
  auto sink = [&](const std::vector<uint8_t>& r, std::size_t, uint32_t id) {
    // Counts every record the sink receives, including ones that cannot be read as Modbus or meter
    // records.
    ++shown;
    if (ctx.json)
      ctx.out(QString::fromUtf8(QJsonDocument(RecordJson(r, id, zone)).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    else if (table)
      ctx.out(RecordLine(shown, r, id));
    // Only records the book accepts produce a CSV row, written from the newest row of its last
    // page.
    if (toCsv && book.add(r, id)) {
      const ArchivePage* page = book.lastPage();
      csv.write(ArchiveCsvRow(*page, page->rows.back()));
    }
    return 1;
  };
  // The watch lives until this function returns, so Ctrl+C during the reading cancels the transfer
  // instead of killing the process.
  InterruptWatch watch([&] {
    if (reading.interrupt) reading.interrupt(QStringLiteral("interrupted"));
  });
  QString why;
  ArchiveReadingEnd end;
  const bool done = reading.run(sink, &end, &why);
  // finish runs even after a failed or interrupted reading, so the rows received so far still end
  // up at FILE.
  const bool written = !toCsv || csv.finish();
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("target")] = reading.name;
    doc[QStringLiteral("array")] = reading.array;
    doc[QStringLiteral("records")] = shown;
    doc[QStringLiteral("complete")] = done;
    doc[QStringLiteral("end")] = done ? Q(end.endMessage) : why;
    doc[QStringLiteral("timeZone")] = zone.known ? QJsonValue(zone.text()) : QJsonValue();
    ctx.out(QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
  } else {
    // The device's count takes in records it sent that carry no values to
    // show (too short, not accepted); say both when they differ.
    QString count = Counted(shown, "record", "records");
    // For example, 95 shown against a device index of 100 reads "95 records shown of 100 read".
    if (end.readIndex > shown) count += QStringLiteral(" shown of %1 read").arg(end.readIndex);
    ctx.out(QStringLiteral("Array %1 of %2: %3. %4\n")
                .arg(reading.array)
                .arg(reading.name)
                .arg(count)
                .arg(done ? Q(end.endMessage) : QStringLiteral("Incomplete.")));
    if (toCsv && written) ctx.out(QStringLiteral("CSV report written to %1\n").arg(reading.csvFile));
  }
  // A failed reading sets kExitFailed; a failed CSV write then replaces it with the code returned
  // by ctx.fail.
  if (!done) {
    if (ctx.err) ctx.err(QStringLiteral("tarnctl: %1: %2\n").arg(reading.name, why));
    code = kExitFailed;
  }
  if (!written) code = ctx.fail(QStringLiteral("%1: cannot be written").arg(reading.csvFile));
  return code;
}

void AddArchiveOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("read or erase"));
  p.addPositionalArgument(QStringLiteral("TARGET"), QStringLiteral("The device."));
  p.addOption(kArray);
  p.addOption(kCsv);
  p.addOption(kMaxRecords);
  p.addOption(kYesArchive);
}

// Exactly two positional arguments are required, the action and the target; anything else is a
// usage error.
int RunArchive(CliContext& ctx, const QCommandLineParser& p) {
  const QStringList args = p.positionalArguments();
  if (args.size() != 2) return ctx.fail(QStringLiteral("archive read|erase TARGET ..."), kExitUsage);
  if (args[0] == QLatin1String("read")) return ReadArchive(ctx, p, args[1]);
  if (args[0] == QLatin1String("erase")) return EraseArchives(ctx, p, args[1]);
  return ctx.fail(QStringLiteral("archive %1: read or erase").arg(args[0]), kExitUsage);
}

}  // namespace tarn::cli

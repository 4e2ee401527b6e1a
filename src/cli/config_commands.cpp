// tarnctl commands about one device's configuration and module
// configuration: info, read-config, write-config, read-modules,
// write-modules, diff, backups.
#include <filesystem>
#include <QJsonArray>
#include <chrono>

#include "cli/command_table.h"
#include "cli/device_session.h"
#include "core/config/config_fields.h"
#include "core/config/devconf_file.h"
#include "core/fleet/backup_store.h"
#include "core/modules/module_fields.h"
#include "core/modules/module_transfer.h"
#include "core/shell/ini.h"

namespace tarn::cli {
namespace {

// Each option object is defined once and used both to register the option and to query it with
// isSet and value, so the same definition names the option in both places.
const QCommandLineOption kOutput({QStringLiteral("o"), QStringLiteral("output")},
                                 QStringLiteral("The file to write."), QStringLiteral("FILE"));
const QCommandLineOption kYes({QStringLiteral("y"), QStringLiteral("yes")},
                              QStringLiteral("Write without asking."));
const QCommandLineOption kReseal(QStringLiteral("reseal"),
                                 QStringLiteral("Write a file whose checksum does not match its settings, sealed anew."));

// The positional arguments, exactly count of them; else a usage message.
bool Positionals(CliContext& ctx, const QCommandLineParser& p, int count, const char* what, int& code) {
  // The count must match exactly, so both missing and extra positionals are usage errors; the exit
  // code goes back through code, and the caller returns it.
  if (p.positionalArguments().size() == count) return true;
  code = ctx.fail(QStringLiteral("expected %1").arg(QString::fromLatin1(what)), kExitUsage);
  return false;
}

// Each change is written on its own line, indented two spaces; both the confirmation question and
// the write report use this text.
QString Changed(const std::vector<FieldChange>& changes) {
  QString s;
  for (const FieldChange& c : changes) s += QStringLiteral("  ") + Q(FieldChangeText(c)) + QLatin1Char('\n');
  return s;
}

enum class FileKind { None, Config, Modules, Module };

// What a file holds, by its length alone.
FileKind KindOfLength(std::size_t n) {
  if (n == TDeviceConfig::Size) return FileKind::Config;
  if (n == TFullModuleConfig::Size) return FileKind::Modules;
  // This is the single module slot length, the one that LoadFile's message calls 129 bytes.
  if (n == 1 + TFullModuleConfig::kBlockSize) return FileKind::Module;
  return FileKind::None;
}

// Reads a file of the kind expected, or says what is wrong with it.
bool LoadFile(const QString& path, FileKind expected, std::string& bytes, QString& why) {
  // The path goes through FileName so an argument with non-UTF-8 bytes opens the file of that
  // exact name; 1 << 20 is passed to ReadFileBytes as its limit.
  if (!ReadFileBytes(FileName(path), bytes, 1 << 20)) {
    why = QStringLiteral("%1: cannot be read").arg(path);
    return false;
  }
  const FileKind k = KindOfLength(bytes.size());
  if (k == expected) return true;
  // A single-slot file given where a whole module configuration is expected gets its own message;
  // every other mismatch reports the expected and the found length.
  if (expected == FileKind::Modules && k == FileKind::Module)
    why = QStringLiteral("%1 holds one module slot (129 bytes); a whole module configuration has 804").arg(path);
  else if (expected == FileKind::Config)
    why = QStringLiteral("%1: not a device configuration file (1168 bytes expected, %2 found)").arg(path).arg(bytes.size());
  else
    why = QStringLiteral("%1: not a module configuration file (804 bytes expected, %2 found)").arg(path).arg(bytes.size());
  return false;
}

std::chrono::system_clock::time_point Now() { return std::chrono::system_clock::now(); }

}  // namespace

void AddTargetOnly(QCommandLineParser& p) { p.addPositionalArgument(QStringLiteral("TARGET"), QStringLiteral("The device.")); }

void AddReadOptions(QCommandLineParser& p) {
  AddTargetOnly(p);
  p.addOption(kOutput);
}

void AddWriteOptions(QCommandLineParser& p) {
  AddTargetOnly(p);
  p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to write to the device."));
  p.addOption(kYes);
}

// write-modules takes everything write-config takes, plus --reseal.
void AddWriteModulesOptions(QCommandLineParser& p) {
  AddWriteOptions(p);
  p.addOption(kReseal);
}

void AddDiffOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("A"), QStringLiteral("A file (.devconf, .modconf) or a TARGET."));
  p.addPositionalArgument(QStringLiteral("B"), QStringLiteral("A file (.devconf, .modconf) or a TARGET."));
}

void AddBackupsOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("TARGET|ID"), QStringLiteral("The device, or its ID."));
}

// --- info ---------------------------------------------------------------------

int RunInfo(CliContext& ctx, const QCommandLineParser& p) {
  int code = kExitDone;
  if (!Positionals(ctx, p, 1, "one TARGET", code)) return code;
  DeviceSession s(ctx);
  if (!s.open(p.positionalArguments()[0], code)) return code;
  auto who = std::make_shared<IdentifyTransfer>();
  auto clock = std::make_shared<ClockReadTransfer>();
  // Two transfers run one after the other on the same open session: identification, then the
  // device clock; if either fails, the code run has set is returned.
  if (!s.run(who, code) || !s.run(clock, code)) return code;
  const DeviceSummary d = who->summary();
  const QString clockText = Q(DeviceClockText(clock->result()));
  if (ctx.json) {
    // The JSON form is the summary object with the target as typed and the clock text added to it.
    QJsonObject doc = SummaryJson(d);
    doc[QStringLiteral("target")] = s.name();
    doc[QStringLiteral("clock")] = clockText;
    ctx.printJson(doc);
  } else {
    ctx.out(QStringLiteral("Name:       %1\nID:         %2\nType:       %3 (%4)\nVersion:    %5\nMAC:        %6\n"
                           "Address:    %7\nBuild date: %8\nClock:      %9\n")
                .arg(Q(d.hostName))
                .arg(d.id)
                .arg(d.typeName.empty() ? QStringLiteral("unknown") : Q(d.typeName))
                .arg(d.deviceType)
                .arg(d.version)
                .arg(Q(d.mac), Q(d.address), Q(d.buildDate), clockText));
  }
  return kExitDone;
}

// --- read-config, read-modules ------------------------------------------------

int RunReadConfig(CliContext& ctx, const QCommandLineParser& p) {
  int code = kExitDone;
  if (!Positionals(ctx, p, 1, "one TARGET", code)) return code;
  if (!p.isSet(kOutput)) return ctx.fail(QStringLiteral("-o FILE.devconf is needed"), kExitUsage);
  // The -o name goes through WithDevConfExtension before it is written and reported; read-modules
  // below uses its -o name unchanged.
  const QString file = Q(WithDevConfExtension(p.value(kOutput).toStdString()));
  DeviceSession s(ctx);
  if (!s.open(p.positionalArguments()[0], code)) return code;
  auto read = std::make_shared<ConfigReadTransfer>();
  if (!s.run(read, code)) return code;
  const TDeviceConfig cfg = read->config();
  // The file is written only after the whole read has succeeded, so a failed read writes nothing.
  if (!WriteDevConfFile(FileName(file), cfg)) return ctx.fail(QStringLiteral("%1: cannot be written").arg(file));
  // The device summary is taken from the read's own result, so no separate identify transfer is
  // needed.
  const DeviceSummary d = SummarizeDevice(read->result());
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("device")] = SummaryJson(d);
    doc[QStringLiteral("file")] = file;
    doc[QStringLiteral("config")] = ValuesJson(DeviceConfigValues(cfg));
    ctx.printJson(doc);
  } else {
    ctx.out(QStringLiteral("Configuration of %1 saved to %2\n").arg(SummaryLine(d), file));
  }
  return kExitDone;
}

int RunReadModules(CliContext& ctx, const QCommandLineParser& p) {
  int code = kExitDone;
  if (!Positionals(ctx, p, 1, "one TARGET", code)) return code;
  if (!p.isSet(kOutput)) return ctx.fail(QStringLiteral("-o FILE.modconf is needed"), kExitUsage);
  const QString file = p.value(kOutput);
  DeviceSession s(ctx);
  if (!s.open(p.positionalArguments()[0], code)) return code;
  auto read = std::make_shared<ModuleReadTransfer>();
  if (!s.run(read, code)) return code;
  // The module configuration that was read is encoded to the bytes of a .modconf file and written
  // with WriteFileAtomic.
  const auto bytes = EncodeFullModuleConfig(read->result());
  if (!WriteFileAtomic(FileName(file), std::string(bytes.begin(), bytes.end())))
    return ctx.fail(QStringLiteral("%1: cannot be written").arg(file));
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("target")] = s.name();
    doc[QStringLiteral("file")] = file;
    doc[QStringLiteral("modules")] = ValuesJson(ModuleConfigValues(read->result()));
    ctx.printJson(doc);
  } else {
    ctx.out(QStringLiteral("Module configuration of %1 saved to %2\n").arg(s.name(), file));
  }
  return kExitDone;
}

// --- write-config, write-modules ----------------------------------------------

namespace {
// What a write did: JSON (device, file, backup, changes), or the lines a
// person reads.
void ReportWrite(CliContext& ctx, const DeviceSummary& d, const QString& file, const QString& backup,
                 const std::vector<FieldChange>& changes, const QString& writtenLine, const QString& what) {
  // writtenLine carries a %1 that is filled with the device's summary line, and what names the
  // record in the backup line.
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("device")] = SummaryJson(d);
    doc[QStringLiteral("file")] = file;
    doc[QStringLiteral("backup")] = backup;
    doc[QStringLiteral("changes")] = ChangesJson(changes);
    ctx.printJson(doc);
    return;
  }
  ctx.out(writtenLine.arg(SummaryLine(d)) +
          (changes.empty() ? QStringLiteral("No setting changed.\n") : QStringLiteral("Changed:\n") + Changed(changes)) +
          QStringLiteral("Backup of the previous %1: %2\n").arg(what, backup));
}
}  // namespace

int RunWriteConfig(CliContext& ctx, const QCommandLineParser& p) {
  int code = kExitDone;
  if (!Positionals(ctx, p, 2, "TARGET and FILE.devconf", code)) return code;
  const QString target = p.positionalArguments()[0], file = p.positionalArguments()[1];
  std::string bytes;
  QString why;
  if (!LoadFile(file, FileKind::Config, bytes, why)) return ctx.fail(why);
  const TDeviceConfig fromFile = *ParseDevConfFile(bytes);
  // Without --yes the write needs a yes typed on a terminal; with no terminal the command stops
  // with exit code 3 before any connection is opened.
  const bool ask = !p.isSet(kYes);
  if (ask && !ctx.inputIsTerminal)
    return ctx.fail(QStringLiteral("no terminal to ask on: add --yes to write without asking"), kExitDeclined);

  DeviceSession s(ctx);
  if (!s.open(target, code)) return code;
  if (ask) {
    // The question shows what would change on this device.
    auto present = std::make_shared<ConfigReadTransfer>();
    if (!s.run(present, code)) return code;
    // The present configuration is compared with the record that ConfigToWrite builds from the
    // file, its source and the present configuration, not with the raw file bytes.
    const auto changes = DiffRecords(
        present->config(), ConfigToWrite(fromFile, RecordSource::loadedFrom(file.toStdString()), present->config()));
    // The change list and the question go to stderr, which leaves stdout for the command's result.
    ctx.err(changes.empty() ? QStringLiteral("The device already holds this configuration.\n")
                            : QStringLiteral("Settings that change:\n") + Changed(changes));
    // A no, or end of input, ends with exit code 3; until then only reads have been sent to the
    // device.
    if (!ctx.confirm(QStringLiteral("Really change device configuration of %1?")
                         .arg(SummaryLine(SummarizeDevice(present->result())))))
      return ctx.fail(QStringLiteral("%1: not confirmed; nothing was written").arg(s.name()), kExitDeclined);
  }

  QString backup;
  const BackupStore store(ctx.dataFolder.toStdString());
  // The callback gets the configuration the device held and saves it as a backup under the
  // device's ID. It returns false with reason filled when the save failed, and backup keeps the
  // saved path for the report.
  auto write = std::make_shared<ConfigWriteTransfer>(
      fromFile, RecordSource::loadedFrom(file.toStdString()),
      [&](const TFullDeviceConfig& present, std::string& reason) {
        const TDeviceConfig cfg = present.get(TFullDeviceConfig::Config);
        const auto path = store.save(cfg.get(TDeviceConfig::ID), BackupKind::Config, EncodeDeviceConfig(cfg), Now(), &reason);
        if (path) backup = Q(*path);
        return path.has_value();
      });
  if (!s.run(write, code)) return code;
  // The reported changes are between the configuration before the write and what was written,
  // which can differ from the list shown in the question.
  ReportWrite(ctx, SummarizeDevice(write->before()), file, backup,
              DiffRecords(write->before().get(TFullDeviceConfig::Config), write->written()),
              QStringLiteral("Configuration written to %1 and read back.\n"), QStringLiteral("configuration"));
  return kExitDone;
}

int RunWriteModules(CliContext& ctx, const QCommandLineParser& p) {
  int code = kExitDone;
  if (!Positionals(ctx, p, 2, "TARGET and FILE.modconf", code)) return code;
  const QString target = p.positionalArguments()[0], file = p.positionalArguments()[1];
  std::string bytes;
  QString why;
  if (!LoadFile(file, FileKind::Modules, bytes, why)) return ctx.fail(why);
  TFullModuleConfig fromFile;
  // LoadFile has already checked the length; the decoded record's checksum is tested next.
  DecodeFullModuleConfig(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), fromFile);
  // A file whose checksum does not match may be damaged: it is sealed anew
  // (which the write does) only when the user says so.
  if (!ModuleConfigSealed(fromFile) && !p.isSet(kReseal))
    return ctx.fail(QStringLiteral("%1: its checksum does not match its settings, so it may be damaged; nothing was "
                                   "written. Check it (tarnctl diff) and add --reseal to write it sealed anew.")
                        .arg(file));
  const bool ask = !p.isSet(kYes);
  if (ask && !ctx.inputIsTerminal)
    return ctx.fail(QStringLiteral("no terminal to ask on: add --yes to write without asking"), kExitDeclined);

  DeviceSession s(ctx);
  if (!s.open(target, code)) return code;
  if (ask) {
    auto present = std::make_shared<ModuleReadTransfer>();
    if (!s.run(present, code)) return code;
    // The question compares against a sealed copy, so a file given with --reseal is shown with its
    // new checksum rather than its stored one.
    TFullModuleConfig sealed = fromFile;
    SealModuleConfig(sealed);
    const auto changes = DiffRecords(present->result(), sealed);
    ctx.err(changes.empty() ? QStringLiteral("The device already holds this module configuration.\n")
                            : QStringLiteral("Settings that change:\n") + Changed(changes));
    // Unlike write-config, this question names the target as typed rather than the device's
    // summary line.
    if (!ctx.confirm(QStringLiteral("Really change module configuration of %1?").arg(s.name())))
      return ctx.fail(QStringLiteral("%1: not confirmed; nothing was written").arg(s.name()), kExitDeclined);
  }

  QString backup;
  const BackupStore store(ctx.dataFolder.toStdString());
  auto write = std::make_shared<ModuleWriteTransfer>(
      fromFile, RecordSource::loadedFrom(file.toStdString()),
      [&](const TFullDeviceConfig& cfg, const TFullModuleConfig& present, std::string& reason) {
        const auto path = store.save(cfg.get(TFullDeviceConfig::Config).get(TDeviceConfig::ID), BackupKind::Modules,
                                     EncodeFullModuleConfig(present), Now(), &reason);
        if (path) backup = Q(*path);
        return path.has_value();
      });
  if (!s.run(write, code)) return code;
  ReportWrite(ctx, SummarizeDevice(write->deviceConfig()), file, backup, DiffRecords(write->before(), write->written()),
              QStringLiteral("Module configuration written to %1 and read back.\n"), QStringLiteral("module configuration"));
  return kExitDone;
}

// --- diff ---------------------------------------------------------------------

namespace {

// One side of a diff: the text as typed, whether it named an existing path, the record kind if it
// is a file, and the record bytes, read from the file or later from the device.
struct Side {
  QString text;
  bool isFile = false;
  FileKind kind = FileKind::None;
  std::string bytes;
};

}  // namespace

// As diff does: 0 when nothing differs, 1 when something does, 2 for
// trouble (a file or device that could not be read, a wrong command line).
int RunDiff(CliContext& ctx, const QCommandLineParser& p) {
  constexpr int kTrouble = 2;
  int code = kExitDone;
  // A wrong number of arguments also returns kTrouble; kExitUsage has the same value, 2.
  if (!Positionals(ctx, p, 2, "two files or targets, A and B", code)) return kTrouble;
  Side sides[2];
  FileKind kind = FileKind::None;
  for (int i = 0; i < 2; ++i) {
    Side& s = sides[i];
    s.text = p.positionalArguments()[i];
    std::error_code ec;
    s.isFile = std::filesystem::exists(FileName(s.text), ec);  // a FIFO too: refused when read
    if (s.isFile) {
      if (!ReadFileBytes(FileName(s.text), s.bytes, 1 << 20))
        return ctx.fail(QStringLiteral("%1: cannot be read").arg(s.text), kTrouble);
      // Only the two whole-record kinds can be compared, so a single-slot module file is refused
      // here.
      s.kind = KindOfLength(s.bytes.size());
      if (s.kind != FileKind::Config && s.kind != FileKind::Modules)
        return ctx.fail(QStringLiteral("%1: not a device configuration (1168 bytes) or module configuration (804 bytes) "
                                       "file; it has %2 bytes")
                            .arg(s.text)
                            .arg(s.bytes.size()),
                        kTrouble);
      // Two files must hold the same kind, and any file sets the kind that a device side is then
      // read as.
      if (kind != FileKind::None && kind != s.kind)
        return ctx.fail(QStringLiteral("%1 and %2 hold different records").arg(sides[0].text, s.text), kTrouble);
      kind = s.kind;
    } else {
      std::string why;
      // A side that is not an existing path must parse as a target before any device is contacted,
      // so a misspelt file name fails here without connecting.
      if (!ParseDeviceTarget(s.text.toStdString(), &why))
        return ctx.fail(QStringLiteral("%1: no such file, and not a device (%2)").arg(s.text, Q(why)), kTrouble);
    }
  }
  // When both sides are devices, their device configurations are compared.
  if (kind == FileKind::None) kind = FileKind::Config;
  for (Side& s : sides) {
    if (s.isFile) continue;
    DeviceSession session(ctx);
    // Each device side gets its own session, and the devices are read one after another; any
    // failure returns 2 in place of the code the session set.
    if (!session.open(s.text, code)) return kTrouble;
    std::vector<uint8_t> bytes;
    if (kind == FileKind::Config) {
      auto read = std::make_shared<ConfigReadTransfer>();
      if (!session.run(read, code)) return kTrouble;
      // Device records are encoded to the same bytes a file holds, so both sides are parsed the
      // same way below.
      bytes = EncodeDeviceConfig(read->config());
    } else {
      auto read = std::make_shared<ModuleReadTransfer>();
      if (!session.run(read, code)) return kTrouble;
      bytes = EncodeFullModuleConfig(read->result());
    }
    s.bytes.assign(bytes.begin(), bytes.end());
  }
  std::vector<FieldChange> changes;
  if (kind == FileKind::Config)
    changes = DiffRecords(*ParseDevConfFile(sides[0].bytes), *ParseDevConfFile(sides[1].bytes));
  else {
    TFullModuleConfig a, b;
    DecodeFullModuleConfig(reinterpret_cast<const uint8_t*>(sides[0].bytes.data()), sides[0].bytes.size(), a);
    DecodeFullModuleConfig(reinterpret_cast<const uint8_t*>(sides[1].bytes.data()), sides[1].bytes.size(), b);
    changes = DiffRecords(a, b);
  }
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("a")] = sides[0].text;
    doc[QStringLiteral("b")] = sides[1].text;
    doc[QStringLiteral("record")] = kind == FileKind::Config ? QStringLiteral("configuration") : QStringLiteral("modules");
    doc[QStringLiteral("same")] = changes.empty();
    doc[QStringLiteral("changes")] = ChangesJson(changes);
    ctx.printJson(doc);
  } else {
    QString text;
    for (const FieldChange& c : changes) text += Q(FieldChangeText(c)) + QLatin1Char('\n');
    ctx.out(changes.empty() ? QStringLiteral("No differences.\n") : text);
  }
  // 1 here means differences were found, not a failure; kExitFailed is reused because it has that
  // value.
  return changes.empty() ? kExitDone : kExitFailed;
}

// --- backups ------------------------------------------------------------------

int RunBackups(CliContext& ctx, const QCommandLineParser& p) {
  int code = kExitDone;
  if (!Positionals(ctx, p, 1, "one TARGET or device ID", code)) return code;
  const QString arg = p.positionalArguments()[0];
  bool isId = false;
  int32_t id = arg.toInt(&isId);
  if (!isId) {
    DeviceSession s(ctx);
    if (!s.open(arg, code)) return code;
    auto who = std::make_shared<IdentifyTransfer>();
    if (!s.run(who, code)) return code;
    id = who->summary().id;
  }
  const BackupStore store(ctx.dataFolder.toStdString());
  // The list may be empty; the text form then names the folder that was searched for that ID.
  const auto list = store.list(id);
  if (ctx.json) {
    QJsonArray a;
    for (const BackupEntry& e : list) {
      QJsonObject o;
      o[QStringLiteral("time")] = Q(e.time);
      o[QStringLiteral("kind")] = QString::fromLatin1(BackupKindName(e.kind));
      // Only meter-list backups carry a slot number.
      if (e.kind == BackupKind::MeterList) o[QStringLiteral("slot")] = e.slot;
      // The size is stored as a double because that is the JSON number type.
      o[QStringLiteral("size")] = double(e.size);
      o[QStringLiteral("path")] = Q(e.path);
      a.append(o);
    }
    QJsonObject doc;
    doc[QStringLiteral("id")] = id;
    doc[QStringLiteral("folder")] = Q(store.folder(id));
    doc[QStringLiteral("backups")] = a;
    ctx.printJson(doc);
  } else if (list.empty()) {
    ctx.out(QStringLiteral("No backups of device %1 in %2\n").arg(id).arg(Q(store.folder(id))));
  } else {
    for (const BackupEntry& e : list) {
      QString kind = QString::fromLatin1(BackupKindName(e.kind));
      if (e.kind == BackupKind::MeterList) kind += QStringLiteral(" %1").arg(e.slot);
      // The kind is padded to 7 characters so the paths line up; a longer kind pushes its line
      // out.
      ctx.out(QStringLiteral("%1  %2  %3\n").arg(Q(e.time), kind.leftJustified(7), Q(e.path)));
    }
  }
  return kExitDone;
}

}  // namespace tarn::cli

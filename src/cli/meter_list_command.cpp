// tarnctl meter-list read|write: a module slot's meter list as CSV lines
// "Nb;Device ID;MBus Nb", as the configurator's "Export list" writes them.
#include "cli/command_table.h"
#include "cli/device_session.h"
#include "core/config/config_transfer.h"
#include "core/fleet/backup_store.h"
#include "core/modules/meter_list.h"
#include "core/modules/meter_list_transfer.h"
#include "core/modules/module_transfer.h"
#include "core/shell/ini.h"

namespace tarn::cli {
namespace {

// -o/--output only matters for read: the CSV goes to this file instead of standard output. The
// write path never looks at it.
const QCommandLineOption kCsvOutput({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Save the list to this CSV file."), QStringLiteral("FILE.csv"));
// Without --yes, a write asks first. It then needs a terminal on standard input and stops with
// kExitDeclined before the device is opened.
const QCommandLineOption kYesWrite({QStringLiteral("y"), QStringLiteral("yes")},
                                   QStringLiteral("Write without asking."));

// The Nb column is the position in the list counted from 1, not a stored field. Example: a first
// meter with deviceId 12345678 and mbusNb 3 gives the row {"1", "12345678", "3"}.
std::vector<MeterRowText> Rows(const std::vector<MeterEntry>& meters) {
  std::vector<MeterRowText> rows;
  for (std::size_t i = 0; i < meters.size(); ++i)
    rows.push_back({std::to_string(i + 1), std::to_string(meters[i].deviceId), std::to_string(meters[i].mbusNb)});
  return rows;
}

// Opens the target, checks that the slot keeps a meter list and reads it.
struct SlotList {
  // The identity of the opened device. It is used in messages, in the JSON output and as the key
  // under which a write's backup is saved.
  DeviceSummary device;
  // The completed read. Its form() and list() give the list layout and its raw contents, used both
  // for read output and for the backup taken before a write.
  std::shared_ptr<MeterListReadTransfer> read;
};

// Runs identify, then the module read, then the meter-list read, and stops at the first failure
// with code set by the session. SLOT here is the 0-based index; messages add 1.
bool ReadSlot(CliContext& ctx, DeviceSession& s, uint16_t slot, SlotList& out, int& code) {
  auto who = std::make_shared<IdentifyTransfer>();
  auto modules = std::make_shared<ModuleReadTransfer>();
  if (!s.run(who, code) || !s.run(modules, code)) return false;
  out.device = who->summary();
  // An empty string means the slot's module type and the firmware revision allow a meter list. Any
  // other text is the reason shown to the user.
  const std::string no = MeterListUnavailable(modules->result().type(slot), FirmwareRevision(out.device.version));
  if (!no.empty()) {
    code = ctx.fail(QStringLiteral("%1, slot %2: %3").arg(SummaryLine(out.device)).arg(slot + 1).arg(Q(no)));
    return false;
  }
  out.read = std::make_shared<MeterListReadTransfer>(slot);
  return s.run(out.read, code);
}

}  // namespace

void AddMeterListOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("read or write."));
  p.addPositionalArgument(QStringLiteral("TARGET"), QStringLiteral("The device."));
  p.addPositionalArgument(QStringLiteral("SLOT"), QStringLiteral("The module slot, 1 to 6."));
  p.addPositionalArgument(QStringLiteral("FILE.csv"), QStringLiteral("write: the list to write."));
  p.addOption(kCsvOutput);
  p.addOption(kYesWrite);
}

// All arguments are checked first, and for write the CSV file is parsed, before any connection, so
// usage and file errors cost no device traffic. Both actions then read the slot's present list:
// read prints or saves it, while write backs it up, sends the new list and reads it back to
// compare.
int RunMeterList(CliContext& ctx, const QCommandLineParser& p) {
  const QStringList a = p.positionalArguments();
  const QString action = a.value(0);
  const bool writing = action == QLatin1String("write");
  if (action != QLatin1String("read") && !writing)
    return ctx.fail(QStringLiteral("expected read or write (tarnctl meter-list --help)"), kExitUsage);
  // read takes ACTION TARGET SLOT (3 positionals); write also takes FILE.csv (4).
  if (a.size() != (writing ? 4 : 3))
    return ctx.fail(writing ? QStringLiteral("expected write TARGET SLOT FILE.csv")
                            : QStringLiteral("expected read TARGET SLOT"),
                    kExitUsage);
  bool isNumber = false;
  const int slotNumber = a[2].toInt(&isNumber);
  if (!isNumber || slotNumber < 1 || slotNumber > int(TFullModuleConfig::kSlots))
    return ctx.fail(QStringLiteral("SLOT is 1 to 6, not \"%1\"").arg(a[2]), kExitUsage);
  // Converts to the 0-based index the transfers take, so SLOT 1 becomes slot 0.
  const auto slot = uint16_t(slotNumber - 1);

  std::vector<MeterRowText> fromFile;
  if (writing) {
    std::string text, why;
    // 1 << 20 (1 MiB) is the size limit passed with the path.
    if (!ReadFileBytes(FileName(a[3]), text, 1 << 20))
      return ctx.fail(QStringLiteral("%1: cannot be read").arg(a[3]));
    // The rows are parsed against the long form, because the slot's real form is known only after
    // the device is read. MetersFromRows checks them against that form later.
    auto rows = ReadMeterListCsv(text, TMBusDeviceList::kLongMeters, why);
    if (!rows) return ctx.fail(QStringLiteral("%1: %2").arg(a[3], Q(why)));
    fromFile = *rows;
  }
  const bool ask = writing && !p.isSet(kYesWrite);
  // When a prompt would be needed but there is no terminal, this fails before connecting, so
  // nothing is sent.
  if (ask && !ctx.inputIsTerminal)
    return ctx.fail(QStringLiteral("no terminal to ask on: add --yes to write without asking"), kExitDeclined);

  int code = kExitDone;
  DeviceSession s(ctx);
  if (!s.open(a[1], code)) return code;
  SlotList present;
  if (!ReadSlot(ctx, s, slot, present, code)) return code;
  // The form fixes the list layout. It decodes the present list, encodes the new one and sizes the
  // backup.
  const MeterListForm form = present.read->form();
  const auto presentMeters = MeterEntries(present.read->list(), form);

  if (!writing) {
    const std::string csv = MeterListCsv(Rows(presentMeters));
    if (p.isSet(kCsvOutput)) {
      if (!WriteFileAtomic(FileName(p.value(kCsvOutput)), csv))
        return ctx.fail(QStringLiteral("%1: cannot be written").arg(p.value(kCsvOutput)));
    } else if (!ctx.json) {
      ctx.out(Q(csv));
    }
    if (ctx.json) {
      QJsonArray meters;
      for (const MeterEntry& m : presentMeters)
        meters.append(QJsonObject{{QStringLiteral("deviceId"), qint64(m.deviceId)},
                                  {QStringLiteral("mbusNb"), int(m.mbusNb)}});
      ctx.printJson(QJsonObject{{QStringLiteral("device"), SummaryJson(present.device)},
                                {QStringLiteral("slot"), slotNumber},
                                {QStringLiteral("form"), QString::fromLatin1(MeterListFormName(form))},
                                {QStringLiteral("meters"), meters}});
    } else if (p.isSet(kCsvOutput)) {
      ctx.out(QStringLiteral("%1 of slot %2 of %3 saved to %4\n")
                  .arg(Counted(qint64(presentMeters.size()), "meter", "meters"))
                  .arg(slotNumber)
                  .arg(SummaryLine(present.device), p.value(kCsvOutput)));
    }
    return kExitDone;
  }

  std::string why;
  // Here the file rows meet the slot's actual form. A row that fit the long form but not this one
  // fails now, while nothing has been sent yet.
  const auto meters = MetersFromRows(fromFile, form, why);
  if (!meters) return ctx.fail(QStringLiteral("%1: %2").arg(a[3], Q(why)));
  const auto list = BuildMeterList(*meters, form, why);
  if (!list) return ctx.fail(QStringLiteral("%1: %2").arg(a[3], Q(why)));
  // The prompt shows both the new count and the count the slot holds now, so the user sees what
  // gets replaced.
  if (ask && !ctx.confirm(QStringLiteral("Really write %1 to the meter list of slot %2 of %3 (it holds %4 now)?")
                              .arg(Counted(qint64(meters->size()), "meter", "meters"))
                              .arg(slotNumber)
                              .arg(SummaryLine(present.device))
                              .arg(presentMeters.size())))
    return ctx.fail(QStringLiteral("%1: not confirmed; nothing was written").arg(s.name()), kExitDeclined);

  // What the slot held, as just read, is kept before anything is sent.
  const TMBusDeviceList& previous = present.read->list();
  // Exactly MeterListLength(form) bytes of the list as read are kept.
  const std::vector<uint8_t> previousBytes(previous.data(), previous.data() + MeterListLength(form));
  std::string failed;
  // The backup must be saved before the write starts. If saving fails, the command returns here
  // and the device is left untouched.
  const auto backup = BackupStore(ctx.dataFolder.toStdString())
                          .saveMeterList(present.device.id, slotNumber, previousBytes,
                                         BackupStore::Clock::now(), &failed);
  if (!backup) return ctx.fail(QStringLiteral("%1: %2 Nothing was written.").arg(s.name(), Q(failed)));

  auto write = std::make_shared<MeterListWriteTransfer>(MeterListWriteTransfer::Kind::Write, slot, *list, form);
  if (!s.run(write, code)) return code;
  auto back = std::make_shared<MeterListReadTransfer>(slot);
  if (!s.run(back, code)) return code;
  // The write counts only if the read-back has the same form and decodes to the same meter
  // entries. Otherwise the command fails, while the backup saved above stays on disk.
  if (back->form() != form || MeterEntries(back->list(), back->form()) != *meters)
    return ctx.fail(QStringLiteral("%1, slot %2: the meter list read back differs from what was written")
                        .arg(s.name())
                        .arg(slotNumber));
  if (ctx.json)
    ctx.printJson(QJsonObject{{QStringLiteral("device"), SummaryJson(present.device)},
                              {QStringLiteral("slot"), slotNumber},
                              {QStringLiteral("form"), QString::fromLatin1(MeterListFormName(form))},
                              {QStringLiteral("written"), int(meters->size())},
                              {QStringLiteral("backup"), Q(*backup)}});
  else
    ctx.out(QStringLiteral("Meter list stored: %1 in slot %2 of %3, checked by reading it back.\n"
                           "Backup of the previous meter list: %4\n")
                .arg(Counted(qint64(meters->size()), "meter", "meters"))
                .arg(slotNumber)
                .arg(SummaryLine(present.device), Q(*backup)));
  return kExitDone;
}

}  // namespace tarn::cli

// tarnctl wave-list read|write: the wave radio device list of a device on
// USB, as the CSV file the configurator's "Export CSV file" writes (UTF-16LE
// with a byte-order mark; one line per node, "level;MAC1;MAC2;MAC3;MAC4").
// The device takes and gives its list over the USB link only.
#include "cli/command_table.h"
#include "cli/device_session.h"
#include "core/config/config_transfer.h"
#include "core/link/device_target.h"
#include "core/shell/ini.h"
#include "core/wave/wave_list.h"
#include "core/wave/wave_list_transfer.h"

namespace tarn::cli {
namespace {

// Without --yes, write asks before uploading and needs a terminal to do so.
const QCommandLineOption kYesWrite({QStringLiteral("y"), QStringLiteral("yes")},
                                   QStringLiteral("Upload without asking."));

// A list file larger than this is no device list.
constexpr std::size_t kMaxListFile = 4u << 20;

}  // namespace

void AddWaveListOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("read or write."));
  p.addPositionalArgument(QStringLiteral("TARGET"), QStringLiteral("usb or usb:SERIAL."));
  p.addPositionalArgument(QStringLiteral("FILE.csv"), QStringLiteral("read: where the list goes; write: the list."));
  p.addOption(kYesWrite);
}

// Both actions take usb or usb:SERIAL and a file. For write, the file is read, parsed and built
// into list bytes before the device is opened. Both actions then identify the device. read
// downloads the list and saves it as CSV; write uploads the bytes and downloads them again to
// compare.
int RunWaveList(CliContext& ctx, const QCommandLineParser& p) {
  const QStringList a = p.positionalArguments();
  const QString action = a.value(0);
  const bool writing = action == QLatin1String("write");
  if (action != QLatin1String("read") && !writing)
    return ctx.fail(QStringLiteral("expected read or write (tarnctl wave-list --help)"), kExitUsage);
  if (a.size() != 3)
    return ctx.fail(QStringLiteral("expected %1 usb[:SERIAL] FILE.csv").arg(action), kExitUsage);
  const QString targetText = a[1];
  const QString file = a[2];
  std::string why;
  // The parser also accepts other target kinds; they are refused next, since this list goes over
  // USB only.
  const auto target = ParseDeviceTarget(targetText.toStdString(), &why);
  if (!target) return ctx.fail(Q(why), kExitUsage);
  if (target->kind != DeviceTarget::Kind::Usb)
    return ctx.fail(QStringLiteral("%1: the wave device list travels over USB only; use usb or usb:SERIAL")
                        .arg(targetText),
                    kExitUsage);

  std::vector<uint8_t> list;
  std::size_t nodes = 0;
  if (writing) {
    std::string text;
    if (!ReadFileBytes(FileName(file), text, kMaxListFile))
      return ctx.fail(QStringLiteral("%1: cannot be read (missing, unreadable or larger than 4 MiB)").arg(file));
    // The file goes to the parser as raw bytes, not as decoded text.
    const auto tree = ReadWaveListCsvFile(std::vector<uint8_t>(text.begin(), text.end()), why);
    if (!tree) return ctx.fail(QStringLiteral("%1: %2").arg(file, Q(why)));
    // A tree that parsed can still be refused when it is built into list bytes, with its own
    // reason.
    const auto bytes = BuildWaveList(*tree, why);
    if (!bytes) return ctx.fail(QStringLiteral("%1: %2").arg(file, Q(why)));
    list = *bytes;
    // The node count is used only for the prompt and the report.
    nodes = WaveNodeCount(*tree);
  }
  const bool ask = writing && !p.isSet(kYesWrite);
  // When a prompt would be needed without a terminal, this fails before any connection.
  if (ask && !ctx.inputIsTerminal)
    return ctx.fail(QStringLiteral("no terminal to ask on: add --yes to upload without asking"), kExitDeclined);

  int code = kExitDone;
  DeviceSession s(ctx);
  if (!s.open(targetText, code)) return code;
  auto who = std::make_shared<IdentifyTransfer>();
  if (!s.run(who, code)) return code;
  const DeviceSummary device = who->summary();

  if (!writing) {
    auto read = std::make_shared<WaveListDownloadTransfer>();
    if (!s.run(read, code)) return code;
    const std::vector<uint8_t> csv = WaveListCsvFile(read->tree());
    // The CSV bytes are written whole through WriteFileAtomic.
    if (!WriteFileAtomic(FileName(file), std::string(csv.begin(), csv.end())))
      return ctx.fail(QStringLiteral("%1: cannot be written").arg(file));
    const std::size_t count = WaveNodeCount(read->tree());
    if (ctx.json)
      ctx.printJson(QJsonObject{{QStringLiteral("device"), SummaryJson(device)},
                                {QStringLiteral("nodes"), int(count)},
                                {QStringLiteral("file"), file}});
    else
      ctx.out(QStringLiteral("Device list of %1 (%2) saved to %3\n")
                  .arg(SummaryLine(device))
                  .arg(Counted(qint64(count), "device or repeater", "devices and repeaters"))
                  .arg(file));
    return kExitDone;
  }

  if (ask && !ctx.confirm(QStringLiteral("Really upload the device list (%1) to %2? "
                                         "It replaces the list the device keeps.")
                              .arg(Counted(qint64(nodes), "device or repeater", "devices and repeaters"))
                              .arg(SummaryLine(device))))
    return ctx.fail(QStringLiteral("%1: not confirmed; nothing was uploaded").arg(s.name()), kExitDeclined);
  auto write = std::make_shared<WaveListUploadTransfer>(list);
  if (!s.run(write, code)) return code;
  // The device checked the CRC; reading the list back shows it keeps what was sent.
  auto back = std::make_shared<WaveListDownloadTransfer>();
  if (!s.run(back, code)) return code;
  // The read-back is compared as raw bytes with what was built from the file. Any difference in
  // order or content fails, even when the node count matches.
  if (back->bytes() != list)
    return ctx.fail(QStringLiteral("%1: the device list read back differs from what was uploaded").arg(s.name()));
  if (ctx.json)
    ctx.printJson(QJsonObject{{QStringLiteral("device"), SummaryJson(device)},
                              {QStringLiteral("written"), int(nodes)}});
  else
    ctx.out(QStringLiteral("List uploaded: %1 to %2, checked by reading it back.\n")
                .arg(Counted(qint64(nodes), "device or repeater", "devices and repeaters"))
                .arg(SummaryLine(device)));
  return kExitDone;
}

}  // namespace tarn::cli

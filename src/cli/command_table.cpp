/*
 * Holds tarnctl's command table and the dispatcher that runs it. RunTarnctl takes the first
 * argument as the command name and answers help and --version itself. Otherwise it builds a
 * QCommandLineParser from the shared options plus the row's addOptions. It parses the remaining
 * arguments and passes the parser to the row's run function. The rows' texts also produce the
 * general usage and decide whether a command is offered --timeout.
 */
#include "cli/command_table.h"

#include <QCoreApplication>

namespace tarn::cli {

// The table is a function-local static, so it is built on the first call and every later call
// returns the same vector; the row pointer RunTarnctl keeps stays valid for that reason.
const std::vector<CliCommand>& Commands() {
  static const std::vector<CliCommand> table = {
      {"discover", "[--broadcast-address A] [--port P] [--wait S]",
       "List the devices that answer a discovery broadcast.", AddDiscoverOptions, RunDiscover},
      {"info", "TARGET", "Show who the device is.", AddTargetOnly, RunInfo},
      {"read-config", "TARGET -o FILE.devconf", "Save the device configuration to a file.", AddReadOptions,
       RunReadConfig},
      {"write-config", "TARGET FILE.devconf [--yes]", "Write a configuration file to the device.", AddWriteOptions,
       RunWriteConfig},
      {"read-modules", "TARGET -o FILE.modconf", "Save the module configuration to a file.", AddReadOptions,
       RunReadModules},
      {"write-modules", "TARGET FILE.modconf [--yes] [--reseal]", "Write a module configuration file to the device.",
       AddWriteModulesOptions, RunWriteModules},
      {"diff", "A B", "Show what differs between two configurations (files or devices).", AddDiffOptions, RunDiff},
      {"meter-list", "read TARGET SLOT [-o FILE.csv] | write TARGET SLOT FILE.csv [--yes]",
       "Read or write the meter list of an M-Bus module slot (CSV: Nb;Device ID;MBus Nb).", AddMeterListOptions,
       RunMeterList},
      {"wave-list", "read usb[:SERIAL] FILE.csv | write usb[:SERIAL] FILE.csv [--yes]",
       "Read or upload the wave radio device list over USB (CSV: level;MAC1;MAC2;MAC3;MAC4).", AddWaveListOptions,
       RunWaveList},
      {"backups", "TARGET|ID", "List the backups kept of a device.", AddBackupsOptions, RunBackups},
      {"archive", "read TARGET --array N [--csv FILE] | erase TARGET [--yes]",
       "Read an archive array (records as JSON or the CSV report), or erase all arrays.", AddArchiveOptions, RunArchive},
      {"tarn", "read HOST[:PORT] --password P --array N [--tarn-system] [--csv FILE]",
       "Read an archive array over the device's remote-server port (default 37777), as a Tarn System server does.",
       AddTarnOptions, RunTarn},
      {"flash", "TARGET FILE [--verify] [--direct] [--yes]",
       "Upload firmware (.upd, HEX, S-record, binary): to the data flash, or with --direct (USB) through the uploader.",
       AddFlashOptions, RunFlash},
      {"verify", "TARGET FILE [--direct]",
       "Compare the firmware in the device's data flash (or program memory) with a file.", AddVerifyOptions, RunVerify},
      {"convert", "IN OUT.upd", "Write a firmware file as an update file (.upd).", AddConvertOptions, RunConvert},
      {"image-info", "FILE [--write-binary OUT]", "Show a firmware file's kind, base, length and CRC-16.",
       AddImageInfoOptions, RunImageInfo},
      {"fleet",
       "check LIST.ini | update LIST.ini FILE.upd --type BREL|BRReader|all [--parallel N] [--compare] "
       "[--expect-build N] [--resume] [--csv RESULTS] [--yes]",
       "Check or update every ticked device of an update list, each over its own connection.", AddFleetOptions,
       RunFleet},
  };
  return table;
}

namespace {

const char kTargets[] =
    "TARGET is host[:port] (configuration port, default 37770), usb (the first\n"
    "Tarnwell III on USB) or usb:SERIAL.\n";
const char kExitCodes[] =
    "Exit codes: 0 done, 1 device or file error, 2 usage error, 3 declined\n"
    "(not confirmed: nothing was done).";

// Whether a command talks to a device (and so takes a target and a time-out).
bool TalksToADevice(const CliCommand& c) {
  // The decision rests on the arguments text alone: a row counts if it mentions TARGET, usb or
  // HOST, and discover counts by name. The diff, convert, image-info and fleet rows mention none
  // of these and so get no --timeout.
  const std::string args = c.arguments;
  return args.find("TARGET") != std::string::npos || args.find("usb") != std::string::npos ||
         args.find("HOST") != std::string::npos ||
         std::string(c.name) == "discover";
}

// Each row becomes a two-line entry, with the name and its arguments first and the summary
// indented beneath.
QString Usage() {
  QString s = QStringLiteral("Usage: tarnctl COMMAND [options] [--json]\n\nCommands:\n");
  for (const CliCommand& c : Commands())
    s += QStringLiteral("  %1 %2\n      %3\n")
             .arg(QString::fromLatin1(c.name), QString::fromLatin1(c.arguments), QString::fromLatin1(c.summary));
  s += QStringLiteral("\n") + QString::fromLatin1(kTargets) + QString::fromLatin1(kExitCodes) +
       QStringLiteral("\nRun tarnctl COMMAND --help for a command's options.\n");
  return s;
}

}  // namespace

int RunTarnctl(const QStringList& arguments, CliContext& ctx) {
  // value(1) is empty when no command was given, so a bare tarnctl takes the usage branch.
  const QString first = arguments.value(1);
  if (first.isEmpty() || first == QLatin1String("--help") || first == QLatin1String("-h") ||
      first == QLatin1String("help")) {
    (first.isEmpty() ? ctx.err : ctx.out)(Usage());
    return first.isEmpty() ? kExitUsage : kExitDone;
  }
  if (first == QLatin1String("--version")) {
    ctx.out(QStringLiteral("tarnctl %1\n").arg(QStringLiteral(TARN_VERSION)));
    return kExitDone;
  }
  const CliCommand* command = nullptr;
  // Names are unique in the table, so at most one row matches.
  for (const CliCommand& c : Commands())
    if (first == QLatin1String(c.name)) command = &c;
  if (!command) return ctx.fail(QStringLiteral("unknown command \"%1\" (tarnctl --help lists them)").arg(first), kExitUsage);

  QCommandLineParser parser;
  const bool device = TalksToADevice(*command);
  parser.setApplicationDescription(QString::fromLatin1(command->summary) + QStringLiteral("\n\n") +
                                   (device ? QString::fromLatin1(kTargets) : QString()) + QString::fromLatin1(kExitCodes));
  // A single-dash word such as -output is read as the long option --output rather than as a
  // cluster of one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
  const QCommandLineOption json(QStringLiteral("json"), QStringLiteral("Print one JSON document on stdout."));
  const QCommandLineOption timeout(QStringLiteral("timeout"),
                                   QStringLiteral("Reply time-out in milliseconds (default 10000)."),
                                   QStringLiteral("MS"));
  parser.addOption(help);
  parser.addOption(json);
  // --timeout is registered only for device commands, so giving it to any other command is an
  // unknown option and a usage error.
  if (device) parser.addOption(timeout);
  // The command's own options and positionals are added after the shared ones, on the same parser.
  command->addOptions(parser);

  // The command name is removed and folded into the program slot, which the parser skips, so the
  // positional arguments start right after the command.
  QStringList args = arguments;
  args.removeAt(1);
  args[0] = QStringLiteral("tarnctl ") + first;
  if (!parser.parse(args)) {
    // The parse failed, so isSet cannot be used; the raw arguments are searched for --json to
    // decide whether the error also goes out as JSON.
    ctx.json = args.contains(QStringLiteral("--json"));
    return ctx.fail(parser.errorText() + QStringLiteral(" (tarnctl %1 --help)").arg(first), kExitUsage);
  }
  ctx.json = parser.isSet(json);
  if (parser.isSet(help)) {
    // Qt names the program by its path; the usage line names the command.
    QString text = parser.helpText();
    // The program path in Qt's usage line is replaced. For example, "Usage: <path> [options]
    // TARGET" becomes "Usage: tarnctl info [options] TARGET"; the 7 is the length of "Usage: ".
    const qsizetype at = text.indexOf(QStringLiteral(" [options]"));
    if (text.startsWith(QStringLiteral("Usage: ")) && at > 0)
      text.replace(7, at - 7, QStringLiteral("tarnctl ") + first);
    ctx.out(text);
    return kExitDone;
  }
  if (device && parser.isSet(timeout)) {
    bool ok = false;
    const int ms = parser.value(timeout).toInt(&ok);
    // Accepted values run from 1 ms to ten minutes. "0", "abc" and "700000" are usage errors, and
    // without the option the context keeps its default.
    if (!ok || ms < 1 || ms > 600000)
      return ctx.fail(QStringLiteral("--timeout %1: expected milliseconds from 1 to 600000").arg(parser.value(timeout)),
                      kExitUsage);
    ctx.replyTimeoutMs = ms;
  }
  // The command runs with ctx.json and ctx.replyTimeoutMs already set from this command line.
  return command->run(ctx, parser);
}

}  // namespace tarn::cli

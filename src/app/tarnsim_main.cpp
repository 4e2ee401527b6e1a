// tarnsim: simulated Tarnwell III devices on loopback, for trying the
// configurator without hardware and for end-to-end tests.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/common/device_text.h"
#include "core/config/device_config.h"
#include "sim/hid/sim_usb_server.h"
#include "sim/server/sim_farm.h"

namespace {

using tarn::sim::FaultPlan;

// Shown by --help; it passes through fromLatin1, so it has to stay plain Latin-1 text.
const char kDescription[] =
    "Serves simulated Tarnwell III devices: the configuration port (masked frames),\n"
    "the log port (text) and discovery answers over UDP.\n"
    "\n"
    "With --devices N, device k (k = 0 .. N-1) is reachable at the --bind address\n"
    "plus k (127.0.0.2, 127.0.0.3, ...) on the same port numbers, has ID + k and a\n"
    "host name numbered from 1. All devices hear discovery requests sent to the\n"
    "broadcast address at the broadcast port and answer from their own address at\n"
    "their configuration port. 127.0.0.1 is left to the configurator, whose own\n"
    "discovery socket sits there at the broadcast port.\n"
    "\n"
    "Faults apply to every device's configuration port. Counts (--drop, --corrupt,\n"
    "--error-count) run down as they are used; the others hold for every reply.\n"
    "Keep --noise small: the configurator keeps 2048 bytes of a reply.";

// Options with a fourth argument have a default, and p.value returns that default when the option
// is not given; for example, --port gives "37770". Options without a default are read in main only
// after an isSet check. Options without a value name are plain flags. The configuration port and
// the discovery port share the default 37770.
struct Cli {
  QCommandLineOption devices{QStringLiteral("devices"), QStringLiteral("Number of devices (1-253)."),
                             QStringLiteral("N"), QStringLiteral("1")};
  QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Configuration port; 0 takes a free one."),
                          QStringLiteral("PORT"), QStringLiteral("37770")};
  QCommandLineOption tarnPort{QStringLiteral("tarn-port"),
                              QStringLiteral("Remote-server port (Tarn System packets); 0 takes a free one."),
                              QStringLiteral("PORT"), QStringLiteral("37777")};
  QCommandLineOption logPort{QStringLiteral("log-port"), QStringLiteral("Log port; 0 takes a free one."),
                             QStringLiteral("PORT"), QStringLiteral("37779")};
  QCommandLineOption broadcastPort{QStringLiteral("broadcast-port"),
                                   QStringLiteral("Discovery (broadcast) port; 0 takes a free one."),
                                   QStringLiteral("PORT"), QStringLiteral("37770")};
  QCommandLineOption broadcastAddress{QStringLiteral("broadcast-address"),
                                     QStringLiteral("Address discovery requests are sent to."),
                                     QStringLiteral("ADDRESS"), QStringLiteral("127.255.255.255")};
  QCommandLineOption noDiscovery{QStringLiteral("no-discovery"), QStringLiteral("Do not answer discovery.")};
  QCommandLineOption answerBroadcast{
      QStringLiteral("answer-broadcast"),
      QStringLiteral("Answer discovery by broadcast (to the broadcast address), as a device outside the asker's "
                     "networks does.")};
  QCommandLineOption bind{QStringLiteral("bind"), QStringLiteral("Address of the first device (loopback only)."),
                          QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.2")};
  QCommandLineOption allowNonLoopback{QStringLiteral("allow-non-loopback"),
                                      QStringLiteral("Allow --bind and --broadcast-address outside 127.0.0.0/8.")};
  QCommandLineOption type{QStringLiteral("type"), QStringLiteral("Device type (1 BREL, 10 BRReader)."),
                          QStringLiteral("TYPE")};
  QCommandLineOption version{QStringLiteral("version"),
                             QStringLiteral("Device Version (200 x variant + firmware revision)."),
                             QStringLiteral("VERSION")};
  QCommandLineOption id{QStringLiteral("id"), QStringLiteral("Device ID of the first device."), QStringLiteral("ID")};
  QCommandLineOption hostName{QStringLiteral("host-name"), QStringLiteral("Host name (at most 15 characters)."),
                              QStringLiteral("NAME")};
  QCommandLineOption devconf{QStringLiteral("devconf"),
                             QStringLiteral("Start from this device configuration file (1168 bytes)."),
                             QStringLiteral("FILE")};
  QCommandLineOption drop{QStringLiteral("drop"), QStringLiteral("Drop the next N replies."), QStringLiteral("N")};
  QCommandLineOption corrupt{QStringLiteral("corrupt"),
                             QStringLiteral("Send the next N replies with a wrong checksum."), QStringLiteral("N")};
  QCommandLineOption pieces{QStringLiteral("pieces"), QStringLiteral("Write replies in pieces of K bytes."),
                            QStringLiteral("K")};
  QCommandLineOption pieceDelay{QStringLiteral("piece-delay"), QStringLiteral("Pause between pieces, ms."),
                                QStringLiteral("MS")};
  QCommandLineOption noiseBytes{QStringLiteral("noise"), QStringLiteral("Write N noise bytes before every reply."),
                                QStringLiteral("N")};
  QCommandLineOption stray{QStringLiteral("stray"),
                           QStringLiteral("Send the next N replies behind a frame nobody asked for."), QStringLiteral("N")};
  QCommandLineOption delay{QStringLiteral("delay"), QStringLiteral("Delay every reply by MS milliseconds."),
                           QStringLiteral("MS")};
  QCommandLineOption closeAfter{QStringLiteral("close-after"),
                                QStringLiteral("Close a connection once N of its requests are answered."),
                                QStringLiteral("N")};
  QCommandLineOption errorReply{QStringLiteral("error-reply"),
                                QStringLiteral("Answer requests with this error code instead (0x0000, 0x0900, 0x7F01)."),
                                QStringLiteral("CODE")};
  QCommandLineOption errorCount{QStringLiteral("error-count"),
                                QStringLiteral("How many requests --error-reply answers (default 1)."),
                                QStringLiteral("N"), QStringLiteral("1")};
  QCommandLineOption corruptStored{QStringLiteral("corrupt-stored-at"),
                                   QStringLiteral("Store the firmware chunk that covers OFFSET with that byte changed "
                                                  "(once), as a failing memory would."),
                                   QStringLiteral("OFFSET")};
  QCommandLineOption badOffsets{QStringLiteral("bad-offsets"),
                                QStringLiteral("Answer the next N firmware chunks with an offset one byte too far."),
                                QStringLiteral("N")};
  QCommandLineOption endlessArchive{QStringLiteral("endless-archive"),
                                    QStringLiteral("Archive arrays never end: past the last record the records come "
                                                   "again at ever higher addresses.")};
  QCommandLineOption restartMs{QStringLiteral("restart-ms"),
                               QStringLiteral("After installing firmware the device is away this long: its "
                                              "configuration port takes no connection (default 0)."),
                               QStringLiteral("MS")};
  QCommandLineOption buildAfterInstall{QStringLiteral("build-after-install"),
                                       QStringLiteral("The device's Version once it has installed firmware from "
                                                      "its flash (default: unchanged)."),
                                       QStringLiteral("VERSION")};
  QCommandLineOption usb{QStringLiteral("usb"),
                         QStringLiteral("Also serve a simulated USB device on the local socket NAME; tarnctl reaches it "
                                        "as TARGET usb when TARNWELL_SIM_USB=NAME is set."),
                         QStringLiteral("NAME")};
  QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("Do not print the devices' log lines.")};

  // An option left out of this list is unknown to the parser, so process() rejects it on the
  // command line.
  void addTo(QCommandLineParser& p) {
    for (QCommandLineOption* o : {&devices, &port, &logPort, &tarnPort, &broadcastPort, &broadcastAddress, &noDiscovery, &answerBroadcast, &bind,
                                  &allowNonLoopback, &type, &version, &id, &hostName, &devconf, &drop, &corrupt,
                                  &pieces, &pieceDelay, &noiseBytes, &stray, &delay, &closeAfter, &errorReply, &errorCount,
                                  &corruptStored, &badOffsets, &endlessArchive, &restartMs, &buildAfterInstall, &usb, &quiet})
      p.addOption(*o);
  }
};

// Every argument or setup error ends here with status 2; [[noreturn]] lets callers use the checked
// value right after the call.
[[noreturn]] void refuse(const QString& why) {
  std::fprintf(stderr, "tarnsim: %s\n", qPrintable(why));
  std::exit(2);
}

// A whole number in [lo, hi]; decimal, or hexadecimal with 0x.
long long number(const QCommandLineParser& p, const QCommandLineOption& o, long long lo, long long hi) {
  const QString text = p.value(o);
  bool ok = false;
  // The prefix is matched in any case, so "0X1F" reads as 31, and "0x0900" for --error-reply reads
  // as 2304. A sign or a decimal point after the prefix fails the base-16 parse.
  const long long v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                                : text.toLongLong(&ok, 10);
  // ok is false for empty text, text that is not a number, or overflow. A value outside the range
  // is refused with the option's first name, as in "--devices 300: expected a number from 1 to
  // 253".
  if (!ok || v < lo || v > hi)
    refuse(QStringLiteral("--%1 %2: expected a number from %3 to %4").arg(o.names().first(), text).arg(lo).arg(hi));
  return v;
}

// Only an address that converts to IPv4 is accepted, so IPv6 text and host names are refused.
QHostAddress address(const QCommandLineParser& p, const QCommandLineOption& o, bool allowNonLoopback) {
  const QHostAddress a(p.value(o));
  bool ok = false;
  a.toIPv4Address(&ok);
  if (!ok) refuse(QStringLiteral("--%1 %2: not an IPv4 address").arg(o.names().first(), p.value(o)));
  if (!allowNonLoopback && !tarn::sim::IsLoopback(a))
    refuse(QStringLiteral("--%1 %2 is not a loopback address (127.0.0.0/8); add --allow-non-loopback to serve a "
                          "real network")
               .arg(o.names().first(), p.value(o)));
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnsim"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TARN_VERSION));

  QCommandLineParser p;
  p.setApplicationDescription(QString::fromLatin1(kDescription));
  p.addHelpOption();
  Cli cli;
  cli.addTo(p);
  p.process(app);
  if (!p.positionalArguments().isEmpty())
    refuse(QStringLiteral("unexpected argument %1").arg(p.positionalArguments().first()));

  // One flag lifts the loopback rule for both --bind and --broadcast-address.
  const bool anyAddress = p.isSet(cli.allowNonLoopback);
  tarn::sim::SimEndpoints ep;
  ep.address = address(p, cli.bind, anyAddress);
  ep.broadcastAddress = address(p, cli.broadcastAddress, anyAddress);
  // The range check comes before the cast, so the value always fits quint16; 0 is passed on for
  // the port to be chosen when it is bound.
  ep.configPort = static_cast<quint16>(number(p, cli.port, 0, 65535));
  ep.logPort = static_cast<quint16>(number(p, cli.logPort, 0, 65535));
  ep.tarnPort = static_cast<quint16>(number(p, cli.tarnPort, 0, 65535));
  ep.broadcastPort = static_cast<quint16>(number(p, cli.broadcastPort, 0, 65535));
  ep.discovery = !p.isSet(cli.noDiscovery);
  ep.answerByBroadcast = p.isSet(cli.answerBroadcast);
  const int count = static_cast<int>(number(p, cli.devices, 1, 253));

  tarn::sim::DeviceIdentity identity;
  std::optional<tarn::TDeviceConfig> base;
  // The file has to hold exactly TDeviceConfig::Size bytes, and base is dereferenced without a
  // check; this relies on decoding succeeding for a full-length input.
  if (p.isSet(cli.devconf)) {
    QFile f(p.value(cli.devconf));
    if (!f.open(QIODevice::ReadOnly)) refuse(QStringLiteral("cannot read %1: %2").arg(f.fileName(), f.errorString()));
    const QByteArray bytes = f.readAll();
    if (bytes.size() != static_cast<qsizetype>(tarn::TDeviceConfig::Size))
      refuse(QStringLiteral("%1 holds %2 bytes; a device configuration file holds exactly %3")
                 .arg(f.fileName())
                 .arg(bytes.size())
                 .arg(tarn::TDeviceConfig::Size));
    base = tarn::DecodeDeviceConfig(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size()));
    // Type, version, ID and host name come from the file first; options given on the command line
    // override them, because they are applied after this block.
    identity.type = base->get(tarn::TDeviceConfig::DeviceType);
    identity.version = base->get(tarn::TDeviceConfig::Version);
    identity.id = base->get(tarn::TDeviceConfig::ID);
    identity.hostName = tarn::GetDeviceText(*base, tarn::TDeviceConfig::HostName);
  }
  if (p.isSet(cli.type)) identity.type = static_cast<uint16_t>(number(p, cli.type, 0, 65535));
  if (p.isSet(cli.version)) identity.version = static_cast<uint16_t>(number(p, cli.version, 0, 65535));
  // The upper bound leaves room for the offsets added later: network device k gets ID + k with k
  // at most 252, and the USB device gets ID + count with count at most 253. So INT32_MAX - 253 +
  // 253 still fits int32_t.
  if (p.isSet(cli.id)) identity.id = static_cast<int32_t>(number(p, cli.id, INT32_MIN, INT32_MAX - 253));
  if (p.isSet(cli.hostName)) {
    identity.hostName = p.value(cli.hostName).toStdString();
    // The limit counts the device bytes after conversion, not the UTF-8 bytes of the typed name.
    if (tarn::Utf8ToDeviceText(identity.hostName).size() > tarn::kString16EditChars)
      refuse(QStringLiteral("--host-name %1: at most %2 characters").arg(p.value(cli.hostName)).arg(tarn::kString16EditChars));
  }
  // A port of 0 is left to be chosen at bind time, so the identity keeps the hello and log ports
  // it already holds.
  if (ep.broadcastPort) identity.helloPort = ep.broadcastPort;
  if (ep.logPort) identity.logPort = ep.logPort;

  FaultPlan faults;
  // The cap for counts and for the close-after limit; any of these counts can run to at most one
  // million.
  constexpr long long kBig = 1000000;
  if (p.isSet(cli.drop)) faults.dropReplies = static_cast<int>(number(p, cli.drop, 0, kBig));
  if (p.isSet(cli.corrupt)) faults.corruptReplies = static_cast<int>(number(p, cli.corrupt, 0, kBig));
  // A piece size of at least 1 byte is required.
  if (p.isSet(cli.pieces)) faults.pieceSize = static_cast<int>(number(p, cli.pieces, 1, 4100));
  if (p.isSet(cli.pieceDelay)) faults.pieceDelayMs = static_cast<int>(number(p, cli.pieceDelay, 0, 60000));
  if (p.isSet(cli.noiseBytes)) faults.noiseBytes = static_cast<int>(number(p, cli.noiseBytes, 0, 4096));
  if (p.isSet(cli.stray)) faults.strayReplies = static_cast<int>(number(p, cli.stray, 0, kBig));
  if (p.isSet(cli.delay)) faults.replyDelayMs = static_cast<int>(number(p, cli.delay, 0, 600000));
  if (p.isSet(cli.closeAfter)) faults.closeAfterFrames = static_cast<int>(number(p, cli.closeAfter, 1, kBig));
  // The offset has to lie inside an 8 MiB space: 0 to 8388607.
  if (p.isSet(cli.corruptStored)) faults.corruptStoredAt = number(p, cli.corruptStored, 0, 8 * 1024 * 1024 - 1);
  if (p.isSet(cli.badOffsets)) faults.badOffsets = static_cast<int>(number(p, cli.badOffsets, 0, kBig));
  // --error-count is read only together with --error-reply, and its default of "1" applies when it
  // is not given; on its own, --error-count changes nothing.
  if (p.isSet(cli.errorReply)) {
    faults.errorCode = static_cast<uint16_t>(number(p, cli.errorReply, 0, 0xFFFF));
    faults.errorReplies = static_cast<int>(number(p, cli.errorCount, 1, kBig));
  }

  tarn::sim::SimFarm farm;
  QString why;
  // The farm builds count devices from the endpoints, the identity and the optional configuration;
  // on failure, why holds the reason that refuse prints.
  if (!farm.start(count, ep, identity, base, &why)) refuse(why);
  // The fault plan is handed over once, after the devices exist.
  farm.setFaults(faults);
  for (int k = 0; k < farm.size(); ++k) {
    tarn::sim::SimDevice* d = farm.device(k);
    d->model().archives.endless = p.isSet(cli.endlessArchive);
    // The option is parsed again for each device and gives the same value each time. A bad value
    // is refused at k = 0, after the farm has already started.
    if (p.isSet(cli.restartMs)) d->setRestartDuration(static_cast<int>(number(p, cli.restartMs, 0, 3600000)));
    if (p.isSet(cli.buildAfterInstall))
      d->model().firmware.versionAfterInstall = static_cast<uint16_t>(number(p, cli.buildAfterInstall, 0, 0xFFFF));
    // Descriptions go to stderr and log lines to stdout, so the two streams can be kept apart.
    std::fprintf(stderr, "tarnsim: device %d %s\n", k + 1, qPrintable(d->describe()));
    if (!p.isSet(cli.quiet)) {
      // The tag appears only with several devices, as "[1] ", "[2] " and so on, numbered from 1
      // like the host names.
      const QString tag = count > 1 ? QStringLiteral("[%1] ").arg(k + 1) : QString();
      // app is the context object, so the connection stays in place for as long as the application
      // runs.
      QObject::connect(d, &tarn::sim::SimDevice::logLine, &app, [tag](const QString& line) {
        std::fprintf(stdout, "%s%s\n", qPrintable(tag), qPrintable(line));
        std::fflush(stdout);
      });
    }
  }
  // The server lives in main's scope, so it outlives app.exec().
  std::unique_ptr<tarn::sim::SimUsbServer> usbServer;
  if (p.isSet(cli.usb)) {
    // A device of its own, with the next ID after the network devices.
    tarn::sim::DeviceIdentity usbIdentity = identity;
    // With --id 1000 and three network devices at 1000 to 1002, the USB device gets 1003.
    usbIdentity.id += count;
    usbServer = std::make_unique<tarn::sim::SimUsbServer>(std::make_unique<tarn::sim::SimHidDevice>(usbIdentity));
    // The network devices receive base through farm.start; this device is given it directly.
    if (base) usbServer->device()->model().config = *base;
    usbServer->device()->model().archives.endless = p.isSet(cli.endlessArchive);
    // A failed listen ends the process even though the network devices are already serving.
    if (!usbServer->listen(p.value(cli.usb), &why)) refuse(why);
    std::fprintf(stderr, "tarnsim: USB device (ID %d) on %s\n", int(usbIdentity.id), qPrintable(usbServer->fullName()));
  }
  std::fflush(stderr);
  // The event loop runs the farm and the USB server, and its exit code becomes the process's exit
  // code.
  return app.exec();
}

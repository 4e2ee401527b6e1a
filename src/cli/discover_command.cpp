// tarnctl discover: one discovery request a second to the broadcast address
// for --wait seconds, then each answering device identified over its
// configuration port (the port it answered from), as the directory files it.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <map>

#include "cli/command_table.h"
#include "cli/device_session.h"
#include "core/common/device_text.h"
#include "core/config/value_lists.h"
#include "core/link/discovery.h"

namespace tarn::cli {
namespace {

// The text must parse as an IPv4 address; RunDiscover checks this before anything is sent.
const QCommandLineOption kBroadcast(QStringLiteral("broadcast-address"),
                                    QStringLiteral("Where the request goes (default 255.255.255.255)."),
                                    QStringLiteral("A"), QStringLiteral("255.255.255.255"));
const QCommandLineOption kPort(QStringLiteral("port"), QStringLiteral("Broadcast port (default 37770)."),
                               QStringLiteral("P"), QStringLiteral("37770"));
const QCommandLineOption kWait(QStringLiteral("wait"), QStringLiteral("Seconds to listen for answers (default 2)."),
                               QStringLiteral("S"), QStringLiteral("2"));

// One answering endpoint. hello holds the last answer read from it. identified and summary are set
// only when the later identify transfer succeeds.
struct Found {
  QHostAddress address;
  quint16 port = 0;
  t_hello_struct hello;
  bool identified = false;
  DeviceSummary summary;
};

}  // namespace

void AddDiscoverOptions(QCommandLineParser& p) {
  p.addOption(kBroadcast);
  p.addOption(kPort);
  p.addOption(kWait);
}

// Options are checked in order: no positionals, an IPv4 broadcast address, port 1 to 65535, then
// wait 0 to 600 seconds. Each rejection returns kExitUsage.
int RunDiscover(CliContext& ctx, const QCommandLineParser& p) {
  if (!p.positionalArguments().isEmpty()) return ctx.fail(QStringLiteral("discover takes no TARGET"), kExitUsage);
  const QHostAddress target(p.value(kBroadcast));
  bool v4 = false;
  // v4 stays false for IPv6 text and for text that is not an address at all.
  target.toIPv4Address(&v4);
  if (!v4) return ctx.fail(QStringLiteral("--broadcast-address %1: not an IPv4 address").arg(p.value(kBroadcast)), kExitUsage);
  bool ok = false;
  const uint port = p.value(kPort).toUInt(&ok);
  if (!ok || port < 1 || port > 65535)
    return ctx.fail(QStringLiteral("--port %1: expected a number from 1 to 65535").arg(p.value(kPort)), kExitUsage);
  const double wait = p.value(kWait).toDouble(&ok);
  if (!ok || wait < 0 || wait > 600)
    return ctx.fail(QStringLiteral("--wait %1: expected seconds from 0 to 600").arg(p.value(kWait)), kExitUsage);

  QUdpSocket socket;
  // Port 0 picks a free local port; answers come back to that port.
  if (!socket.bind(QHostAddress::AnyIPv4, 0))
    return ctx.fail(QStringLiteral("cannot open a UDP socket: %1").arg(socket.errorString()));
  // Each request gets repeat answers, one round a second. Keying by IPv4 address and port folds
  // those into one entry, and iteration runs in ascending numeric address, then port.
  std::map<std::pair<quint32, quint16>, Found> found;  // in address order
  QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [&] {
    while (socket.hasPendingDatagrams()) {
      // Reads at most one byte more than kMaxDiscoveryDatagram; Qt cuts any longer datagram to
      // that size.
      const QNetworkDatagram d = socket.receiveDatagram(int(kMaxDiscoveryDatagram) + 1);
      const QByteArray data = d.data();
      const auto answer = ReadDiscoveryAnswer(reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()));
      // Datagrams that do not parse as discovery answers are ignored.
      if (!answer) continue;
      Found& f = found[{d.senderAddress().toIPv4Address(), quint16(d.senderPort())}];
      f.address = d.senderAddress();
      f.port = quint16(d.senderPort());
      f.hello = *answer;
    }
  });
  const std::vector<uint8_t> request = BuildDiscoveryRequest();
  auto send = [&] {
    socket.writeDatagram(reinterpret_cast<const char*>(request.data()), qint64(request.size()), target, quint16(port));
  };
  // The first request goes out at once and then every 1000 ms, until the single-shot stop timer
  // quits the loop. With --wait 0 the stop timer fires on the loop's first pass, so only the first
  // request is sent.
  QEventLoop loop;
  QTimer again, stop;
  QObject::connect(&again, &QTimer::timeout, &loop, send);
  QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
  send();
  again.start(1000);
  stop.setSingleShot(true);
  // Seconds become whole milliseconds, e.g. 2.5 gives 2500 ms.
  stop.start(int(wait * 1000));
  loop.exec();
  // Stopping the resend timer here means no more requests go out while the devices are identified
  // below.
  again.stop();

  // Version and MAC address are not in the answer: ask each device.
  for (auto& [key, f] : found) {
    DeviceSession s(ctx);
    DeviceTarget t;
    // The connection goes to the address and port the answer came from, not to the --port value.
    t.host = f.address.toString().toStdString();
    t.port = f.port;
    QString why;
    if (!s.client().openAndWait(t, &why)) continue;
    auto who = std::make_shared<IdentifyTransfer>();
    if (s.client().runAndWait(who, &why)) {
      f.identified = true;
      f.summary = who->summary();
    }
  }

  // In JSON, version and mac are null for a device that was not identified.
  if (ctx.json) {
    QJsonArray devices;
    for (const auto& [key, f] : found) {
      QJsonObject o;
      o[QStringLiteral("name")] = Q(HelloHostName(f.hello));
      o[QStringLiteral("address")] = f.address.toString();
      o[QStringLiteral("port")] = f.port;
      o[QStringLiteral("id")] = f.hello.get(t_hello_struct::DeviceID);
      o[QStringLiteral("type")] = f.hello.get(t_hello_struct::DeviceType);
      o[QStringLiteral("typeName")] = QString::fromLatin1(DeviceTypeName(f.hello.get(t_hello_struct::DeviceType)));
      o[QStringLiteral("version")] = f.identified ? QJsonValue(f.summary.version) : QJsonValue();
      o[QStringLiteral("mac")] = f.identified ? QJsonValue(Q(f.summary.mac)) : QJsonValue();
      devices.append(o);
    }
    QJsonObject doc;
    doc[QStringLiteral("broadcastAddress")] = target.toString();
    doc[QStringLiteral("port")] = int(port);
    doc[QStringLiteral("devices")] = devices;
    ctx.printJson(doc);
    return kExitDone;
  }
  // An empty result is still a normal exit.
  if (found.empty()) {
    ctx.out(QStringLiteral("No device answered at %1:%2.\n").arg(target.toString()).arg(port));
    return kExitDone;
  }
  // A negative field width pads on the right, so the columns are left-justified. Longer values are
  // not cut, so they push the later columns along.
  QString text = QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                     .arg(QStringLiteral("NAME"), -16)
                     .arg(QStringLiteral("ADDRESS"), -21)
                     .arg(QStringLiteral("ID"), -11)
                     .arg(QStringLiteral("TYPE"), -9)
                     .arg(QStringLiteral("VERSION"), -8)
                     .arg(QStringLiteral("MAC"));
  for (const auto& [key, f] : found) {
    const uint16_t type = f.hello.get(t_hello_struct::DeviceType);
    text += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                .arg(Q(HelloHostName(f.hello)), -16)
                .arg(QStringLiteral("%1:%2").arg(f.address.toString()).arg(f.port), -21)
                .arg(QString::number(f.hello.get(t_hello_struct::DeviceID)), -11)
                .arg(*DeviceTypeName(type) ? QString::fromLatin1(DeviceTypeName(type)) : QString::number(type), -9)
                .arg(f.identified ? QString::number(f.summary.version) : QStringLiteral("?"), -8)
                .arg(f.identified ? Q(f.summary.mac) : QStringLiteral("?"));
  }
  ctx.out(text);
  return kExitDone;
}

}  // namespace tarn::cli

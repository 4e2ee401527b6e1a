// tarnctl tarn read: an archive array read over the device's remote-server
// port (the Tarn System link, bare packets with the password), written out
// as `tarnctl archive read` writes it.
#include <QCommandLineOption>
#include <QEventLoop>
#include <QTimer>

#include "cli/archive_output.h"
#include "cli/command_table.h"
#include "cli/device_session.h"
#include "net/link/tarn_ether.h"

namespace tarn::cli {
namespace {

// Defaults to "0". It is accepted only as a number of at most 7 characters and at most 9999999.
const QCommandLineOption kTarnPassword(QStringLiteral("password"),
                                       QStringLiteral("The device's access password (up to 7 digits; default 0)."),
                                       QStringLiteral("P"), QStringLiteral("0"));
const QCommandLineOption kTarnArray(QStringLiteral("array"), QStringLiteral("The array to read, 0 to 3."),
                                    QStringLiteral("N"));
// The flag is passed as the second argument of readArray.
const QCommandLineOption kTarnSystem(QStringLiteral("tarn-system"),
                                     QStringLiteral("Ask with the Tarn System function numbers (8 + array)."));
const QCommandLineOption kTarnCsv(QStringLiteral("csv"),
                                  QStringLiteral("Write the records to FILE as the CSV report, row by row as they arrive."),
                                  QStringLiteral("FILE"));

// HOST[:PORT], the port 37777 when not given.
bool ParseHostPort(const QString& text, QString* host, quint16* port) {
  *port = kTarnDefaultPort;
  *host = text;
  const int colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon >= 0 && text.count(QLatin1Char(':')) == 1) {
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    // A port that is 0, above 65535 or not a number makes the whole target invalid; it does not
    // fall back to the default.
    if (!ok || p == 0 || p > 65535) return false;
    *port = static_cast<quint16>(p);
    *host = text.left(colon);
  }
  // An empty host, as in ":4000", is refused.
  return !host->isEmpty();
}

// Validates the options, then connects the link synchronously through a local event loop. It then
// hands the reading to WriteArchiveReading through callbacks that drive the same link, and closes
// the link after the output is done.
int ReadTarnArray(CliContext& ctx, const QCommandLineParser& p, const QString& target) {
  bool ok = false;
  const int array = p.value(kTarnArray).toInt(&ok);
  if (!p.isSet(kTarnArray) || !ok || array < 0 || array > 3)
    return ctx.fail(QStringLiteral("--array N (0 to 3) is needed"), kExitUsage);
  const QString pw = p.value(kTarnPassword);
  const uint password = pw.toUInt(&ok);
  // The length check refuses digit strings longer than 7 that the numeric bound alone would pass,
  // such as "00000001".
  if (!ok || pw.size() > 7 || password > 9999999)
    return ctx.fail(QStringLiteral("--password P: up to 7 digits"), kExitUsage);
  QString host;
  quint16 port = 0;
  if (!ParseHostPort(target, &host, &port)) return ctx.fail(QStringLiteral("%1: HOST[:PORT] expected").arg(target), kExitUsage);

  net::TTarnEther link;
  link.timings.replyTimeoutMs = ctx.replyTimeoutMs;
  // The connect wait uses the same timeout as replies.
  link.timings.connectTimeoutMs = ctx.replyTimeoutMs;
  link.timings.pollFirstMs = link.timings.pollMs = 24 * 3600 * 1000;  // nobody looks at module states here
  link.Password = password;
  const QString name = QStringLiteral("%1:%2").arg(host).arg(port);
  {
    QEventLoop loop;
    QString why;
    QObject::connect(&link, &net::TTarnEther::connected, &loop, &QEventLoop::quit);
    QObject::connect(&link, &net::TTarnEther::connectFailed, &loop, [&](const QString& w) {
      why = w;
      loop.quit();
    });
    link.open(host, port);
    // open may already have connected, in which case quit ran before any loop existed. Running the
    // loop only while the link is inactive keeps it from waiting for a signal that has passed.
    if (!link.isActive()) loop.exec();
    // Still inactive after the loop means the connection failed. An empty reason gets a generic
    // text.
    if (!link.isActive())
      return ctx.fail(QStringLiteral("%1: %2").arg(name, why.isEmpty() ? QStringLiteral("cannot connect") : why));
  }

  ArchiveReading reading;
  reading.name = name;
  reading.array = array;
  reading.csvFile = p.isSet(kTarnCsv) ? p.value(kTarnCsv) : QString();
  // WriteArchiveReading calls this with its record sink. It starts the array read and blocks in a
  // local loop until readingFinished. On success the end message is stored; on failure the finish
  // text becomes the reason. ReadIndex is copied either way.
  reading.run = [&](ArchiveReadTransfer::RecordSink sink, ArchiveReadingEnd* end, QString* why) {
    QEventLoop loop;
    bool done = false, finished = false;
    // Connected before readArray, so a finish signalled during that call is still caught; finished
    // then keeps the loop from running.
    QObject::connect(&link, &net::TTarnEther::readingFinished, &loop, [&](bool ok, const QString& text) {
      finished = true;
      done = ok;
      if (ok) end->endMessage = text.toStdString();
      else *why = text;
      loop.quit();
    });
    if (!link.readArray(array, p.isSet(kTarnSystem), std::move(sink))) {
      *why = QStringLiteral("the reading could not start");
      return false;
    }
    if (!finished) loop.exec();
    end->readIndex = link.ReadIndex;
    return done;
  };
  // Lets WriteArchiveReading stop a running read through the link, passing its reason.
  reading.interrupt = [&](const QString& reason) { link.stopReading(reason); };
  const int code = WriteArchiveReading(ctx, reading);
  link.close();
  return code;
}

}  // namespace

void AddTarnOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("read"));
  p.addPositionalArgument(QStringLiteral("HOST[:PORT]"), QStringLiteral("The device's remote-server port (default 37777)."));
  p.addOption(kTarnPassword);
  p.addOption(kTarnArray);
  p.addOption(kTarnSystem);
  p.addOption(kTarnCsv);
}

int RunTarn(CliContext& ctx, const QCommandLineParser& p) {
  const QStringList args = p.positionalArguments();
  if (args.size() != 2 || args[0] != QLatin1String("read"))
    return ctx.fail(QStringLiteral("tarn read HOST[:PORT] --password P --array N ..."), kExitUsage);
  return ReadTarnArray(ctx, p, args[1]);
}

}  // namespace tarn::cli

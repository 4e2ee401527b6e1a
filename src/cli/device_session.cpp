/*
 * Wraps one net::DeviceClient for a command: it parses the typed target, opens it, runs transfer
 * engines to their end, and turns each failure into a message and exit code through the
 * CliContext. The constructor hooks the client's progress signal. While run() has set step_, and
 * the error stream is a terminal, that hook keeps rewriting one progress line. progressShown_
 * records that such a line is still open, so run() or the destructor can close it with a newline.
 * The free functions render a DeviceSummary, field values and field changes as text or JSON.
 */
#include "cli/device_session.h"

#include <QJsonValue>

namespace tarn::cli {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

DeviceSession::DeviceSession(CliContext& ctx) : ctx_(ctx) {
  client_.setHidBackend(ctx.hid);
  client_.setReplyTimeout(ctx.replyTimeoutMs);
  // The context object is client_ itself, so the connection goes away with the session. Progress
  // prints only inside run(), when step_ is non-empty. The leading "\r" puts each update over the
  // previous one on the same line.
  QObject::connect(&client_, &net::DeviceClient::progress, &client_,
                   [this](qint64 units, qint64 unitsTotal, qint64 bytes, qint64 bytesTotal) {
                     if (!ctx_.errorIsTerminal || step_.isEmpty()) return;
                     progressShown_ = true;
                     ctx_.err(QStringLiteral("\r%1: %2 %3/%4 (%5 of %6 bytes)")
                                  .arg(name(), step_)
                                  .arg(units)
                                  .arg(unitsTotal)
                                  .arg(bytes)
                                  .arg(bytesTotal));
                   });
}

DeviceSession::~DeviceSession() {
  // Closes a progress line still open, so later output starts on a fresh line.
  if (progressShown_) ctx_.err(QStringLiteral("\n"));
}

bool DeviceSession::open(const QString& targetText, int& exitCode) {
  std::string why;
  // A target that does not parse is a usage error carrying the parser's reason. A failed
  // connection in the next step uses ctx_.fail's default code instead.
  const auto target = ParseDeviceTarget(targetText.toStdString(), &why);
  if (!target) {
    exitCode = ctx_.fail(Q(why), kExitUsage);
    return false;
  }
  QString reason;
  if (!client_.openAndWait(*target, &reason)) {
    exitCode = ctx_.fail(reason);
    return false;
  }
  return true;
}

bool DeviceSession::run(const std::shared_ptr<TransferEngine>& engine, int& exitCode) {
  // step_ must be set before runAndWait, so the progress hook has a caption for every signal
  // during the transfer.
  step_ = Q(engine->title());
  QString why;
  const bool ok = client_.runAndWait(engine, &why);
  step_.clear();  // a transfer run on client() directly shows its own progress
  // Clearing the flag after writing the newline keeps the destructor from writing a second one.
  if (progressShown_) {
    ctx_.err(QStringLiteral("\n"));
    progressShown_ = false;
  }
  // The reason is prefixed with the target text, as in "HOST: reason".
  if (!ok) exitCode = ctx_.fail(name() + QStringLiteral(": ") + why);
  return ok;
}

QString SummaryLine(const DeviceSummary& s) {
  // An empty typeName falls back to the number, e.g. "type 12".
  return QStringLiteral("%1 (ID %2, %3, version %4)")
      .arg(Q(s.hostName))
      .arg(s.id)
      .arg(s.typeName.empty() ? QStringLiteral("type %1").arg(s.deviceType) : Q(s.typeName))
      .arg(s.version);
}

QJsonObject SummaryJson(const DeviceSummary& s) {
  QJsonObject o;
  o[QStringLiteral("name")] = Q(s.hostName);
  o[QStringLiteral("id")] = s.id;
  o[QStringLiteral("type")] = s.deviceType;
  o[QStringLiteral("typeName")] = Q(s.typeName);
  o[QStringLiteral("version")] = s.version;
  o[QStringLiteral("mac")] = Q(s.mac);
  o[QStringLiteral("address")] = Q(s.address);
  o[QStringLiteral("buildDate")] = Q(s.buildDate);
  return o;
}

QJsonObject ValuesJson(const std::vector<FieldValue>& values) {
  QJsonObject o;
  for (const FieldValue& v : values) {
    QJsonValue j;
    switch (v.format) {
      case FieldFormat::Unsigned:
      // QJsonValue holds numbers as doubles, so signed and unsigned values alike are stored as
      // double.
      case FieldFormat::Signed: j = double(v.number); break;
      case FieldFormat::Float: j = v.real; break;
      case FieldFormat::Flag: j = v.number != 0; break;
      // A Bits field shown as "On" or "Off" becomes a JSON boolean; any other Bits text falls back
      // to its number.
      case FieldFormat::Bits: j = v.text == "On" || v.text == "Off" ? QJsonValue(v.number != 0) : QJsonValue(double(v.number)); break;
      default: j = Q(v.text); break;
    }
    // QJsonObject keys are unique, so if two values share a path, the later one replaces the
    // earlier.
    o[Q(v.path)] = j;
  }
  return o;
}

// One {field, old, new} object per change, in input order, with old and new as their display
// texts.
QJsonArray ChangesJson(const std::vector<FieldChange>& changes) {
  QJsonArray a;
  for (const FieldChange& c : changes) {
    QJsonObject o;
    o[QStringLiteral("field")] = Q(c.path);
    o[QStringLiteral("old")] = Q(c.oldText);
    o[QStringLiteral("new")] = Q(c.newText);
    a.append(o);
  }
  return a;
}

}  // namespace tarn::cli

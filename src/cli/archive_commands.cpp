// tarnctl archive read / erase: an archive array record by record, as JSON
// or as the CSV report; all arrays erased (after the question or --yes).
#include <QCommandLineOption>
#include <QJsonArray>
#include <QJsonObject>

#include "cli/command_table.h"
#include "cli/device_session.h"
#include "core/archives/archive_book.h"
#include "core/archives/archive_transfer.h"
#include "core/common/codepage.h"
#include "core/config/device_config.h"
#include "core/shell/ini.h"

namespace tarn::cli {
namespace {

const QCommandLineOption kArray(QStringLiteral("array"), QStringLiteral("The array to read, 0 to 3."), QStringLiteral("N"));
const QCommandLineOption kCsv(QStringLiteral("csv"), QStringLiteral("Write the records as the CSV report."),
                              QStringLiteral("FILE"));
const QCommandLineOption kYesArchive({QStringLiteral("y"), QStringLiteral("yes")},
                                     QStringLiteral("Erase without asking."));

QString Hex(const std::vector<uint8_t>& bytes) {
  QString s;
  for (uint8_t b : bytes) s += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return s;
}

QJsonObject RecordJson(const std::vector<uint8_t>& record, uint32_t deviceId) {
  QJsonObject o;
  o[QStringLiteral("deviceId")] = static_cast<qint64>(deviceId);
  if (const auto mb = ReadModbusRecord(record.data(), record.size())) {
    o[QStringLiteral("format")] = Q(mb->formatId);
    o[QStringLiteral("time")] = Q(RecordTimeText(mb->time));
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
  o[QStringLiteral("time")] = Q(RecordTimeText(m->time));
  QJsonObject values;
  for (std::size_t i = 0; i < m->values.size(); ++i) {
    const ArchiveSlot& s = m->values[i];
    values[Q(ArchiveColumnTitle(s, static_cast<int>(i)))] =
        s.complete ? QJsonValue(Q(FormatArchiveValue(s.format, s.value))) : QJsonValue();
  }
  o[QStringLiteral("values")] = values;
  return o;
}

int ReadArchive(CliContext& ctx, const QCommandLineParser& p, const QString& target) {
  bool ok = false;
  const int array = p.value(kArray).toInt(&ok);
  if (!p.isSet(kArray) || !ok || array < 0 || array > 3) return ctx.fail(QStringLiteral("--array N (0 to 3) is needed"), kExitUsage);
  int code = kExitDone;
  DeviceSession s(ctx);
  if (!s.open(target, code)) return code;
  // The password word: the SMS password of devices that have SMS settings.
  auto config = std::make_shared<ConfigReadTransfer>();
  if (!s.run(config, code)) return code;
  const uint32_t password = ArchivePassword(config->config());
  QJsonArray records;
  ArchiveBook book;
  auto read = std::make_shared<ArchiveReadTransfer>(array, password, [&](const std::vector<uint8_t>& r, std::size_t, uint32_t id) {
    records.append(RecordJson(r, id));
    book.add(r, id);
    return 1;
  });
  if (!s.run(read, code)) return code;
  if (p.isSet(kCsv)) {
    const QString file = p.value(kCsv);
    if (!WriteFileAtomic(file.toStdString(), Utf8ToDeviceText(ArchiveCsvText(book.pages()))))
      return ctx.fail(QStringLiteral("%1: cannot be written").arg(file));
  }
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("target")] = s.name();
    doc[QStringLiteral("array")] = array;
    doc[QStringLiteral("end")] = Q(read->endMessage());
    doc[QStringLiteral("records")] = records;
    ctx.printJson(doc);
  } else {
    ctx.out(QStringLiteral("Array %1 of %2: %3 records. %4\n")
                .arg(array)
                .arg(s.name())
                .arg(records.size())
                .arg(Q(read->endMessage())));
    if (p.isSet(kCsv)) ctx.out(QStringLiteral("CSV report written to %1\n").arg(p.value(kCsv)));
  }
  return kExitDone;
}

int EraseArchives(CliContext& ctx, const QCommandLineParser& p, const QString& target) {
  const bool ask = !p.isSet(kYesArchive);
  if (ask && !ctx.inputIsTerminal)
    return ctx.fail(QStringLiteral("no terminal to ask on: add --yes to erase without asking"), kExitUsage);
  int code = kExitDone;
  DeviceSession s(ctx);
  if (!s.open(target, code)) return code;
  if (ask && !ctx.confirm(QStringLiteral("Really delete all arrays of %1?").arg(s.name())))
    return ctx.fail(QStringLiteral("%1: not confirmed; nothing was erased").arg(s.name()));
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

void AddArchiveOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("read or erase"));
  p.addPositionalArgument(QStringLiteral("TARGET"), QStringLiteral("The device."));
  p.addOption(kArray);
  p.addOption(kCsv);
  p.addOption(kYesArchive);
}

int RunArchive(CliContext& ctx, const QCommandLineParser& p) {
  const QStringList args = p.positionalArguments();
  if (args.size() != 2) return ctx.fail(QStringLiteral("archive read|erase TARGET ..."), kExitUsage);
  if (args[0] == QLatin1String("read")) return ReadArchive(ctx, p, args[1]);
  if (args[0] == QLatin1String("erase")) return EraseArchives(ctx, p, args[1]);
  return ctx.fail(QStringLiteral("archive %1: read or erase").arg(args[0]), kExitUsage);
}

}  // namespace tarn::cli

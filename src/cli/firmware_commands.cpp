// tarnctl commands about firmware: flash, verify, convert, image-info.
#include <QElapsedTimer>
#include <QJsonObject>
#include <chrono>

#include "cli/command_table.h"
#include "cli/device_session.h"
#include "core/firmware/firmware_image.h"
#include "core/firmware/firmware_transfer.h"
#include "core/firmware/update_file.h"
#include "core/fleet/backup_store.h"
#include "core/shell/ini.h"

namespace tarn::cli {
namespace {

// kDirect and kCompareDirect share the name "direct" but differ in help text; flash registers one,
// verify the other.
const QCommandLineOption kVerify(QStringLiteral("verify"),
                                 QStringLiteral("Read the image back and compare it before it is installed."));
const QCommandLineOption kDirect(QStringLiteral("direct"),
                                 QStringLiteral("USB only: write into program memory through the uploader instead of "
                                                "the data flash (the archives stay)."));
const QCommandLineOption kCompareDirect(QStringLiteral("direct"),
                                       QStringLiteral("USB only: compare the program memory instead of the data flash."));
// Without this option, RunFlash stops after identifying the device, with kExitDeclined.
const QCommandLineOption kFlashYes({QStringLiteral("y"), QStringLiteral("yes")},
                                   QStringLiteral("Go ahead: the upload to flash erases the device's archives."));
const QCommandLineOption kWriteBinary(QStringLiteral("write-binary"),
                                      QStringLiteral("Also write the image as raw bytes to FILE."), QStringLiteral("FILE"));

// Only the digits are uppercased, after zero-padding to four: 0x1a gives "0x001A".
QString Hex16(uint16_t v) { return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(); }

// Auto mode leaves the file format to ReadImageFile. A failure is reported as "FILE: reason" with
// ctx.fail's default code.
bool LoadImage(CliContext& ctx, const QString& file, FirmwareImage& out, int& code) {
  ImageRead r = ReadImageFile(FileName(file), ImageFileMode::Auto);
  if (!r.ok()) {
    code = ctx.fail(QStringLiteral("%1: %2").arg(file, Q(r.error)));
    return false;
  }
  out = std::move(*r.image);
  return true;
}

// E.g. "fw.hex (KIND, 1024 bytes, CRC-16 0x1234)", with the CRC taken over the image bytes.
QString ImageLine(const QString& file, const FirmwareImage& img) {
  return QStringLiteral("%1 (%2, %3 bytes, CRC-16 %4)")
      .arg(file, QString::fromLatin1(ImageKindName(img.kind)))
      .arg(img.bytes.size())
      .arg(Hex16(ImageCrc(img.bytes)));
}

// Runs a firmware transfer with its progress and time left on a terminal:
// "BOILER-ROOM: Upload firmware to flash ...  42.17% (1 min 05 s left)".
bool RunFirmware(CliContext& ctx, DeviceSession& s, const std::shared_ptr<FirmwareTransfer>& engine, int& code) {
  // This handler replaces the session's own progress line. runAndWait is called on client()
  // directly, so step_ stays empty and the session's hook prints nothing.
  QElapsedTimer clock;
  clock.start();
  RemainingTime left;
  bool shown = false;
  std::string caption;    // the step on the line now
  bool captionHasBytes = false;
  // The handle is kept so the lambda, which captures these locals by reference, is disconnected
  // before they go out of scope.
  const auto c = QObject::connect(&s.client(), &net::DeviceClient::progress, &s.client(),
                                  [&](qint64, qint64, qint64 bytes, qint64 total) {
                                    // The time estimate gets every byte count with the elapsed
                                    // milliseconds, before the terminal check.
                                    left.update(std::size_t(bytes), std::size_t(total), clock.elapsed());
                                    if (!ctx.errorIsTerminal) return;
                                    const std::string now = engine->stepCaption();
                                    // When the step changes and the step before had a byte total,
                                    // that step is printed once more at 100.00% and ended with a
                                    // newline, so it stays on screen. A step without bytes is
                                    // simply written over.
                                    if (now != caption && captionHasBytes) {
                                      // A write or compare is left only once all of it is done.
                                      ctx.err(QStringLiteral("\r%1: %2 100.00%").arg(s.name(), Q(caption)).leftJustified(79) + QLatin1Char('\n'));
                                      shown = false;
                                    }
                                    caption = now;
                                    const std::size_t stepTotal = engine->stepBytesTotal();
                                    // Records whether the step now shown has a byte total, for the
                                    // check at the next step change.
                                    captionHasBytes = stepTotal > 0;
                                    QString line = QStringLiteral("\r%1: %2").arg(s.name(), Q(now));
                                    if (stepTotal > 0) {
                                      char pct[32];
                                      // E.g. 4217 of 10000 bytes gives " 42.17%", with a width of
                                      // six before the sign.
                                      std::snprintf(pct, sizeof pct, "%6.2f%%",
                                                    100.0 * double(engine->stepBytesDone()) / double(stepTotal));
                                      line += QStringLiteral(" ") + QString::fromLatin1(pct);
                                    }
                                    const std::string eta = left.text();
                                    // The time left is left out when it is empty or once the
                                    // engine has finished.
                                    if (!eta.empty() && !engine->finished()) line += QStringLiteral(" (%1)").arg(Q(eta));
                                    // Padding to 79 columns covers any longer line the "\r" is
                                    // writing over.
                                    ctx.err(line.leftJustified(79));
                                    shown = true;
                                  });
  QString why;
  const bool ok = s.client().runAndWait(engine, &why);
  QObject::disconnect(c);
  // Ends the open progress line before any failure message.
  if (shown) ctx.err(QStringLiteral("\n"));
  if (!ok) {
    QString text = s.name() + QStringLiteral(": ") + why;
    // Once the engine has started, its cancelNote is added to the failure text.
    if (engine->started()) text += QStringLiteral(" ") + Q(engine->cancelNote());
    code = ctx.fail(text);
  }
  return ok;
}

// Parses only, without connecting, so target-kind checks can run before the image is read or the
// device is touched.
std::optional<DeviceTarget> TargetOf(CliContext& ctx, const QString& text, int& code) {
  std::string why;
  const auto t = ParseDeviceTarget(text.toStdString(), &why);
  if (!t) code = ctx.fail(Q(why), kExitUsage);
  return t;
}

}  // namespace

void AddFlashOptions(QCommandLineParser& p) {
  AddTargetOnly(p);
  p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Firmware: .upd, Intel HEX, S-record or binary."));
  p.addOption(kVerify);
  p.addOption(kDirect);
  p.addOption(kFlashYes);
}

void AddVerifyOptions(QCommandLineParser& p) {
  AddTargetOnly(p);
  p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Firmware: .upd, Intel HEX, S-record or binary."));
  p.addOption(kCompareDirect);
}

void AddConvertOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("IN"), QStringLiteral("Firmware: Intel HEX, S-record or binary."));
  p.addPositionalArgument(QStringLiteral("OUT.upd"), QStringLiteral("The update file to write."));
}

void AddImageInfoOptions(QCommandLineParser& p) {
  p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Firmware: .upd, Intel HEX, S-record or binary."));
  p.addOption(kWriteBinary);
}

// --- flash ------------------------------------------------------------------------

int RunFlash(CliContext& ctx, const QCommandLineParser& p) {
  // Steps in order: arguments, target, the USB check for --direct, image, connect, identify,
  // --yes, then the transfer. Any failed step ends the command there.
  if (p.positionalArguments().size() != 2) return ctx.fail(QStringLiteral("expected TARGET and FILE"), kExitUsage);
  const QString targetText = p.positionalArguments()[0], file = p.positionalArguments()[1];
  int code = kExitDone;
  const auto target = TargetOf(ctx, targetText, code);
  if (!target) return code;
  const bool direct = p.isSet(kDirect), verify = p.isSet(kVerify);
  // A direct upload needs a USB target; over TCP it is a usage error.
  if (direct && target->kind != DeviceTarget::Kind::Usb)
    return ctx.fail(QStringLiteral("--direct works over USB only; over TCP the firmware goes through the data flash"),
                    kExitUsage);
  // The file is read before the device is touched: no image, nothing sent.
  FirmwareImage img;
  if (!LoadImage(ctx, file, img, code)) return code;

  DeviceSession s(ctx);
  if (!s.open(targetText, code)) return code;
  // The device is identified before the --yes check, so the refusal message can name it.
  auto who = std::make_shared<IdentifyTransfer>();
  if (!s.run(who, code)) return code;
  const QString device = SummaryLine(who->summary());
  // Without --yes the device has been opened and identified, but no firmware has been sent.
  if (!p.isSet(kFlashYes))
    return ctx.fail(direct ? QStringLiteral("%1: the direct upload replaces its firmware; nothing was sent (add --yes to go ahead)")
                                 .arg(device)
                           : QStringLiteral("%1: the upload to flash erases its archives; nothing was sent (add --yes to go ahead)")
                                 .arg(device),
                    kExitDeclined);

  QString backup;
  // Backups go under ctx.dataFolder.
  const BackupStore store(ctx.dataFolder.toStdString());
  // A direct upload uses DirectUploadPlan. Otherwise FlashUploadPlan is told whether the link is
  // USB. --verify is passed to both.
  const FirmwarePlan plan =
      direct ? DirectUploadPlan(verify) : FlashUploadPlan(target->kind == DeviceTarget::Kind::Usb, verify);
  auto engine = std::make_shared<FirmwareTransfer>(
      img.bytes, plan, [&](const TFullDeviceConfig& present, std::string& reason) {
        const TDeviceConfig cfg = present.get(TFullDeviceConfig::Config);
        const auto path = store.save(cfg.get(TDeviceConfig::ID), BackupKind::Config, EncodeDeviceConfig(cfg),
                                     std::chrono::system_clock::now(), &reason);
        if (path) backup = Q(*path);
        return path.has_value();
      });
  if (!RunFirmware(ctx, s, engine, code)) return code;

  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("device")] = SummaryJson(who->summary());
    doc[QStringLiteral("file")] = file;
    doc[QStringLiteral("kind")] = QString::fromLatin1(ImageKindName(img.kind));
    // The size goes out as a double, since QJsonValue stores its numbers that way.
    doc[QStringLiteral("length")] = double(img.bytes.size());
    doc[QStringLiteral("crc16")] = Hex16(ImageCrc(img.bytes));
    doc[QStringLiteral("direct")] = direct;
    doc[QStringLiteral("verified")] = verify;
    doc[QStringLiteral("backup")] = backup;
    doc[QStringLiteral("outcome")] = Q(engine->outcome());
    ctx.printJson(doc);
  } else {
    // E.g. "IMAGE written to the data flash of DEVICE, read back and compared.", then the engine's
    // outcome, then the backup path.
    ctx.out(QStringLiteral("%1 written to %2 of %3%4.\n%5\nBackup of the configuration: %6\n")
                .arg(ImageLine(file, img), direct ? QStringLiteral("the program memory") : QStringLiteral("the data flash"),
                     device, verify ? QStringLiteral(", read back and compared") : QString(), Q(engine->outcome()), backup));
  }
  return kExitDone;
}

// --- verify -----------------------------------------------------------------------

int RunVerify(CliContext& ctx, const QCommandLineParser& p) {
  if (p.positionalArguments().size() != 2) return ctx.fail(QStringLiteral("expected TARGET and FILE"), kExitUsage);
  const QString targetText = p.positionalArguments()[0], file = p.positionalArguments()[1];
  int code = kExitDone;
  const auto target = TargetOf(ctx, targetText, code);
  if (!target) return code;
  const bool direct = p.isSet(kCompareDirect);
  if (direct && target->kind != DeviceTarget::Kind::Usb)
    return ctx.fail(QStringLiteral("--direct works over USB only"), kExitUsage);
  FirmwareImage img;
  if (!LoadImage(ctx, file, img, code)) return code;
  DeviceSession s(ctx);
  if (!s.open(targetText, code)) return code;
  // A compare engine is given no backup callback.
  auto engine = std::make_shared<FirmwareTransfer>(img.bytes, direct ? CompareProgramPlan() : CompareFlashPlan());
  if (!RunFirmware(ctx, s, engine, code)) return code;
  // difference() is empty when the memory matches; otherwise it holds the first differing offset.
  const bool same = !engine->difference();
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("target")] = s.name();
    doc[QStringLiteral("file")] = file;
    doc[QStringLiteral("memory")] = direct ? QStringLiteral("program") : QStringLiteral("flash");
    doc[QStringLiteral("identical")] = same;
    // differsAt is present only when the memory differs.
    if (!same) doc[QStringLiteral("differsAt")] = double(*engine->difference());
    ctx.printJson(doc);
  } else {
    // "... is identical with FILE" or "... differs at offset N (0x...) from FILE".
    ctx.out(QStringLiteral("%1: the %2 %3 %4\n")
                .arg(s.name(), direct ? QStringLiteral("program memory") : QStringLiteral("data flash"),
                     same ? QStringLiteral("is identical with") : Q(engine->outcome()) + QStringLiteral(" from"),
                     ImageLine(file, img)));
  }
  // A difference gives kExitFailed even though the transfer itself succeeded.
  return same ? kExitDone : kExitFailed;
}

// --- convert ----------------------------------------------------------------------

int RunConvert(CliContext& ctx, const QCommandLineParser& p) {
  // Needs no device: any readable image format is rewritten as an update file.
  if (p.positionalArguments().size() != 2) return ctx.fail(QStringLiteral("expected IN and OUT.upd"), kExitUsage);
  const QString in = p.positionalArguments()[0], out = p.positionalArguments()[1];
  int code = kExitDone;
  FirmwareImage img;
  if (!LoadImage(ctx, in, img, code)) return code;
  std::string why;
  // A write failure is reported as "OUT: reason" with the default failure code.
  if (!WriteUpdateFile(FileName(out), img.bytes, &why)) return ctx.fail(QStringLiteral("%1: %2").arg(out, Q(why)));
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("in")] = in;
    doc[QStringLiteral("out")] = out;
    doc[QStringLiteral("kind")] = QString::fromLatin1(ImageKindName(img.kind));
    doc[QStringLiteral("length")] = double(img.bytes.size());
    doc[QStringLiteral("crc16")] = Hex16(ImageCrc(img.bytes));
    ctx.printJson(doc);
  } else {
    ctx.out(QStringLiteral("%1 written to %2\n").arg(ImageLine(in, img), out));
  }
  return kExitDone;
}

// --- image-info -------------------------------------------------------------------

int RunImageInfo(CliContext& ctx, const QCommandLineParser& p) {
  if (p.positionalArguments().size() != 1) return ctx.fail(QStringLiteral("expected FILE"), kExitUsage);
  const QString file = p.positionalArguments()[0];
  int code = kExitDone;
  FirmwareImage img;
  if (!LoadImage(ctx, file, img, code)) return code;
  if (p.isSet(kWriteBinary)) {
    const QString out = p.value(kWriteBinary);
    // The raw image bytes are written before anything is printed; a failure gives no reason beyond
    // "cannot be written".
    if (!WriteFileAtomic(FileName(out), std::string(img.bytes.begin(), img.bytes.end())))
      return ctx.fail(QStringLiteral("%1: cannot be written").arg(out));
  }
  // Eight lowercase hex digits with zero padding, e.g. "0x0000a000". JSON output carries the base
  // as a number instead.
  const QString base = QStringLiteral("0x%1").arg(img.base, 8, 16, QLatin1Char('0'));
  if (ctx.json) {
    QJsonObject doc;
    doc[QStringLiteral("file")] = file;
    doc[QStringLiteral("kind")] = QString::fromLatin1(ImageKindName(img.kind));
    doc[QStringLiteral("base")] = double(img.base);
    doc[QStringLiteral("length")] = double(img.bytes.size());
    doc[QStringLiteral("crc16")] = Hex16(ImageCrc(img.bytes));
    ctx.printJson(doc);
  } else {
    ctx.out(QStringLiteral("Kind:    %1\nBase:    %2\nLength:  %3 bytes\nCRC-16:  %4\n")
                .arg(QString::fromLatin1(ImageKindName(img.kind)), base)
                .arg(img.bytes.size())
                .arg(Hex16(ImageCrc(img.bytes))));
  }
  return kExitDone;
}

}  // namespace tarn::cli

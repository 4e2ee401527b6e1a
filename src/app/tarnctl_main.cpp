// tarnctl: the configurator's device actions on the command line, for
// scripts and for servicing without a window. Runs under a QCoreApplication;
// nothing of the window tier is linked in.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/command_table.h"
#include "net/link/socket_hid_backend.h"
#include "core/shell/settings.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tarnctl"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TARN_VERSION));

  tarn::cli::CliContext ctx;
  ctx.out = [](const QString& s) {
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
    std::fflush(stdout);
  };
  ctx.err = [](const QString& s) {
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
    std::fflush(stderr);
  };
  ctx.readLine = []() -> std::optional<QString> {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return QString::fromStdString(line);
  };
  ctx.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  ctx.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
  // The configurator's data folder (TARNWELL_DATA_DIR when set): the window
  // and tarnctl keep one set of backups.
  ctx.dataFolder = QString::fromStdString(tarn::ComputeProgramPaths("tarnwell3").ProgramSettingsDir);
  // USB targets on the simulator's USB device instead of the system's, only
  // when asked for: TARNWELL_SIM_USB names the socket of tarnsim --usb.
  std::unique_ptr<tarn::net::SocketHidBackend> simulatedUsb;
  if (const QString name = qEnvironmentVariable("TARNWELL_SIM_USB"); !name.isEmpty()) {
    simulatedUsb = std::make_unique<tarn::net::SocketHidBackend>(name);
    ctx.hid = simulatedUsb.get();
  }
  // The arguments as typed, file names that are not UTF-8 included: each
  // keeps its bytes (ArgumentText), not the replacement characters of a
  // decoding.
  QStringList args;
  for (int i = 0; i < argc; ++i) args << tarn::cli::ArgumentText(QByteArray(argv[i]));
  return tarn::cli::RunTarnctl(args, ctx);
}

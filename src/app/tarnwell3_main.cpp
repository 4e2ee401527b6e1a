// The Tarnwell III configurator.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStyleFactory>
#include <cstdio>

#include "core/shell/settings.h"
#include "net/shell/single_instance.h"
#include "ui/shell/app_context.h"
#include "ui/shell/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(tarn::kProgramTitle));
  QApplication::setApplicationVersion(QStringLiteral(TARN_VERSION));

  QCommandLineParser cli;
  cli.setApplicationDescription(QStringLiteral("Configurator of the Tarnwell III communication device."));
  cli.addHelpOption();
  cli.addVersionOption();
  QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Start with a simulated demo device."));
  cli.addOption(demo);
  cli.process(app);

  tarn::ui::AppContext& ctx = tarn::ui::InitApp(QCoreApplication::applicationFilePath(), QDir::currentPath());

  // One configurator per user and data folder: a second start brings the
  // running window to the front and leaves.
  tarn::net::SingleInstance guard(tarn::ui::Qs(ctx.paths.ProgramSettingsDir));
  if (!guard.claim()) return 0;

  if (QStyleFactory::keys().contains(QStringLiteral("Fusion"))) QApplication::setStyle(QStringLiteral("Fusion"));

  tarn::ui::TfmMainForm main;
  QObject::connect(&guard, &tarn::net::SingleInstance::activateRequested, &main, [&main] {
    std::fprintf(stderr, "tarnwell3: activated by a second start\n");
    main.activateFromOutside();
  });
  main.show();
  return app.exec();
}

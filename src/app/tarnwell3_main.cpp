// The Tarnwell III configurator.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "core/shell/settings.h"
#include "net/link/hidapi_backend.h"
#include "net/shell/single_instance.h"
#include "sim/hid/sim_hid_device.h"
#include "sim/server/demo_device.h"
#include "ui/fleet/ethernet_device_list.h"
#include "ui/link/device_list.h"
#include "ui/base/app_context.h"
#include "ui/shell/main_form.h"

namespace {

void setUpParser(QCommandLineParser& cli, const QCommandLineOption& demo) {
  QCoreApplication::setApplicationName(QString::fromUtf8(tarn::kProgramTitle));
  QCoreApplication::setApplicationVersion(QStringLiteral(TARN_VERSION));
  cli.setApplicationDescription(QStringLiteral("Configurator of the Tarnwell III communication device."));
  cli.addHelpOption();
  cli.addVersionOption();
  cli.addOption(demo);
}

// --help and --version answer without a display.
bool wantsTextOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h" || a == "--help-all" || a == "--version" || a == "-v") return true;
  }
  return false;
}

// The demo's simulated USB device: plugged in a few seconds after start and
// by the Demo menu, so the USB link can be tried without hardware.
constexpr int kDemoUsbPlugDelayMs = 3000;

void addDemoUsbDevice(tarn::ui::TfmMainForm& main, tarn::sim::SimHidBackend& bus,
                      QPointer<tarn::sim::SimHidDevice>& plugged) {
  auto plug = [&bus, &plugged] {
    if (plugged) return;
    tarn::sim::DeviceIdentity usb;
    usb.id = 1300418;
    usb.hostName = "TARNWELL-USB";
    plugged = bus.plug(std::make_unique<tarn::sim::SimHidDevice>(usb));
    std::fprintf(stderr, "tarnwell3: simulated USB device plugged in\n");
  };
  QMenu* demoMenu = main.menuBar()->addMenu(QStringLiteral("Demo"));
  demoMenu->setObjectName(QStringLiteral("miDemo1"));
  QObject::connect(demoMenu->addAction(QStringLiteral("Plug in simulated USB device")), &QAction::triggered, &main, plug);
  QObject::connect(demoMenu->addAction(QStringLiteral("Unplug simulated USB device")), &QAction::triggered, &main,
                   [&bus, &plugged] {
                     if (plugged) bus.unplug(plugged.data());
                   });
  QTimer::singleShot(kDemoUsbPlugDelayMs, &main, plug);
}

}  // namespace

int main(int argc, char** argv) {
  QCommandLineParser cli;
  QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Start with a simulated demo device."));
  if (wantsTextOnly(argc, argv)) {
    QCoreApplication core(argc, argv);
    setUpParser(cli, demo);
    cli.process(core);  // prints and exits
    return 0;
  }
  QApplication app(argc, argv);
  setUpParser(cli, demo);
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

  // --demo: a simulated device in this process, on loopback, for as long as
  // the program runs.
  std::unique_ptr<tarn::sim::SimDevice> demoDevice;
  if (cli.isSet(demo)) {
    QString why;
    demoDevice = tarn::sim::StartDemoDevice(&why);
    if (demoDevice) {
      std::fprintf(stderr, "tarnwell3: demo device %s\n", qPrintable(demoDevice->describe()));
      if (QLabel* panel = main.statusPanel(0))
        panel->setText(QStringLiteral("Demo device %1:%2").arg(demoDevice->address().toString()).arg(demoDevice->configPort()));
      // Discovery aims at the loopback broadcast address for this run (the
      // user's "BroadcastAddress" setting is left as it is), and the demo
      // device stands in the directory for this run only, connected at once
      // so the configuration shows without a step.
      main.ethernetDeviceList()->showDemoDevice(demoDevice->address().toString(), demoDevice->configPort(),
                                                demoDevice->broadcastAddress(), demoDevice->broadcastPort());
    } else {
      std::fprintf(stderr, "tarnwell3: the demo device could not start: %s\n", qPrintable(why));
    }
  }

  // The USB device list: the system's HID devices, and with --demo a
  // simulated USB device as well. Destroyed before the main window.
  tarn::net::HidapiBackend systemHid;
  tarn::sim::SimHidBackend demoHid;
  QPointer<tarn::sim::SimHidDevice> demoUsb;
  tarn::net::HidBackendSet hid;
  hid.add(&systemHid);
  if (cli.isSet(demo)) {
    hid.add(&demoHid);
    addDemoUsbDevice(main, demoHid, demoUsb);
  }
  tarn::ui::TfmDeviceList1 deviceList(&main, &hid);

  main.show();
  return app.exec();
}

// The main window's update pass as the table of rules it is: one case per
// rule row. Each case puts the window into a state where the rule's
// condition holds and one where it does not, runs the pass, and reads the
// control the row governs.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "core/config/editor_rules.h"
#include "core/modules/module_scripts.h"
#include "core/modules/module_types.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/module_record.h"
#include "support/wait.h"
#include "core/link/commands.h"
#include "core/wave/wave_list.h"
#include "sim/hid/sim_hid_device.h"
#include "ui/archives/archive_window.h"
#include "ui/config/config_editor.h"
#include "ui/config/discret_page.h"
#include "ui/config/ext_boards_page.h"
#include "ui/config/general_page.h"
#include "ui/config/modem_page.h"
#include "ui/config/uart_pages.h"
#include "ui/fleet/ethernet_device_list.h"
#include "ui/link/device_list.h"
#include "core/modules/elgama_devices.h"
#include "core/modules/module_lists.h"
#include "ui/modules/module_device_pages.h"
#include "ui/modules/module_editor.h"
#include "ui/modules/mbus_list_page.h"
#include "ui/modules/modbus_list_page.h"
#include "ui/modules/modbus_reader_list_page.h"
#include "ui/modules/wave_list_page.h"
#include "ui/shell/main_form.h"
#include "ui_all_modules_page.h"
#include "ui_discret_page.h"
#include "ui_general_page.h"
#include "ui_modem_page.h"
#include "ui_module_mbus_page.h"
#include "ui_uart0_page.h"
#include "ui_uart1_page.h"
#include "ui_uart2_page.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Every device action the links bind: in these cases each one has a handler,
// as when a link holds the actions.
const char* const kDeviceActions[] = {
    "caLoadDeviceSettings1", "caUploadDeviceSettings1", "caSetDefaultSettings1", "caWriteToFileSettings",
    "caReadFromFileSettings", "caReadModuleConfig1", "caWriteModuleConfig1", "caRestartModule1",
    "caSetDeviceClock1", "caChangeDateTime", "caSetIO1", "caGetIO1", "caSetEXTIO1", "caGetEXTIO1",
    "caReInitTemperatureSensors1", "caEditTemperSensorName1", "caGPSlocation", "caGetRegistration",
    "caResetArchives1", "caReadArray0", "caRestartDevice1", "caStartUploader1", "caUploadFirmware1", "caUploadHEX1",
    "caDownloadFirmware1", "caUploadFirmwareToFlash1", "caUploadHEXToFlash1", "caDownloadFirmwareFromFlash1",
    "caReadMeterList", "caWriteMeterList", "caUpdateMeterList", "caClearMeterList", "caqvu4T4update",
};

// Each instance builds its own main form on a fixed device record, so every rule starts from the
// same window state.
struct Window {
  // The context keeps a pointer to this record; being declared before main, it is destroyed after
  // it.
  TFullDeviceConfig full;
  sim::SimHidBackend bus;
  std::unique_ptr<TfmMainForm> main;
  std::unique_ptr<TfmDeviceList1> usbList;
  std::unique_ptr<QWidget> other;  // a window registered under an action
  Ui::TGeneralPage* g = nullptr;

  // The record is set in the context and loaded into the pages before any rule runs; each device
  // action gets an empty handler, so an action's enabled state follows its binding alone.
  Window() {
    TDeviceConfig c;
    c.set(TDeviceConfig::DeviceType, 1);
    c.set(TDeviceConfig::Version, 250);
    c.set(TDeviceConfig::ConnType, 0);
    full.set(TFullDeviceConfig::Config, c);
    main = std::make_unique<TfmMainForm>();
    main->show();
    main->context().setDeviceRecord(&full);
    main->GetDeviceConfig(full);
    for (const char* name : kDeviceActions) main->binder().bind(QString::fromLatin1(name), [] {});
    // The General page controls, used by T and service and by most rules on that page.
    g = main->configEditor()->general()->controls();
  }
  // The registered window goes first, then the USB list built with the main form, then the main
  // form itself.
  ~Window() {
    other.reset();
    usbList.reset();
    main.reset();
  }
  // A Tarnwell III on the simulated USB bus holds the actions (once).
  void usb() {
    // Returns at once after the first call, so a rule calling it in both passes plugs only one
    // device.
    if (usbList) return;
    usbList = std::make_unique<TfmDeviceList1>(main.get(), &bus);
    auto dev = std::make_unique<sim::SimHidDevice>();
    dev->productName = QStringLiteral("Tarnwell III");
    sim::SimHidDevice* d = bus.plug(std::move(dev));
    EXPECT_WAIT(d->requestCount(cmdGetRegistration) == 1);
  }
  TWaveListPage* wave() const { return main->moduleEditor()->waveList(); }
  // Root, a repeater and a device under it.
  void waveTree() {
    WaveNode rep{*ParseWaveMac("00112233AABB"), WaveKind::Repeater, {}};
    rep.children.push_back(WaveNode{*ParseWaveMac("0A0B0C0D0E0F"), WaveKind::Device, {}});
    // The tree is shown as if read from the device, which sets the wave page's change flag.
    wave()->showTree(WaveTree{{rep}});
  }

  QAction* act(const char* name) const { return main->action(QString::fromLatin1(name)); }
  // Binding gives the action an empty handler and unbinding removes it, so a rule can make an
  // action bound or unbound.
  void bind(const char* name, bool on) {
    if (on)
      main->binder().bind(QString::fromLatin1(name), [] {});
    else
      main->binder().unbind(act(name));
  }
  // Sets cbConnectionType1 to the given index; the rule rows name that index T.
  void T(int index) { g->cbConnectionType1->setCurrentIndex(index); }
  void service(bool on) {
    // A click on the label toggles service mode, so the click is made only when the current mode
    // differs from the one wanted.
    if (main->configEditor()->serviceMode() != on) QTest::mouseClick(g->lbConnectionType1, Qt::LeftButton);
  }
  void page(int node) {
    QTreeWidget* t = main->optionsTree();
    t->setCurrentItem(t->topLevelItem(node));
  }
  // Only bit 7 (0x80) of byte 196 is set or cleared, leaving the byte's other bits as they were,
  // and the copy is stored back into the record.
  void locationBit(bool on) {
    TDeviceConfig c = full.get(TFullDeviceConfig::Config);
    c.bytes[196] = uint8_t(on ? c.bytes[196] | 0x80 : c.bytes[196] & ~0x80);
    full.set(TFullDeviceConfig::Config, c);
  }
  // A module record whose slot 1 holds type, selected on the module page.
  void modules(unsigned type, const std::function<void(TModuleBlock&)>& edit = {}) {
    // Slot 1 gets the type, and edit, when given, fills in the module block.
    test::HoldModuleRecord(*main, 1, type, edit);
  }
  // Drops the module record from the context and empties the module editor, the opposite of
  // modules().
  void noModules() {
    main->context().setModuleRecord(nullptr);
    main->moduleEditor()->clear();
  }
  // A false exists registers a null window; otherwise a new widget with the given visibility is
  // registered, replacing any window an earlier call made.
  void registerWindow(ActionId action, bool exists, bool visible) {
    other.reset();
    if (exists) {
      other = std::make_unique<QWidget>();
      other->setVisible(visible);
    }
    main->registerWindow(action, other.get());
  }
  MBusListPage* lists() const { return main->moduleEditor()->mbusList(); }
  ModbusReaderListPage* reader() const { return main->moduleEditor()->readerList(); }
  ModbusListPage* modbus() const { return main->moduleEditor()->modbusList(); }
  Ui::TDiscretPage* io() const { return main->configEditor()->discret()->controls(); }
  Ui::TModemPage* modem() const { return main->configEditor()->modem()->controls(); }
  Ui::TUart0Page* uart0() const { return main->configEditor()->uart0()->controls(); }
  Ui::TUart1Page* uart1() const { return main->configEditor()->uart1()->controls(); }
  Ui::TUart2Page* uart2() const { return main->configEditor()->uart2()->controls(); }
  TModuleDevicePages* devices() const { return main->moduleEditor()->devicePages(); }
  Ui::TModuleMBusPage* mbusPage() const {
    // The cast relies on slot 1 holding an M-Bus type; the rule that reads it puts type 19 there
    // first.
    return static_cast<TModuleMBusPage*>(main->moduleEditor()->modulePage(1))->controls();
  }
};

// On reads the widget's own enabled state.
bool On(const QWidget* w) { return w->isEnabled(); }
// Shown reads !isHidden rather than isVisible, because isVisible is false for widgets on pages
// that are not on screen, while isHidden reflects only the widget's own state.
bool Shown(const QWidget* w) { return !w->isHidden(); }
// 1 when every action of the list is enabled, 0 when none is, -1 when mixed.
int All(Window& w, std::initializer_list<const char*> names) {
  int on = 0;
  for (const char* n : names) on += w.act(n)->isEnabled() ? 1 : 0;
  // For example 12 names with 12 enabled give 1, with none 0, and with 5 enabled -1, which matches
  // neither expected value and so fails the check.
  return on == int(names.size()) ? 1 : on == 0 ? 0 : -1;
}
void Select(QTreeWidget* list, int row) {
  list->clearSelection();
  // Row -1 leaves no row selected and sets no current item.
  if (row >= 0) list->setCurrentItem(list->topLevelItem(row));
}
// Makes a block list hold exactly count records.
void Records(TModuleBlock& b, const RecordListLayout& l, std::size_t count) {
  // The count byte is zeroed first, so the list starts empty.
  b.bytes[l.countOffset] = 0;
  // The loop stops when AppendRecord refuses, so a count above the list's capacity ends at the
  // capacity instead of looping forever.
  while (RecordCount(b, l) < count)
    if (!AppendRecord(b, l, std::vector<uint8_t>(l.recordSize, 1))) break;
}

// One row of the update pass's rule table: arrange puts the window on one side of the condition,
// and state reads the control the row governs.
struct Rule {
  const char* row;                              // the rule row as it reads
  std::function<void(Window&, bool)> arrange;   // the row's condition made to hold, or not
  std::function<int(Window&)> state;            // the state the row governs (1 on, 0 off)
  // Set for rows whose state does not depend on the condition, so the check expects 1 in both
  // passes.
  bool always = false;                          // the state holds whatever the condition
};

// --- Window and link actions -------------------------------------------------
const Rule kWindowRules[] = {
    {"\"Ethernet device list\" checked while its window shows",
     [](Window& w, bool c) { w.main->ethernetDeviceList()->setVisible(c); },
     [](Window& w) { return int(w.act("caEthernetDeviceList1")->isChecked()); }},
    {"\"Test window\" checked while it shows",
     [](Window& w, bool c) { w.registerWindow(ActionId::caShowTestWindow1, true, c); },
     [](Window& w) { return int(w.act("caShowTestWindow1")->isChecked()); }},
    {"\"Remote update all device list\" checked while it shows",
     [](Window& w, bool c) { w.registerWindow(ActionId::caUpdateAllList1, true, c); },
     [](Window& w) { return int(w.act("caUpdateAllList1")->isChecked()); }},
    {"\"Find devices in local network\" checked while discovery runs",
     [](Window& w, bool c) { w.main->setDiscoveryRunning([c] { return c; }); },
     [](Window& w) { return int(w.act("caFindDevicesInLocalNetwork1")->isChecked()); }},
    {"\"USB Device List\" checked while its window is visible",
     [](Window& w, bool c) { w.registerWindow(ActionId::caDeviceList1, true, c); },
     [](Window& w) { return int(w.act("caDeviceList1")->isChecked()); }},
    {"\"Log Window\" checked while the log window exists",
     [](Window& w, bool c) { w.registerWindow(ActionId::caLogWindow1, c, false); },
     [](Window& w) { return int(w.act("caLogWindow1")->isChecked()); }},
    {"device actions enabled while bound",
     [](Window& w, bool c) {
       // Bound in the holding pass and unbound in the other; All returns -1 when only some of
       // these follow their binding.
       for (const char* n : {"caLoadDeviceSettings1", "caStartUploader1", "caUploadFirmware1", "caUploadHEX1",
                             "caDownloadFirmware1", "caUploadFirmwareToFlash1", "caUploadHEXToFlash1",
                             "caDownloadFirmwareFromFlash1", "caRestartDevice1", "caSetDefaultSettings1",
                             "caSetDeviceClock1", "caChangeDateTime"})
         w.bind(n, c);
     },
     [](Window& w) {
       return All(w, {"caLoadDeviceSettings1", "caStartUploader1", "caUploadFirmware1", "caUploadHEX1",
                      "caDownloadFirmware1", "caUploadFirmwareToFlash1", "caUploadHEXToFlash1",
                      "caDownloadFirmwareFromFlash1", "caRestartDevice1", "caSetDefaultSettings1",
                      "caSetDeviceClock1", "caChangeDateTime"});
     }},
    {"\"Upload device settings\", \"Read settings from file\" off on the module page",
     [](Window& w, bool c) { w.page(c ? 0 : kPageAllModules); },
     [](Window& w) { return All(w, {"caUploadDeviceSettings1", "caReadFromFileSettings"}); }},
    {"\"Write settings to file \" exactly when \"Upload device settings\"",
     [](Window& w, bool c) { w.bind("caUploadDeviceSettings1", c); },
     [](Window& w) { return int(w.act("caWriteToFileSettings")->isEnabled()); }},
    {"\"Reset archives\", menu \"Local read archives\" while a module record is held",
     [](Window& w, bool c) { c ? w.modules(mtEmpty) : w.noModules(); },
     [](Window& w) {
       // The action and the menu must agree; if they differ the result is -1, which fails in both
       // passes.
       const bool menu = w.main->menu(QStringLiteral("miLocalReadArchives1"))->isEnabled();
       return w.act("caResetArchives1")->isEnabled() == menu ? int(menu) : -1;
     }},
    {"\"Tarn read array\" while its window does not exist",
     [](Window& w, bool c) { w.registerWindow(ActionId::caTarnSystemReadArray1, !c, true); },
     [](Window& w) { return int(w.act("caTarnSystemReadArray1")->isEnabled()); }},
    {"\"Show archive window\" while the archive window exists",
     [](Window& w, bool c) {
       // A new archive window opens only when none exists, and the false pass deletes the current
       // one, a no-op when there is none.
       if (c && !TfmArchiveWindow::instance()) TfmArchiveWindow::open(w.main.get());
       if (!c) delete TfmArchiveWindow::instance();
     },
     [](Window& w) { return int(w.act("caShowWindow")->isEnabled()); }},
    {"third status panel says \"Checking updates...\" while the self-update worker runs",
     [](Window& w, bool c) { w.main->setSelfUpdateRunning([c] { return c; }); },
     [](Window& w) {
       // Panel 2 is the third status panel; any text other than the checking message or an empty
       // one gives -1.
       const QString t = w.main->statusPanel(2)->text();
       return t == QStringLiteral("Checking updates...") ? 1 : t.isEmpty() ? 0 : -1;
     }},
};

// --- Location, I/O groups and the General page ---------------------------------
const Rule kGeneralRules[] = {
    {"\"GPS location\" while a module record is held and T = 2",
     [](Window& w, bool c) {
       // A module record is held in both passes, so only T decides.
       w.modules(mtEmpty);
       w.T(c ? 2 : 0);
     },
     [](Window& w) { return int(w.act("caGPSlocation")->isEnabled()); }},
    {"\"Device location\" shows with a module record, T = 2 and bit 7 of byte 196",
     [](Window& w, bool c) {
       // The record and T = 2 hold in both passes, so only the bit decides.
       w.modules(mtEmpty);
       w.T(2);
       w.locationBit(c);
     },
     [](Window& w) { return int(Shown(w.g->gbDeviceLocation1)); }},
    {"I/O server group shows while bit 7 of byte 196 is clear", [](Window& w, bool c) { w.locationBit(!c); },
     [](Window& w) { return int(Shown(w.io()->gbIOServer1)); }},
    {"\"Reboot period\" while \"Reboot connected device if no answer\" is ticked",
     [](Window& w, bool c) { w.g->cbRebootIO1->setChecked(c); },
     [](Window& w) { return int(On(w.g->edRebootPeriod1) && On(w.g->lbRebootPeriodMin1)); }},
    {"identity fields while USB or service",
     [](Window& w, bool c) { w.main->context().setUSBdevice(c); },
     [](Window& w) {
       // All five identity widgets must be enabled for the rule to count as on.
       return int(On(w.g->edDeviceID1) && On(w.g->cbConnectionType1) && On(w.g->edHostName1) && On(w.g->edMAC6) &&
                  On(w.g->cbDHCP_En1));
     }},
    {"MAC boxes 1 and 2 read-only unless service", [](Window& w, bool c) { w.service(c); },
     [](Window& w) { return int(!w.g->edMAC1->isReadOnly() && !w.g->edMAC2->isReadOnly()); }},
    {"\"Summer/Winter correct time\" while T is 0 or 2", [](Window& w, bool c) { w.T(c ? 2 : 1); },
     [](Window& w) { return int(On(w.g->cbSummerWinter1)); }},
    {"\"UDP port\" always enabled", [](Window& w, bool c) { w.T(c ? 0 : 1); },
     [](Window& w) { return int(On(w.g->edUDPPort1) && On(w.g->lbUDPPort1)); }, true},
    {"\"Ping gateway\" and the ping period while \"Ping remote server\" is ticked",
     [](Window& w, bool c) { w.g->cbPingServer1->setChecked(c); },
     [](Window& w) { return int(On(w.g->cbPingGateway1) && On(w.g->edPingPeriod1)); }},
    {"ping server address while pinging a server, not the gateway",
     [](Window& w, bool c) {
       // Server ping is ticked in both passes, so only the gateway tick decides; with the gateway
       // ticked, the address is off.
       w.g->cbPingServer1->setChecked(true);
       w.g->cbPingGateway1->setChecked(!c);
     },
     [](Window& w) { return int(On(w.g->lbPingAddr1) && On(w.g->edPingAddr4)); }},
    {"NTP \"Interface\" while T is 0 or 2 and \"Check Network Time\" is ticked",
     [](Window& w, bool c) {
       // The NTP box is ticked in both passes; T = 0 holds the condition and T = 1 does not.
       w.g->cbNTP1->setChecked(true);
       w.T(c ? 0 : 1);
     },
     [](Window& w) { return int(On(w.g->cbNTPInterface1)); }},
    {"NTP period, port, time zone, server while \"Check Network Time\" is ticked",
     [](Window& w, bool c) {
       // T = 1 in both passes, showing that these fields follow only the NTP tick.
       w.T(1);
       w.g->cbNTP1->setChecked(c);
     },
     [](Window& w) { return int(On(w.g->edNTPPeriod1) && On(w.g->cbTimeZone1) && On(w.g->edNTPAddr4)); }},
    {"address group while DHCP is off and T is not 1",
     [](Window& w, bool c) {
       // T = 0 in both passes; a ticked DHCP box turns the address group off.
       w.T(0);
       w.g->cbDHCP_En1->setChecked(!c);
     },
     [](Window& w) { return int(On(w.g->edIP1) && On(w.g->edMask4) && On(w.g->lbDNS2_1)); }},
};

// --- Modem and UART pages ----------------------------------------------------------
const Rule kPageRules[] = {
    {"modem scripts, user, password, GPRS ping, PIN, signal quality while USB or service",
     [](Window& w, bool c) { w.service(c); },
     [](Window& w) {
       // The five modem widgets, from the dial list to the signal quality, must all be enabled.
       auto* m = w.modem();
       return int(On(m->lvDialList1) && On(m->edUserName1) && On(m->edGprsPingAddr4) && On(m->edCardPin1) &&
                  On(m->edSignalQuality1));
     }},
    {"UART0 \"TCP port\" and remote connect while M >= 1 and T != 1",
     [](Window& w, bool c) {
       // Mode index 1 is set in both passes, so only T decides.
       w.uart0()->cbUART0Mode1->setCurrentIndex(1);
       w.T(c ? 0 : 1);
     },
     [](Window& w) { return int(On(w.uart0()->edUART0TCPPort1) && On(w.uart0()->cbUART0RemCon1)); }},
    {"UART0 remote server fields while connecting to it",
     [](Window& w, bool c) {
       // T = 0 and mode index 1 hold in both passes, so only the remote connect tick decides.
       w.T(0);
       w.uart0()->cbUART0Mode1->setCurrentIndex(1);
       w.uart0()->cbUART0RemCon1->setChecked(c);
     },
     [](Window& w) { return int(On(w.uart0()->cbUART0Interface1) && On(w.uart0()->edUART0RemPort1)); }},
    {"UART0 \"Interface\" set back from \"GPRS\" without a GPRS connection",
     [](Window& w, bool c) {
       // The combo is put at index 1 after T is set; the state reads whether it is still there
       // after the pass, which holds at T = 2 and not at T = 0.
       w.T(c ? 2 : 0);
       w.uart0()->cbUART0Interface1->setCurrentIndex(1);
     },
     [](Window& w) { return int(w.uart0()->cbUART0Interface1->currentIndex() == 1); }},
    {"UART0 port settings while M > 0", [](Window& w, bool c) { w.uart0()->cbUART0Mode1->setCurrentIndex(c ? 2 : 0); },
     [](Window& w) { return int(On(w.uart0()->pcUART0Port1) && On(w.uart0()->cbExtBaudRate1)); }},
    {"UART0 \"Wait answer:\" shows while \"Device respond different speed\" is ticked",
     [](Window& w, bool c) { w.uart0()->cbExtBaudRate1->setChecked(c); },
     [](Window& w) { return int(Shown(w.uart0()->edWaitAnswer1) && Shown(w.uart0()->lbWaitAnswerMsec1)); }},
    {"UART1 mode list always enabled", [](Window& w, bool c) { w.T(c ? 0 : 1); },
     [](Window& w) { return int(On(w.uart1()->cbUART1Mode1)); }, true},
    {"UART1 \"TCP port\" and remote connect while M is 1 or 2 and T is 0 or 2",
     [](Window& w, bool c) {
       // Mode index 2 holds in both passes; T = 2 meets the condition and T = 1 does not.
       w.uart1()->cbUART1Mode1->setCurrentIndex(2);
       w.T(c ? 2 : 1);
     },
     [](Window& w) { return int(On(w.uart1()->edUART1TCPPort1) && On(w.uart1()->cbUART1RemCon1)); }},
    {"UART1 remote server fields while connecting to it",
     [](Window& w, bool c) {
       // As for UART0: T and mode fixed, only the remote connect tick decides.
       w.T(0);
       w.uart1()->cbUART1Mode1->setCurrentIndex(1);
       w.uart1()->cbUART1RemCon1->setChecked(c);
     },
     [](Window& w) { return int(On(w.uart1()->cbUART1Interface1) && On(w.uart1()->edUART1RemAddr4)); }},
    {"UART1 \"Interface\" set back from \"GPRS\" without a GPRS connection",
     [](Window& w, bool c) {
       // Same check as for UART0: index 1 should stay at T = 2 and be moved at T = 0.
       w.T(c ? 2 : 0);
       w.uart1()->cbUART1Interface1->setCurrentIndex(1);
     },
     [](Window& w) { return int(w.uart1()->cbUART1Interface1->currentIndex() == 1); }},
    {"UART1 radio groups while M > 0", [](Window& w, bool c) { w.uart1()->cbUART1Mode1->setCurrentIndex(c ? 1 : 0); },
     [](Window& w) { return int(On(w.uart1()->rgUART1BaudRate1) && On(w.uart1()->rgUART1StopBits1)); }},
    {"UART2 mode list while T = 0", [](Window& w, bool c) { w.T(c ? 0 : 2); },
     [](Window& w) { return int(On(w.uart2()->cbUART2Mode1)); }},
    {"UART2 \"TCP port\" and remote connect while M is 1 or 3 and T is 0 or 2",
     [](Window& w, bool c) {
       // T = 0 in both passes; mode index 3 meets the condition and index 2 does not.
       w.T(0);
       w.uart2()->cbUART2Mode1->setCurrentIndex(c ? 3 : 2);
     },
     [](Window& w) { return int(On(w.uart2()->edUART2TCPPort1) && On(w.uart2()->cbUART2RemCon1)); }},
    {"UART2 \"Interface\" label while remote connect is ticked",
     [](Window& w, bool c) { w.uart2()->cbUART2RemCon1->setChecked(c); },
     [](Window& w) { return int(On(w.uart2()->lbUART2Interface1)); }},
    {"UART2 \"Interface\" list always disabled", [](Window& w, bool c) { w.uart2()->cbUART2RemCon1->setChecked(c); },
     [](Window& w) { return int(!On(w.uart2()->cbUART2Interface1)); }, true},
    {"UART2 remote server fields while remote connect is ticked and T is 0 or 2",
     [](Window& w, bool c) {
       // T = 2 in both passes, so only the remote connect tick decides.
       w.T(2);
       w.uart2()->cbUART2RemCon1->setChecked(c);
     },
     [](Window& w) { return int(On(w.uart2()->edUART2RemAddr1) && On(w.uart2()->edUART2RemPort1)); }},
    {"UART2 radio groups while M is 1-3 or T is 1 or 2",
     [](Window& w, bool c) {
       // Mode index 0 in both passes takes the mode out of the condition, leaving T = 1 as the
       // side that holds it.
       w.T(c ? 1 : 0);
       w.uart2()->cbUART2Mode1->setCurrentIndex(0);
     },
     [](Window& w) { return int(On(w.uart2()->rgUART2BaudRate1) && On(w.uart2()->rgUART2Parity1)); }},
};

// --- I/O and extension boards pages ------------------------------------------------
const Rule kIoRules[] = {
    {"I/O \"TCP port\" and \"Connect to remote server\" while T != 1", [](Window& w, bool c) { w.T(c ? 2 : 1); },
     [](Window& w) { return int(On(w.io()->edIOTCPPort1) && On(w.io()->cbIORemCon1)); }},
    {"I/O remote server, port, period, alarm while connecting and T != 1",
     [](Window& w, bool c) {
       // T = 0 in both passes, so only the remote connect tick decides.
       w.T(0);
       w.io()->cbIORemCon1->setChecked(c);
     },
     [](Window& w) { return int(On(w.io()->edIORemAddr1) && On(w.io()->edIODeftime1) && On(w.io()->cbIOAlmCon1)); }},
    {"\"Edit sensor name\" while a sensor row is selected",
     [](Window& w, bool c) {
       QTreeWidget* s = w.main->configEditor()->discret()->sensors();
       // A row is added only when the list is empty, because both passes use the same window and
       // the second pass must not add another.
       if (s->topLevelItemCount() == 0) new QTreeWidgetItem(s, QStringList{QStringLiteral("1")});
       // Clearing the current item is the pass where no sensor row is selected.
       s->setCurrentItem(c ? s->topLevelItem(0) : nullptr);
     },
     [](Window& w) { return int(w.act("caEditTemperSensorName1")->isEnabled()); }},
    {"extension board channels and \"Set EXT IO\" while a board of type 2 or 3 is selected",
     [](Window& w, bool c) {
       // USB is set in both passes; board 0 has type 1 and board 1 type 3, so selecting row 1
       // holds the condition and row 0 does not.
       w.main->context().setUSBdevice(true);
       TExtBoardsPage* ext = w.main->configEditor()->extBoards();
       tEXT_data boards;
       boards.set(tEXT_data::board_count, 2);
       boards.set(Nested(tEXT_data::Board[0], t_ext_board::BoardType), 1);
       boards.set(Nested(tEXT_data::Board[1], t_ext_board::BoardType), 3);
       ext->ShowExtBoards(boards);
       Select(ext->list(), c ? 1 : 0);
     },
     [](Window& w) {
       TExtBoardsPage* ext = w.main->configEditor()->extBoards();
       // The first and sixteenth channel boxes and the Set EXT IO action must all be enabled.
       return int(On(ext->channel(0)) && On(ext->channel(15)) && w.act("caSetEXTIO1")->isEnabled());
     }},
};

// --- Module pages ---------------------------------------------------------------------
const Rule kModuleRules[] = {
    {"all-modules panel shows while a module record is held",
     [](Window& w, bool c) {
       // modules() first makes a record, then the context points at its own module config or at
       // nothing.
       w.modules(mtEmpty);
       w.main->context().setModuleRecord(c ? &w.main->context().ModuleConfig() : nullptr);
     },
     [](Window& w) {
       // The module editor's current page is cast to the all-modules page to reach its panel.
       return int(Shown(static_cast<TAllModulesPage*>(w.main->moduleEditor()->page())->controls()->pnModulePanel1));
     }},
    {"\"Restart selected module\" while the selected slot's type is not 0",
     [](Window& w, bool c) { w.modules(c ? mtMBusDevice : mtEmpty); },
     [](Window& w) { return int(w.act("caRestartModule1")->isEnabled()); }},
    {"\"Save module configuration\" shows while the selected slot's type is not 0",
     [](Window& w, bool c) { w.modules(c ? mtMBusDevice : mtEmpty); },
     [](Window& w) { return int(w.act("caSaveModuleConfiguration1")->isVisible()); }},
    {"\"Load module configuration\" shows while a module record is held",
     [](Window& w, bool c) { c ? w.modules(mtEmpty) : w.noModules(); },
     [](Window& w) { return int(w.act("caLoadModuleConfiguration1")->isVisible()); }},
    {"\"&Add script\" while fewer than 27 scripts",
     [](Window& w, bool c) { w.modules(mtMBusDevice, [c](TModuleBlock& b) { Records(b, kMBusScriptList, c ? 26 : 27); }); },
     [](Window& w) { return int(w.act("caAddScript1")->isEnabled()); }},
    {"\"Add script\" (MODBUS reader) while fewer than 13 scripts",
     [](Window& w, bool c) {
       // 12 records leave room and 13 fill the reader's list.
       w.modules(mtMODBUSReader, [c](TModuleBlock& b) { Records(b, kModbusReaderScriptList, c ? 12 : 13); });
     },
     [](Window& w) { return int(w.act("caAddMODBUSReaderScript1")->isEnabled()); }},
    {"\"Add Script\" (MODBUS) while fewer than 26 scripts",
     [](Window& w, bool c) { w.modules(mtMODBUS, [c](TModuleBlock& b) { Records(b, kModbusScriptList, c ? 25 : 26); }); },
     [](Window& w) { return int(w.act("caAddMODBUSScript1")->isEnabled()); }},
    {"\"Add &event\", \"Add event\" (reader) while fewer than 6 events",
     [](Window& w, bool c) {
       // One script record is written before the events; 5 events hold the condition and 6 do not.
       w.modules(mtMBusDevice, [c](TModuleBlock& b) {
         Records(b, kMBusScriptList, 1);
         Records(b, kModuleEventList, c ? 5 : 6);
       });
     },
     [](Window& w) { return int(w.act("caAddEvent1")->isEnabled()); }},
    {"script list edit and remove while a row is selected",
     [](Window& w, bool c) {
       // Two scripts, with row 0 selected or no row at all.
       w.modules(mtMBusDevice, [](TModuleBlock& b) { Records(b, kMBusScriptList, 2); });
       Select(w.lists()->vlStrciptList1, c ? 0 : -1);
     },
     [](Window& w) { return All(w, {"caEditScript1", "caRemoveScript1"}); }},
    {"script list up while the selected row is not the first",
     [](Window& w, bool c) {
       // Three scripts; row 1 has a row above it, row 0 is the first.
       w.modules(mtMODBUS, [](TModuleBlock& b) { Records(b, kModbusScriptList, 3); });
       Select(w.modbus()->vlStrciptList3, c ? 1 : 0);
     },
     [](Window& w) { return int(w.act("caMODBUSUP1")->isEnabled()); }},
    {"script list down while the selected row is not the last",
     [](Window& w, bool c) {
       // Three scripts; row 1 has a row below it, row 2 is the last.
       w.modules(mtMODBUSReader, [](TModuleBlock& b) { Records(b, kModbusReaderScriptList, 3); });
       Select(w.reader()->vlStrciptList2, c ? 1 : 2);
     },
     [](Window& w) { return int(w.act("caMODBUSReaderDOWN1")->isEnabled()); }},
    {"\"QVU-4 T4 update\" and its box while bound and the selected type is 1",
     [](Window& w, bool c) { w.modules(c ? 1 : 7); },
     [](Window& w) { return int(w.act("caqvu4T4update")->isEnabled() && On(w.lists()->edqvu4T4update)); }},
    {"\"Unite\" shows while the selected type is 19", [](Window& w, bool c) { w.modules(c ? 19 : 1); },
     [](Window& w) { return int(Shown(w.lists()->cbUniteArray)); }},
    {"M-Bus array list while \"Unite\" is not ticked",
     [](Window& w, bool c) {
       // Type 19 in both passes; unticking Unite is what holds the condition.
       w.modules(19);
       w.lists()->cbUniteArray->setChecked(!c);
     },
     [](Window& w) { return int(On(w.mbusPage()->cbArrayIndex1)); }},
    {"\"From meter list\" while type 1 or 7 and firmware revision 46 or more",
     [](Window& w, bool c) {
       // Type 7 in both passes; revision 46 meets the condition and 45 does not.
       w.main->context().setFirmwareVersionUp46(c ? 46 : 45);
       w.modules(7);
     },
     [](Window& w) { return int(On(w.lists()->cbMBusDeviceList)); }},
    {"meter list actions while \"From meter list\" is enabled and ticked",
     [](Window& w, bool c) {
       // Revision 46 and type 1 in both passes, so only the From meter list tick decides.
       w.main->context().setFirmwareVersionUp46(46);
       w.modules(1);
       w.lists()->cbMBusDeviceList->setChecked(c);
     },
     [](Window& w) { return All(w, {"caReadMeterList", "caClearMeterList", "caWriteMeterList", "caUpdateMeterList"}); }},
    {"archive settings of type 29 show; the event list group shows otherwise",
     [](Window& w, bool c) { w.modules(c ? 29 : 1); },
     [](Window& w) {
       // Exactly one of the two must show; both or neither gives -1.
       return Shown(w.lists()->cbMomentData) != Shown(w.lists()->gbEventList1) ? int(Shown(w.lists()->cbMomentData))
                                                                               : -1;
     }},
    {"\"Record count:\" while type 29 and hours or days data is ticked",
     [](Window& w, bool c) {
       // Hours data is unticked in both passes, so only the days tick decides.
       w.modules(29);
       w.lists()->cbHoursData->setChecked(false);
       w.lists()->cbDaysData->setChecked(c);
     },
     [](Window& w) { return int(On(w.lists()->edRecordCount) && On(w.lists()->lbRecordCount)); }},
};

// --- Wave list and USB commands ---------------------------------------------------------
const Rule kUsbRules[] = {
    {"\"Get EXT IO\", \"Get registration\" while the USB link holds the actions",
     [](Window& w, bool c) { w.main->context().setUSBdevice(c); },
     [](Window& w) { return All(w, {"caGetEXTIO1", "caGetRegistration"}); }},
    {"wave list \"Delete selected device\" while the selected node carries a device",
     [](Window& w, bool c) {
       // Row 0 of the top level is made current; the holding pass moves the current item to its
       // first child.
       w.waveTree();
       QTreeWidget* t = w.wave()->tree();
       Select(t, 0);
       if (c) t->setCurrentItem(t->topLevelItem(0)->child(0));
     },
     [](Window& w) { return int(w.act("caDeleteSelectedCoronisDevice")->isEnabled()); }},
    {"wave list \"Delete all list\", \"Export CSV file\" while the tree has more than one node",
     [](Window& w, bool c) { c ? w.waveTree() : w.wave()->resetTree(); },
     [](Window& w) { return All(w, {"caDeleteAllCoronisList", "caExprtCSVFile"}); }},
    {"wave list \"Upload device list\" while the tree's change flag is set",
     [](Window& w, bool c) {
       // A USB link is needed for the upload to be offered; showing the tree sets the change flag,
       // and the false pass clears it by reopening the page.
       w.usb();
       w.waveTree();
       if (!c) w.wave()->pageOpened();  // opening the page clears the flag
     },
     [](Window& w) { return int(w.act("caSendCoronisList")->isEnabled()); }},
};

// --- ESMB and Elgama pages -----------------------------------------------------------------
constexpr int kNotArchivedItem = lists::kNotArchived;
// Gives slot 1 the ESMB type and sets the status list to the given item.
void EsmbStatus(Window& w, int item) {
  w.modules(mtESMB);
  w.devices()->cbESMBStatus->setCurrentIndex(item);
}
const Rule kMeterPageRules[] = {
    {"ESMB \"Status\" list while the selected type is 21", [](Window& w, bool c) { w.modules(c ? mtESMB : mtElgama); },
     [](Window& w) { return int(On(w.devices()->cbESMBStatus)); }},
    {"ESMB \"Interface\", \"Baudrate\", \"Parity\" while the status shows item 1",
     [](Window& w, bool c) { EsmbStatus(w, c ? 1 : 2); },
     [](Window& w) {
       // All four ESMB link widgets must be enabled for the rule to count as on.
       auto* d = w.devices();
       return int(On(d->cbESMBinterface) && On(d->cbESMBbaudrate) && On(d->cbESMBparity) && On(d->lbESMBparity));
     }},
    {"ESMB \"MODBUS addr:\" while the status shows an item above 0", [](Window& w, bool c) { EsmbStatus(w, c ? 1 : 0); },
     [](Window& w) { return int(On(w.devices()->edESMBMODBUSaddr) && On(w.devices()->lbESMBMODBUSaddr)); }},
    {"ESMB server IP and port while the status shows item 2", [](Window& w, bool c) { EsmbStatus(w, c ? 2 : 1); },
     [](Window& w) { return int(On(w.devices()->edESMBIP) && On(w.devices()->edESMBPort)); }},
    {"ESMB offset time and the array lists while the status list is enabled",
     [](Window& w, bool c) { w.modules(c ? mtESMB : mtElgama); },
     [](Window& w) {
       // The offset box and the first and sixth array lists and labels must all be enabled.
       auto* d = w.devices();
       return int(On(d->edOffset) && On(d->esmbArrays[0]) && On(d->esmbArrays[5]) && On(d->esmbArrayLabels[5]));
     }},
    {"ESMB period while its array list does not show \"Not archived\"",
     [](Window& w, bool c) {
       // Status item 1 holds in both passes; array list 3 at item 0 meets the condition, while
       // kNotArchivedItem does not.
       EsmbStatus(w, 1);
       w.devices()->esmbArrays[3]->setCurrentIndex(c ? 0 : kNotArchivedItem);
     },
     [](Window& w) { return int(On(w.devices()->esmbPeriods[3]) && On(w.devices()->esmbPeriodLabels[3])); }},
    {"Elgama archive arrays while type 18 and \"Read archives\" is ticked",
     [](Window& w, bool c) {
       // Elgama type in both passes, so only the Read archives tick decides.
       w.modules(mtElgama);
       w.devices()->cbReadArchives->setChecked(c);
     },
     [](Window& w) { return int(On(w.devices()->cbArrayCurrent) && On(w.devices()->cbArrayMonth)); }},
    {"Elgama archive array label also needs its list not to show \"Not archived\"",
     [](Window& w, bool c) {
       // Read archives is ticked in both passes, so only the hours list's item decides the label.
       w.modules(mtElgama);
       w.devices()->cbReadArchives->setChecked(true);
       w.devices()->cbArrayHours->setCurrentIndex(c ? 1 : kNotArchivedItem);
     },
     [](Window& w) { return int(On(w.devices()->lbElgArrays[3])); }},
    {"Elgama \"Array\" while type 18 and \"Read archives\" is not ticked",
     [](Window& w, bool c) {
       // With Read archives ticked the Array list turns off; unticked it is on.
       w.modules(mtElgama);
       w.devices()->cbReadArchives->setChecked(!c);
     },
     [](Window& w) { return int(On(w.devices()->cbElgArray) && On(w.devices()->lbElgArray)); }},
    {"Elgama IP and Ethernet port show while the interface is \"Ethernet\"",
     [](Window& w, bool c) {
       // Interface index 4 holds the condition and index 1 does not.
       w.modules(mtElgama);
       w.devices()->cbElgInterface->setCurrentIndex(c ? 4 : 1);
     },
     [](Window& w) { return int(Shown(w.devices()->edElgIP) && Shown(w.devices()->lbElgEthPort)); }},
    {"Elgama \"Default baudrate\", \"Parity\" show while the interface is not \"Ethernet\"",
     [](Window& w, bool c) {
       // Index 3 holds and index 4 does not, the reverse of the rule above.
       w.modules(mtElgama);
       w.devices()->cbElgInterface->setCurrentIndex(c ? 3 : 4);
     },
     [](Window& w) { return int(Shown(w.devices()->cbElgBaudRate) && Shown(w.devices()->lbElgParity)); }},
    {"Elgama \"Add device\" while fewer than 16 rows",
     [](Window& w, bool c) { w.modules(mtElgama, [c](TModuleBlock& b) { Records(b, kElgDeviceList, c ? 15 : 16); }); },
     [](Window& w) { return int(w.act("caAddElgDevice")->isEnabled()); }},
    {"Elgama edit and remove while a row is selected; up not on the first, down not on the last",
     [](Window& w, bool c) {
       // Three rows with the middle one selected, so edit, remove, up and down are all possible;
       // row -1 selects none.
       w.modules(mtElgama, [](TModuleBlock& b) { Records(b, kElgDeviceList, 3); });
       Select(w.devices()->lvElgDeviceList, c ? 1 : -1);
     },
     [](Window& w) { return All(w, {"caEditElgDevice", "caRemoveElgDevice", "caElgUp", "caElgDown"}); }},
};

// Runs each rule row in its own window, through both passes.
class ActionRulesTest : public test::AppFixture {
 protected:
  void check(const Rule& r) {
    // A fresh window per rule, so no rule sees what an earlier one arranged.
    Window w;
    // The false pass runs first and the true pass after it in the same window, so each rule's
    // arrange sets every input it relies on.
    for (bool condition : {false, true}) {
      r.arrange(w, condition);
      w.main->updateActionStates();
      // For example a rule with always set expects 1 in both passes, and any other rule 0 then 1.
      const int expected = r.always || condition ? 1 : 0;
      EXPECT_EQ(r.state(w), expected) << r.row << (condition ? " (condition holds)" : " (condition does not hold)");
    }
  }
};

}  // namespace

TEST_F(ActionRulesTest, WindowAndLinkActions) {
  // Each table's rows run in order, each on its own window.
  for (const Rule& r : kWindowRules) check(r);
}

TEST_F(ActionRulesTest, LocationAndGeneralPage) {
  for (const Rule& r : kGeneralRules) check(r);
}

TEST_F(ActionRulesTest, ModemAndUartPages) {
  for (const Rule& r : kPageRules) check(r);
}

TEST_F(ActionRulesTest, IoAndExtensionBoards) {
  for (const Rule& r : kIoRules) check(r);
}

TEST_F(ActionRulesTest, UsbCommandsAndWaveList) {
  for (const Rule& r : kUsbRules) check(r);
}

TEST_F(ActionRulesTest, EsmbAndElgamaPages) {
  for (const Rule& r : kMeterPageRules) check(r);
}

TEST_F(ActionRulesTest, ModulePages) {
  for (const Rule& r : kModuleRules) check(r);
}

// The program ends for a pending update through the normal close, once: a
// close the user refuses is not asked again by every pass.
TEST_F(ActionRulesTest, PendingUpdateScriptEndsTheProgramThroughTheNormalClose) {
  Window w;
  // The script path lies in the fixture's data directory; as long as no file exists there, a pass
  // must not close the window.
  const QString script = QString::fromStdString(data.path()) + QStringLiteral("/update.sh");
  w.main->setPendingUpdateScript(script);  // no such file yet
  w.main->updateActionStates();
  // The short wait lets a queued close run if the pass had asked for one.
  QTest::qWait(20);
  EXPECT_TRUE(w.main->isVisible());

  // An empty file is enough for the script to count as present.
  QFile f(script);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // While the self-update check still runs, the close waits.
  w.main->setSelfUpdateRunning([] { return true; });  // still checking: not yet
  w.main->updateActionStates();
  QTest::qWait(20);
  EXPECT_TRUE(w.main->isVisible());

  w.main->setSelfUpdateRunning([] { return false; });
  ASSERT_TRUE(w.g->edUDPPort1->isEnabled());
  // Typing into the UDP port, which is always enabled, leaves unsaved edits, so the close asks and
  // the false answer refuses it.
  test::TypeInto(w.g->edUDPPort1, QStringLiteral("40001"));  // unsaved edits: the close asks
  prompt.answers = {false};
  w.main->updateActionStates();
  // The question comes asynchronously, so the wait ends when it has been asked once.
  ASSERT_WAIT(prompt.questions.size() == 1);
  EXPECT_TRUE(w.main->isVisible());
  // A further pass after the refusal must not ask again, so the count stays at one.
  w.main->updateActionStates();
  QTest::qWait(50);
  EXPECT_EQ(prompt.questions.size(), 1);  // asked once, not at every pass
}

// Triggered while its enabled state lags behind, an add action on a full
// list says so and opens nothing.
TEST_F(ActionRulesTest, AddActionsCheckTheirLimitsThemselves) {
  Window w;
  // The script list is filled to its capacity, while the enabled state of the add action is never
  // refreshed.
  w.modules(mtMBusDevice, [](TModuleBlock& b) { Records(b, kMBusScriptList, kMBusScriptList.capacity); });
  // addScript is called directly, so the action's limit check is what answers, with one message.
  w.lists()->addScript();
  ASSERT_EQ(prompt.messages.size(), 1);
  EXPECT_EQ(prompt.messages[0], QStringLiteral("The script list is full: a module holds at most 27 scripts."));
  // The list still holds 27 records, the limit the message states.
  EXPECT_EQ(RecordCount(w.main->context().ModuleConfig().block(1), kMBusScriptList), 27u);
}

#include "ui/shell/action_state.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QPushButton>
#include <functional>
#include <string_view>

#include "core/config/editor_rules.h"
#include "ui/config/config_editor.h"
#include "ui/config/discret_page.h"
#include "ui/config/ext_boards_page.h"
#include "ui/config/general_page.h"
#include "ui/config/modem_page.h"
#include "ui/config/modem_scripts_editor.h"
#include "ui/config/radio_group.h"
#include "ui/config/uart_pages.h"
#include "ui/archives/archive_window.h"
#include "ui/firmware/firmware_actions.h"
#include "ui/link/link_session.h"
#include "ui/modules/module_editor.h"
#include "ui/shell/main_form.h"
#include "ui_discret_page.h"
#include "ui_general_page.h"
#include "ui_modem_page.h"
#include "ui_uart0_page.h"
#include "ui_uart1_page.h"
#include "ui_uart2_page.h"
#include "ui/shell/action_catalog.h"

namespace tarn::ui {

namespace {

void enable(bool on, std::initializer_list<QWidget*> ws) {
  for (QWidget* w : ws) w->setEnabled(on);
}
void show(bool on, std::initializer_list<QWidget*> ws) {
  for (QWidget* w : ws) w->setVisible(on);
}
bool ticked(const QCheckBox* c) { return c->isChecked(); }

// A UART "Interface" list may show "GPRS" only on a GPRS connection.
void gprsOnlyWithGprs(QComboBox* interfaceList, int T) {
  constexpr int kEthernet = 0, kGprs = 1;
  if (interfaceList->currentIndex() == kGprs && T != 2) interfaceList->setCurrentIndex(kEthernet);
}

// Device actions that would disturb a transfer running on the bound link:
// they send requests of their own, change what the transfer reads or writes,
// or restart the device under it. The live poll pauses by itself.
const ActionId kWaitWhileTransfer[] = {
    ActionId::caLoadDeviceSettings1,    ActionId::caUploadDeviceSettings1, ActionId::caUploadSettingsWithoutAsk, ActionId::caSetDefaultSettings1,
    ActionId::caWriteToFileSettings,    ActionId::caReadFromFileSettings,  ActionId::caReadModuleConfig1,        ActionId::caWriteModuleConfig1,
    ActionId::caRestartModule1,         ActionId::caReadFullConfig,        ActionId::caSaveFullConfig1,          ActionId::caSetDeviceClock1,
    ActionId::caChangeDateTime,         ActionId::caGetClock,              ActionId::caSetIO1,                   ActionId::caGetIO1,
    ActionId::caSetEXTIO1,              ActionId::caGetEXTIO1,             ActionId::caReInitTemperatureSensors1, ActionId::caChangeTemperSensorName1,
    ActionId::caEditTemperSensorName1,  ActionId::caGPSlocation,           ActionId::caGetGPSlocation,           ActionId::caGetRegistration,
    ActionId::caResetArchives1,         ActionId::caReadArray0,            ActionId::caReadArray1,               ActionId::caReadArray2,
    ActionId::caReadArray3,             ActionId::caRestartDevice1,        ActionId::caStartUploader1,           ActionId::caUploadFirmware1,
    ActionId::caUploadHEX1,             ActionId::caDownloadFirmware1,     ActionId::caUploadFirmwareToFlash1,   ActionId::caUploadHEXToFlash1,
    ActionId::caUploadFirmwareFile1,    ActionId::caDownloadFirmwareFromFlash1, ActionId::caReadMeterList,
    ActionId::caWriteMeterList,         ActionId::caUpdateMeterList,       ActionId::caClearMeterList,           ActionId::caqvu4T4update,
    ActionId::caABBreset,               ActionId::caABBSetLight,           ActionId::caABBGetScheduler,          ActionId::caABBSetScheduler,
    ActionId::caABBLightOn,             ActionId::caABBLightOff,           ActionId::caABBALLRelayOn,            ActionId::caABBALLrelayOff,
    ActionId::caABBrealyOnOff,          ActionId::caSendCoronisList,       ActionId::caDownloadCoronisList,
};

bool WaitsWhileTransfer(ActionId id) {
  for (ActionId n : kWaitWhileTransfer)
    if (n == id) return true;
  return false;
}

// The rules of the settings pages; they read the bound configuration.
void ConfigurationPageRules(TfmMainForm& w, bool USB, bool service, bool moduleRecord,
                            const std::function<bool(ActionId)>& bound) {
  auto act = [&w](ActionId id) { return w.action(id); };
  TConfigEditor* ed = w.configEditor();

  Ui::TGeneralPage* g = ed->general()->controls();
  const int T = g->cbConnectionType1->currentIndex();
  const TDeviceConfig cfg = w.ppDeviceConfiguration->get(TFullDeviceConfig::Config);

  // --- Location and I/O groups ----------------------------------------------
  act(ActionId::caGPSlocation)->setEnabled(bound(ActionId::caGPSlocation) && moduleRecord && T == 2);
  g->gbDeviceLocation1->setVisible(moduleRecord && T == 2 && IoBlockHoldsLocation(cfg));
  Ui::TDiscretPage* io = ed->discret()->controls();
  io->gbIOServer1->setVisible(!IoBlockHoldsLocation(cfg));

  // --- General page -----------------------------------------------------------
  enable(ticked(g->cbRebootIO1), {g->lbRebootPeriod1, g->edRebootPeriod1, g->lbRebootPeriodMin1});
  enable(USB || service, {g->lbDeviceID1, g->edDeviceID1, g->lbConnectionType1, g->cbConnectionType1,
                          g->lbHostName1, g->edHostName1, g->lbMACAddress1, g->edMAC1, g->edMAC2, g->edMAC3,
                          g->edMAC4, g->edMAC5, g->edMAC6, g->cbDHCP_En1});
  g->edMAC1->setReadOnly(!service);
  g->edMAC2->setReadOnly(!service);
  g->cbSummerWinter1->setEnabled(T == 0 || T == 2);
  enable(true, {g->lbUDPPort1, g->edUDPPort1});
  const bool ping = ticked(g->cbPingServer1);
  enable(ping, {g->cbPingGateway1, g->lbPingPeriod1, g->edPingPeriod1, g->lbPingPeriodMin1});
  enable(ping && !ticked(g->cbPingGateway1),
         {g->lbPingAddr1, g->edPingAddr1, g->edPingAddr2, g->edPingAddr3, g->edPingAddr4});
  const bool ntp = ticked(g->cbNTP1);
  enable((T == 0 || T == 2) && ntp, {g->lbNTPInterface1, g->cbNTPInterface1});
  enable(ntp, {g->lbNTPPeriod1, g->edNTPPeriod1, g->lbNTPPeriodMin1, g->lbNTPPort1, g->edNTPPort1, g->lbTimeZone1,
               g->cbTimeZone1, g->lbNTPAddr1, g->edNTPAddr1, g->edNTPAddr2, g->edNTPAddr3, g->edNTPAddr4});
  enable(!ticked(g->cbDHCP_En1) && T != 1,
         {g->lbOwnerIP1,  g->edIP1,      g->edIP2,      g->edIP3,      g->edIP4,      g->lbMask1,    g->edMask1,
          g->edMask2,     g->edMask3,    g->edMask4,    g->lbGateway1, g->edGateway1, g->edGateway2, g->edGateway3,
          g->edGateway4,  g->lbDNS1_1,   g->edDNS1_1,   g->edDNS1_2,   g->edDNS1_3,   g->edDNS1_4,   g->lbDNS2_1,
          g->edDNS2_1,    g->edDNS2_2,   g->edDNS2_3,   g->edDNS2_4});

  // --- Modem page ---------------------------------------------------------------
  Ui::TModemPage* m = ed->modem()->controls();
  enable(USB || service,
         {m->lvDialList1, m->lvHangup1, m->lvListening1, m->lbUserName1, m->edUserName1, m->lbPassword1,
          m->edPassword1, m->cbGprsPing1, m->lbGprsPingPeriod1, m->edGprsPingPeriod1, m->lbGprsPingPeriodMin1,
          m->lbGprsPingAddr1, m->edGprsPingAddr1, m->edGprsPingAddr2, m->edGprsPingAddr3, m->edGprsPingAddr4,
          m->cbCheckCardPin1, m->lbCardPin1, m->edCardPin1, m->cbCheckSignalQuality1, m->lbSignalQuality1,
          m->edSignalQuality1});

  // --- UART0 page -----------------------------------------------------------------
  {
    Ui::TUart0Page* u = ed->uart0()->controls();
    const int M = u->cbUART0Mode1->currentIndex();
    const bool server = M >= 1 && T != 1;
    enable(server, {u->lbUART0TCPPort1, u->edUART0TCPPort1, u->cbUART0RemCon1});
    enable(ticked(u->cbUART0RemCon1) && server,
           {u->lbUART0Interface1, u->cbUART0Interface1, u->lbUART0RemAddr1, u->lbUART0RemPort1, u->edUART0RemAddr1,
            u->edUART0RemAddr2, u->edUART0RemAddr3, u->edUART0RemAddr4, u->edUART0RemPort1});
    gprsOnlyWithGprs(u->cbUART0Interface1, T);
    enable(M > 0, {u->pcUART0Port1, u->cbExtBaudRate1, u->lbWaitAnswer1, u->edWaitAnswer1, u->lbWaitAnswerMsec1,
                   u->rgUART0BaudRate1, u->rgUART0Parity1, u->rgUART0Bits1, u->rgUART0StopBits1, u->rgUART0BaudRate2,
                   u->rgUART0Parity2, u->rgUART0Bits2, u->rgUART0StopBits2});
    show(ticked(u->cbExtBaudRate1), {u->lbWaitAnswer1, u->edWaitAnswer1, u->lbWaitAnswerMsec1});
  }

  // --- UART1 page -----------------------------------------------------------------
  {
    Ui::TUart1Page* u = ed->uart1()->controls();
    const int M = u->cbUART1Mode1->currentIndex();
    const bool server = (M == 1 || M == 2) && (T == 0 || T == 2);
    u->cbUART1Mode1->setEnabled(true);
    enable(server, {u->lbUART1TCPPort1, u->edUART1TCPPort1, u->cbUART1RemCon1});
    enable(ticked(u->cbUART1RemCon1) && server,
           {u->lbUART1Interface1, u->cbUART1Interface1, u->lbUART1RemAddr1, u->lbUART1RemPort1, u->edUART1RemAddr1,
            u->edUART1RemAddr2, u->edUART1RemAddr3, u->edUART1RemAddr4, u->edUART1RemPort1});
    gprsOnlyWithGprs(u->cbUART1Interface1, T);
    enable(M > 0, {u->rgUART1BaudRate1, u->rgUART1Parity1, u->rgUART1Bits1, u->rgUART1StopBits1});
  }

  // --- UART2 page -----------------------------------------------------------------
  {
    Ui::TUart2Page* u = ed->uart2()->controls();
    const int M = u->cbUART2Mode1->currentIndex();
    const bool remote = ticked(u->cbUART2RemCon1);
    u->cbUART2Mode1->setEnabled(T == 0);
    enable((M == 1 || M == 3) && (T == 0 || T == 2), {u->lbUART2TCPPort1, u->edUART2TCPPort1, u->cbUART2RemCon1});
    u->lbUART2Interface1->setEnabled(remote);
    u->cbUART2Interface1->setEnabled(false);
    enable(remote && (T == 0 || T == 2), {u->lbUART2RemAddr1, u->lbUART2RemPort1, u->edUART2RemAddr1, u->edUART2RemAddr2,
                                          u->edUART2RemAddr3, u->edUART2RemAddr4, u->edUART2RemPort1});
    enable(M == 1 || M == 2 || M == 3 || T == 1 || T == 2,
           {u->rgUART2BaudRate1, u->rgUART2Parity1, u->rgUART2Bits1, u->rgUART2StopBits1});
  }

  // --- I/O page -------------------------------------------------------------------
  enable(T != 1, {io->lbIOTCPPort1, io->edIOTCPPort1, io->cbIORemCon1});
  enable(ticked(io->cbIORemCon1) && T != 1,
         {io->lbIORemAddr1, io->edIORemAddr1, io->edIORemAddr2, io->edIORemAddr3, io->edIORemAddr4, io->lbIORemPort1,
          io->edIORemPort1, io->lbIODeftime1, io->edIODeftime1, io->lbIODeftimeMin1, io->cbIOAlmCon1});
}

}  // namespace

bool TransferRunning(const TfmMainForm& w) {
  if (auto* link = qobject_cast<LinkSession*>(w.boundLink()); link && link->engineRunning()) return true;
  FirmwareActions* f = FirmwareActions::of(const_cast<TfmMainForm*>(&w));
  return f && f->running();
}

void ActionListUpdate(TfmMainForm& w) {
  ActionBinder& b = w.binder();
  auto act = [&w](ActionId id) { return w.action(id); };
  // A device action is usable while the link gave it a handler and no
  // transfer runs that it would disturb.
  const bool transfer = TransferRunning(w);
  auto bound = [&](ActionId name) {
    return b.hasHandler(act(name)) && !(transfer && WaitsWhileTransfer(name));
  };
  TConfigEditor* ed = w.configEditor();
  const bool moduleRecord = w.ppFullModuleConfig != nullptr;
  const bool configuration = w.ppDeviceConfiguration != nullptr;
  const bool USB = w.USBdevice;
  const bool service = ed->serviceMode();
  const QWidget* visiblePage = w.settingsPages()->currentWidget();
  const bool modulePage = visiblePage && visiblePage == w.settingsPages()->widget(kPageAllModules);

  // --- While a transfer runs ---------------------------------------------------
  // The device actions that would disturb a transfer start from "bound and
  // no transfer"; the rows below narrow them further.
  for (ActionId name : kWaitWhileTransfer)
    if (QAction* a = act(name)) a->setEnabled(bound(name));

  // --- Window and link actions ---------------------------------------------
  auto mark = [&](ActionId name, bool on) {
    QAction* a = act(name);
    a->setCheckable(true);
    a->setChecked(on);
  };
  for (ActionId name : {ActionId::caEthernetDeviceList1, ActionId::caShowTestWindow1, ActionId::caUpdateAllList1, ActionId::caDeviceList1})
    mark(name, w.windowShowing(name));
  mark(ActionId::caLogWindow1, w.windowExists(ActionId::caLogWindow1));
  mark(ActionId::caFindDevicesInLocalNetwork1, w.discoveryRunning && w.discoveryRunning());

  for (ActionId name : {ActionId::caLoadDeviceSettings1, ActionId::caStartUploader1, ActionId::caUploadFirmware1, ActionId::caUploadHEX1,
                           ActionId::caDownloadFirmware1, ActionId::caUploadFirmwareToFlash1, ActionId::caUploadHEXToFlash1,
                           ActionId::caDownloadFirmwareFromFlash1, ActionId::caRestartDevice1, ActionId::caSetDefaultSettings1,
                           ActionId::caSetDeviceClock1, ActionId::caChangeDateTime})
    act(name)->setEnabled(bound(name));
  const bool upload = bound(ActionId::caUploadDeviceSettings1) && !modulePage;
  act(ActionId::caUploadDeviceSettings1)->setEnabled(upload);
  act(ActionId::caReadFromFileSettings)->setEnabled(bound(ActionId::caReadFromFileSettings) && !modulePage);
  act(ActionId::caWriteToFileSettings)->setEnabled(upload && bound(ActionId::caWriteToFileSettings));
  act(ActionId::caResetArchives1)->setEnabled(bound(ActionId::caResetArchives1) && moduleRecord);
  if (QMenu* m = w.menu(QStringLiteral("miLocalReadArchives1"))) m->setEnabled(moduleRecord);
  act(ActionId::caTarnSystemReadArray1)->setEnabled(!w.windowExists(ActionId::caTarnSystemReadArray1));
  act(ActionId::caShowWindow)->setEnabled(TfmArchiveWindow::instance() != nullptr);
  // The arrays are read while a module record is held.
  for (ActionId read : {ActionId::caReadArray0, ActionId::caReadArray1, ActionId::caReadArray2, ActionId::caReadArray3})
    act(read)->setEnabled(bound(read) && moduleRecord);

  // "Convert file" is the program's own: off only while firmware travels.
  FirmwareActions* firmware = FirmwareActions::of(&w);
  act(ActionId::caConvertFile1)->setEnabled(!(firmware && firmware->running()));

  // --- Live status -------------------------------------------------------------
  // Extension boards and the modem registration are USB commands: they
  // work while the USB link holds the actions.
  for (ActionId name : {ActionId::caGetEXTIO1, ActionId::caGetRegistration}) act(name)->setEnabled(bound(name) && USB);
  TExtBoardsPage* ext = ed->extBoards();
  const bool setExt = bound(ActionId::caSetEXTIO1) && USB;
  act(ActionId::caSetEXTIO1)->setEnabled(setExt && ext->selectedBoardHasOutputs());
  ext->updateStates(setExt);
  ext->getButton()->setEnabled(act(ActionId::caGetEXTIO1)->isEnabled());
  {
    TDiscretPage* io = ed->discret();
    QAction* edit = act(ActionId::caEditTemperSensorName1);
    edit->setEnabled(bound(ActionId::caEditTemperSensorName1) && configuration && io->sensors()->currentItem());
    io->editNameButton()->setEnabled(edit->isEnabled());
    io->reinitButton()->setEnabled(bound(ActionId::caReInitTemperatureSensors1) && configuration);
    io->ioControlButton()->setEnabled(bound(ActionId::caSetIO1) && configuration);
  }

  // The modem list buttons work on the USB link only.
  ed->modemScripts()->setButtonsEnabled(w.modemListButtonsEnabled() && configuration);

  // The settings pages' rules read a bound configuration.
  if (configuration) ConfigurationPageRules(w, USB, service, moduleRecord, bound);

  // --- Module pages --------------------------------------------------------------
  // The panel, the script and event lists, the M-Bus options and the pages of
  // the meter-specific modules: their rules sit with the pages that own the
  // controls (TModuleEditor::updateStates and the pages it runs).
  TModuleEditor* modules = w.moduleEditor();
  modules->updateStates();
  QAction* restart = act(ActionId::caRestartModule1);
  restart->setEnabled(bound(ActionId::caRestartModule1) && modules->selectedSlotInUse());

  // Rules set elsewhere (the module pages) do not know of the transfer: the
  // actions that would disturb it are switched off last.
  if (transfer)
    for (ActionId name : kWaitWhileTransfer)
      if (QAction* a = act(name)) a->setEnabled(false);

  // --- Self-update and program end -------------------------------------------------
  const bool checking = w.selfUpdateRunning && w.selfUpdateRunning();
  if (QLabel* panel = w.statusPanel(2)) {
    const QString text = checking ? QStringLiteral("Checking updates...") : QString();
    if (panel->text() != text) panel->setText(text);
  }
  if (!checking && !w.PendingUpdateScript.isEmpty() && QFileInfo::exists(w.PendingUpdateScript)) w.endForUpdate();
}

}  // namespace tarn::ui

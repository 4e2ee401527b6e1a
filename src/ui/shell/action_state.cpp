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
#include "ui/config/modem_scripts_editor.h"
#include "ui/archives/archive_window.h"
#include "ui/firmware/firmware_actions.h"
#include "ui/link/link_session.h"
#include "ui/modules/module_editor.h"
#include "ui/shell/main_form.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

namespace {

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

}  // namespace

bool TransferRunning(const TfmMainForm& w) {
  if (BoundSession* link = w.context().session(); link && link->engineRunning()) return true;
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
  const bool moduleRecord = w.context().ppFullModuleConfig() != nullptr;
  const bool configuration = w.context().ppDeviceConfiguration() != nullptr;
  const bool USB = w.context().USBdevice();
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
  mark(ActionId::caFindDevicesInLocalNetwork1, w.discoveryRunning());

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

  // The settings pages' rules sit with the pages (TConfigEditor::updateStates);
  // they read a bound configuration. The location request needs a module
  // record and an Ethernet and GPRS connection.
  if (configuration) {
    act(ActionId::caGPSlocation)->setEnabled(bound(ActionId::caGPSlocation) && moduleRecord && ed->connectionType() == 2);
    ed->updateStates(USB, moduleRecord);
  }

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
  const bool checking = w.selfUpdateRunning();
  if (QLabel* panel = w.statusPanel(2)) {
    const QString text = checking ? QStringLiteral("Checking updates...") : QString();
    if (panel->text() != text) panel->setText(text);
  }
  if (!checking && !w.PendingUpdateScript().isEmpty() && QFileInfo::exists(w.PendingUpdateScript())) w.endForUpdate();
}

}  // namespace tarn::ui

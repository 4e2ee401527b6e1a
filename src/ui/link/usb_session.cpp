#include "ui/link/usb_session.h"

#include <QTimer>
#include <QTreeWidget>

#include "net/link/device_link.h"

#include "core/config/editor_rules.h"
#include "core/link/commands.h"
#include "core/config/live_status.h"
#include "ui/config/config_editor.h"
#include "ui/config/ext_boards_page.h"
#include "ui/firmware/firmware_actions.h"
#include "ui/link/device_list.h"
#include "ui/base/action_binder.h"
#include "ui/base/device_context.h"
#include "ui/base/device_window.h"
#include "ui/base/user_prompt.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

UsbSession::UsbSession(DeviceWindow* main, TfmDeviceList1* list)
    : LinkSession(main, LinkColumn::Usb,
                  ReplyDispatcher::Effects{[this](const QString& t, MessageKind k) { main_->ShowDeferredMessage(namingDevice(t, k), k); },
                                           {},
                                           [this] { emit copyProgressHideRequested(); },
                                           [this](const QString& name) {
                                             if (isBound()) main_->binder().run(name);
                                           }},
                  list),
      list_(list) {
  attachLink(&usb_);
  using H = ReplyHandler;
  dispatcher_.setHandler(H::Registration, [this](const QByteArray& p) {
    if (p.size() != int(tHelloPacket::Size)) return;  // no registration record
    if (const auto r = DecodeHelloPacket(reinterpret_cast<const uint8_t*>(p.constData()), static_cast<std::size_t>(p.size())))
      main_->ShowRegistrationData(*r);
  });
  dispatcher_.setHandler(H::ArchivesReset, [this](const QByteArray&) {
    // While a flash upload runs this reply starts its first chunk (the
    // firmware transfer takes the reply over then).
    if (!main_->context().UploadingFile()) main_->ShowDeferredMessage(QString::fromUtf8(msg::ResetsAllArchives), MessageKind::Information);
  });
  dispatcher_.setHandler(H::UploaderStarted, [this](const QByteArray&) {
    // A direct upload takes this reply itself while it waits for it; any
    // other 0x0508 (after a flash, a compare or a file conversion) starts
    // nothing: it is noted and dropped.
    main_->showStatus(QStringLiteral("%1: uploader started; no firmware upload waits for it").arg(deviceLabel()));
  });
}

UsbSession::~UsbSession() {
  if (isBound()) BindActions(false);
}

TFullDeviceConfig* UsbSession::deviceRecord() { return &main_->context().DeviceConfiguration(); }
TFullModuleConfig* UsbSession::moduleRecord() { return &main_->context().ModuleConfig(); }

void UsbSession::showMessage(const QString& text, MessageKind kind) { main_->ShowDeferredMessage(namingDevice(text, kind), kind); }

QString UsbSession::deviceLabel() const {
  return QStringLiteral("%1 (USB)").arg(list_->ADeviceName.isEmpty() ? QStringLiteral("USB device") : list_->ADeviceName);
}

void UsbSession::SetDefaultSettings() {
  if (!Prompt().ask(QString::fromUtf8(kAskSetDefaultConfiguration))) return;
  sendCommand(cmdRestoreDefaults);
}

// Every device action of the USB binding. Those still without a handler are
// served by the subsystems that own them (module files and tree, archives,
// firmware transfer, live status, meter lists, lighting modules) once they
// bind here.
std::vector<LinkSession::ActionHandler> UsbSession::usbHandlers() {
  auto firmware = [this](FirmwareActions::Action a) -> Handler {
    return [this, a] {
      if (FirmwareActions* f = FirmwareActions::of(main_)) f->run(a, this, true);
    };
  };
  std::vector<ActionHandler> list{
      {ActionId::caLoadDeviceSettings1, [this] { LoadDeviceSettings(); }},
      {ActionId::caUploadDeviceSettings1, [this] { AskAndUploadDeviceSettings(); }},
      {ActionId::caUploadSettingsWithoutAsk, {}},  // bound by the upload itself
      {ActionId::caWriteToFileSettings, [this] { WriteSettingsToFile(); }},
      {ActionId::caReadFromFileSettings, [this] {
         const QString file = main_->ReadSettingsFromFile();
         if (!file.isEmpty()) configurationLoaded(file);
       }},
      {ActionId::caReadModuleConfig1, [this] { ReadModuleConfig1Execute(); }},
      {ActionId::caWriteModuleConfig1, [this] { WriteModuleConfig1Execute(); }},
      {ActionId::caRestartModule1, [this] { RestartModule1Execute(); }},
      {ActionId::caResetArchives1, [this] { ResetArchives(); }},
      {ActionId::caReadArray0, [this] { ReadArray(0); }},
      {ActionId::caReadArray1, [this] { ReadArray(1); }},
      {ActionId::caReadArray2, [this] { ReadArray(2); }},
      {ActionId::caReadArray3, [this] { ReadArray(3); }},
      {ActionId::caUploadFirmware1, firmware(FirmwareActions::Action::UploadFirmware)},
      {ActionId::caDownloadFirmware1, firmware(FirmwareActions::Action::DownloadFirmware)},
      {ActionId::caUploadFirmwareToFlash1, firmware(FirmwareActions::Action::UploadFirmwareToFlash)},
      {ActionId::caUploadFirmwareFile1, firmware(FirmwareActions::Action::UploadFirmwareFile)},
      {ActionId::caUploadHEX1, firmware(FirmwareActions::Action::UploadHex)},
      {ActionId::caUploadHEXToFlash1, firmware(FirmwareActions::Action::UploadHexToFlash)},
      {ActionId::caDownloadFirmwareFromFlash1, firmware(FirmwareActions::Action::DownloadFirmwareFromFlash)},
      {ActionId::caRestartDevice1, sender(cmdRestartDevice)},
      // The uploader is started by the direct upload itself once the file is
      // chosen, so its 0x0508 always has an upload waiting for it.
      {ActionId::caStartUploader1, firmware(FirmwareActions::Action::UploadFirmware)},
      {ActionId::caSetDefaultSettings1, [this] { SetDefaultSettings(); }},
      {ActionId::caqvu4T4update, [this] { QvuT4Update(); }},
      {ActionId::caReadMeterList, [this] { ReadMeterList(); }},
      {ActionId::caWriteMeterList, [this] { WriteMeterList(false); }},
      {ActionId::caUpdateMeterList, [this] { WriteMeterList(true); }},
      {ActionId::caClearMeterList, [this] { ClearMeterList(); }},
  };
  const auto live = liveHandlers();
  list.insert(list.end(), live.begin(), live.end());
  const auto lighting = lightingHandlers();
  list.insert(list.end(), lighting.begin(), lighting.end());
  return list;
}

std::vector<LinkSession::ActionHandler> UsbSession::usbOnlyHandlers() {
  return {
      {ActionId::caGetRegistration, sender(cmdGetRegistration)},
      {ActionId::caGetEXTIO1, sender(cmdGetExtIO)},
      {ActionId::caSetEXTIO1, [this] { SetExtIO(); }},
  };
}

void UsbSession::SetExtIO() {
  TExtBoardsPage* page = main_->configEditor()->extBoards();
  if (!page->selectedBoardHasOutputs()) return;
  // The device does not answer; the list is read again to show what the
  // boards took.
  const tEXT_data request = SetExtOutputsRequest(page->boards(), page->selectedBoard(), page->outputBits());
  if (!sendRequest(cmdSetExtIO, EncodeExtData(request))) return;
  QTimer::singleShot(runner().timings.extRereadMs, this, [this] {
    if (!awaitingReply() || usb_.outstandingRequest() == cmdSetExtIO) sendCommand(cmdGetExtIO);
  });
}

void UsbSession::setDevicePresent(bool present) {
  ActionBinder& b = main_->binder();
  for (const auto& [name, handler] : usbOnlyHandlers()) b.bind(QString::fromLatin1(name), present ? handler : Handler{});
}

void UsbSession::BindActions(bool bind) {
  if (!main_) return;
  main_->setModemListButtonsEnabled(bind);
  if (bind) {
    bindHandlers(usbHandlers());
    main_->context().setUSBdevice(true);
    main_->context().setEthrDevice(false);
    main_->showBound(list_->ADeviceName, QStringLiteral("USB"));
    // Nothing is shown or written for a device whose configuration was not
    // read: the link reads it first (50 ms after taking the device).
    if (!configurationHeld() && !readScheduled_) {
      readScheduled_ = true;
      QTimer::singleShot(runner().timings.usbLoadDelayMs, this, [this, device = list_->TokingDevice] {
        readScheduled_ = false;
        if (device && device == list_->TokingDevice && isBound() && !configurationHeld()) LoadDeviceSettings();
      });
    }
    return;
  }
  // Only the USB link lets its own binding go.
  if (!isBound()) return;
  unbindHandlers(usbHandlers());
  main_->context().setUSBdevice(false);
  if (main_->context().ppDeviceConfiguration() == &main_->context().DeviceConfiguration()) main_->context().DeviceConfiguration() = TFullDeviceConfig{};
  if (main_->context().ppFullModuleConfig() == &main_->context().ModuleConfig()) main_->context().ModuleConfig() = TFullModuleConfig{};
  // Zeroed or not, what the USB records hold now is not the device's.
  forgetRecords();
  main_->releaseBinding();
  main_->clearPages();
}

void UsbSession::takeDeviceConfig(const QByteArray& payload) {
  if (!storeDeviceConfig(payload)) return;
  showDeviceConfig();
  BindActions(true);
  // Every configuration read is followed by one module configuration read.
  ReadModuleConfig1Execute();
  main_->optionsTree()->setFocus();
}

void UsbSession::takeModuleConfig(const QByteArray& payload) {
  if (!storeModuleConfig(payload)) return;
  showModuleConfig();
  BindActions(true);
  main_->context().setNewFirmwareNotice(firmwareOlderThanKnown() ? 1 : 0);
  main_->binder().run(ActionId::caGetRegistration);
}

}  // namespace tarn::ui

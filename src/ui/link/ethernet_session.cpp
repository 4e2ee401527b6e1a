#include "ui/link/ethernet_session.h"

#include <QTreeWidget>

#include "core/link/commands.h"
#include "ui/shell/main_form.h"
#include "ui/shell/user_prompt.h"

namespace tarn::ui {

EthernetSession::EthernetSession(TfmMainForm* main, net::TEthernet* link, QObject* parent)
    : LinkSession(main, LinkColumn::Tcp,
                  ReplyDispatcher::Effects{[this](const QString& t) { ShowLinkMessage(t); },
                                           [this] {
                                             if (link_) link_->CloseLater();
                                           },
                                           {},
                                           [this](const QString& name) {
                                             // Runs the action only while this link holds it.
                                             if (isBound()) main_->binder().run(name);
                                           }},
                  parent),
      link_(link) {
  messageTimer_.setSingleShot(true);
  messageTimer_.setInterval(1);
  connect(&messageTimer_, &QTimer::timeout, this, [this] { Prompt().message(MessageText, MessageKind::Confirmation); });

  dispatcher_.setHandler(ReplyHandler::TakeDeviceConfig, [this](const QByteArray& p) { takeDeviceConfig(p); });
  dispatcher_.setHandler(ReplyHandler::TakeModuleConfig, [this](const QByteArray& p) { takeModuleConfig(p); });

  connect(link, &net::DeviceLink::frameFound, this, [this](int code, const QByteArray& p) { dispatcher_.dispatch(code, p); });
  connect(link, &net::DeviceLink::disconnected, this, [this] { BindActions(false); });
  connect(link, &QObject::destroyed, this, [this] {
    BindActions(false);
    deleteLater();
  });
}

EthernetSession::~EthernetSession() {
  if (isBound()) BindActions(false);
}

bool EthernetSession::sendCommand(uint16_t command, const uint8_t* payload, std::size_t length) {
  return link_ && link_->SendCommand(command, payload, length);
}

void EthernetSession::ShowLinkMessage(const QString& text) {
  MessageText = text.left(256);
  messageTimer_.start();
}

// The device actions a TCP link serves. "Upload new firmware" (file),
// "Upload HEX", "Download firmware", "Restore default settings" and "Read
// settings from file" are USB only and stay without a handler.
std::vector<LinkSession::ActionHandler> EthernetSession::tcpHandlers() {
  return {
      {"caLoadDeviceSettings1", [this] { LoadNetworkDeviceSettings(); }},
      {"caUploadDeviceSettings1", [this] { UpLoadNetworkDeviceSettings(); }},
      {"caReadModuleConfig1", [this] { ReadModuleConfig1Execute(); }},
      {"caWriteModuleConfig1", [this] { WriteModuleConfig1Execute(); }},
      {"caWriteToFileSettings", [this] { WriteSettingsToFile(); }},
      {"caResetArchives1", sender(cmdResetArchives)},
      {"caRestartDevice1", sender(cmdRestartDevice)},
      {"caStartUploader1", sender(cmdStartUploader)},
      {"caGetClock", sender(cmdGetClock)},
      {"caGetGPSlocation", sender(cmdGetGpsLocation)},
      {"caGetIO1", sender(cmdGetIO)},
      {"caReInitTemperatureSensors1", sender(cmdReinitSensors)},
      {"caUploadFirmware1", {}},
      {"caUploadHEX1", {}},
      {"caDownloadFirmware1", {}},
      {"caSetDefaultSettings1", {}},
      {"caReadFromFileSettings", {}},
      {"caUploadSettingsWithoutAsk", {}},
  };
}

void EthernetSession::BindActions(bool bind) {
  if (!main_ || !link_) return;
  if (bind) {
    if (!canBind()) return;
    main_->prepareTcpBinding();
    bindHandlers(tcpHandlers());
    main_->EthrDevice = true;
    main_->USBdevice = false;
    main_->showBound(link_->ADeviceName);
    return;
  }
  // Only the link that holds the actions lets them go.
  if (!isBound()) return;
  unbindHandlers(tcpHandlers());
  main_->USBdevice = false;
  main_->EthrDevice = false;
  main_->releaseBinding();
}

void EthernetSession::takeDeviceConfig(const QByteArray& payload) {
  if (!link_ || !storeDeviceConfig(payload)) return;
  const bool mayBind = canBind();
  if (mayBind) {
    showDeviceConfig();
    BindActions(true);
  }
  // Every configuration read is followed by one module configuration read.
  ReadModuleConfig1Execute();
  link_->DVersion = net::TEthernet::VersionText(
      link_->EthDeviceConfiguration.get(Nested(TFullDeviceConfig::Config, TDeviceConfig::Version)));
  link_->Connected = true;
  emit configurationTaken();
  if (mayBind) main_->optionsTree()->setFocus();
}

void EthernetSession::ShowOnMainWindow() {
  if (!link_ || !main_ || !canBind()) return;
  showDeviceConfig();
  BindActions(true);
  if (isBound()) showModuleConfig();
}

void EthernetSession::takeModuleConfig(const QByteArray& payload) {
  if (!storeModuleConfig(payload) || !isBound()) return;
  showModuleConfig();
  // The notice is armed when the device runs firmware older than the newest
  // known; a newer one leaves it as it was.
  if (firmwareOlderThanKnown()) main_->NewFirmwareNotice = 2;
}

}  // namespace tarn::ui

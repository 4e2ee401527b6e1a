#include "ui/link/ethernet_session.h"

#include "ui/firmware/firmware_actions.h"

#include <QTreeWidget>


#include "core/config/config_transfer.h"
#include "core/link/commands.h"
#include "ui/firmware/firmware_actions.h"
#include "ui/base/action_binder.h"
#include "ui/base/device_context.h"
#include "ui/base/device_window.h"
#include "ui/base/user_prompt.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

EthernetSession::EthernetSession(DeviceWindow* main, net::TEthernet* link, QObject* parent)
    : LinkSession(main, LinkColumn::Tcp,
                  ReplyDispatcher::Effects{[this](const QString& t, MessageKind k) { ShowLinkMessage(t, k); },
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
  attachLink(link);
  messageTimer_.setInterval(1);

  // What happens to the connection is said in the status bar.
  connect(&link->socket(), &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState st) {
    if (st == QAbstractSocket::ConnectingState) status(QStringLiteral("Connecting to %1...").arg(deviceLabel()));
  });
  connect(link, &net::DeviceLink::connected, this, [this] {
    status(QStringLiteral("Connected to %1, reading the configuration...").arg(deviceLabel()));
    readFailed_ = false;
  });
  // A reply lost on the way: the read changes nothing on the device, so its
  // engine asks again (three asks in all), and the status bar says so.
  connect(&runner(), &net::TransferRunner::askedAgain, this, [this](int ask) {
    if (!asking_ || !dynamic_cast<ConfigReadTransfer*>(runner().engine())) return;
    status(QStringLiteral("%1: no answer to the configuration read, asking again (%2 of %3)")
               .arg(deviceLabel())
               .arg(ask)
               .arg(kReadRetries + 1));
  });
  connect(link, &net::TEthernet::connectFailed, this, [this](const QString& why) {
    status(QStringLiteral("Cannot connect to %1: %2").arg(deviceLabel(), why));
  });
  connect(this, &EthernetSession::configurationTaken, this, [this] {
    readFailed_ = false;
    status(QStringLiteral("%1: configuration read").arg(deviceLabel()));
  });

  // The first ask is due 300 ms after opening.
  connect(link, &net::TEthernet::configurationDue, this, [this] { askConfiguration(); });
  connect(link, &net::DeviceLink::disconnected, this, [this] {
    asking_ = false;
    readFailed_ = false;
    linkLost();
    BindActions(false);
  });
  // The link's records go with it: the main window must not keep pointing
  // at them, nor its actions at this session.
  connect(link, &QObject::destroyed, this, [this] {
    BindActions(false);
    forgetRecords();
    deleteLater();
  });
}

EthernetSession::~EthernetSession() {
  if (isBound()) BindActions(false);
}

void EthernetSession::readConfiguration() {
  if (!link_ || !link_->isActive()) return;
  readFailed_ = false;
  link_->RestartPoll();
}

void EthernetSession::askConfiguration() {
  if (!link_ || !link_->isActive()) return;
  readFailed_ = false;
  asking_ = readDeviceConfiguration(ConfigAnswerTimeoutMs);
}

void EthernetSession::configurationNotRead() {
  const bool own = std::exchange(asking_, false);
  readFailed(cmdReadConfig);
  // Every ask went unanswered.
  if (!own || runner().lastReply() != 0 || !link_ || !link_->isActive()) return;
  readFailed_ = true;
  status(QStringLiteral("%1: no answer to the configuration read (asked %2 times); click the device to read it again")
             .arg(deviceLabel())
             .arg(kReadRetries + 1));
}

void EthernetSession::ShowLinkMessage(const QString& text, MessageKind kind) {
  MessageText = namingDevice(text.left(256), kind);
  messages_.post(MessageText, kind);
}

void EthernetSession::status(const QString& text) {
  if (main_) main_->showStatus(text);
}

QString EthernetSession::where() const {
  return link_ ? QStringLiteral("%1:%2 (TCP)").arg(link_->host()).arg(link_->port()) : QString();
}

QString EthernetSession::deviceLabel() const {
  if (!link_) return QStringLiteral("the device");
  return QStringLiteral("%1 (%2:%3)").arg(link_->ADeviceName, link_->host()).arg(link_->port());
}

// The device actions a TCP link serves. "Upload new firmware" (file),
// "Upload HEX", "Download firmware", "Restore default settings" and "Read
// settings from file" are USB only and stay without a handler.
std::vector<LinkSession::ActionHandler> EthernetSession::tcpHandlers() {
  auto firmware = [this](FirmwareActions::Action a) -> Handler {
    return [this, a] {
      if (FirmwareActions* f = FirmwareActions::of(main_)) f->run(a, this, false);
    };
  };
  std::vector<ActionHandler> list{
      {ActionId::caLoadDeviceSettings1, [this] { LoadNetworkDeviceSettings(); }},
      {ActionId::caUploadDeviceSettings1, [this] { UpLoadNetworkDeviceSettings(); }},
      {ActionId::caReadModuleConfig1, [this] { ReadModuleConfig1Execute(); }},
      {ActionId::caWriteModuleConfig1, [this] { WriteModuleConfig1Execute(); }},
      {ActionId::caRestartModule1, [this] { RestartModule1Execute(); }},
      {ActionId::caWriteToFileSettings, [this] { WriteSettingsToFile(); }},
      {ActionId::caResetArchives1, [this] { ResetArchives(); }},
      {ActionId::caReadArray0, [this] { ReadArray(0); }},
      {ActionId::caReadArray1, [this] { ReadArray(1); }},
      {ActionId::caReadArray2, [this] { ReadArray(2); }},
      {ActionId::caReadArray3, [this] { ReadArray(3); }},
      {ActionId::caRestartDevice1, sender(cmdRestartDevice)},
      {ActionId::caStartUploader1, [this] {
         if (FirmwareActions::confirmStartUploader(deviceLabel())) sendCommand(cmdStartUploader);
       }},
      {ActionId::caUploadFirmwareToFlash1, firmware(FirmwareActions::Action::UploadFirmwareToFlash)},
      {ActionId::caUploadHEXToFlash1, firmware(FirmwareActions::Action::UploadHexToFlash)},
      {ActionId::caUploadFirmwareFile1, firmware(FirmwareActions::Action::UploadFirmwareFile)},
      {ActionId::caDownloadFirmwareFromFlash1, firmware(FirmwareActions::Action::DownloadFirmwareFromFlash)},
      {ActionId::caqvu4T4update, [this] { QvuT4Update(); }},
      {ActionId::caReadMeterList, [this] { ReadMeterList(); }},
      {ActionId::caWriteMeterList, [this] { WriteMeterList(false); }},
      {ActionId::caUpdateMeterList, [this] { WriteMeterList(true); }},
      {ActionId::caClearMeterList, [this] { ClearMeterList(); }},
      {ActionId::caUploadFirmware1, {}},
      {ActionId::caUploadHEX1, {}},
      {ActionId::caDownloadFirmware1, {}},
      {ActionId::caSetDefaultSettings1, {}},
      {ActionId::caReadFromFileSettings, {}},
      {ActionId::caUploadSettingsWithoutAsk, {}},
  };
  const auto live = liveHandlers();
  list.insert(list.end(), live.begin(), live.end());
  const auto lighting = lightingHandlers();
  list.insert(list.end(), lighting.begin(), lighting.end());
  return list;
}

void EthernetSession::BindActions(bool bind) {
  if (!main_) return;
  if (bind) {
    if (!link_ || !canBind()) return;
    main_->prepareTcpBinding();
    bindHandlers(tcpHandlers());
    main_->context().setEthrDevice(true);
    main_->context().setUSBdevice(false);
    main_->showBound(link_->ADeviceName, where());
    return;
  }
  // Only the link that holds the actions lets them go.
  if (!isBound()) return;
  unbindHandlers(tcpHandlers());
  main_->context().setUSBdevice(false);
  main_->context().setEthrDevice(false);
  main_->releaseBinding();
}

void EthernetSession::takeDeviceConfig(const QByteArray& payload) {
  asking_ = false;
  if (!link_ || !storeDeviceConfig(payload)) return;
  if (NameFromDevice) {
    const QString host = QString::fromStdString(
        link_->EthDeviceConfiguration.get(Nested(TFullDeviceConfig::Config, TDeviceConfig::HostName))).trimmed();
    if (!host.isEmpty()) {
      link_->ADeviceName = host;
      NameFromDevice = false;
    }
  }
  // Another device's configuration never throws the user's unsaved edits
  // away by itself: it is kept in this link until the user chooses it.
  const bool mayBind = canBind() && (isBound() || !main_->pagesEdited());
  if (canBind() && !mayBind)
    status(QStringLiteral("%1: configuration read; not shown, the pages have unsaved changes").arg(deviceLabel()));
  // The pages always show what the link holding the actions read last: an
  // upload must never send older page values over a fresh configuration.
  if (mayBind || isBound()) showDeviceConfig();
  if (mayBind) BindActions(true);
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
  if (!isBound() && !main_->mayDiscardEdits()) return;
  showDeviceConfig();
  BindActions(true);
  if (isBound()) showModuleConfig();
}

void EthernetSession::takeModuleConfig(const QByteArray& payload) {
  if (!storeModuleConfig(payload) || !isBound()) return;
  showModuleConfig();
  // The notice is armed when the device runs firmware older than the newest
  // known; a newer one leaves it as it was.
  if (firmwareOlderThanKnown()) main_->context().setNewFirmwareNotice(2);
}

}  // namespace tarn::ui

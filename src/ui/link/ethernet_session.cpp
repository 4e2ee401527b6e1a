#include "ui/link/ethernet_session.h"

#include <QTreeWidget>

#include "core/link/commands.h"
#include "ui/shell/app_context.h"
#include "ui/shell/main_form.h"
#include "ui/shell/user_prompt.h"

namespace tarn::ui {

namespace {
// Actions a TCP link serves with a handler of its own, by object name.
using Op = void (EthernetSession::*)();
struct Bound {
  const char* action;
  Op op;
  uint16_t command;  // sent as is when op is null
};
const std::vector<Bound>& tcpActions() {
  static const std::vector<Bound> list = {
      {"caLoadDeviceSettings1", &EthernetSession::LoadNetworkDeviceSettings, 0},
      {"caUploadDeviceSettings1", &EthernetSession::UpLoadNetworkDeviceSettings, 0},
      {"caReadModuleConfig1", &EthernetSession::ReadModuleConfig1Execute, 0},
      {"caWriteModuleConfig1", &EthernetSession::WriteModuleConfig1Execute, 0},
      {"caWriteToFileSettings", &EthernetSession::WriteSettingsToFile, 0},
      {"caResetArchives1", nullptr, cmdResetArchives},
      {"caRestartDevice1", nullptr, cmdRestartDevice},
      {"caStartUploader1", nullptr, cmdStartUploader},
      {"caGetClock", nullptr, cmdGetClock},
      {"caGetGPSlocation", nullptr, cmdGetGpsLocation},
      {"caGetIO1", nullptr, cmdGetIO},
      {"caReInitTemperatureSensors1", nullptr, cmdReinitSensors},
  };
  return list;
}
// Left without a handler while a TCP link is bound.
const char* const kNotOverTcp[] = {"caUploadFirmware1", "caUploadHEX1", "caDownloadFirmware1", "caSetDefaultSettings1",
                                   "caReadFromFileSettings", "caUploadSettingsWithoutAsk"};
}  // namespace

EthernetSession::EthernetSession(TfmMainForm* main, net::TEthernet* link, QObject* parent)
    : QObject(parent),
      main_(main),
      link_(link),
      dispatcher_(LinkColumn::Tcp, ReplyDispatcher::Effects{
                                       [this](const QString& t) { ShowLinkMessage(t); },
                                       [this] {
                                         if (link_) link_->CloseLater();
                                       },
                                       {},
                                       [this](const QString& name) {
                                         // Runs the action only while this link holds it.
                                         if (isBound()) main_->binder().run(name);
                                       }}) {
  messageTimer_.setSingleShot(true);
  messageTimer_.setInterval(1);
  connect(&messageTimer_, &QTimer::timeout, this, [this] { Prompt().message(MessageText, MessageKind::Confirmation); });

  dispatcher_.setHandler(ReplyHandler::TakeDeviceConfig, [this](const QByteArray& p) { takeDeviceConfig(p); });
  dispatcher_.setHandler(ReplyHandler::TakeModuleConfig, [this](const QByteArray& p) { takeModuleConfig(p); });
  dispatcher_.setHandler(ReplyHandler::IoControl, [this](const QByteArray& p) { ioControl(p); });
  dispatcher_.setHandler(ReplyHandler::InputsOutputs, [this](const QByteArray& p) { inputsOutputs(p); });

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

bool EthernetSession::isBound() const { return main_ && main_->boundLink() == this; }

void EthernetSession::ShowLinkMessage(const QString& text) {
  MessageText = text.left(256);
  messageTimer_.start();
}

void EthernetSession::BindActions(bool bind) {
  if (!main_ || !link_) return;
  ActionBinder& b = main_->binder();
  if (bind) {
    if (!canBind()) return;
    // Another link may hold the actions: it lets them go first.
    if (QObject* other = main_->boundLink(); other && other != this) {
      if (auto* s = qobject_cast<EthernetSession*>(other)) s->BindActions(false);
    }
    main_->prepareTcpBinding();
    for (const char* name : kNotOverTcp) b.bind(QString::fromLatin1(name), {});
    for (const Bound& a : tcpActions()) {
      if (a.op) {
        Op op = a.op;
        b.bind(QString::fromLatin1(a.action), [this, op] { (this->*op)(); });
      } else {
        const uint16_t cmd = a.command;
        b.bind(QString::fromLatin1(a.action), [this, cmd] {
          if (link_) link_->SendCommand(cmd);
        });
      }
    }
    main_->setBoundLink(this);
    main_->EthrDevice = true;
    main_->USBdevice = false;
    main_->showBound(link_->ADeviceName);
    return;
  }
  // Only the link that holds the actions lets them go.
  if (!isBound()) return;
  for (const Bound& a : tcpActions()) b.bind(QString::fromLatin1(a.action), {});
  for (const char* name : kNotOverTcp) b.bind(QString::fromLatin1(name), {});
  main_->USBdevice = false;
  main_->EthrDevice = false;
  main_->releaseBinding();
}

void EthernetSession::takeDeviceConfig(const QByteArray& payload) {
  if (!link_) return;
  // A short reply is not a configuration: nothing changes.
  if (static_cast<std::size_t>(payload.size()) < TFullDeviceConfig::Size) return;
  TFullDeviceConfig& cfg = link_->EthDeviceConfiguration;
  cfg.assign(reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
  main_->clearWriteFlags();
  const bool mayBind = canBind();
  if (mayBind) {
    // Binding first: a link that held the actions lets its records go as it
    // unbinds, which must not take this link's record with it.
    BindActions(true);
    main_->ppDeviceConfiguration = &cfg;
    main_->GetDeviceConfig(cfg);
  }
  // Every configuration read is followed by one module configuration read.
  ReadModuleConfig1Execute();
  link_->DVersion = net::TEthernet::VersionText(cfg.get(Nested(TFullDeviceConfig::Config, TDeviceConfig::Version)));
  link_->Connected = true;
  emit configurationTaken();
  if (mayBind) main_->optionsTree()->setFocus();
}

void EthernetSession::ShowOnMainWindow() {
  if (!link_ || !canBind()) return;
  BindActions(true);
  if (!isBound()) return;
  main_->ppDeviceConfiguration = &link_->EthDeviceConfiguration;
  main_->GetDeviceConfig(link_->EthDeviceConfiguration);
  main_->ppFullModuleConfig = &link_->ModuleConfig;
  main_->GetModuleConfig(link_->ModuleConfig);
}

void EthernetSession::takeModuleConfig(const QByteArray& payload) {
  if (!link_ || static_cast<std::size_t>(payload.size()) < TFullModuleConfig::Size) return;
  link_->ModuleConfig.assign(reinterpret_cast<const uint8_t*>(payload.constData()),
                             static_cast<std::size_t>(payload.size()));
  if (!isBound()) return;
  main_->ppFullModuleConfig = &link_->ModuleConfig;
  main_->GetModuleConfig(link_->ModuleConfig);
  // New-firmware check: the notice is armed when the device runs firmware
  // older than the newest known.
  const TDeviceConfig& dev = link_->EthDeviceConfiguration.get(TFullDeviceConfig::Config);
  const uint16_t version = dev.get(TDeviceConfig::Version);
  main_->NoticeDeviceType = dev.get(TDeviceConfig::DeviceType);
  main_->FirmwareVersionUp46 = FirmwareRevision(version);
  if (FirmwareRevision(version) < App().values.FirmwareVersion) main_->NewFirmwareNotice = 2;
}

void EthernetSession::ioControl(const QByteArray& p) {
  if (!isBound() || !main_->ppDeviceConfiguration || p.size() < 10 || static_cast<uint8_t>(p[0]) != 0x97) return;
  main_->applyIoControlAnswer(reinterpret_cast<const uint8_t*>(p.constData()));
}

void EthernetSession::inputsOutputs(const QByteArray& p) {
  if (!isBound() || !main_->ppDeviceConfiguration || main_->anyWriteInProgress()) return;
  if (static_cast<std::size_t>(p.size()) < t_inout_struct::Size) return;
  main_->applyInputsOutputs(reinterpret_cast<const uint8_t*>(p.constData()));
}

void EthernetSession::LoadNetworkDeviceSettings() {
  main_->hideLocationGroup();
  if (link_) link_->SendCommand(cmdReadConfig);
}

void EthernetSession::UpLoadNetworkDeviceSettings() {
  if (!Prompt().ask(QString::fromUtf8(msg::ReallyChangeConfig))) return;
  main_->binder().bind(QStringLiteral("caUploadSettingsWithoutAsk"), [this] { UploadSettingsWithoutAsk(); });
  main_->binder().run(QStringLiteral("caUploadSettingsWithoutAsk"));
}

void EthernetSession::UploadSettingsWithoutAsk() {
  if (!link_) return;
  TDeviceConfig dev = link_->EthDeviceConfiguration.get(TFullDeviceConfig::Config);
  main_->SetDeviceConfig(dev);
  link_->EthDeviceConfiguration.set(TFullDeviceConfig::Config, dev);
  link_->SendCommand(cmdWriteConfig, dev.data(), TDeviceConfig::Size);
}

void EthernetSession::WriteSettingsToFile() { main_->WriteSettingsToFile(); }

void EthernetSession::ReadModuleConfig1Execute() {
  if (link_) link_->SendCommand(cmdReadModuleConfig);
}

void EthernetSession::WriteModuleConfig1Execute() {
  if (!link_ || !Prompt().ask(QString::fromUtf8(msg::ReallyChangeModules))) return;
  main_->SetModuleConfig(link_->ModuleConfig);
  SealModuleConfig(link_->ModuleConfig);
  link_->SendCommand(cmdWriteModuleConfig, link_->ModuleConfig.data(), TFullModuleConfig::Size);
}

}  // namespace tarn::ui

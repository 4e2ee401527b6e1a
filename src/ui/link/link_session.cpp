#include "ui/link/link_session.h"

#include <QPointer>

#include "core/link/commands.h"
#include "ui/config/config_editor.h"
#include "ui/shell/app_context.h"
#include "ui/shell/main_form.h"
#include "ui/shell/user_prompt.h"

namespace tarn::ui {

LinkSession::LinkSession(TfmMainForm* main, LinkColumn column, ReplyDispatcher::Effects effects, QObject* parent)
    : QObject(parent), main_(main), dispatcher_(column, std::move(effects)) {
  dispatcher_.setHandler(ReplyHandler::IoControl, [this](const QByteArray& p) { ioControl(p); });
  dispatcher_.setHandler(ReplyHandler::InputsOutputs, [this](const QByteArray& p) { inputsOutputs(p); });
  // A session owned by the main window outlives the window's members.
  connect(main, &TfmMainForm::destroying, this, [this] { main_ = nullptr; });
}

bool LinkSession::isBound() const { return main_ && main_->boundLink() == this; }

void LinkSession::letOtherLinkGo() {
  if (QObject* other = main_->boundLink(); other && other != this) {
    if (auto* s = qobject_cast<LinkSession*>(other)) s->BindActions(false);
  }
}

void LinkSession::bindHandlers(const std::vector<ActionHandler>& list) {
  letOtherLinkGo();
  ActionBinder& b = main_->binder();
  for (const auto& [name, handler] : list) b.bind(QString::fromLatin1(name), handler);
  main_->setBoundLink(this);
}

void LinkSession::unbindHandlers(const std::vector<ActionHandler>& list) {
  ActionBinder& b = main_->binder();
  for (const auto& entry : list) b.bind(QString::fromLatin1(entry.first), {});
}

// --- Actions ------------------------------------------------------------------

void LinkSession::LoadDeviceSettings() {
  // The reply replaces the pages.
  if (isBound() && !main_->mayDiscardEdits()) return;
  main_->hideLocationGroup();
  sendCommand(cmdReadConfig);
}

QString LinkSession::withDevice(const char* question) const {
  return QStringLiteral("%1\n\nDevice: %2").arg(QString::fromUtf8(question), deviceLabel());
}

namespace {
// The text for a write refused because nothing was read from the device.
QString NotReadText(const QString& what, const QString& device) {
  return QStringLiteral("The %1 of %2 has not been read from the device yet, so it is not written. "
                        "Read it first (\"Load device settings\"), or load it from a file.")
      .arg(what, device);
}
}  // namespace

void LinkSession::AskAndUploadDeviceSettings() {
  if (!configHeld_ || !deviceRecord()) {
    Prompt().message(NotReadText(QStringLiteral("configuration"), deviceLabel()), MessageKind::Warning);
    return;
  }
  if (!Prompt().ask(withDevice(msg::ReallyChangeConfig))) return;
  main_->binder().bind(QStringLiteral("caUploadSettingsWithoutAsk"), [this] { UploadSettingsWithoutAsk(); });
  main_->binder().run(QStringLiteral("caUploadSettingsWithoutAsk"));
}

void LinkSession::UploadSettingsWithoutAsk() {
  TFullDeviceConfig* full = deviceRecord();
  // A record never read from this device (all zero, or another device's)
  // must not overwrite the device's configuration.
  if (!full || !configHeld_) {
    Prompt().message(NotReadText(QStringLiteral("configuration"), deviceLabel()), MessageKind::Warning);
    return;
  }
  TDeviceConfig dev = full->get(TFullDeviceConfig::Config);
  main_->SetDeviceConfig(dev);
  full->set(TFullDeviceConfig::Config, dev);
  if (sendCommand(cmdWriteConfig, dev.data(), TDeviceConfig::Size)) main_->configEditor()->acceptEdits(*full);
}

void LinkSession::ReadModuleConfig1Execute() { sendCommand(cmdReadModuleConfig); }

void LinkSession::WriteModuleConfig1Execute() {
  TFullModuleConfig* modules = moduleRecord();
  if (!modules || !modulesHeld_) {
    Prompt().message(NotReadText(QStringLiteral("module configuration"), deviceLabel()), MessageKind::Warning);
    return;
  }
  if (!Prompt().ask(withDevice(msg::ReallyChangeModules))) return;
  main_->SetModuleConfig(*modules);
  SealModuleConfig(*modules);
  sendCommand(cmdWriteModuleConfig, modules->data(), TFullModuleConfig::Size);
}

void LinkSession::WriteSettingsToFile() { main_->WriteSettingsToFile(); }

void LinkSession::ResetArchives() {
  // Erasing every archive array cannot be undone.
  if (!Prompt().ask(withDevice("Really delete all arrays"), MessageKind::Warning)) return;
  sendCommand(cmdResetArchives);
}

// --- Replies ----------------------------------------------------------------

void LinkSession::dispatchReply(int code, const QByteArray& payload, uint16_t request) {
  QPointer<LinkSession> self(this);
  dispatcher_.dispatch(code, payload, request);
  if (self && main_) main_->requestUpdate();
}

bool LinkSession::storeDeviceConfig(const QByteArray& payload) {
  TFullDeviceConfig* full = deviceRecord();
  if (!full || static_cast<std::size_t>(payload.size()) < TFullDeviceConfig::Size) return false;
  *full = TFullDeviceConfig{};
  full->assign(reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
  configHeld_ = true;
  main_->clearWriteFlags();
  return true;
}

void LinkSession::showDeviceConfig() {
  TFullDeviceConfig* full = deviceRecord();
  if (!full) return;
  // The link that held the actions lets its records go before this one's
  // are pointed at, so its unbinding cannot clear them.
  letOtherLinkGo();
  main_->ppDeviceConfiguration = full;
  main_->GetDeviceConfig(*full);
}

bool LinkSession::storeModuleConfig(const QByteArray& payload) {
  TFullModuleConfig* modules = moduleRecord();
  if (!modules || static_cast<std::size_t>(payload.size()) < TFullModuleConfig::Size) return false;
  modules->assign(reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
  modulesHeld_ = true;
  return true;
}

void LinkSession::showModuleConfig() {
  TFullModuleConfig* modules = moduleRecord();
  if (!modules) return;
  letOtherLinkGo();
  main_->ppFullModuleConfig = modules;
  main_->GetModuleConfig(*modules);
}

bool LinkSession::firmwareOlderThanKnown() {
  const TFullDeviceConfig* full = main_->ppDeviceConfiguration;
  if (!full) return false;
  const TDeviceConfig& dev = full->get(TFullDeviceConfig::Config);
  const uint16_t version = dev.get(TDeviceConfig::Version);
  main_->NoticeDeviceType = dev.get(TDeviceConfig::DeviceType);
  main_->FirmwareVersionUp46 = FirmwareRevision(version);
  return FirmwareRevision(version) < App().values.FirmwareVersion;
}

void LinkSession::ioControl(const QByteArray& p) {
  if (!isBound() || !main_->ppDeviceConfiguration) return;
  TakeIoControlAnswer(*main_->ppDeviceConfiguration, reinterpret_cast<const uint8_t*>(p.constData()),
                      static_cast<std::size_t>(p.size()));
}

void LinkSession::inputsOutputs(const QByteArray& p) {
  // A reply that comes while the user's change waits to be sent would undo it on the page.
  if (!isBound() || !main_->ppDeviceConfiguration || main_->anyWriteInProgress()) return;
  TakeInputsOutputs(*main_->ppDeviceConfiguration, reinterpret_cast<const uint8_t*>(p.constData()),
                    static_cast<std::size_t>(p.size()));
}

}  // namespace tarn::ui

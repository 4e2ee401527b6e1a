#include "ui/link/link_session.h"

#include <QPointer>
#include <QTimer>

#include "core/link/commands.h"
#include "ui/config/config_editor.h"
#include "ui/modules/module_editor.h"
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
  // What the module pages show is what is written: the link's own record,
  // or a module file opened on the pages.
  TFullModuleConfig* modules = main_->ppFullModuleConfig;
  TModuleEditor* editor = main_->moduleEditor();
  const bool fromFile = modules && editor->source().origin == RecordOrigin::LoadedFromFile;
  if (!modules || (!fromFile && (modules != moduleRecord() || !modulesHeld_))) {
    Prompt().message(NotReadText(QStringLiteral("module configuration"), deviceLabel()), MessageKind::Warning);
    return;
  }
  TFullModuleConfig out = *modules;
  if (!main_->SetModuleConfig(out)) return;  // a box the record cannot take was named
  QString question = withDevice(msg::ReallyChangeModules);
  if (editor->shownWithBadSeal())
    question += QStringLiteral("\n\nThe checksum of this module configuration did not match its settings when it "
                               "was read; writing seals it anew.");
  if (!Prompt().ask(question)) return;
  *modules = out;
  sendCommand(cmdWriteModuleConfig, modules->data(), TFullModuleConfig::Size);
  editor->acceptEdits();
}

void LinkSession::RestartModule1Execute() {
  const TFullModuleConfig* modules = main_->ppFullModuleConfig;
  const int slot = main_->moduleEditor()->selectedSlot();
  if (!modules || modules->type(static_cast<std::size_t>(slot)) == 0) return;
  uint8_t index[4];
  writeLe32(index, static_cast<uint32_t>(slot));
  sendCommand(cmdRestartModule, index, sizeof index);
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
  if (!replaceAgreed_ && isBound() && main_->moduleReplaceNeedsQuestion(modules)) {
    // Never a question inside the receive event: the newest answer waits.
    const bool posted = !heldModules_.isEmpty();
    heldModules_ = payload;
    if (!posted) QTimer::singleShot(0, this, [this] { askAboutHeldModules(); });
    return false;
  }
  replaceAgreed_ = false;
  modules->assign(reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
  modulesHeld_ = true;
  return true;
}

void LinkSession::askAboutHeldModules() {
  const QByteArray payload = std::exchange(heldModules_, QByteArray());
  TFullModuleConfig* modules = moduleRecord();
  if (!main_ || payload.isEmpty() || !modules) return;
  const bool ask = isBound() && main_->moduleReplaceNeedsQuestion(modules);
  const QString file = main_->openedModConf();
  const QString what = main_->ppFullModuleConfig == &main_->FileModuleConfig && !file.isEmpty()
                           ? QStringLiteral("The module pages show the file \"%1\"").arg(file)
                           : QStringLiteral("The module pages have changes that were not written to the device");
  const QString question = QStringLiteral("The module configuration of the device has been read. %1.\n\n"
                                          "Show the device's module configuration instead (the changes are lost)?"
                                          "\n\nDevice: %2")
                               .arg(what, deviceLabel());
  if (!ask || Prompt().ask(question, MessageKind::Warning)) {
    replaceAgreed_ = true;
    takeModuleConfig(payload);
    replaceAgreed_ = false;
    return;
  }
  // Kept on the pages. A record the pages do not show still takes what the
  // device holds, so the link knows its device.
  if (main_->ppFullModuleConfig != modules) {
    modules->assign(reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
    modulesHeld_ = true;
  }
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

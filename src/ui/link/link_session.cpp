/*
 * Runs one device link for the main window. Each frame from the link goes first to a
 * TransferRunner that may be running a transfer engine, and whatever the runner does not take goes
 * to a ReplyDispatcher whose handlers fill the live pages. Engines run one at a time on the
 * runner: the link's own reads may queue behind one another, and a user transfer (upload, module
 * write, archive read or erase) waits behind a running read rather than taking its reply. Device
 * and module records are kept with a copy as read and their source, so writes are refused when
 * nothing was read and can list field changes. Binding a link's action handlers into the main
 * window's binder first makes any other bound link let go.
 */
#include "ui/link/link_session.h"

#include <QPointer>
#include <QTimer>

#include "core/config/config_fields.h"
#include "core/config/config_transfer.h"
#include "core/archives/archive_transfer.h"
#include "core/fleet/backup_store.h"
#include "ui/archives/archive_window.h"

#include "core/link/commands.h"
#include "core/link/dispatch.h"
#include "core/modules/module_fields.h"
#include "core/modules/module_transfer.h"
#include "ui/config/config_editor.h"
#include "ui/config/discret_page.h"
#include "ui/config/ext_boards_page.h"
#include "ui/config/live_status.h"
#include "core/config/live_status.h"
#include "ui/modules/module_editor.h"
#include "ui/base/app_context.h"
#include "ui/base/action_binder.h"
#include "ui/base/device_context.h"
#include "ui/base/device_window.h"
#include "ui/base/user_prompt.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

// dispatcher_ follows this link's column of the reply table and its effects. The handlers set here
// are shared by every kind of link; a derived session adds its own through its handler lists.
LinkSession::LinkSession(DeviceWindow* main, LinkColumn column, ReplyDispatcher::Effects effects, QObject* parent)
    : QObject(parent), main_(main), dispatcher_(column, std::move(effects)) {
  dispatcher_.setHandler(ReplyHandler::IoControl, [this](const QByteArray& p) { ioControl(p); });
  dispatcher_.setHandler(ReplyHandler::InputsOutputs, [this](const QByteArray& p) { inputsOutputs(p); });
  dispatcher_.setHandler(ReplyHandler::ExtBoards, [this](const QByteArray& p) {
    // Served over USB even while a TCP link holds the other actions.
    if (!main_ || p.size() != int(tEXT_data::Size)) return;
    // The size check alone does not show the boards: the decode can still fail, and then nothing
    // is shown.
    if (auto e = DecodeExtData(reinterpret_cast<const uint8_t*>(p.constData()), std::size_t(p.size())))
      main_->configEditor()->extBoards()->ShowExtBoards(*e);
  });
  dispatcher_.setHandler(ReplyHandler::Location, [this](const QByteArray& p) {
    // Location is shown only for the bound link, and only for a payload of exactly
    // tGPSloaction::Size bytes.
    if (!isBound() || p.size() != int(tGPSloaction::Size)) return;
    if (auto l = DecodeGpsLocation(reinterpret_cast<const uint8_t*>(p.constData()), std::size_t(p.size())))
      main_->liveStatus()->ShowDeviceLoaction(*l);
  });
  // A session owned by the main window outlives the window's members.
  connect(&main->context(), &DeviceContext::windowClosing, this, [this] { main_ = nullptr; });
  // Reads are run with no progress callback, so only user transfers report progress this way.
  connect(&runner_, &net::TransferRunner::progress, this, [this] {
    if (engineProgress_ && runner_.engine()) engineProgress_(runner_.engine()->progress());
  });
  // The callbacks are moved out and cleared before end runs, so an end that starts another engine
  // installs fresh callbacks that are not wiped afterwards.
  connect(&runner_, &net::TransferRunner::finished, this, [this](bool ok, const QString& reason) {
    EngineEnd end = std::move(engineEnd_);
    engineEnd_ = {};
    engineProgress_ = {};
    // Reads never called transferStarting, so only a user transfer's end refreshes the actions and
    // calls transferFinished, keeping the two calls paired.
    const bool wasRead = std::exchange(reading_, false);
    // end may destroy the session; startQueued runs only if it survived.
    QPointer<LinkSession> self(this);
    if (!wasRead && main_) {
      main_->requestUpdate();  // and come back once it has ended
      main_->context().transferFinished();
    }
    if (end) end(ok, reason);
    if (self) startQueued();
  });
}

// Returns the running user transfer, or else the first user transfer waiting in the queue; nullptr
// when only reads run or wait. refuseWhileBusy names the transfer by this engine's title.
TransferEngine* LinkSession::engine() const {
  if (runner_.busy() && !reading_) return runner_.engine();
  for (const Queued& q : queued_)
    if (!q.read) return q.engine.get();
  return nullptr;
}

// The callbacks and reading_ are set before run; if the runner refuses, all three are cleared so a
// refused entry leaves no end to be called later.
bool LinkSession::startOnRunner(Queued next) {
  engineEnd_ = std::move(next.end);
  engineProgress_ = std::move(next.progress);
  reading_ = next.read;
  if (runner_.run(std::move(next.engine), next.replyTimeoutMs)) return true;
  engineEnd_ = {};
  engineProgress_ = {};
  reading_ = false;
  return false;
}

// Loops so that an entry the runner refuses does not stall the entries behind it.
void LinkSession::startQueued() {
  while (!runner_.busy() && !queued_.empty()) {
    Queued next = std::move(queued_.front());
    queued_.pop_front();
    startOnRunner(std::move(next));
  }
}

// A read is refused while a user transfer runs (busy and not reading_). Behind a running read it
// queues, unless a queued read already has the same title: two clock reads asked while a
// configuration read runs give one queued clock read, and the second call returns false.
bool LinkSession::runRead(std::unique_ptr<TransferEngine> engine, EngineEnd onEnd, int replyTimeoutMs) {
  if (!engine || (runner_.busy() && !reading_)) return false;
  Queued read{std::shared_ptr<TransferEngine>(std::move(engine)), std::move(onEnd), {}, true, replyTimeoutMs};
  // Starts at once only when the runner is idle and nothing waits, so queued entries keep their
  // order.
  if (!runner_.busy() && queued_.empty()) return startOnRunner(std::move(read));
  for (const Queued& q : queued_)
    if (q.read && q.engine->title() == read.engine->title()) return false;
  queued_.push_back(std::move(read));
  return true;
}

// Only a read is cancelled here; a user transfer waiting for the same reply is left to its own
// time-out.
void LinkSession::abandonRequest() {
  if (link_) link_->abandonRequest();
  // A read waiting for that reply ends quietly (what waits behind it starts).
  if (reading_) runner_.cancel(QStringLiteral("given up"));
}

// Only an error reply is passed on, with an empty payload, so the dispatcher's effect for that
// request (a message) appears; a read that just timed out shows nothing.
void LinkSession::readFailed(uint16_t request) {
  const uint16_t code = runner_.lastReply();
  if (IsErrorReply(code)) dispatcher_.dispatch(code, QByteArray(), request);
}

// read points into the engine, which the runner keeps alive until the end callback has returned.
bool LinkSession::readDeviceConfiguration(int replyTimeoutMs) {
  auto engine = std::make_unique<ConfigReadTransfer>();
  ConfigReadTransfer* read = engine.get();
  QPointer<LinkSession> self(this);
  return runRead(std::move(engine), [this, self, read](bool ok, const QString&) {
    if (!self || !main_) return;
    // On success the result is handed on as a reply payload of exactly TFullDeviceConfig::Size
    // bytes, so the same path takes it as a frame from the device.
    if (!ok) return configurationNotRead();
    const TFullDeviceConfig& r = read->result();
    takeDeviceConfig(QByteArray(reinterpret_cast<const char*>(r.data()), qsizetype(TFullDeviceConfig::Size)));
  }, replyTimeoutMs);
}

// The time is shown only if this link is bound when the read ends.
void LinkSession::GetClock() {
  auto engine = std::make_unique<ClockReadTransfer>();
  ClockReadTransfer* read = engine.get();
  QPointer<LinkSession> self(this);
  runRead(std::move(engine), [this, self, read](bool ok, const QString&) {
    if (!self || !main_) return;
    if (!ok) return readFailed(cmdGetClock);
    if (isBound()) main_->liveStatus()->ShowDeviceTime(read->result());
  });
}

// The runner and the reply path use the same link; these connections end when either object goes
// away.
void LinkSession::attachLink(net::DeviceLink* link) {
  link_ = link;
  runner_.setLink(link);
  connect(link, &net::DeviceLink::frameReceived, this, [this](quint16 code, const QByteArray& p, quint16 request) {
    dispatchReply(code, p, request);
  });
  connect(link, &net::DeviceLink::linkLost, this, [this] { linkLost(); });
  connect(link, &net::DeviceLink::replyRecognised, this, [this](quint16 code) {
    if (main_) main_->onReplyRecognised(code);
  });
  // A found reply restarts the poll's tick, so its next poll comes a full
  // period after the device answered.
  connect(link, &net::DeviceLink::waitCleared, this, [this] {
    if (main_ && main_->liveStatus()) main_->liveStatus()->IOTimer1.start();
  });
}

// False once the window has closed (main_ is cleared then), so every bound-only step also stops.
bool LinkSession::isBound() const { return main_ && main_->context().sessionObject() == this; }

// Expects main_ to be set; callers reach it only with a live window.
void LinkSession::letOtherLinkGo() {
  if (BoundSession* other = main_->context().session(); other && other != this) other->BindActions(false);
}

// The other link lets go first, so its unbinding cannot clear the names bound here; the session is
// recorded as bound only after every handler is in place.
void LinkSession::bindHandlers(const std::vector<ActionHandler>& list) {
  letOtherLinkGo();
  ActionBinder& b = main_->binder();
  for (const auto& [name, handler] : list) b.bind(QString::fromLatin1(name), handler);
  main_->setBoundSession(this);
}

// Binding an empty handler leaves the action with nothing to do; the window's bound session is not
// changed here.
void LinkSession::unbindHandlers(const std::vector<ActionHandler>& list) {
  ActionBinder& b = main_->binder();
  for (const auto& entry : list) b.bind(QString::fromLatin1(entry.first), {});
}

// --- Actions ------------------------------------------------------------------

void LinkSession::LoadDeviceSettings() {
  // The reply replaces the pages.
  if (isBound() && !main_->mayDiscardEdits()) return;
  // The location group is hidden before the new configuration is asked for.
  main_->hideLocationGroup();
  readDeviceConfiguration();
}

// Only errors get the device named, and only once: an error that already contains deviceLabel()
// comes back unchanged.
QString LinkSession::namingDevice(const QString& text, MessageKind kind) const {
  if (kind != MessageKind::Error || text.contains(deviceLabel())) return text;
  return QStringLiteral("%1\n\nDevice: %2").arg(text, deviceLabel());
}

QString LinkSession::withDevice(const char* question) const {
  return QStringLiteral("%1\n\nDevice: %2").arg(QString::fromUtf8(question), deviceLabel());
}

namespace {
// The text for a write refused because nothing was read from the device.
QString NotReadText(const QString& what, const QString& device) {
  // what names the record ("configuration", "module configuration"), device the link.
  return QStringLiteral("The %1 of %2 has not been read from the device yet, so it is not written. "
                        "Read it first (\"Load device settings\"), or load it from a file.")
      .arg(what, device);
}
}  // namespace

// A loaded file becomes both the source and the as-read baseline, so later change lists are
// against the file rather than the device.
void LinkSession::configurationLoaded(const QString& file) {
  configSource_ = RecordSource::loadedFrom(file.toStdString());
  if (const TFullDeviceConfig* full = deviceRecord()) configAsRead_ = full->get(TFullDeviceConfig::Config);
}

// Only the source changes; modulesAsRead_ stays what was last read from the device.
void LinkSession::modulesLoaded(const QString& file) { modulesSource_ = RecordSource::loadedFrom(file.toStdString()); }

// The pages are read into a copy that is not stored in the record; ConfigToWrite gives what the
// write would send for that source and baseline, and each field differing from configAsRead_
// becomes one line of text.
QStringList LinkSession::pendingConfigChanges() {
  TFullDeviceConfig* full = deviceRecord();
  if (!full) return {};
  TDeviceConfig pages = full->get(TFullDeviceConfig::Config);
  main_->SetDeviceConfig(pages);
  QStringList out;
  for (const FieldChange& c : DiffRecords(configAsRead_, ConfigToWrite(pages, configSource_, configAsRead_)))
    out << QString::fromStdString(FieldChangeText(c));
  return out;
}

// Feeds the dispatcher the uploader-start reply as if it came from the device, so its usual
// effects on this link follow.
void LinkSession::uploaderStarted() { dispatcher_.dispatch(cmdStartUploaderReply, QByteArray(), cmdStartUploader); }

// Returns true after telling the user, so callers just return.
bool LinkSession::refuseWhileBusy() {
  if (!engineRunning()) return false;
  Prompt().message(QStringLiteral("%1 is busy with a %2; try again when it has ended.")
                       .arg(deviceLabel(), QString::fromStdString(engine()->title())),
                   MessageKind::Warning);
  return true;
}

// Checks in order: something was read, no transfer runs, the user agreed after seeing the changes.
void LinkSession::AskAndUploadDeviceSettings() {
  if (!configurationHeld() || !deviceRecord()) {
    Prompt().message(NotReadText(QStringLiteral("configuration"), deviceLabel()), MessageKind::Warning);
    return;
  }
  if (refuseWhileBusy()) return;
  // "Show changes" lists, field by field, what the upload changes on the
  // device compared with what was read from it.
  if (!Prompt().askShowingChanges(withDevice(msg::ReallyChangeConfig), pendingConfigChanges())) return;
  // The confirmed upload is bound to caUploadSettingsWithoutAsk and run through the binder, so it
  // goes through that action's path.
  main_->binder().bind(ActionId::caUploadSettingsWithoutAsk, [this] { UploadSettingsWithoutAsk(); });
  main_->binder().run(ActionId::caUploadSettingsWithoutAsk);
}

void LinkSession::UploadSettingsWithoutAsk() {
  TFullDeviceConfig* full = deviceRecord();
  // A record never read from this device (all zero, or another device's)
  // must not overwrite the device's configuration.
  if (!full || !configurationHeld()) {
    Prompt().message(NotReadText(QStringLiteral("configuration"), deviceLabel()), MessageKind::Warning);
    return;
  }
  // The pages are copied into the record before the write, so the record holds exactly what is
  // sent.
  TDeviceConfig dev = full->get(TFullDeviceConfig::Config);
  main_->SetDeviceConfig(dev);
  full->set(TFullDeviceConfig::Config, dev);
  // The write reads the device's configuration first, keeps it as a backup,
  // checks the record belongs to this device, then sends it.
  const QString device = deviceLabel();
  // On a failed backup why tells the user that nothing reached the device.
  auto backup = [device](const TFullDeviceConfig& present, std::string& why) {
    if (BackUpConfiguration(present, device, why)) return true;
    why += "; nothing was written.";
    return false;
  };
  auto engine = std::make_unique<ConfigWriteTransfer>(dev, configSource_, backup);
  QPointer<LinkSession> self(this);
  // On success the record, which holds what was written, becomes the new baseline, and its ID
  // becomes the source's device ID.
  const bool started = runEngine(std::move(engine), [this, self](bool ok, const QString& reason) {
    if (!self || !main_) return;
    if (!ok) {
      main_->showStatus(QStringLiteral("%1: upload failed").arg(deviceLabel()));
      showMessage(QStringLiteral("Upload device settings failed: %1").arg(reason), MessageKind::Error);
      return;
    }
    if (TFullDeviceConfig* rec = deviceRecord()) {
      configAsRead_ = rec->get(TFullDeviceConfig::Config);
      configSource_ = RecordSource::readFrom(configAsRead_.get(TDeviceConfig::ID));
      // The upload may have given the device another ID: its module
      // configuration is still the one read from it.
      if (modulesSource_.origin == RecordOrigin::ReadFromDevice) modulesSource_.deviceId = configSource_.deviceId;
      // Only the bound link's editor drops its edit marks; an unbound link just keeps the record.
      if (isBound()) main_->configEditor()->acceptEdits(*rec);
    }
    main_->showStatus(QStringLiteral("%1: configuration written (backup kept)").arg(deviceLabel()));
    // What the device's acknowledgement does on this link: the message,
    // and on TCP the connection closed 5 s later.
    dispatcher_.dispatch(cmdWriteConfigReply, QByteArray(), cmdWriteConfig);
  });
  // The engine here is new, so false means a transfer already runs or the runner refused it.
  if (!started) showMessage(QStringLiteral("%1 is busy; nothing was written.").arg(deviceLabel()), MessageKind::Warning);
}

// The read may queue behind another read; a failure shows a message only for an error reply.
void LinkSession::ReadModuleConfig1Execute() {
  auto engine = std::make_unique<ModuleReadTransfer>();
  ModuleReadTransfer* read = engine.get();
  QPointer<LinkSession> self(this);
  runRead(std::move(engine), [this, self, read](bool ok, const QString&) {
    if (!self || !main_) return;
    if (!ok) return readFailed(cmdReadModuleConfig);
    takeModuleConfig(QByteArray(reinterpret_cast<const char*>(read->result().data()), qsizetype(TFullModuleConfig::Size)));
  });
}

// Refused unless the pages show a record with a known source: this link's own record uses
// modulesSource_, a module file opened on the pages uses the editor's source.
void LinkSession::WriteModuleConfig1Execute() {
  // What the module pages show is what is written: this link's own record,
  // or a module file opened on the pages.
  TFullModuleConfig* modules = main_->context().ppFullModuleConfig();
  TModuleEditor* editor = main_->moduleEditor();
  const bool own = modules && modules == moduleRecord();
  const RecordSource source = own ? modulesSource_ : modules ? editor->source() : RecordSource{};
  if (!modules || source.origin == RecordOrigin::Unknown) {
    Prompt().message(NotReadText(QStringLiteral("module configuration"), deviceLabel()), MessageKind::Warning);
    return;
  }
  if (refuseWhileBusy()) return;
  TFullModuleConfig out = *modules;
  // out is filled from the pages; a false return has already told the user, so nothing is asked or
  // sent.
  if (!main_->SetModuleConfig(out)) return;  // a box the record cannot take was named
  QString question = withDevice(msg::ReallyChangeModules);
  if (editor->shownWithBadSeal())
    question += QStringLiteral("\n\nThe checksum of this module configuration did not match its settings when it "
                               "was read; writing seals it anew.");
  QStringList changes;
  // A change list is offered only when a module configuration was read from the device to compare
  // with.
  if (modulesHeld())
    for (const FieldChange& c : DiffRecords(modulesAsRead_, out)) changes << QString::fromStdString(FieldChangeText(c));
  if (!Prompt().askShowingChanges(question, changes)) return;
  *modules = out;

  // The write reads the device's module configuration first and keeps it
  // as a backup, then seals and sends the record. The device does not
  // answer 0x050C: the record is read back and compared.
  const QString device = deviceLabel();
  // The backup is stored under the device ID of the configuration the engine read from the device.
  auto backup = [device](const TFullDeviceConfig& cfg, const TFullModuleConfig& present, std::string& why) {
    std::string failed;
    if (BackupStore(App().paths.ProgramSettingsDir)
            .save(cfg.get(Nested(TFullDeviceConfig::Config, TDeviceConfig::ID)), BackupKind::Modules,
                  EncodeFullModuleConfig(present), BackupStore::Clock::now(), &failed))
      return true;
    why = "The module configuration of " + device.toStdString() + " could not be backed up (" + failed + ").";
    return false;
  };
  auto engine = std::make_unique<ModuleWriteTransfer>(out, source, backup);
  ModuleWriteTransfer* write = engine.get();
  QPointer<LinkSession> self(this);
  // own records whether the pages showed this link's record when the write began; only then is the
  // record replaced by what was read back.
  const bool started = runEngine(std::move(engine), [this, self, write, own](bool ok, const QString& reason) {
    if (!self || !main_) return;
    if (!ok) {
      QString text = QStringLiteral("Write Module Configs on %1 failed: %2").arg(deviceLabel(), reason);
      // When a read-back was taken, the fields that differ are listed as written -> read back.
      if (write->readBackTaken()) {
        QStringList differ;
        for (const FieldChange& c : ModuleReadBackDifferences(write->written(), write->readBack()))
          differ << QString::fromStdString(FieldChangeText(c));
        text += QStringLiteral("\n\nThe device holds (written -> read back):\n") + differ.join(QLatin1Char('\n'));
      }
      main_->showStatus(QStringLiteral("%1: module configuration not confirmed").arg(deviceLabel()));
      showMessage(text, MessageKind::Error);
      return;
    }
    // Baseline and source follow the read-back even when a file was written, since that is now
    // what the device holds.
    modulesAsRead_ = write->readBack();
    modulesSource_ = RecordSource::readFrom(write->deviceConfig().get(Nested(TFullDeviceConfig::Config, TDeviceConfig::ID)));
    if (TFullModuleConfig* rec = moduleRecord(); rec && own) {
      *rec = write->readBack();
      if (isBound() && main_->context().ppFullModuleConfig() == rec) main_->moduleEditor()->acceptEdits();
    }
    main_->showStatus(QStringLiteral("%1: module configuration written and read back").arg(deviceLabel()));
    showMessage(QStringLiteral("Module configuration written to %1; reading it back shows the same settings.")
                    .arg(deviceLabel()),
                MessageKind::Information);
  });
  if (!started) showMessage(QStringLiteral("%1 is busy; nothing was written.").arg(deviceLabel()), MessageKind::Warning);
}

// An empty slot (type 0) or no record sends nothing. The slot goes out as four little-endian
// bytes: slot 3 gives 03 00 00 00.
void LinkSession::RestartModule1Execute() {
  const TFullModuleConfig* modules = main_->context().ppFullModuleConfig();
  const int slot = main_->moduleEditor()->selectedSlot();
  if (!modules || modules->type(static_cast<std::size_t>(slot)) == 0) return;
  uint8_t index[4];
  writeLe32(index, static_cast<uint32_t>(slot));
  sendCommand(cmdRestartModule, index, sizeof index);
}

void LinkSession::WriteSettingsToFile() { main_->WriteSettingsToFile(); }

// password stays 0 when no configuration of this device is held.
void LinkSession::ReadArray(int array) {
  // The password word carries the SMS password of devices that have SMS
  // settings.
  uint32_t password = 0;
  if (const TFullDeviceConfig* full = deviceRecord(); full && configurationHeld())
    password = ArchivePassword(full->get(TFullDeviceConfig::Config));
  // An archive window already open is told that a new read begins.
  if (TfmArchiveWindow* w = TfmArchiveWindow::instance()) w->newReadStarted();
  QWidget* owner = main_ ? main_->shellWidget() : nullptr;
  // Each record opens (or finds) the archive window under the main window and is filled in there;
  // the sink's return value comes from FillArray.
  auto sink = [owner](const std::vector<uint8_t>& record, std::size_t, uint32_t deviceId) {
    TfmArchiveWindow* w = TfmArchiveWindow::open(owner);
    return w->FillArray(record, deviceId);
  };
  auto engine = std::make_unique<ArchiveReadTransfer>(array, password, sink);
  ArchiveReadTransfer* reading = engine.get();
  QPointer<LinkSession> self(this);
  const bool started = runEngine(std::move(engine), [this, self, reading](bool ok, const QString& reason) {
    if (!self || !main_) return;
    // The engine is still alive here (it is destroyed after this call).
    const QString text = ok ? QString::fromStdString(reading->endMessage())
                            : (reason.startsWith(QStringLiteral("Array "))
                                   ? reason
                                   : QString::fromStdString(reading->stoppedText(reason.toStdString())));
    main_->showStatus(QStringLiteral("%1: %2").arg(deviceLabel(), text));
    showMessage(text, ok ? MessageKind::Information : MessageKind::Warning);
  });
  if (!started) showMessage(QStringLiteral("%1 is busy; the array is not read.").arg(deviceLabel()), MessageKind::Warning);
}

// Nothing is sent unless the user agrees to the warning.
void LinkSession::ResetArchives() {
  // Erasing every archive array cannot be undone.
  if (!Prompt().ask(withDevice("Really delete all arrays"), MessageKind::Warning)) return;
  // The device answers 0x0510 only once every array is erased, which takes
  // long: the erase engine waits with its own long time-out, and the live
  // poll keeps off the link while an engine runs.
  QPointer<LinkSession> self(this);
  // Success shows the fixed reset message; failure names the device and the reason.
  const bool started = runEngine(std::make_unique<ArchiveEraseTransfer>(), [this, self](bool ok, const QString& reason) {
    if (!self || !main_) return;
    const QString text = ok ? QString::fromUtf8(msg::ResetsAllArchives)
                            : QStringLiteral("The archives of %1 were not reset: %2").arg(deviceLabel(), reason);
    main_->showStatus(QStringLiteral("%1: %2").arg(deviceLabel(), ok ? text : reason));
    showMessage(text, ok ? MessageKind::Information : MessageKind::Error);
  });
  if (!started) showMessage(QStringLiteral("%1 is busy; the archives are not reset.").arg(deviceLabel()), MessageKind::Warning);
}

// --- Replies ----------------------------------------------------------------

void LinkSession::dispatchReply(int code, const QByteArray& payload, uint16_t request) {
  // The runner gets the first look, so a transfer's replies never reach the dispatcher. self
  // guards the refresh, since a handler may destroy the session.
  QPointer<LinkSession> self(this);
  if (!runner_.takeFrame(static_cast<uint16_t>(code), payload, request)) {
    // Request 0 marks a frame that answers no request of ours.
    if (request == 0) {
      // Unsolicited, and no transfer to judge it: dropped.
      qCInfo(lcLink, "%s: unsolicited reply 0x%04X dropped", qPrintable(deviceLabel()), code);
      return;
    }
    dispatcher_.dispatch(code, payload, request);
  }
  // The window refreshes after every frame, taken or dispatched.
  if (self && main_) main_->requestUpdate();
}

// --- Transfers ----------------------------------------------------------------

bool LinkSession::runEngine(std::unique_ptr<TransferEngine> engine, EngineEnd onEnd, EngineProgress onProgress) {
  // Refused when a user transfer already runs or waits, or when the engine was started before.
  if (!engine || engineRunning() || engine->started()) return false;
  Queued transfer{std::shared_ptr<TransferEngine>(std::move(engine)), std::move(onEnd), std::move(onProgress), false, 0};
  if (main_) {
    main_->showStatus(QStringLiteral("%1: %2...").arg(deviceLabel(), QString::fromStdString(transfer.engine->title())));
  }
  // The queue is used whenever the runner is busy (then only with a read) or something waits, so
  // order is kept.
  if (runner_.busy() || !queued_.empty()) {
    // One of the link's own reads is running: the transfer follows it, so
    // the read's reply is not taken from it.
    queued_.push_back(std::move(transfer));
  } else if (!startOnRunner(std::move(transfer))) {
    return false;
  }
  // transferStarting counts every accepted transfer, queued or started; the runner's finished
  // signal or cancelEngine pairs it with transferFinished.
  if (main_) {
    main_->requestUpdate();  // the actions a transfer would be disturbed by go off
    main_->context().transferStarting();
  }
  return true;
}

// A user transfer still waiting is removed and ends with false; otherwise a running user transfer
// is cancelled. A running read is never cancelled here.
void LinkSession::cancelEngine(const QString& why) {
  for (auto it = queued_.begin(); it != queued_.end(); ++it) {
    if (it->read) continue;
    Queued q = std::move(*it);
    queued_.erase(it);
    if (main_) {
      main_->requestUpdate();
      main_->context().transferFinished();
    }
    if (q.end) q.end(false, why);
    return;
  }
  if (runner_.busy() && !reading_) runner_.cancel(why);
}

// The runner ends whatever it runs; the queue is left to startQueued.
void LinkSession::linkLost() { runner_.linkLost(); }

// A payload shorter than TFullDeviceConfig::Size is refused; otherwise the record is reset,
// filled, and becomes the baseline, and the window's write flags are cleared.
bool LinkSession::storeDeviceConfig(const QByteArray& payload) {
  TFullDeviceConfig* full = deviceRecord();
  if (!full || static_cast<std::size_t>(payload.size()) < TFullDeviceConfig::Size) return false;
  *full = TFullDeviceConfig{};
  full->assign(reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
  configAsRead_ = full->get(TFullDeviceConfig::Config);
  configSource_ = RecordSource::readFrom(configAsRead_.get(TDeviceConfig::ID));
  main_->clearWriteFlags();
  return true;
}

// After this the context's device record is this link's, and the pages show it.
void LinkSession::showDeviceConfig() {
  TFullDeviceConfig* full = deviceRecord();
  if (!full) return;
  // The link that held the actions lets its records go before this one's
  // are pointed at, so its unbinding cannot clear them.
  letOtherLinkGo();
  main_->context().setDeviceRecord(full);
  main_->GetDeviceConfig(*full);
}

// When the pages hold unwritten changes or a file, the payload is held instead and a question
// asked later; false then means the record is unchanged for now.
bool LinkSession::storeModuleConfig(const QByteArray& payload) {
  TFullModuleConfig* modules = moduleRecord();
  if (!modules || static_cast<std::size_t>(payload.size()) < TFullModuleConfig::Size) return false;
  if (!replaceAgreed_ && isBound() && main_->moduleReplaceNeedsQuestion(modules)) {
    // Never a question inside the receive event: the newest answer waits.
    const bool posted = !heldModules_.isEmpty();
    heldModules_ = payload;
    // Only the first held payload posts the question: two replies before the event loop runs leave
    // one question about the second.
    if (!posted) QTimer::singleShot(0, this, [this] { askAboutHeldModules(); });
    return false;
  }
  // The agreement covers one payload only.
  replaceAgreed_ = false;
  takeIntoModuleRecord(payload);
  return true;
}

void LinkSession::takeIntoModuleRecord(const QByteArray& payload) {
  TFullModuleConfig* modules = moduleRecord();
  if (!modules) return;
  // The assigned record becomes the module baseline; its source ID is the held device ID, or 0
  // with no device record.
  modules->assign(reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size()));
  modulesAsRead_ = *modules;
  if (const TFullDeviceConfig* full = deviceRecord())
    modulesSource_ = RecordSource::readFrom(full->get(Nested(TFullDeviceConfig::Config, TDeviceConfig::ID)));
  else
    modulesSource_ = RecordSource::readFrom(0);
}

// heldModules_ is emptied first, so a reply arriving during the question posts a new one.
void LinkSession::askAboutHeldModules() {
  const QByteArray payload = std::exchange(heldModules_, QByteArray());
  TFullModuleConfig* modules = moduleRecord();
  if (!main_ || payload.isEmpty() || !modules) return;
  const bool ask = isBound() && main_->moduleReplaceNeedsQuestion(modules);
  const QString file = main_->openedModConf();
  const QString what = main_->context().ppFullModuleConfig() == &main_->context().FileModuleConfig() && !file.isEmpty()
                           ? QStringLiteral("The module pages show the file \"%1\"").arg(file)
                           : QStringLiteral("The module pages have changes that were not written to the device");
  const QString question = QStringLiteral("The module configuration of the device has been read. %1.\n\n"
                                          "Show the device's module configuration instead (the changes are lost)?"
                                          "\n\nDevice: %2")
                               .arg(what, deviceLabel());
  // With no question needed or the user agreeing, replaceAgreed_ lets takeModuleConfig pass
  // storeModuleConfig without asking again.
  if (!ask || Prompt().ask(question, MessageKind::Warning)) {
    replaceAgreed_ = true;
    takeModuleConfig(payload);
    replaceAgreed_ = false;
    return;
  }
  // Kept on the pages. A record the pages do not show still takes what the
  // device holds, so the link knows its device.
  if (main_->context().ppFullModuleConfig() != modules) takeIntoModuleRecord(payload);
}

// The other link lets go before the context points at this link's module record.
void LinkSession::showModuleConfig() {
  TFullModuleConfig* modules = moduleRecord();
  if (!modules) return;
  letOtherLinkGo();
  main_->context().setModuleRecord(modules);
  main_->GetModuleConfig(*modules);
}

// False with no device record. As a side effect the context's notice device type and firmware
// revision are set from the held configuration.
bool LinkSession::firmwareOlderThanKnown() {
  const TFullDeviceConfig* full = main_->context().ppDeviceConfiguration();
  if (!full) return false;
  const TDeviceConfig& dev = full->get(TFullDeviceConfig::Config);
  const uint16_t version = dev.get(TDeviceConfig::Version);
  main_->context().setNoticeDeviceType(dev.get(TDeviceConfig::DeviceType));
  main_->context().setFirmwareVersionUp46(FirmwareRevision(version));
  return FirmwareRevision(version) < App().values.FirmwareVersion;
}

void LinkSession::ioControl(const QByteArray& p) {
  // The input/output control answer is ten bytes.
  if (!isBound() || !main_->context().ppDeviceConfiguration() || p.size() != 10) return;
  // When the answer is not taken, the pages are left as they were.
  if (!TakeIoControlAnswer(*main_->context().ppDeviceConfiguration(), reinterpret_cast<const uint8_t*>(p.constData()),
                           static_cast<std::size_t>(p.size())))
    return;
  const auto inout = Nested(TFullDeviceConfig::_DinVal, TDinamicValues::_inout_);
  const t_inout_struct io = main_->context().ppDeviceConfiguration()->get(inout);
  main_->configEditor()->discret()->showOutputsInputs(io.get(t_inout_struct::OUT_Values), io.get(t_inout_struct::IN_Values));
}

// live wraps a TLiveStatus member so it runs on this session only while the window exists.
std::vector<LinkSession::ActionHandler> LinkSession::liveHandlers() {
  auto live = [this](void (TLiveStatus::*op)(BoundSession&)) -> Handler {
    return [this, op] {
      if (main_) (main_->liveStatus()->*op)(*this);
    };
  };
  return {
      {ActionId::caGetIO1, sender(cmdGetIO)},
      {ActionId::caSetIO1, live(&TLiveStatus::sendSetIO)},
      {ActionId::caReInitTemperatureSensors1, live(&TLiveStatus::sendReinit)},
      {ActionId::caChangeTemperSensorName1, live(&TLiveStatus::sendRename)},
      {ActionId::caEditTemperSensorName1, [this] {
         if (main_) main_->liveStatus()->editSensorName();
       }},
      {ActionId::caGetClock, [this] { GetClock(); }},
      {ActionId::caSetDeviceClock1, live(&TLiveStatus::setDeviceClock)},
      {ActionId::caChangeDateTime, live(&TLiveStatus::changeDateTime)},
      {ActionId::caGPSlocation, live(&TLiveStatus::gpsLocation)},
      {ActionId::caGetGPSlocation, sender(cmdGetGpsLocation)},
  };
}

// Both checks pass only for the bound link with a device record; the dynamic values are updated
// before the in/out page is redrawn.
void LinkSession::inputsOutputs(const QByteArray& p) {
  // A reply that comes while the user's change waits to be sent would undo it on the page.
  if (!isBound() || !main_->context().ppDeviceConfiguration() || main_->anyWriteInProgress()) return;
  // Only a whole record is shown.
  if (p.size() != int(t_inout_struct::Size)) return;
  if (TakeInputsOutputs(*main_->context().ppDeviceConfiguration(), reinterpret_cast<const uint8_t*>(p.constData()),
                        static_cast<std::size_t>(p.size())))
    main_->liveStatus()->ShowInOut();
}

}  // namespace tarn::ui

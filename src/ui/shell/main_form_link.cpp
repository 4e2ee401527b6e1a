// The main window's side of the link binding: the records of the bound link,
// what replies change in them, and the ad-hoc "Connect to address..." link.
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/config/devconf_file.h"
#include "core/config/editor_rules.h"
#include "core/fleet/host_address.h"
#include "core/shell/ini.h"
#include "core/link/commands.h"
#include "net/link/ethernet.h"
#include "ui/config/config_editor.h"
#include "ui/config/modem_page.h"
#include "ui/fleet/device_tree.h"
#include "ui/fleet/ethernet_device_list.h"
#include "ui/link/ethernet_session.h"
#include "ui/modules/module_editor.h"
#include "ui/base/app_context.h"
#include "ui/shell/main_form.h"
#include "ui/base/user_prompt.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

namespace {
// The three actions whose "tag" property marks a write still awaiting its reply: nonzero means
// pending. clearWriteFlags and anyWriteInProgress walk this list, and onReplyRecognised clears one
// entry for each reply that answers it.
const char* const kWriteFlagActions[] = {ActionId::caSetIO1, ActionId::caChangeTemperSensorName1, ActionId::caReInitTemperatureSensors1};
}

void TfmMainForm::prepareTcpBinding() { setModemListButtonsEnabled(false); }

// modemListButtons_ caches the last state sent, so setting the same state twice emits no second
// signal.
void TfmMainForm::setModemListButtonsEnabled(bool on) {
  // The modem list editors (their own pages) follow the signal.
  if (modemListButtons_ == on) return;
  modemListButtons_ = on;
  emit modemListButtonsEnabledChanged(on);
}

void TfmMainForm::ShowRegistrationData(const tHelloPacket& registration) {
  editor_->modem()->ShowRegistrationData(&registration);
}

void TfmMainForm::clearPages() { editor_->clearPages(); }

// The session is unbound before the device record is dropped, and both happen before the pages are
// redrawn as unbound. The device file path is cleared in every case. The module side is kept only
// while the module record is the file copy.
void TfmMainForm::releaseBinding() {
  ctx_->bind(nullptr);
  requestUpdate();
  ctx_->setDeviceRecord(nullptr);
  ctx_->setNewFirmwareNotice(0);
  showUnbound();
  // A module file shown on the pages stays open when the device goes.
  if (ctx_->ppFullModuleConfig() == &ctx_->FileModuleConfig()) {
    showFileCaption();
  } else {
    ctx_->setModuleRecord(nullptr);
    modconfPath_.clear();
    modules_->clear();
  }
  devconfPath_.clear();
}

// PortAndDefault applies only while a device record exists and it is the bound device's own record
// rather than the file copy. Without a record, or with a device file open, RegisterOffset is used.
Ver102Reading TfmMainForm::moduleReading() const {
  return ctx_->ppDeviceConfiguration() && ctx_->ppDeviceConfiguration() != &ctx_->FileDeviceConfiguration() ? Ver102Reading::PortAndDefault
                                                                                    : Ver102Reading::RegisterOffset;
}

// A new module record withdraws any earlier "discard edits" agreement. The module file path
// survives only when cfg is the file copy itself. The record source is the bound device's ID when
// its own device record is present; otherwise it is a default RecordSource.
void TfmMainForm::GetModuleConfig(const TFullModuleConfig& cfg) {
  moduleDiscardAgreed_ = false;
  if (&cfg != &ctx_->FileModuleConfig()) modconfPath_.clear();
  const RecordSource source =
      ctx_->ppDeviceConfiguration() && ctx_->ppDeviceConfiguration() != &ctx_->FileDeviceConfiguration()
          ? RecordSource::readFrom(ctx_->ppDeviceConfiguration()->get(Nested(TFullDeviceConfig::Config, TDeviceConfig::ID)))
          : RecordSource{};
  modules_->ShowModuleConfig(cfg, source);
  requestUpdate();
}

bool TfmMainForm::SetModuleConfig(TFullModuleConfig& cfg) { return modules_->StoreModuleConfig(cfg); }

// No question is needed without a module record, or once the user has agreed to discard. A module
// file opened from disk always asks. Otherwise it asks only when record is the one shown and its
// page holds edits.
bool TfmMainForm::moduleReplaceNeedsQuestion(const TFullModuleConfig* record) const {
  if (!ctx_->ppFullModuleConfig() || moduleDiscardAgreed_) return false;
  if (ctx_->ppFullModuleConfig() == &ctx_->FileModuleConfig() && !modconfPath_.isEmpty()) return true;
  return ctx_->ppFullModuleConfig() == record && modules_->edited();
}

// --- Configuration files ---------------------------------------------------------

void TfmMainForm::showFileCaption() {
  // Joins the file names of whichever paths are set. For example, "/cfg/a.devconf" with no module
  // file gives the title "file a.devconf". The tooltip holds the full paths, and trimmed() drops
  // the stray newline left when one path is empty. With no file open, nothing changes.
  QStringList names;
  for (const QString& p : {devconfPath_, modconfPath_})
    if (!p.isEmpty()) names << QFileInfo(p).fileName();
  if (names.isEmpty()) return;
  setWindowTitle(boundCaption(QStringLiteral("file %1").arg(names.join(QStringLiteral(", ")))));
  if (QLabel* p = statusPanel(0)) {
    p->setText(QStringLiteral("File: %1").arg(names.join(QStringLiteral(", "))));
    p->setToolTip(QStringList{devconfPath_, modconfPath_}.join(QLatin1Char('\n')).trimmed());
  }
  if (auto* notConnected = findChild<QWidget*>(QStringLiteral("lbNotConnected1"))) notConnected->hide();
  devicePanel()->show();
}

// An empty path opens a file dialog, and cancelling it does nothing. The file kind comes only from
// its exact size, read up to 65536 bytes. TDeviceConfig::Size means a device file and
// TFullModuleConfig::Size a module file; a size matching both is taken as a device file. A failed
// read or any other size is rejected before the user is asked about unsaved edits.
void TfmMainForm::OpenConfigurationFile(const QString& given) {
  QString path = given;
  if (path.isEmpty()) {
    FileDialogRequest req;
    req.title = QStringLiteral("Open configuration file");
    req.folder = Qs(App().paths.ProgramSettingsDir);
    req.filter = QStringLiteral("Configuration files (*.devconf *.modconf);;Device configuration (*.devconf);;"
                                "Module configuration (*.modconf)");
    path = Prompt().openFile(req);
    if (path.isEmpty()) return;
  }
  std::string bytes;
  const bool read = ReadFileBytes(Us(path), bytes, 1 << 16);
  const bool devconf = read && bytes.size() == TDeviceConfig::Size;
  const bool modconf = read && bytes.size() == TFullModuleConfig::Size;
  if (!devconf && !modconf) {
    Prompt().message(QStringLiteral("Unknown file"), MessageKind::Warning);
    return;
  }
  if (!mayDiscardEdits()) return;
  BoundSession* link = ctx_->session();
  if (devconf) {
    const TDeviceConfig fromFile = *ParseDevConfFile(bytes);
    if (link && ctx_->ppDeviceConfiguration() && ctx_->ppDeviceConfiguration() != &ctx_->FileDeviceConfiguration()) {
      // Into the bound device's record, which keeps the device's identity;
      // "Upload device settings" sends it after its question.
      ctx_->ppDeviceConfiguration()->set(TFullDeviceConfig::Config,
                                 MergeDeviceIdentity(fromFile, ctx_->ppDeviceConfiguration()->get(TFullDeviceConfig::Config)));
      GetDeviceConfig(*ctx_->ppDeviceConfiguration());
      link->configurationLoaded(path);
    } else {
      // The file copy is reset first, so every part of the full record other than Config holds
      // default values rather than those of a file opened earlier.
      ctx_->FileDeviceConfiguration() = TFullDeviceConfig{};
      ctx_->FileDeviceConfiguration().set(TFullDeviceConfig::Config, fromFile);
      ctx_->setDeviceRecord(&ctx_->FileDeviceConfiguration());
      GetDeviceConfig(ctx_->FileDeviceConfiguration());
      optionsTree()->setCurrentItem(optionsTree()->topLevelItem(0));
    }
    devconfPath_ = path;
  } else {
    // A module file goes into the bound device's module record when a session and such a record
    // exist. Otherwise it goes into the file copy. link is non-null whenever target differs from
    // the file copy, so modulesLoaded is reached only when bound.
    TFullModuleConfig* target = &ctx_->FileModuleConfig();
    if (link && ctx_->ppFullModuleConfig() && ctx_->ppFullModuleConfig() != &ctx_->FileModuleConfig()) target = ctx_->ppFullModuleConfig();
    TakeFullModuleFile(bytes, *target);
    if (target != &ctx_->FileModuleConfig()) link->modulesLoaded(path);
    ctx_->setModuleRecord(target);
    modules_->ShowModuleConfig(*target, RecordSource::loadedFrom(Us(path)));
    modconfPath_ = path;
    // The module page is shown and made current so the loaded module configuration is visible at
    // once.
    moduleDiscardAgreed_ = false;
    settingsPages()->setTabVisible(kPageAllModules, true);
    settingsPages()->setCurrentIndex(kPageAllModules);
  }
  showFileCaption();
  requestUpdate();
}

// A module file is saved when its path and record exist and either the modules page is current or
// no device file is open. For example, with both files open and the device page current, the
// device file is written instead.
void TfmMainForm::SaveConfigurationFile() {
  const bool modulePage = settingsPages()->currentIndex() == kPageAllModules;
  const bool modconf = !modconfPath_.isEmpty() && ctx_->ppFullModuleConfig() && (modulePage || devconfPath_.isEmpty());
  if (modconf) {
    if (modules_->shownWithBadSeal() &&
        !Prompt().ask(QStringLiteral("The checksum of this module configuration did not match its settings when it "
                                     "was read. Saving seals it anew, as if its settings were sound.\n\nSave it?"),
                      MessageKind::Warning))
      return;
    modules_->saveFullTo(modconfPath_);
    return;
  }
  if (devconfPath_.isEmpty() || !ctx_->ppDeviceConfiguration()) return;
  // The record's Config is copied, passed through SetDeviceConfig and written. Only after a
  // successful write does it go back into the record and are the pages' edits accepted, so a
  // failed write leaves both unchanged.
  TDeviceConfig cfg = ctx_->ppDeviceConfiguration()->get(TFullDeviceConfig::Config);
  SetDeviceConfig(cfg);
  if (!WriteDevConfFile(Us(devconfPath_), cfg)) {
    Prompt().message(QStringLiteral("Cannot write file \"%1\"").arg(devconfPath_), MessageKind::Error);
    return;
  }
  ctx_->ppDeviceConfiguration()->set(TFullDeviceConfig::Config, cfg);
  editor_->acceptEdits(*ctx_->ppDeviceConfiguration());
}

void TfmMainForm::hideLocationGroup() {
  if (auto* g = findChild<QWidget*>(QStringLiteral("gbDeviceLocation1"))) g->hide();
}

void TfmMainForm::clearWriteFlags() {
  for (const char* name : kWriteFlagActions)
    if (QAction* a = action(QString::fromLatin1(name))) a->setProperty("tag", 0);
}

bool TfmMainForm::anyWriteInProgress() const {
  for (const char* name : kWriteFlagActions)
    if (QAction* a = action(QString::fromLatin1(name)); a && a->property("tag").toInt() != 0) return true;
  return false;
}

// All four reply codes turn the busy lamp off. cmdGetIO clears no write flag, and each of the
// other three clears the flag of its own action. Any other code changes nothing.
void TfmMainForm::onReplyRecognised(uint16_t code) {
  auto clearFlag = [this](const char* name) {
    if (QAction* a = action(QString::fromLatin1(name))) a->setProperty("tag", 0);
  };
  switch (code) {
    case cmdSetIO:
      SetLampImage(busyLamp(), 0);
      clearFlag(ActionId::caSetIO1);
      break;
    case cmdGetIO:
      SetLampImage(busyLamp(), 0);
      break;
    case cmdReinitSensorsReply:
      SetLampImage(busyLamp(), 0);
      clearFlag(ActionId::caReInitTemperatureSensors1);
      break;
    case cmdRenameSensorReply:
      SetLampImage(busyLamp(), 0);
      clearFlag(ActionId::caChangeTemperSensorName1);
      break;
    default:
      break;
  }
}

EthernetSession* TfmMainForm::addressSession() const { return addressSession_.data(); }

// The entry is found by host and port together, so the same host on another port gets a new entry.
// canBind is replaced on every call, and addressSession_ records the session this dialog last
// used.
void TfmMainForm::connectToAddress(const QString& host, quint16 port, const QString& name) {
  // The device stands in the Ethernet device list for this run (not written
  // to the directory file), where it can be seen, chosen and closed; an
  // address connected before keeps its own entry.
  DirectoryItem* d = ethernetList_->deviceAt(host, port);
  if (!d) d = ethernetList_->addSessionDevice(name, host, port);
  net::TEthernet* link = ethernetList_->linkOf(d);
  // A link opened from this dialog takes the main window even while the
  // directory window is hidden.
  d->entry->session->canBind = [] { return true; };
  addressSession_ = d->entry->session;
  if (link->isActive())
    d->entry->session->readConfiguration();  // already open: read its configuration again
  else
    link->setActive(true);
}

void TfmMainForm::askConnectToAddress() {
  const Settings& s = App().settings;
  // Nothing is proposed until an address was given: 127.0.0.1 is the
  // configurator's own (its discovery socket), never a device.
  const QString last = Qs(s.ReadSectionValue("ConnectAddress1", "Address", ""));
  const auto text = Prompt().inputText(QStringLiteral("Connect to address..."), QStringLiteral("Device address (host:port):"), last);
  if (!text) return;
  const QString t = text->trimmed();
  const int colon = t.lastIndexOf(QLatin1Char(':'));
  bool ok = colon > 0 && IsValidHost(t.left(colon).toStdString());
  const uint portValue = ok ? t.mid(colon + 1).toUInt(&ok) : 0;
  if (!ok || portValue == 0 || portValue > 65535) {
    Prompt().message(QStringLiteral("Give the address as host:port, for example 127.0.0.2:37770"), MessageKind::Warning);
    return;
  }
  // The address is stored before the unsaved-edits question, so it is remembered even when the
  // user then declines to connect. The whole trimmed text becomes the device's name.
  s.WriteSectionValue("ConnectAddress1", "Address", Us(t));
  if (!mayDiscardEdits()) return;
  connectToAddress(t.left(colon), static_cast<quint16>(portValue), t);
}

}  // namespace tarn::ui

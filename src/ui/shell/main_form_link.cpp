// The main window's side of the link binding: the records of the bound link,
// what replies change in them, and the ad-hoc "Connect to address..." link.
#include <QLabel>
#include <QTreeWidget>

#include "core/fleet/host_address.h"
#include "core/link/commands.h"
#include "net/link/ethernet.h"
#include "ui/config/config_editor.h"
#include "ui/config/modem_page.h"
#include "ui/fleet/device_tree.h"
#include "ui/fleet/ethernet_device_list.h"
#include "ui/link/ethernet_session.h"
#include "ui/shell/app_context.h"
#include "ui/shell/main_form.h"
#include "ui/shell/user_prompt.h"

namespace tarn::ui {

namespace {
const char* const kWriteFlagActions[] = {"caSetIO1", "caChangeTemperSensorName1", "caReInitTemperatureSensors1"};
}

void TfmMainForm::prepareTcpBinding() { setModemListButtonsEnabled(false); }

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

void TfmMainForm::releaseBinding() {
  boundLink_ = nullptr;
  requestUpdate();
  ppDeviceConfiguration = nullptr;
  ppFullModuleConfig = nullptr;
  NewFirmwareNotice = 0;
  showUnbound();
}

void TfmMainForm::GetModuleConfig(const TFullModuleConfig&) {}

void TfmMainForm::SetModuleConfig(TFullModuleConfig&) {}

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

void TfmMainForm::onReplyRecognised(uint16_t code) {
  auto clearFlag = [this](const char* name) {
    if (QAction* a = action(QString::fromLatin1(name))) a->setProperty("tag", 0);
  };
  switch (code) {
    case cmdSetIO:
      SetLampImage(busyLamp(), 0);
      clearFlag("caSetIO1");
      break;
    case cmdGetIO:
      SetLampImage(busyLamp(), 0);
      break;
    case cmdReinitSensorsReply:
      SetLampImage(busyLamp(), 0);
      clearFlag("caReInitTemperatureSensors1");
      break;
    case cmdRenameSensorReply:
      SetLampImage(busyLamp(), 0);
      clearFlag("caChangeTemperSensorName1");
      break;
    default:
      break;
  }
}

EthernetSession* TfmMainForm::addressSession() const { return addressSession_.data(); }

void TfmMainForm::connectToAddress(const QString& host, quint16 port, const QString& name) {
  // The device stands in the Ethernet device list for this run (not written
  // to the directory file), where it can be seen, chosen and closed; an
  // address connected before keeps its own entry.
  DirectoryItem* d = ethernetList_->deviceAt(host, port);
  if (!d) d = ethernetList_->addSessionDevice(name, host, port);
  // A link opened from this dialog takes the main window even while the
  // directory window is hidden.
  d->session->canBind = [] { return true; };
  addressSession_ = d->session;
  if (d->link->isActive())
    d->link->RestartPoll();  // already open: read its configuration again
  else
    d->link->setActive(true);
}

void TfmMainForm::askConnectToAddress() {
  const Settings& s = App().settings;
  const QString last = Qs(s.ReadSectionValue("ConnectAddress1", "Address", "127.0.0.1:37770"));
  const auto text = Prompt().inputText(QStringLiteral("Connect to address..."), QStringLiteral("Device address (host:port):"), last);
  if (!text) return;
  const QString t = text->trimmed();
  const int colon = t.lastIndexOf(QLatin1Char(':'));
  bool ok = colon > 0 && IsValidHost(t.left(colon).toStdString());
  const uint portValue = ok ? t.mid(colon + 1).toUInt(&ok) : 0;
  if (!ok || portValue == 0 || portValue > 65535) {
    Prompt().message(QStringLiteral("Give the address as host:port, for example 127.0.0.1:37770"), MessageKind::Warning);
    return;
  }
  s.WriteSectionValue("ConnectAddress1", "Address", Us(t));
  if (!mayDiscardEdits()) return;
  connectToAddress(t.left(colon), static_cast<quint16>(portValue), t);
}

}  // namespace tarn::ui

/*
 * Drives the live part of the configuration editor. A one-second timer polls the bound device for
 * I/O values and the clock, sends queued sensor renames, re-initialisations and output changes,
 * and gives up on requests left unanswered. Pending operations are kept as an integer "tag"
 * property on the matching shell actions: page handlers set them, each tick reads them and
 * ChoosePollAction picks one, and the action's handler sends it through the bound session.
 * pollRequest_, pollSent_, retries_ and otherWait_ carry the outstanding request from one tick to
 * the next, and checkTimeout runs before a new request is chosen. The file also builds the
 * location fields, opens the map and runs the sensor name, alarm range and date-time dialogs.
 */
#include "ui/config/live_status.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/config/editor_rules.h"
#include "core/config/input_rules.h"
#include "ui/config/input_filters.h"
#include "core/fleet/device_list.h"
#include "ui/config/general_page.h"
#include "ui/base/app_context.h"
#include "core/link/commands.h"
#include "core/link/requests.h"
#include "ui/config/config_editor.h"
#include "ui/config/connection_status_page.h"
#include "ui/config/discret_page.h"
#include "ui/config/ext_boards_page.h"
#include "ui/base/bound_session.h"
#include "ui/base/dialog_runner.h"
#include "ui/base/action_binder.h"
#include "ui/base/device_context.h"
#include "ui/base/shell_window.h"
#include "ui/base/user_prompt.h"
#include "ui/base/action_catalog.h"

namespace tarn::ui {

namespace {
// The three actions whose tag marks a pending operation.
constexpr const char* kSetIO = ActionId::caSetIO1;
constexpr const char* kRename = ActionId::caChangeTemperSensorName1;
constexpr const char* kReinit = ActionId::caReInitTemperatureSensors1;

// Copies a local date and time field by field into the device's date record, with no time zone
// conversion.
TDevDateTime DevDateTime(const QDateTime& t) {
  TDevDateTime d;
  d.set(TDevDateTime::year, t.date().year());
  d.set(TDevDateTime::month, t.date().month());
  d.set(TDevDateTime::days, t.date().day());
  d.set(TDevDateTime::hours, t.time().hour());
  d.set(TDevDateTime::minutes, t.time().minute());
  d.set(TDevDateTime::seconds, t.time().second());
  return d;
}
}  // namespace

// The object's parent is the shell widget, so it lives as long as that widget does.
TLiveStatus::TLiveStatus(ShellWindow* shell, TConfigEditor* editor)
    : QObject(shell->shellWidget()), main_(shell), editor_(editor) {
  IOTimer1.setObjectName(QStringLiteral("IOTimer1"));
  IOTimer1.setInterval(1000);
  connect(&IOTimer1, &QTimer::timeout, this, &TLiveStatus::IOTimer1Timer);
  // The timer runs from construction on, but IOTimer1Timer returns early until the configurations
  // and a session are bound and the settings pages are showing.
  IOTimer1.start();
  // A found reply restarts the tick (each link session does it), so the
  // next poll comes a full second after the device answered.

  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // The location group: the four numbers of the last fix, the request and
  // the map.
  QWidget* group = editor_->general()->locationGroup();
  auto* form = new QFormLayout;
  // Four read-only boxes whose object names ShowDeviceLoaction and showOnMap later look up with
  // findChild.
  for (const auto& [name, caption] : {std::pair{"edLatitude1", "Latitude:"}, std::pair{"edLongitude1", "Longitude:"},
                                      std::pair{"edAltitude1", "Altitude:"}, std::pair{"edUncertain1", "Uncertain:"}}) {
    auto* box = new QLineEdit(group);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    form->addRow(QString::fromLatin1(caption), box);
  }
  auto* locate = new QToolButton(group);
  locate->setObjectName(QStringLiteral("btGPSlocation1"));
  // The button runs the shell's caGPSlocation action.
  locate->setDefaultAction(main_->action(ActionId::caGPSlocation));
  auto* map = new QPushButton(QStringLiteral("Show device loaction"), group);
  map->setObjectName(QStringLiteral("btShowDeviceLoaction1"));
  connect(map, &QPushButton::clicked, this, &TLiveStatus::showOnMap);
  form->addRow(locate, map);
  // The form is placed first in the group only when the group's layout is a box layout; otherwise
  // it is not added.
  if (auto* box = qobject_cast<QBoxLayout*>(group->layout())) box->insertLayout(0, form);

  // A configuration carries the live values of its moment.
  connect(editor_, &TConfigEditor::configurationShown, this, [this] { ShowInOut(); });
  // Records when the clock was read, both as wall-clock time and as an elapsed timer, for
  // showAges.
  connect(editor_->connectionStatus(), &TConnectionStatusPage::deviceTimeShown, this, [this] {
    clockReadAt_ = QDateTime::currentDateTime();
    clockAge_.start();
    showAges();
  });

  TDiscretPage* io = editor_->discret();
  connect(io->outputs(), &QTreeWidget::itemChanged, this, [this, io](QTreeWidgetItem*, int column) {
    // Only edits in column 0 made while the page is not filling its rows queue a set-outputs.
    if (column == 0 && !io->showing()) outputChanged();
  });
  connect(io->analogInputs(), &QTreeWidget::itemDoubleClicked, this, [this, io](QTreeWidgetItem* row) {
    // Passes the row index; editAlarmRange refuses every row after the second.
    editAlarmRange(io->analogInputs()->indexOfTopLevelItem(row));
  });
  connect(io->reinitButton(), &QPushButton::clicked, this, &TLiveStatus::reinitClicked);
  connect(io->editNameButton(), &QPushButton::clicked, this, &TLiveStatus::editSensorName);
  connect(io->sensors(), &QTreeWidget::itemDoubleClicked, this, [this] { editSensorName(); });
  connect(io->extBoardsButton(), &QPushButton::clicked, this, [this] { editor_->showExtBoardsPage(); });
  TExtBoardsPage* ext = editor_->extBoards();
  connect(ext->getButton(), &QPushButton::clicked, this, [this] { main_->binder().run(ActionId::caGetEXTIO1); });
  connect(ext->setButton(), &QPushButton::clicked, this, [this] { main_->binder().run(ActionId::caSetEXTIO1); });
  // The I/O control request is sent at once, not through the tick, and only while a session is
  // bound.
  connect(io->ioControlButton(), &QPushButton::clicked, this, [this] {
    if (BoundSession* s = boundSession()) sendIoControl(*s);
  });
}

BoundSession* TLiveStatus::boundSession() const { return main_->context().session(); }

// A missing action or an unset property gives 0, which means nothing is pending.
int TLiveStatus::tag(const char* action) const {
  QAction* a = main_->action(QString::fromLatin1(action));
  return a ? a->property("tag").toInt() : 0;
}

void TLiveStatus::setTag(const char* action, int value) {
  if (QAction* a = main_->action(QString::fromLatin1(action))) a->setProperty("tag", value);
}

// Remembers which poll command is outstanding and starts its reply timer; checkTimeout reads both.
void TLiveStatus::sent(uint16_t command) {
  pollRequest_ = command;
  pollSent_.start();
}

void TLiveStatus::IOTimer1Timer() {
  BoundSession* link = boundSession();
  QTabWidget* pages = main_->settingsPages();
  PollState s;
  // Polling needs both configurations and a session. The fields below are filled only after the
  // early return.
  s.configurationsBound = main_->context().ppDeviceConfiguration() && main_->context().ppFullModuleConfig() && link;
  s.settingsShowing = pages->isVisible();
  s.ioPageShowing = pages->currentIndex() == kPageDiscret;
  // The ages are updated on every tick, even when nothing is polled.
  showAges();
  if (!s.configurationsBound || !s.settingsShowing) return;
  // Time-outs are handled before the busy state is read, so a request given up on this tick frees
  // the link for a new one.
  checkTimeout(link);
  s.requestOutstanding = link->awaitingReply();
  s.transferRunning = link->engineRunning();
  s.tcp = link->isTcp();
  s.reinitPending = tag(kReinit);
  s.renamePending = tag(kRename);
  s.setIoPending = tag(kSetIO);
  ActionBinder& b = main_->binder();
  // An action counts as served when the binder holds a handler for it.
  auto bound = [&](const char* name) { return b.hasHandler(main_->action(QString::fromLatin1(name))); };
  // A pending operation whose action the link does not serve is skipped.
  if (!bound(kReinit)) s.reinitPending = 0;
  if (!bound(kRename)) s.renamePending = 0;
  if (!bound(kSetIO)) s.setIoPending = 0;

  const char* run = nullptr;
  uint16_t command = 0;
  switch (ChoosePollAction(s, idleTicks_)) {
    case PollAction::ReinitSensors: run = kReinit, command = cmdReinitSensors; break;
    case PollAction::RenameSensor: run = kRename, command = cmdRenameSensor; break;
    case PollAction::SetOutputs: run = kSetIO, command = cmdSetIO; break;
    case PollAction::GetInputsOutputs: run = ActionId::caGetIO1, command = cmdGetIO; break;
    case PollAction::GetClock: run = ActionId::caGetClock, command = cmdGetClock; break;
    case PollAction::None: break;
  }
  // Nothing is sent when no action was chosen or its action has no handler.
  if (!run || !bound(run)) return;
  // A QPointer to the session object shows whether running the action destroyed it; if so, link is
  // not touched afterwards.
  QPointer<QObject> alive(link->sessionObject());
  b.run(QString::fromLatin1(run));
  // Only a request that actually went out is timed, and the busy lamp is switched on for it.
  if (alive && link->awaitingReply()) {
    sent(command);
    main_->setBusyLamp(1);
  }
}

void TLiveStatus::checkTimeout(BoundSession* link) {
  if (!link->awaitingReply() || link->engineRunning()) {
    // Answered (a rename or re-initialisation starts its tries afresh), or a
    // transfer owns the link and keeps its own time-outs.
    if (pollRequest_ != 0 && !link->awaitingReply()) retries_ = 0;
    pollRequest_ = 0;
    otherWait_.invalidate();
    return;
  }
  // The link is waiting for a request that the poll did not send.
  if (pollRequest_ == 0) {
    // A request of the user's that never got its reply would stop the poll
    // for good: after a long wait it is given up as well.
    if (!otherWait_.isValid()) {
      otherWait_.start();
    } else if (otherWait_.elapsed() >= OtherReplyTimeoutMs) {
      otherWait_.invalidate();
      link->abandonRequest();
      ++timeouts_;
      main_->setBusyLamp(0);
      main_->showStatus(QStringLiteral("%1: no answer").arg(link->deviceLabel()));
    }
    return;
  }
  // The request is still within ReplyTimeoutMs of being sent, so the tick keeps waiting.
  if (pollSent_.elapsed() < ReplyTimeoutMs) return;
  // The device did not answer: the wait is given up so the poll goes on. A
  // rename or re-initialisation is sent again a bounded number of times.
  link->abandonRequest();
  ++timeouts_;
  const uint16_t lost = pollRequest_;
  pollRequest_ = 0;
  main_->setBusyLamp(0);
  QString what = QStringLiteral("no answer to \"%1\"").arg(QString::fromStdString(OperationName(lost)));
  // A rename is retried only when its tag is 1 (2 means its dialog is open), and a re-init while
  // its tag is positive; the tag stays set, so the next tick sends it again. The lost reply that
  // takes retries_ past MaxRetries clears the tag and ends the retries.
  if ((lost == cmdRenameSensor && tag(kRename) == 1) || (lost == cmdReinitSensors && tag(kReinit) > 0)) {
    if (++retries_ > MaxRetries) {
      retries_ = 0;
      setTag(lost == cmdRenameSensor ? kRename : kReinit, 0);
      what = lost == cmdRenameSensor ? QStringLiteral("no answer: the sensor was not renamed")
                                     : QStringLiteral("no answer: the sensors were not re-initialised");
    }
  }
  // The message is shown both on the I/O page and in the status bar.
  editor_->discret()->liveState()->setText(what);
  main_->showStatus(QStringLiteral("%1: %2").arg(link->deviceLabel(), what));
}

void TLiveStatus::showAges() {
  TDiscretPage* io = editor_->discret();
  // Shows a stale notice once the last I/O reading is older than kStaleAfterTicks seconds while a
  // configuration and a session are bound; ShowInOut clears it.
  if (lastIo_.isValid() && lastIo_.elapsed() > kStaleAfterTicks * 1000 && main_->context().ppDeviceConfiguration() && boundSession())
    io->liveState()->setText(QStringLiteral("Values not current: last reading %1 s ago").arg(lastIo_.elapsed() / 1000));
  // Over USB the clock is read with the configuration only: its age, not a
  // time that looks current.
  QLabel* reading = editor_->connectionStatus()->lastReading();
  BoundSession* link = boundSession();
  // The reading label is cleared when the clock was never read or no session is bound.
  if (!clockReadAt_.isValid() || !link) {
    if (!reading->text().isEmpty()) reading->clear();
    return;
  }
  // Over TCP the label shows the time of the reading; otherwise it shows the age in whole seconds,
  // for example "read 7 s ago".
  const QString text = link->isTcp()
                           ? QStringLiteral("read at %1").arg(clockReadAt_.toString(QStringLiteral("HH:mm:ss")))
                           : QStringLiteral("read %1 s ago").arg(clockAge_.elapsed() / 1000);
  // The label is set only when its text differs.
  if (reading->text() != text) reading->setText(text);
}

void TLiveStatus::ShowInOut() {
  TFullDeviceConfig* full = main_->context().ppDeviceConfiguration();
  if (!full) return;
  // The path to the live I/O block inside the full configuration.
  const auto inout = Nested(TFullDeviceConfig::_DinVal, TDinamicValues::_inout_);
  t_inout_struct io = full->get(inout);
  const uint16_t version = full->get(Nested(TFullDeviceConfig::Config, TDeviceConfig::Version));
  // The page is told whether a set-outputs is pending and whether a sensor rename or re-init is
  // pending.
  editor_->discret()->ShowInOut(io, version, tag(kSetIO) > 0, tag(kRename) > 0 || tag(kReinit) > 0);
  // The local copy of the block is written back into the record after the page call.
  full->set(inout, io);
  // Restarts the age clock that showAges uses for the stale notice.
  lastIo_.start();
  editor_->discret()->liveState()->clear();
}

void TLiveStatus::ShowDeviceTime(const TDevDateTime& t) { editor_->connectionStatus()->showDeviceTime(t); }

void TLiveStatus::outputChanged() {
  // Sent by the next tick on the I/O page.
  setTag(kSetIO, 1);
  main_->requestUpdate();
}

void TLiveStatus::reinitClicked() {
  // The sensor list is cleared at once; a later tick sends the re-initialisation.
  setTag(kReinit, 1);
  editor_->discret()->sensors()->clear();
}

void TLiveStatus::sendSetIO(BoundSession& link) {
  TDiscretPage* io = editor_->discret();
  // The request is built from the checked states of outputs 0 and 1.
  link.sendRequest(cmdSetIO, SetOutputsRequest(io->outputChecked(0), io->outputChecked(1)));
}

void TLiveStatus::sendIoControl(BoundSession& link) {
  TDiscretPage* io = editor_->discret();
  link.sendRequest(cmdModuleTransaction, IoControlRequest(io->outputChecked(0), io->outputChecked(1)));
}

void TLiveStatus::sendReinit(BoundSession& link) { link.sendRequest(cmdReinitSensors); }

void TLiveStatus::editSensorName() {
  TDiscretPage* io = editor_->discret();
  QTreeWidgetItem* row = io->sensors()->currentItem();
  if (!main_->context().ppDeviceConfiguration() || !row) return;
  const int index = io->sensors()->indexOfTopLevelItem(row);
  const TOneWireSensor114 sensor = io->sensorAt(index);
  // Tag 2 marks the dialog as open, tag 1 a rename ready to send and 0 none; checkTimeout retries
  // a rename only at tag 1.
  setTag(kRename, 2);  // the poll leaves the list alone while the dialog is open
  QDialog dialog(main_->shellWidget());
  dialog.setObjectName(QStringLiteral("fmEditSensorName1"));
  dialog.setWindowTitle(QStringLiteral("Edit selected temperature sensor name"));
  auto* names = new QComboBox(&dialog);
  names->setObjectName(QStringLiteral("cbSensorName1"));
  for (const std::string& n : SensorNames()) names->addItem(QString::fromStdString(n));
  // Preselects the name that belongs to this sensor's address.
  names->setCurrentIndex(SensorNameIndex(sensor.get(TOneWireSensor114::Addr)));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* lay = new QVBoxLayout(&dialog);
  lay->addWidget(names);
  lay->addWidget(box);
  // Cancelling either the dialog or the confirmation clears the tag, so nothing is sent.
  if (RunDialog(dialog) != QDialog::Accepted ||
      !Prompt().ask(QStringLiteral("Really change temperature sensor name"))) {
    setTag(kRename, 0);
    return;
  }
  // The request is kept in the context's SensorData, where sendRename reads it when the tick
  // sends.
  main_->context().SensorData() = RenameSensorRequest(index, sensor, static_cast<uint8_t>(names->currentIndex()));
  // A new rename starts with a fresh retry count.
  retries_ = 0;
  setTag(kRename, 1);
}

void TLiveStatus::sendRename(BoundSession& link) {
  link.sendRequest(cmdRenameSensor, EncodeSelectedSensor(main_->context().SensorData()));
}

void TLiveStatus::setDeviceClock(BoundSession& link) {
  link.sendRequest(cmdSetClock, EncodeDevDateTime(DevDateTime(QDateTime::currentDateTime())));
}

void TLiveStatus::editAlarmRange(int index) {
  QTreeWidget* list = editor_->discret()->analogInputs();
  QTreeWidgetItem* row = list->topLevelItem(index);
  // The supply row has no alarm.
  if (!row || index > 1 || !main_->context().ppDeviceConfiguration()) return;
  constexpr int kAlarmColumn = 1;
  // The configured voltage is passed to AlarmRangeAfterKey, which may replace the typed text on
  // each edit.
  const float voltage = main_->context().ppDeviceConfiguration()->get(Nested(TFullDeviceConfig::Config, TDeviceConfig::Voltage));
  const char32_t sep = LocaleDecimalSeparator();
  QDialog dialog(main_->shellWidget());
  dialog.setObjectName(QStringLiteral("fmAlarmRange1"));
  dialog.setWindowTitle(QStringLiteral("Analog input alarm range %1").arg(row->text(0)));
  auto* box = new QLineEdit(row->text(kAlarmColumn), &dialog);
  box->setObjectName(QStringLiteral("edAlarmRange1"));
  UseFloatKeys(box, sep);
  connect(box, &QLineEdit::textEdited, box, [box, voltage, sep](const QString& text) {
    if (auto capped = AlarmRangeAfterKey(text.toStdString(), voltage, sep)) box->setText(QString::fromStdString(*capped));
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* lay = new QFormLayout(&dialog);
  lay->addRow(QStringLiteral("Analog input alarm range"), box);
  lay->addRow(buttons);
  // Taken into the record with the next upload.
  if (RunDialog(dialog) == QDialog::Accepted) row->setText(kAlarmColumn, box->text());
}

void TLiveStatus::gpsLocation(BoundSession& link) {
  const TFullDeviceConfig* full = main_->context().ppDeviceConfiguration();
  if (!full) return;
  // When the configuration needs a script change, a message is shown and no request is sent.
  if (GpsLocateNeedsScriptChange(full->get(TFullDeviceConfig::Config))) {
    Prompt().message(QString::fromUtf8(kGpsScriptMessage), MessageKind::Information);
    return;
  }
  link.sendRequest(cmdGpsLocate);
}

void TLiveStatus::ShowDeviceLoaction(const tGPSloaction& reply) {
  TFullDeviceConfig* full = main_->context().ppDeviceConfiguration();
  if (!full) return;
  TDeviceConfig cfg = full->get(TFullDeviceConfig::Config);
  // A reply that TakeLocation refuses hides the group and leaves the record unchanged.
  if (!TakeLocation(cfg, reply)) {
    main_->hideLocationGroup();
    return;
  }
  // The record is updated before the fields are shown.
  full->set(TFullDeviceConfig::Config, cfg);
  const char32_t sep = LocaleDecimalSeparator();
  QWidget* group = editor_->general()->locationGroup();
  const std::pair<const char*, float> shown[] = {{"edLatitude1", reply.get(tGPSloaction::Latitude)},
                                                 {"edLongitude1", reply.get(tGPSloaction::Longitude)},
                                                 {"edAltitude1", reply.get(tGPSloaction::Altitude)},
                                                 {"edUncertain1", reply.get(tGPSloaction::HorizontalUncertainty)}};
  for (const auto& [name, value] : shown)
    if (auto* box = group->findChild<QLineEdit*>(QString::fromLatin1(name)))
      box->setText(QString::fromStdString(FormatDecimal(value, 0, 5, sep)));
}

void TLiveStatus::showOnMap() {
  QWidget* group = editor_->general()->locationGroup();
  auto text = [group](const char* name) {
    auto* box = group->findChild<QLineEdit*>(QString::fromLatin1(name));
    // A missing box gives an empty text.
    return box ? box->text().toStdString() : std::string();
  };
  // Trailing slashes are removed from the configured service address, so exactly one '/' stands
  // between it and the place path.
  QString service = QString::fromStdString(App().settings.readText("MapServiceAddress", kDefaultMapService)).trimmed();
  while (service.endsWith(QLatin1Char('/'))) service.chop(1);
  if (openUrl)
    openUrl(QUrl(service + QLatin1Char('/') + QString::fromStdString(MapPlacePath(text("edLatitude1"), text("edLongitude1")))));
}

void TLiveStatus::changeDateTime(BoundSession& link) {
  QDialog dialog(main_->shellWidget());
  dialog.setObjectName(QStringLiteral("fmNewDateTime1"));
  dialog.setWindowTitle(QStringLiteral("New date time"));
  const QDateTime now = QDateTime::currentDateTime();
  auto* date = new QDateEdit(now.date(), &dialog);
  date->setObjectName(QStringLiteral("dtpDate1"));
  date->setCalendarPopup(true);
  auto* time = new QTimeEdit(now.time(), &dialog);
  time->setObjectName(QStringLiteral("dtpTime1"));
  time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* lay = new QVBoxLayout(&dialog);
  lay->addWidget(date);
  lay->addWidget(time);
  lay->addWidget(box);
  // Cancelling sends nothing. Otherwise the chosen date and time, taken as local values, are sent.
  if (RunDialog(dialog) != QDialog::Accepted) return;
  link.sendRequest(cmdSetClock, EncodeDevDateTime(DevDateTime(QDateTime(date->date(), time->time()))));
}

}  // namespace tarn::ui

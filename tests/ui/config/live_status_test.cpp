// The I/O page's live poll end to end: the main window bound to a simulated
// device over loopback, the poll's ticks, the user's output changes, sensor
// renames and re-initialisation, a lost reply and the device clock.
#include "ui/config/live_status.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include "core/config/editor_rules.h"
#include "core/config/config_transfer.h"
#include "core/config/input_rules.h"
#include "core/config/modem_scripts.h"
#include "ui/config/input_filters.h"
#include <QLineEdit>
#include <QTest>
#include <QStatusBar>
#include "core/link/commands.h"
#include "support/app_fixture.h"
#include "support/sim_fixture.h"
#include "support/wait.h"
#include "ui/config/config_editor.h"
#include "ui/config/connection_status_page.h"
#include "ui/config/discret_page.h"
#include "ui/config/ext_boards_page.h"
#include "ui/link/ethernet_session.h"
#include "ui/base/dialog_runner.h"
#include "ui/shell/main_form.h"
#include "ui_connection_status_page.h"
#include "ui_discret_page.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Each test starts with the simulated device running on ephemeral endpoints and the shown main
// window bound to it over loopback TCP. The module records have already been read at that point.
// Tests drive the window through its actions and widgets, and read the device's side through its
// model and request counters.
class LiveStatusTest : public test::AppFixture {
 protected:
  // The device is started first because connectToAddress needs its address and config port. The
  // poll interval is shortened before the link is bound, so the poll runs at kTickMs from its
  // first tick.
  void SetUp() override {
    test::AppFixture::SetUp();
    ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
    main = std::make_unique<TfmMainForm>();
    main->show();
    live()->IOTimer1.setInterval(kTickMs);
    main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Pump station"));
    // Waits until the full module record exists, which means the connection finished reading the
    // device. Without this wait a test could act on a window with no device bound.
    ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  }
  void TearDown() override {
    // The dialog script is cleared before the window goes. Several scripts capture test locals by
    // reference, and they must not outlive the test.
    SetDialogScript({});
    main.reset();
    test::AppFixture::TearDown();
  }

  TLiveStatus* live() const { return main->liveStatus(); }
  TDiscretPage* io() const { return main->configEditor()->discret(); }
  void showIoPage() { main->settingsPages()->setCurrentIndex(kPageDiscret); }
  // Reads the live I/O record straight from the simulator's model, not over the link. setSimIo
  // writes it back, so the next poll reply carries the change.
  t_inout_struct simIo() { return device.model().live.get(TDinamicValues::_inout_); }
  void setSimIo(const t_inout_struct& v) { device.model().live.set(TDinamicValues::_inout_, v); }
  // Returns an empty string for a missing row, so a wrong row count fails an assertion instead of
  // dereferencing null.
  QString cell(QTreeWidget* list, int row, int column) const {
    QTreeWidgetItem* item = list->topLevelItem(row);
    return item ? item->text(column) : QString();
  }
  bool checked(QTreeWidget* list, int row) const {
    QTreeWidgetItem* item = list->topLevelItem(row);
    return item && item->checkState(0) == Qt::Checked;
  }
  // As the user would: only an action the update pass has enabled.
  void trigger(const char* name) {
    QAction* a = main->action(QString::fromLatin1(name));
    // The comma expression reruns updateActionStates before every check, so this waits until the
    // update pass itself enables the action, for example once no reply is awaited. If it never
    // does, the test fails without triggering.
    ASSERT_WAIT((main->updateActionStates(), a->isEnabled())) << name;
    a->trigger();
  }
  // The tests read the action's integer "tag" property as its pending state. 1 means work is
  // queued, 0 means nothing is waiting, and the rename tests also see 2 while the dialog is open.
  int tagOf(const char* action) const { return main->action(QString::fromLatin1(action))->property("tag").toInt(); }

  // Waits below are built from this, for example 2 * kTickMs + 1000 = 1300 ms for two ticks plus
  // slack.
  static constexpr int kTickMs = 150;
  QString why;
  sim::SimDevice device;
  std::unique_ptr<TfmMainForm> main;
};

}  // namespace

TEST_F(LiveStatusTest, ThePageFollowsTheDeviceAndOnlyAClickSendsOutputs) {
  // USB commands stay off while a TCP link holds the actions.
  main->updateActionStates();
  for (const char* usbOnly : {"caGetEXTIO1", "caSetEXTIO1", "caGetRegistration"})
    EXPECT_FALSE(main->action(QString::fromLatin1(usbOnly))->isEnabled()) << usbOnly;
  showIoPage();
  // This cell's text appears only after a poll reply has been shown, so it marks the first reading
  // on the page.
  ASSERT_WAIT(cell(io()->analogInputs(), 1, 2) == QStringLiteral("1.19 V [10.05 mA]"));
  // The simulated device runs Version 247: no supply row.
  EXPECT_EQ(io()->analogInputs()->topLevelItemCount(), 2);
  ASSERT_EQ(io()->sensors()->topLevelItemCount(), 3);
  EXPECT_EQ(cell(io()->sensors(), 0, 2), QStringLiteral("28FF4C1A6216039E"));
  EXPECT_EQ(cell(io()->sensors(), 1, 3), QStringLiteral("Temperature 2"));
  io()->sensors()->setCurrentItem(io()->sensors()->topLevelItem(1));

  // The device changes by itself: inputs, outputs and a sensor name it
  // does not know. The page follows; nothing goes back to the device.
  t_inout_struct v = simIo();
  v.set(t_inout_struct::ADC_Values[0], 2000.0f);
  v.set(t_inout_struct::IN_Values, 2u);
  v.set(t_inout_struct::OUT_Values, 3u);
  const auto name0 = Nested(Nested(t_inout_struct::OWSL, TOneWireSensorList::OWList[0]),
                            Nested(TOneWireSensor::v114, TOneWireSensor114::Addr));
  // Writes into the first sensor's name field a value the page has no name for, so row 0 shows "No
  // name".
  v.set(name0, uint8_t(0x85));
  setSimIo(v);
  ASSERT_WAIT_MS(cell(io()->analogInputs(), 0, 2).startsWith(QStringLiteral("2.00 V")), 2 * kTickMs + 1000);
  EXPECT_FALSE(checked(io()->logicInputs(), 0));
  EXPECT_TRUE(checked(io()->logicInputs(), 1));
  EXPECT_TRUE(checked(io()->outputs(), 0));
  EXPECT_TRUE(checked(io()->outputs(), 1));
  EXPECT_EQ(cell(io()->sensors(), 0, 3), QStringLiteral("No name"));
  // The value shown from the device is not copied into the window's configuration record at the
  // same path, which stays 0.
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(Nested(Nested(TFullDeviceConfig::_DinVal, TDinamicValues::_inout_), name0)), 0);
  // Updated in place: the selection stays.
  EXPECT_EQ(io()->sensors()->currentItem(), io()->sensors()->topLevelItem(1));
  const int polls = device.requestCount(cmdGetIO);
  // At least three more polls pass with no SetIO sent. Tag 0 confirms nothing is queued.
  ASSERT_WAIT(device.requestCount(cmdGetIO) >= polls + 3);
  EXPECT_EQ(device.requestCount(cmdSetIO), 0);
  EXPECT_EQ(tagOf("caSetIO1"), 0);

  // The user unticks OUT1: one 0x0814 with OUT0 alone on the next tick.
  io()->outputs()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  // The check change queues the output write at once, before any tick.
  EXPECT_EQ(tagOf("caSetIO1"), 1);
  ASSERT_WAIT(device.requestCount(cmdSetIO) == 1);
  ASSERT_WAIT(tagOf("caSetIO1") == 0);
  // OUT_Values 1 is OUT0 alone, the state of the ticks after OUT1 was cleared.
  EXPECT_EQ(simIo().get(t_inout_struct::OUT_Values), 1u);
  const int after = device.requestCount(cmdGetIO);
  // Two more polls pass without a second SetIO, and their readings leave OUT1 unticked.
  ASSERT_WAIT(device.requestCount(cmdGetIO) >= after + 2);
  EXPECT_EQ(device.requestCount(cmdSetIO), 1);
  EXPECT_FALSE(checked(io()->outputs(), 1));
}

TEST_F(LiveStatusTest, PendingWorkGoesOutInOrderOneRequestPerTick) {
  live()->IOTimer1.setInterval(600);  // room to look between ticks
  showIoPage();
  ASSERT_WAIT(io()->sensors()->topLevelItemCount() == 3);
  // Nothing in flight when the work is queued (the setup below runs no events).
  ASSERT_WAIT(device.requestCount(cmdGetIO) >= 1 && !main->addressSession()->awaitingReply());
  // Rename sensor 3 to "Temperature 5" through the dialog.
  io()->sensors()->setCurrentItem(io()->sensors()->topLevelItem(2));
  SetDialogScript([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit selected temperature sensor name"));
    auto* names = d.findChild<QComboBox*>(QStringLiteral("cbSensorName1"));
    EXPECT_EQ(names->currentIndex(), 0);
    names->setCurrentIndex(5);
    return int(QDialog::Accepted);
  });
  // This Yes answers the "Really change temperature sensor name" question asked after OK.
  prompt.answers = {true};
  main->updateActionStates();  // "Edit sensor name" needs a selected sensor
  trigger("caEditTemperSensorName1");
  EXPECT_EQ(prompt.questions.value(0), QStringLiteral("Really change temperature sensor name"));
  // Re-initialising empties the sensor list at once, before the device has been asked.
  io()->reinitButton()->click();
  EXPECT_EQ(io()->sensors()->topLevelItemCount(), 0);
  io()->outputs()->topLevelItem(0)->setCheckState(0, Qt::Checked);
  ASSERT_EQ(tagOf("caReInitTemperatureSensors1"), 1);
  ASSERT_EQ(tagOf("caChangeTemperSensorName1"), 1);
  // All three pieces of work are queued together, with nothing in flight.
  ASSERT_EQ(tagOf("caSetIO1"), 1);

  const int polls = device.requestCount(cmdGetIO);
  ASSERT_WAIT_MS(device.requestCount(cmdReinitSensors) == 1, 3000);
  EXPECT_EQ(device.requestCount(cmdRenameSensor), 0);
  ASSERT_WAIT_MS(device.requestCount(cmdRenameSensor) == 1, 3000);
  EXPECT_EQ(device.requestCount(cmdSetIO), 0);
  ASSERT_WAIT_MS(device.requestCount(cmdSetIO) == 1, 3000);
  // Each of these ticks sent its queued request instead of a poll, in the order reinit, rename,
  // SetIO. So the GetIO count did not move during them.
  EXPECT_EQ(device.requestCount(cmdGetIO), polls);
  ASSERT_WAIT_MS(cell(io()->sensors(), 2, 3) == QStringLiteral("Temperature 5"), 3000);
  EXPECT_EQ(simIo().get(t_inout_struct::OUT_Values) & 1u, 1u);
}

TEST_F(LiveStatusTest, ALostReplyTimesOutMarksTheValuesAndThePollRecovers) {
  // A shorter reply timeout keeps the retries within the waits below.
  live()->ReplyTimeoutMs = 500;
  showIoPage();
  ASSERT_WAIT(!cell(io()->analogInputs(), 0, 2).isEmpty());
  // A rename whose replies never come is sent a bounded number of times,
  // then dropped with a "no answer".
  io()->sensors()->setCurrentItem(io()->sensors()->topLevelItem(0));
  SetDialogScript([](QDialog& d) {
    d.findChild<QComboBox*>(QStringLiteral("cbSensorName1"))->setCurrentIndex(9);
    return int(QDialog::Accepted);
  });
  prompt.answers = {true};
  main->updateActionStates();  // "Edit sensor name" needs a selected sensor
  trigger("caEditTemperSensorName1");
  // Enough replies are dropped for the first send and every retry, so the rename gets no answer at
  // all.
  device.faults().dropReplies = 1 + live()->MaxRetries;
  ASSERT_WAIT_MS(tagOf("caChangeTemperSensorName1") == 0, 8000);
  EXPECT_EQ(device.requestCount(cmdRenameSensor), 1 + live()->MaxRetries);
  // Each lost reply counts as one timeout: one for the first send and one per retry.
  EXPECT_EQ(live()->timeouts(), 1 + live()->MaxRetries);
  EXPECT_TRUE(io()->liveState()->text().contains(QStringLiteral("no answer")));

  // Replies lost for longer than a few ticks: the values are marked stale,
  // and the first answer shows fresh values again.
  device.faults().dropReplies = 8;
  ASSERT_WAIT_MS(io()->liveState()->text().startsWith(QStringLiteral("Values not current")), 8000);
  // The request is named, not numbered.
  EXPECT_TRUE(main->statusBar()->currentMessage().endsWith(QStringLiteral("no answer to \"Get IO\"")))
      << main->statusBar()->currentMessage().toStdString();
  t_inout_struct v = simIo();
  // A new value on AIN2 proves that the reading after recovery is fresh, not the one held before
  // the replies stopped.
  v.set(t_inout_struct::ADC_Values[1], 0.0f);
  setSimIo(v);
  ASSERT_WAIT_MS(cell(io()->analogInputs(), 1, 2) == QStringLiteral("0.00 V [0.00 mA]"), 10000);
  EXPECT_TRUE(io()->liveState()->text().isEmpty());

  // A user's request whose reply is lost holds the poll only for a while.
  live()->OtherReplyTimeoutMs = 800;
  device.faults().dropReplies = 0;
  // The drop count is set to 0 first and any reply in flight is awaited, so the single dropped
  // reply below is the clock's.
  ASSERT_WAIT(!main->addressSession()->awaitingReply());
  device.faults().dropReplies = 1;
  trigger("caGetClock");
  const int polls = device.requestCount(cmdGetIO);
  // With OtherReplyTimeoutMs at 800, the lost clock reply holds the poll only until that timeout.
  // Two more GetIO requests then come within 5000 ms.
  ASSERT_WAIT_MS(device.requestCount(cmdGetIO) >= polls + 2, 5000);
}

TEST_F(LiveStatusTest, ClockIsSetFromThePcAndReadBackEverySixthIdleTickOverTcp) {
  main->settingsPages()->setCurrentIndex(kPageLocalSettings);
  QLabel* shown = main->configEditor()->connectionStatus()->controls()->lbDeviceTime1;
  // Off the I/O page over TCP the clock is read every sixth tick.
  device.model().clock.set(sim::CivilTime{2001, 2, 3, 4, 5, 6});
  // The wait covers six ticks (900 ms) plus slack. The prefix stops at the tens of minutes, so the
  // clock may run on meanwhile.
  ASSERT_WAIT_MS(shown->text().startsWith(QStringLiteral("2001.02.03 04:0")), 6 * kTickMs + 2000);
  EXPECT_TRUE(main->configEditor()->connectionStatus()->lastReading()->text().startsWith(QStringLiteral("read at ")));
  // Away from the I/O page the poll sends no GetIO; only the clock is read.
  EXPECT_EQ(device.requestCount(cmdGetIO), 0);  // off the I/O page: no I/O poll

  // "Set device clock": the PC's time, no dialog; the next read shows it.
  ASSERT_WAIT(!main->addressSession()->awaitingReply());
  trigger("caSetDeviceClock1");
  ASSERT_WAIT(device.requestCount(cmdSetClock) == 1);
  // The next clock read shows the PC's date, formatted as yyyy.MM.dd like the label.
  ASSERT_WAIT_MS(shown->text().startsWith(QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"))), 6 * kTickMs + 2000);
  ASSERT_WAIT(!main->addressSession()->awaitingReply());

  // "Change date time": the dialog starts at the PC's date and time.
  SetDialogScript([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("New date time"));
    auto* date = d.findChild<QDateEdit*>();
    EXPECT_EQ(date->date(), QDate::currentDate());
    date->setDate(QDate(2030, 7, 8));
    d.findChild<QTimeEdit*>()->setTime(QTime(9, 10, 11));
    return int(QDialog::Accepted);
  });
  trigger("caChangeDateTime");
  ASSERT_WAIT(device.requestCount(cmdSetClock) == 2);
  ASSERT_WAIT_MS(shown->text().startsWith(QStringLiteral("2030.07.08 09:1")), 6 * kTickMs + 3000);
}

TEST_F(LiveStatusTest, GpsLocationAsksTheDeviceAndShowsThePlaceOnTheMap) {
  // GPRS makes the GPS action available once the settings are loaded from the device.
  device.model().config.set(TDeviceConfig::ConnType, 2);  // GPRS
  trigger("caLoadDeviceSettings1");
  auto* type = main->findChild<QComboBox*>(QStringLiteral("cbConnectionType1"));
  ASSERT_WAIT(type->currentIndex() == 2);
  main->updateActionStates();
  QAction* gps = main->action(QStringLiteral("caGPSlocation"));
  ASSERT_TRUE(gps->isEnabled());

  // Dialling entry 2 opening context 1: the user is told, nothing is sent.
  TDeviceConfig cfg = main->context().ppDeviceConfiguration()->get(TFullDeviceConfig::Config);
  ModemCommandInput entry = ReadScriptEntry(cfg, ModemScript::Dial, 2);
  const ModemCommandInput kept = entry;
  // Only the window's copy of the configuration is changed, not the device's: dial entry 2 gets a
  // command that opens a context.
  entry.command = "AT+CGDCONT=1,\"IP\",\"web\"";
  ASSERT_EQ(WriteScriptEntry(cfg, ModemScript::Dial, 2, entry), ScriptEditResult::Done);
  main->context().ppDeviceConfiguration()->set(TFullDeviceConfig::Config, cfg);
  trigger("caGPSlocation");
  ASSERT_EQ(prompt.messages.size(), 1);
  EXPECT_TRUE(prompt.messages[0].startsWith(QStringLiteral("If you need device GPS location.")));
  // Entry 2 is restored, so the next trigger goes to the device.
  WriteScriptEntry(cfg, ModemScript::Dial, 2, kept);
  main->context().ppDeviceConfiguration()->set(TFullDeviceConfig::Config, cfg);

  trigger("caGPSlocation");
  ASSERT_WAIT(device.requestCount(cmdGetGpsLocation) == 1);
  EXPECT_EQ(device.requestCount(cmdGpsLocate), 1);
  const tGPSloaction fix = device.model().location;
  auto* lat = main->findChild<QLineEdit*>(QStringLiteral("edLatitude1"));
  ASSERT_WAIT(!lat->text().isEmpty());
  // The latitude is shown with the page's decimal formatting and the locale's separator.
  EXPECT_EQ(lat->text(), QString::fromStdString(FormatDecimal(fix.get(tGPSloaction::Latitude), 0, 5, LocaleDecimalSeparator())));
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(Nested(TFullDeviceConfig::Config, Nested(TDeviceConfig::IO::GPSloaction, tGPSloaction::Longitude))),
            fix.get(tGPSloaction::Longitude));

  QList<QUrl> opened;
  // Replacing openUrl collects the URL instead of opening a browser.
  live()->openUrl = [&opened](const QUrl& u) { opened << u; };
  main->findChild<QPushButton*>(QStringLiteral("btShowDeviceLoaction1"))->click();
  ASSERT_EQ(opened.size(), 1);
  // The URL uses dots whatever the locale's separator, so both fields are converted before
  // comparing.
  const QString lng = main->findChild<QLineEdit*>(QStringLiteral("edLongitude1"))->text().replace(u',', u'.');
  EXPECT_EQ(opened[0].toString(), QStringLiteral("https://maps.google.com/maps?z=11&t=k&q=%1,%2")
                                       .arg(lat->text().replace(u',', u'.'), lng));
}

TEST_F(LiveStatusTest, IoControlButtonSendsTheTicksAtOnceAndShowsTheAnswer) {
  t_inout_struct v = simIo();
  v.set(t_inout_struct::IN_Values, 2u);
  v.set(t_inout_struct::OUT_Values, 0u);
  // The device starts with IN 2 (only input 1) and no outputs set.
  setSimIo(v);
  io()->outputs()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  io()->outputs()->topLevelItem(1)->setCheckState(0, Qt::Checked);
  main->updateActionStates();
  ASSERT_TRUE(io()->ioControlButton()->isEnabled());
  // The button sends one module transaction at once, not on a tick. Its answer then updates both
  // lists.
  io()->ioControlButton()->click();
  ASSERT_WAIT(device.requestCount(cmdModuleTransaction) == 1);
  EXPECT_EQ(simIo().get(t_inout_struct::OUT_Values), 2u);
  ASSERT_WAIT(checked(io()->logicInputs(), 1));
  EXPECT_FALSE(checked(io()->logicInputs(), 0));
  EXPECT_TRUE(checked(io()->outputs(), 1));
  EXPECT_FALSE(checked(io()->outputs(), 0));
}

TEST_F(LiveStatusTest, AlarmRangeDialogCapsAtTheSupplyVoltage) {
  // The supply is 24 V, the cap for any alarm range.
  main->context().ppDeviceConfiguration()->set(Nested(TFullDeviceConfig::Config, TDeviceConfig::Voltage), 24.0f);
  const QString sep = QString::fromStdString(Utf8Char(LocaleDecimalSeparator()));
  QString title;
  SetDialogScript([&title](QDialog& d) {
    title = d.windowTitle();
    auto* box = d.findChild<QLineEdit*>(QStringLiteral("edAlarmRange1"));
    box->clear();
    // Typing 30, above the supply, is stored as 24 and shown with the locale separator, as in
    // "24,0".
    QTest::keyClicks(box, QStringLiteral("30"));
    return int(QDialog::Accepted);
  });
  live()->editAlarmRange(1);
  EXPECT_EQ(title, QStringLiteral("Analog input alarm range AIN1"));
  EXPECT_EQ(cell(io()->analogInputs(), 1, 1), QStringLiteral("24") + sep + QStringLiteral("0"));

  SetDialogScript([](QDialog& d) {
    auto* box = d.findChild<QLineEdit*>(QStringLiteral("edAlarmRange1"));
    box->clear();
    QTest::keyClicks(box, QStringLiteral("12.5"));
    // A rejected dialog stores nothing, so the typed 12.5 never reaches the list.
    return int(QDialog::Rejected);
  });
  live()->editAlarmRange(0);
  EXPECT_NE(cell(io()->analogInputs(), 0, 1), QStringLiteral("12") + sep + QStringLiteral("5"));
}

TEST_F(LiveStatusTest, ThePollPausesWhileATransferRunsAndNeverQueuesBehindIt) {
  showIoPage();
  ASSERT_WAIT(device.requestCount(cmdGetIO) >= 1);
  ASSERT_WAIT(!main->addressSession()->awaitingReply());
  // A slow device: the transfer's one request takes several ticks.
  device.faults().replyDelayMs = 6 * kTickMs;
  bool ended = false, ok = false;
  const int before = device.requestCount(cmdGetIO);
  ASSERT_TRUE(main->addressSession()->runEngine(std::make_unique<ClockReadTransfer>(),
                                                [&](bool good, const QString&) { ended = true, ok = good; }));
  ASSERT_WAIT(ended);
  EXPECT_TRUE(ok);
  // No GetIO was sent while the transfer ran, not even queued behind it.
  EXPECT_EQ(device.requestCount(cmdGetIO), before);
  EXPECT_EQ(device.requestCount(cmdGetClock), 1);
  device.faults().replyDelayMs = 0;
  ASSERT_WAIT(device.requestCount(cmdGetIO) >= before + 2);
}

TEST_F(LiveStatusTest, ResettingArchivesWaitsForTheEraseWithThePollPaused) {
  showIoPage();
  ASSERT_WAIT(device.requestCount(cmdGetIO) >= 1);
  ASSERT_WAIT(!main->addressSession()->awaitingReply());
  // Erasing every array takes the device far longer than the poll waits
  // for any request.
  live()->OtherReplyTimeoutMs = live()->ReplyTimeoutMs = 2 * kTickMs;
  device.faults().replyDelayMs = 10 * kTickMs;
  int pollsWhileErasing = 0;
  bool erasing = false;
  // Counts the requests that arrive between the reset request and the written reset reply. Any
  // such request would be a poll sent during the erase.
  QObject::connect(&device, &sim::SimDevice::requestReceived, &device, [&](quint16 c) {
    if (c == cmdResetArchives) erasing = true;
    else if (erasing) ++pollsWhileErasing;
  });
  QObject::connect(&device, &sim::SimDevice::replyWritten, &device, [&](quint16 c) {
    if (c == cmdResetArchivesReply) erasing = false;
  });
  prompt.answers = {true};
  main->updateActionStates();
  QAction* reset = main->action(QStringLiteral("caResetArchives1"));
  ASSERT_TRUE(reset->isEnabled());
  reset->trigger();
  // Waits up to 20 ticks plus 5000 ms for the message shown when the reply arrives.
  ASSERT_WAIT_MS(prompt.messages.contains(QStringLiteral("Resets all archives")), 20 * kTickMs + 5000);
  EXPECT_EQ(device.requestCount(cmdResetArchives), 1);
  EXPECT_EQ(pollsWhileErasing, 0);
  device.faults().replyDelayMs = 0;
  const int before = device.requestCount(cmdGetIO);
  ASSERT_WAIT(device.requestCount(cmdGetIO) >= before + 2);  // the poll goes on afterwards
}

TEST_F(LiveStatusTest, RepliesOfTheWrongLengthChangeNothing) {
  EthernetSession* s = main->addressSession();
  QLabel* time = main->configEditor()->connectionStatus()->controls()->lbDeviceTime1;
  const QString timeBefore = time->text();
  const TFullDeviceConfig before = *main->context().ppDeviceConfiguration();
  struct Case {
    uint16_t code;
    int size;
  } cases[] = {{cmdGetClockReply, int(TDevDateTime::Size)},  {cmdGetGpsLocation, int(tGPSloaction::Size)},
               {cmdGetExtIO, int(tEXT_data::Size)},          {cmdGetIO, int(t_inout_struct::Size)},
               {cmdModuleTransaction, 10}};
  for (const Case& c : cases) {
    for (int size : {c.size - 1, c.size + 1}) {
      // Bytes that would show if taken: a valid date, a fix, boards, inputs.
      QByteArray p(size, char(0x01));
      p[0] = char(0x97);
      if (c.code == cmdGetClockReply && size > 8) p[0] = char(0xD0), p[1] = char(0x07);
      if (c.code == cmdGetGpsLocation && size > 17) p[17] = char(0x80);  // a fix
      // The payload goes straight to the session's dispatcher, as if it came from the device.
      s->dispatcher().dispatch(c.code, p);
      EXPECT_EQ(time->text(), timeBefore) << c.code << " " << size;
      EXPECT_EQ(main->configEditor()->extBoards()->list()->topLevelItemCount(), 0) << c.code;
      // Neither the clock label, the board list nor the configuration record changed.
      EXPECT_TRUE(*main->context().ppDeviceConfiguration() == before) << std::hex << c.code << " " << std::dec << size;
    }
  }
}

TEST_F(LiveStatusTest, RenameCancelledOrNotConfirmedSendsNothing) {
  showIoPage();
  ASSERT_WAIT(io()->sensors()->topLevelItemCount() == 3);
  main->updateActionStates();
  // "Edit sensor name" stays disabled until a sensor is selected.
  EXPECT_FALSE(main->action(QStringLiteral("caEditTemperSensorName1"))->isEnabled());  // no sensor selected
  io()->sensors()->setCurrentItem(io()->sensors()->topLevelItem(0));
  int tagWhileOpen = -1;
  // The first pass cancels the dialog. The second confirms it and then answers No to the question.
  for (int dialogResult : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
    SetDialogScript([&, dialogResult](QDialog& d) {
      tagWhileOpen = tagOf("caChangeTemperSensorName1");
      d.findChild<QComboBox*>(QStringLiteral("cbSensorName1"))->setCurrentIndex(4);
      return dialogResult;
    });
    prompt.answers = {false};  // No to the question after OK
    // A double-click on the list opens the same dialog.
    emit io()->sensors()->itemDoubleClicked(io()->sensors()->topLevelItem(0), 0);
    // While the dialog is open the rename shows state 2, and it falls back to 0 when the dialog
    // ends either way.
    EXPECT_EQ(tagWhileOpen, 2);
    EXPECT_EQ(tagOf("caChangeTemperSensorName1"), 0);
  }
  // Only the confirmed pass reaches the question, so one was asked in all.
  EXPECT_EQ(prompt.questions.size(), 1);  // asked only after OK
  const int polls = device.requestCount(cmdGetIO);
  ASSERT_WAIT(device.requestCount(cmdGetIO) >= polls + 2);
  EXPECT_EQ(device.requestCount(cmdRenameSensor), 0);
}

// Devices from version 400 report their supply voltage: the analog list gets
// a "Power" row with the voltage in its "Values" column, and loses it again
// for an older device.
TEST(DiscretPage, PowerRowFollowsTheDeviceVersion) {
  TDiscretPage page;
  QTreeWidget* analog = page.controls()->lsAnalogInputList1;
  t_inout_struct io;
  io.set(t_inout_struct::Power_Values, 12345.0f);
  struct Row {
    uint16_t version;
    int rows;
  };
  // Version 399 keeps two rows and 400 adds the third. A second 400 does not add another row, and
  // 247 removes it again.
  for (const Row& r : {Row{399, 2}, Row{400, 3}, Row{400, 3}, Row{247, 2}}) {
    page.ShowInOut(io, r.version, false, false);
    ASSERT_EQ(analog->topLevelItemCount(), r.rows) << r.version;
    if (r.rows == 3) {
      EXPECT_EQ(analog->topLevelItem(2)->text(0), QStringLiteral("Power"));
      EXPECT_TRUE(analog->topLevelItem(2)->text(2).endsWith(QStringLiteral("345 V")))
          << analog->topLevelItem(2)->text(2).toStdString();
    }
  }
}

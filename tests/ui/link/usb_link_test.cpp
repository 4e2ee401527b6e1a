// The USB link end to end: the main window and the USB device list against
// simulated HID devices on a simulated bus.
#include "ui/link/usb_session.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "core/common/device_text.h"
#include "core/fleet/backup_store.h"
#include "core/shell/ini.h"
#include "core/link/commands.h"
#include "core/modules/bit_field.h"
#include "sim/hid/sim_hid_device.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/wait.h"
#include "ui/link/device_list.h"
#include "ui/config/config_editor.h"
#include "ui/config/discret_page.h"
#include "ui/config/ext_boards_page.h"
#include "ui/config/connection_status_page.h"
#include "ui/config/live_status.h"
#include "core/config/editor_rules.h"
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include "ui/link/ethernet_session.h"
#include "ui/modules/meter_list_window.h"
#include "ui/modules/module_editor.h"
#include "ui/base/dialog_runner.h"
#include "ui/base/action_catalog.h"
#include "ui/shell/action_state.h"
#include "ui/base/app_context.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

class UsbLinkTest : public test::AppFixture {
 protected:
  // The main window is built and shown before the device list, because the list is constructed
  // with a pointer to it.
  void SetUp() override {
    test::AppFixture::SetUp();
    main = std::make_unique<TfmMainForm>();
    main->show();
    list = std::make_unique<TfmDeviceList1>(main.get(), &bus);
    list->show();
  }
  // The dialog script is cleared first so a script that captures a test's locals by reference is
  // not left installed. The list is then reset before the main window it was given.
  void TearDown() override {
    SetDialogScript({});
    list.reset();
    main.reset();
    test::AppFixture::TearDown();
  }

  // Each call plugs a fresh simulated HID device onto the bus and returns the bus's pointer to it.
  // An empty product name is also accepted here, for the test where the identifiers match but no
  // name is reported.
  sim::SimHidDevice* plugTarnwell(const QString& productName = QStringLiteral("Tarnwell III")) {
    auto d = std::make_unique<sim::SimHidDevice>();
    d->productName = productName;
    return bus.plug(std::move(d));
  }
  // A HID device of another kind, built from explicit vendor, product and name values. The list
  // shows it but must never take it or write reports to it.
  sim::SimHidDevice* plugKeyboard() {
    return bus.plug(sim::SimHidDevice::Other(0x046D, 0xC31C, QStringLiteral("USB Keyboard")));
  }
  // Plugs a Tarnwell III in and waits until its configuration, module
  // configuration and registration have been read.
  sim::SimHidDevice* plugAndRead() {
    // Waiting for the registration request alone is not enough: it shows only that the request
    // arrived. The IMEI label filling in shows that the reply was also taken and shown on the
    // page.
    sim::SimHidDevice* d = plugTarnwell();
    EXPECT_WAIT(d->requestCount(cmdGetRegistration) == 1);
    EXPECT_WAIT(!label("lbIMEI1")->text().isEmpty());
    return d;
  }

  // A Tarnwell III whose slot 1 M-Bus block reads its meter list, plugged in
  // and read, with slot 1 selected.
  sim::SimHidDevice* plugMeterListDevice() {
    auto dev = std::make_unique<sim::SimHidDevice>();
    dev->productName = QStringLiteral("Tarnwell III");
    // Block 0 is slot 1 as the window numbers slots. The bit is set and the module configuration
    // sealed before the device is plugged in, so the link's first module read already sees a block
    // that reads its meter list.
    TModuleBlock b = dev->model().modules.block(0);
    setBits(b, TMBusBlock::FromMeterList, 1);
    dev->model().modules.setBlock(0, b);
    SealModuleConfig(dev->model().modules);
    sim::SimHidDevice* d = bus.plug(std::move(dev));
    EXPECT_WAIT(d->requestCount(cmdGetRegistration) == 1);
    // Waits until the context holds a module configuration and reports the firmware version value
    // the meter list path is tested with. Only then is slot 0 selected in the module editor.
    EXPECT_WAIT(main->context().ppFullModuleConfig() != nullptr && main->context().FirmwareVersionUp46() == 47);
    main->moduleEditor()->selectSlot(0);
    return d;
  }
  // As the user would: only an action the update pass has enabled.
  void trigger(const char* name) {
    QAction* a = action(name);
    // The comma expression reruns the update pass on every poll and then reads isEnabled. An
    // action that only becomes enabled once a reply has arrived is therefore waited for, not
    // failed at once.
    ASSERT_WAIT((main->updateActionStates(), a->isEnabled())) << name;
    a->trigger();
  }
  static QStringList Column(QTableWidget* g, int col) {
    // Empty cells give an empty string instead of being skipped, so row r of the result is always
    // row r of the grid.
    QStringList s;
    for (int r = 0; r < g->rowCount(); ++r) s << (g->item(r, col) ? g->item(r, col)->text() : QString());
    return s;
  }

  QLabel* label(const char* name) const { return main->findChild<QLabel*>(QString::fromLatin1(name)); }
  QLineEdit* box(const char* name) const { return main->findChild<QLineEdit*>(QString::fromLatin1(name)); }
  QAction* action(const char* name) const { return main->action(QString::fromLatin1(name)); }
  // A handler bound to the load action is used as the sign that the window is bound to a USB or
  // TCP session.
  bool bound() const { return main->binder().hasHandler(action("caLoadDeviceSettings1")); }
  // Counts only the catalog entries of device kind, so actions that work without a device do not
  // raise the count.
  int deviceActionsEnabled() const {
    int n = 0;
    for (const ActionDef& def : MainWindowActions())
      if (def.kind == ActionKind::Device && action(def.name)->isEnabled()) ++n;
    return n;
  }
  void click(int row) {
    QListWidget* l = list->list();
    // A real mouse click on the row's centre runs the list's selection and click handling the way
    // a user's click would. setCurrentRow alone would not do that.
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
  }

  sim::SimHidBackend bus;
  std::unique_ptr<TfmMainForm> main;
  std::unique_ptr<TfmDeviceList1> list;
};

}  // namespace

TEST_F(UsbLinkTest, PluggingInTakesTheDeviceAndReadsEverythingWithoutUserAction) {
  EXPECT_EQ(list->windowTitle(), QStringLiteral("USB Device list"));
  EXPECT_EQ(list->list()->count(), 0);
  // Before anything is plugged in, no device action may be enabled.
  EXPECT_EQ(deviceActionsEnabled(), 0);

  sim::SimHidDevice* d = plugAndRead();
  ASSERT_EQ(list->list()->count(), 1);
  // The row text joins the product name with the bracketed value the simulated device reports.
  EXPECT_EQ(list->list()->item(0)->text(), QStringLiteral("Tarnwell III [1300417]"));
  EXPECT_TRUE(list->list()->item(0)->isSelected());
  // The device on row 0 is the one taken, selected without any click.
  EXPECT_EQ(list->TokingDevice, list->deviceAt(0));

  EXPECT_EQ(d->requestCount(cmdReadConfig), 1);
  EXPECT_EQ(d->requestCount(cmdReadModuleConfig), 1);
  ASSERT_EQ(main->context().ppDeviceConfiguration(), &main->context().DeviceConfiguration());
  ASSERT_EQ(main->context().ppFullModuleConfig(), &main->context().ModuleConfig());
  EXPECT_EQ(main->context().DeviceConfiguration().get(TFullDeviceConfig::Config), d->model().config);
  EXPECT_EQ(main->context().ModuleConfig(), d->model().modules);
  EXPECT_EQ(box("edDeviceID1")->text(), QString::number(d->model().config.get(TDeviceConfig::ID)));
  EXPECT_EQ(label("lbIMEI1")->text(), QString::fromStdString(GetDeviceText(d->model().registration, tHelloPacket::IMEI)));
  EXPECT_EQ(label("lbOperator1")->text(),
            QString::fromStdString(GetDeviceText(d->model().registration, tHelloPacket::OperatorName)));

  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("(Tarnwell III [1300417])")));
  EXPECT_TRUE(main->devicePanel()->isVisible());
  EXPECT_TRUE(main->context().USBdevice());
  EXPECT_FALSE(main->context().EthrDevice());
  EXPECT_TRUE(main->modemListButtonsEnabled());
  for (const char* usbOnly : {"caSetDefaultSettings1", "caReadFromFileSettings", "caGetRegistration", "caGetEXTIO1"})
    EXPECT_TRUE(action(usbOnly)->isEnabled()) << usbOnly;
  // LastCommand 0 means no request is left outstanding once the three startup reads have been
  // answered.
  EXPECT_EQ(list->session()->usbLink()->waitState().LastCommand, 0);
  EXPECT_TRUE(prompt.messages.isEmpty());

  // After a further 300 ms the three counts are checked again, which proves the link does not poll
  // or read again on its own.
  QTest::qWait(300);  // nothing more is asked
  EXPECT_EQ(d->requestCount(cmdReadConfig), 1);
  EXPECT_EQ(d->requestCount(cmdReadModuleConfig), 1);
  EXPECT_EQ(d->requestCount(cmdGetRegistration), 1);
}

TEST_F(UsbLinkTest, OtherHidDevicesAreListedAndSelectingOneUnbinds) {
  sim::SimHidDevice* keyboard = plugKeyboard();
  ASSERT_EQ(list->list()->count(), 1);
  EXPECT_EQ(list->list()->item(0)->text(), QStringLiteral("USB Keyboard"));
  // A device of another kind is listed but not taken, so nothing is bound yet.
  EXPECT_EQ(list->TokingDevice, nullptr);
  EXPECT_FALSE(bound());

  sim::SimHidDevice* d = plugAndRead();
  ASSERT_EQ(list->list()->count(), 2);

  // Selecting the other device releases the Tarnwell: actions off, configuration pointer cleared.
  // Not one report is written to the keyboard.
  click(0);  // the keyboard
  EXPECT_FALSE(bound());
  EXPECT_EQ(deviceActionsEnabled(), 0);
  EXPECT_EQ(list->TokingDevice, nullptr);
  EXPECT_EQ(main->context().ppDeviceConfiguration(), nullptr);
  EXPECT_EQ(keyboard->outputReports(), 0);

  // Clicking the device's row again rebinds at once. The full read is then repeated, so the
  // registration and module counts each reach 2.
  click(1);  // back to the device: taken again and read again
  EXPECT_TRUE(bound());
  ASSERT_WAIT(d->requestCount(cmdGetRegistration) == 2);
  EXPECT_EQ(d->requestCount(cmdReadModuleConfig), 2);
  EXPECT_EQ(main->context().ppDeviceConfiguration(), &main->context().DeviceConfiguration());

  // Unplugging a device that is not in use leaves the binding alone.
  bus.unplug(keyboard);
  // The row goes away at once with no wait. The binding and the configuration pointer stay on the
  // device in use.
  EXPECT_EQ(list->list()->count(), 1);
  EXPECT_TRUE(bound());
  EXPECT_EQ(main->context().ppDeviceConfiguration(), &main->context().DeviceConfiguration());
}

TEST_F(UsbLinkTest, UnpluggingDisablesEveryDeviceActionAndEmptiesThePages) {
  // The link must have enabled a good number of device actions before the unplug. Otherwise the
  // zero checked afterwards would prove nothing.
  sim::SimHidDevice* d = plugAndRead();
  EXPECT_FALSE(box("edDeviceID1")->text().isEmpty());
  EXPECT_GT(deviceActionsEnabled(), 10);

  // All the checks below run straight after the unplug with no wait. Releasing the device,
  // clearing both configurations and emptying the fields therefore happens inside the unplug call.
  bus.unplug(d);
  EXPECT_EQ(list->list()->count(), 0);
  EXPECT_EQ(list->TokingDevice, nullptr);
  EXPECT_EQ(deviceActionsEnabled(), 0);
  EXPECT_EQ(main->context().ppDeviceConfiguration(), nullptr);
  EXPECT_EQ(main->context().ppFullModuleConfig(), nullptr);
  EXPECT_EQ(main->context().DeviceConfiguration(), TFullDeviceConfig{});
  EXPECT_EQ(main->context().ModuleConfig(), TFullModuleConfig{});
  EXPECT_TRUE(box("edDeviceID1")->text().isEmpty());
  EXPECT_TRUE(box("edHostName1")->text().isEmpty());
  EXPECT_TRUE(label("lbIMEI1")->text().isEmpty());
  EXPECT_FALSE(main->context().USBdevice());
  EXPECT_FALSE(main->modemListButtonsEnabled());
  EXPECT_FALSE(main->devicePanel()->isVisible());
  EXPECT_EQ(main->windowTitle(), TfmMainForm::unboundCaption());
  EXPECT_TRUE(prompt.messages.isEmpty());

  // Plugged in again, it is found and read again.
  sim::SimHidDevice* again = plugAndRead();
  // The new simulated device counts its own requests from zero. A count of 1 shows one fresh
  // configuration read, not a leftover.
  EXPECT_EQ(again->requestCount(cmdReadConfig), 1);
  EXPECT_TRUE(bound());
}

TEST_F(UsbLinkTest, RestoreDefaultSettingsIsServedOverUsbOnly) {
  sim::SimHidDevice* d = plugAndRead();
  // The host name is changed on the device's own model. After the restore the field is back to the
  // model's default text, which shows the restore reached the device.
  SetDeviceText(d->model().config, TDeviceConfig::HostName, "BOILER-ROOM");

  // Answering no to the question must send nothing. After 100 ms the restore count is still 0.
  prompt.answers = {false};
  trigger("caSetDefaultSettings1");
  EXPECT_EQ(prompt.questions, QStringList{QStringLiteral("Really set default device configuration")});
  QTest::qWait(100);
  EXPECT_EQ(d->requestCount(cmdRestoreDefaults), 0);

  prompt.answers = {true};
  trigger("caSetDefaultSettings1");
  ASSERT_WAIT(d->requestCount(cmdRestoreDefaults) == 1);
  EXPECT_EQ(GetDeviceText(d->model().config, TDeviceConfig::HostName), "TARNWELL-DEMO");

  // A TCP link takes the actions over: no restore there, its own records
  // shown; "Get registration" is a USB command and waits until the USB
  // link holds the actions again.
  sim::SimDevice tcp;
  QString why;
  ASSERT_TRUE(tcp.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  main->connectToAddress(tcp.address().toString(), tcp.configPort(), QStringLiteral("Over TCP"));
  // The TCP connection is open only once the context reports an Ethernet device and a module
  // configuration is held.
  ASSERT_WAIT(main->context().EthrDevice() && main->context().ppFullModuleConfig());
  EXPECT_FALSE(action("caSetDefaultSettings1")->isEnabled());
  EXPECT_FALSE(main->modemListButtonsEnabled());
  ASSERT_EQ(main->context().ppDeviceConfiguration(), &main->addressSession()->link()->EthDeviceConfiguration);
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(TFullDeviceConfig::Config), tcp.model().config);
  // The window now points at the TCP link's copy, and the USB-side copy has been reset to an empty
  // configuration.
  EXPECT_EQ(main->context().DeviceConfiguration(), TFullDeviceConfig{});  // the USB copy let go
  main->updateActionStates();
  EXPECT_FALSE(action("caGetRegistration")->isEnabled());
  // The disabled action is fired directly, past the trigger helper. Neither the USB device nor the
  // TCP device may receive a registration request from it.
  action("caGetRegistration")->trigger();
  QTest::qWait(100);
  EXPECT_EQ(d->requestCount(cmdGetRegistration), 1);
  EXPECT_EQ(tcp.requestCount(cmdGetRegistration), 0);
}

TEST_F(UsbLinkTest, ErrorRepliesOverUsb) {
  sim::SimHidDevice* d = plugAndRead();
  QSignalSpy hidden(list->session(), &UsbSession::copyProgressHideRequested);
  struct Case {
    uint16_t code;
    QStringList messages;
    int hides;
  };
  const Case cases[] = {
      {cmdUnknownCommand, {}, 1},  // over USB it only hides the copy progress window
      {cmdBadCrc, {QStringLiteral("Get device clock failed: Bad CRC")}, 1},
      {cmdWriteFileError, {QStringLiteral("Get device clock failed: Error write file")}, 0},
  };
  // An error box names the device it came from.
  const QString from = QStringLiteral("\n\nDevice: ") + list->session()->deviceLabel();
  for (const Case& c : cases) {
    // The messages and the hide signal count are cleared for each case, so each row of the table
    // is checked alone.
    prompt.messages.clear();
    hidden.clear();
    const int before = d->requestCount(cmdGetClock);
    // Only the next reply is replaced by an error reply with this case's code. Later requests are
    // answered normally.
    d->faults().errorReplies = 1;
    d->faults().errorCode = c.code;
    trigger("caGetClock");
    ASSERT_WAIT(d->requestCount(cmdGetClock) == before + 1);
    // The error reply has cleared the outstanding request. Only after that can the absence of a
    // message, or its presence, be judged.
    ASSERT_WAIT(list->session()->usbLink()->waitState().LastCommand == 0);  // the error reply arrived
    if (c.messages.isEmpty()) {
      QTest::qWait(50);  // a message would have been shown by now
      EXPECT_TRUE(prompt.messages.isEmpty()) << c.code;
    } else {
      EXPECT_WAIT(prompt.messages == QStringList{c.messages[0] + from}) << c.code;
    }
    // The hide request is counted per code. By the table, an unknown-command reply and a bad-CRC
    // reply each hide the copy progress window once, and a write-file error does not hide it.
    EXPECT_EQ(hidden.count(), c.hides) << c.code;
  }
  EXPECT_TRUE(bound());
  // After three error replies the window is still bound and its configuration still matches the
  // device.
  EXPECT_EQ(main->context().DeviceConfiguration().get(TFullDeviceConfig::Config), d->model().config);
}

TEST_F(UsbLinkTest, ReadEditUploadCycle) {
  sim::SimHidDevice* d = plugAndRead();

  // Typed in as a user would, so the editor's change handling runs before the upload takes the
  // values from the fields.
  test::TypeInto(box("edDeviceID1"), QStringLiteral("4242"));
  test::TypeInto(box("edHostName1"), QStringLiteral("PUMP-HOUSE"));
  prompt.answers = {true};
  trigger("caUploadDeviceSettings1");
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].startsWith(QStringLiteral("Really change device configuration")));
  // The confirmation names the transport, and over USB it ends with "(USB)".
  EXPECT_TRUE(prompt.questions[0].endsWith(QStringLiteral("(USB)")));
  ASSERT_WAIT(d->requestCount(cmdWriteConfig) == 1);
  ASSERT_WAIT(prompt.messages == QStringList{QStringLiteral("Device configuration successfully changed")});
  EXPECT_EQ(d->model().config.get(TDeviceConfig::ID), 4242);
  EXPECT_EQ(GetDeviceText(d->model().config, TDeviceConfig::HostName), "PUMP-HOUSE");

  prompt.answers = {true};
  // The module write is enabled only once the configuration upload has ended. Triggering it
  // earlier would fail the helper's wait.
  ASSERT_WAIT(action("caWriteModuleConfig1")->isEnabled());  // once the upload has ended
  trigger("caWriteModuleConfig1");
  ASSERT_WAIT(d->requestCount(cmdWriteModuleConfig) == 1);
  EXPECT_EQ(d->model().modules, main->context().ModuleConfig());  // sealed and taken

  // The device stays in use over USB; reading again shows what was written.
  QTest::qWait(200);
  EXPECT_TRUE(bound());
  // The field is emptied first, so seeing 4242 after the reload proves the value came back from
  // the device.
  box("edDeviceID1")->clear();
  trigger("caLoadDeviceSettings1");
  ASSERT_WAIT(d->requestCount(cmdGetRegistration) == 2);
  EXPECT_EQ(box("edDeviceID1")->text(), QStringLiteral("4242"));

  // The configuration file round trip is served over USB as well.
  const QString file = QString::fromStdString(data.file("pump.devconf"));
  // Two file answers are queued: one for the save dialog, one for the open dialog. Both point at
  // the same file in the test's data directory.
  prompt.files = {file, file};
  trigger("caWriteToFileSettings");
  test::TypeInto(box("edHostName1"), QStringLiteral("CHANGED"));
  // Loading the file throws the edit away: asked first.
  prompt.questions.clear();
  prompt.answers = {true};
  trigger("caReadFromFileSettings");
  EXPECT_EQ(prompt.questions.size(), 1);
  EXPECT_EQ(box("edHostName1")->text(), QStringLiteral("PUMP-HOUSE"));
}

TEST_F(UsbLinkTest, MisbehavingDevices) {
  // Replies in small reports after noise longer than the receive buffer:
  // the partial data is dropped when 4096 bytes would be passed, and the
  // reply that follows is still found.
  {
    auto dev = std::make_unique<sim::SimHidDevice>();
    // 5000 noise bytes is more than the 4096-byte receive buffer. Sent in 40-byte pieces, the
    // noise passes the limit partway, so the partial data is dropped before the real reply begins.
    dev->faults().noiseBytes = 5000;
    dev->faults().pieceSize = 40;
    sim::SimHidDevice* d = bus.plug(std::move(dev));
    // The noise arrives in many small reports, so the read gets a 10 s wait instead of the
    // default.
    ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 10000);
    EXPECT_EQ(main->context().DeviceConfiguration().get(TFullDeviceConfig::Config), d->model().config);
    bus.unplug(d);
  }
  // A failed report write ends the frame: nothing reaches the device and
  // the request stays outstanding until a reply comes.
  {
    sim::SimHidDevice* d = plugAndRead();
    const int reports = d->outputReports();
    // Only the next report write fails. The clock request therefore never reaches the device, and
    // LastCommand stays set to it.
    d->failWrites = 1;
    trigger("caGetClock");
    QTest::qWait(100);
    EXPECT_EQ(d->outputReports(), reports);
    EXPECT_EQ(d->requestCount(cmdGetClock), 0);
    EXPECT_EQ(list->session()->usbLink()->waitState().LastCommand, cmdGetClock);
    // The following request still goes out and is answered, and its reply clears the outstanding
    // command.
    trigger("caGetIO1");
    ASSERT_WAIT(d->requestCount(cmdGetIO) == 1);
    ASSERT_WAIT(list->session()->usbLink()->waitState().LastCommand == 0);
    bus.unplug(d);
  }
  // Right identifiers but no product name: taken, nothing bound or sent.
  {
    sim::SimHidDevice* d = plugTarnwell(QString());
    // Without a product name, the row is labelled from the vendor and product identifiers plus the
    // bracketed value.
    EXPECT_EQ(list->list()->item(0)->text(), QStringLiteral("Device VID=4321 PID=0001 [1300417]"));
    EXPECT_EQ(list->TokingDevice, list->deviceAt(0));
    QTest::qWait(200);
    // The device is taken, but 200 ms later nothing is bound and not one report has been written
    // to it.
    EXPECT_FALSE(bound());
    EXPECT_EQ(d->outputReports(), 0);
  }
}

TEST_F(UsbLinkTest, LongFrameGoesOutInReportsOfAtMostLMinusTwoBytes) {
  sim::SimHidDevice* d = plugAndRead();
  int reports = 0;
  QObject::connect(d, &sim::SimHidDevice::requestReceived, d, [&](quint16 code) {
    // The report count is taken at the moment the write request is complete. The configuration
    // read-back that the upload sends next is therefore left out.
    if (code == cmdWriteConfig) reports = d->outputReports();  // the read-back after it is not counted
  });
  const int before = d->outputReports();
  prompt.answers = {true};
  trigger("caUploadDeviceSettings1");  // 1175 bytes: 18 reports of 63, one of 41
  ASSERT_WAIT(d->requestCount(cmdWriteConfig) == 1);
  // 18 reports of 63 bytes carry 1134 bytes, and the 41 left of the 1175 need a 19th. With the
  // single report of the configuration read sent first, that makes 20.
  EXPECT_EQ(reports - before, 1 + 19);  // the configuration read that comes first: one report
  EXPECT_EQ(d->badChecksums(), 0);
}

TEST_F(UsbLinkTest, ADeviceThatCannotBeOpenedIsNamedWithTheWayToPermissionAndNothingIsBound) {
  auto blocked = std::make_unique<sim::SimHidDevice>();
  blocked->productName = QStringLiteral("Tarnwell III");
  // The simulated device refuses to open. The list must report the failure and must not take or
  // bind the device.
  blocked->refuseOpen = true;
  sim::SimHidDevice* d = bus.plug(std::move(blocked));
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("Tarnwell III [1300417]")));
  // The error message names the device and also the name of the udev rules file that grants
  // access.
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("70-tarnwell3.rules")));
  EXPECT_EQ(prompt.messageKinds[0], MessageKind::Error);
  EXPECT_EQ(list->TokingDevice, nullptr);
  EXPECT_FALSE(bound());
  EXPECT_EQ(deviceActionsEnabled(), 0);
  QTest::qWait(100);
  // 100 ms later not one configuration read has reached the refused device.
  EXPECT_EQ(d->requestCount(cmdReadConfig), 0);
}

TEST_F(UsbLinkTest, UnpluggingTheUsbDeviceLeavesTheTcpDeviceHoldingTheWindowAsItWas) {
  sim::SimHidDevice* d = plugAndRead();
  sim::SimDevice tcp;
  QString why;
  ASSERT_TRUE(tcp.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  main->connectToAddress(tcp.address().toString(), tcp.configPort(), QStringLiteral("Over TCP"));
  ASSERT_WAIT(main->context().EthrDevice() && main->context().ppFullModuleConfig());
  const QString caption = main->windowTitle();

  bus.unplug(d);
  ASSERT_WAIT(list->list()->count() == 0);
  // A short pause lets any deferred handling of the unplug run before the TCP-held window is
  // checked.
  QTest::qWait(50);
  EXPECT_TRUE(main->devicePanel()->isVisible());
  // The caption recorded while the TCP link held the window is unchanged after the USB device goes
  // away.
  EXPECT_EQ(main->windowTitle(), caption);
  EXPECT_TRUE(main->context().EthrDevice());
  EXPECT_TRUE(action("caUploadDeviceSettings1")->isEnabled());
  EXPECT_FALSE(action("caGetRegistration")->isEnabled());  // served by the USB device only
}

TEST_F(UsbLinkTest, ARecordNeverReadFromTheDeviceIsNeverWrittenToIt) {
  sim::SimHidDevice* d = plugAndRead();
  sim::SimDevice tcp;
  QString why;
  ASSERT_TRUE(tcp.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  main->connectToAddress(tcp.address().toString(), tcp.configPort(), QStringLiteral("Over TCP"));
  ASSERT_WAIT(main->context().EthrDevice() && main->context().ppFullModuleConfig());
  // When the TCP link takes over, the USB copy is released, so there is nothing left that was read
  // from the USB device.
  ASSERT_EQ(main->context().DeviceConfiguration(), TFullDeviceConfig{});  // the USB copy was let go

  // The USB row again: the actions come back before anything was read.
  list->list()->setCurrentRow(0);
  // The click handler is called directly after setting the row. This rebinds the USB link before
  // any read of the device has finished.
  list->vlUSBList1Click();
  ASSERT_TRUE(bound());
  ASSERT_TRUE(main->context().USBdevice());
  // Two yes answers are queued, yet no question may be asked. Both writes are refused with a
  // message each, before any confirmation.
  prompt.answers = {true, true};
  trigger("caUploadDeviceSettings1");
  trigger("caWriteModuleConfig1");
  EXPECT_TRUE(prompt.questions.isEmpty());
  ASSERT_EQ(prompt.messages.size(), 2);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("has not been read")));
  EXPECT_TRUE(prompt.messages[1].contains(QStringLiteral("module configuration")));
  // The link reads the configuration itself, and the write works after it.
  ASSERT_WAIT(d->requestCount(cmdReadConfig) == 2);
  ASSERT_WAIT(d->requestCount(cmdReadModuleConfig) == 2);
  ASSERT_WAIT(main->context().ppFullModuleConfig() == &main->context().ModuleConfig());
  EXPECT_EQ(d->requestCount(cmdWriteConfig), 0);
  EXPECT_EQ(d->requestCount(cmdWriteModuleConfig), 0);
  // With the records now read, the same upload is confirmed with the answer left over and reaches
  // the USB device only.
  trigger("caUploadDeviceSettings1");
  ASSERT_WAIT(d->requestCount(cmdWriteConfig) == 1);
  EXPECT_EQ(tcp.requestCount(cmdWriteConfig), 0);
}

TEST_F(UsbLinkTest, ResetArchivesAsksAndSendsNothingOnNo) {
  sim::SimHidDevice* d = plugAndRead();
  prompt.answers = {false};
  trigger("caResetArchives1");
  ASSERT_EQ(prompt.questions.size(), 1);
  // The question is asked before anything is sent. Answering no leaves the reset count at 0.
  EXPECT_TRUE(prompt.questions[0].startsWith(QStringLiteral("Really delete all arrays")));
  QTest::qWait(100);
  EXPECT_EQ(d->requestCount(cmdResetArchives), 0);
  prompt.answers = {true};
  trigger("caResetArchives1");
  ASSERT_WAIT(d->requestCount(cmdResetArchives) == 1);
  // The uploader is offered: the direct upload follows it.
  main->updateActionStates();
  // Once the archives are reset, the update pass enables the uploader action.
  EXPECT_TRUE(action("caStartUploader1")->isEnabled());
}

TEST_F(UsbLinkTest, AMeterListReadLeavesTheWaitStateClearAndLaterRequestsAnswered) {
  sim::SimHidDevice* d = plugMeterListDevice();
  int opened = 0;
  // Every dialog is rejected at once. Only meter list windows are counted, and any other dialog
  // fails the test.
  SetDialogScript([&](QDialog& dialog) {
    auto* w = qobject_cast<TfmMeterDeviceList*>(&dialog);
    EXPECT_NE(w, nullptr);
    if (w) ++opened;
    return int(QDialog::Rejected);
  });
  trigger("caReadMeterList");
  ASSERT_WAIT(opened == 1);
  // A long-form list is fetched in five requests, four of 500 bytes and one of 354.
  EXPECT_EQ(d->requestCount(cmdReadMeterList), 5);  // the long form: 500 x 4 + 354
  EXPECT_EQ(list->session()->usbLink()->waitState().LastCommand, 0);
  // Both LastCommand and WaitCommand must be back to 0, or the next ordinary request would be
  // waited on wrongly.
  EXPECT_EQ(list->session()->usbLink()->waitState().WaitCommand, 0);

  // An ordinary request afterwards is sent and its reply taken.
  const auto inValues =
      Nested(Nested(TFullDeviceConfig::_DinVal, TDinamicValues::_inout_), t_inout_struct::IN_Values);
  auto io = d->model().live.get(TDinamicValues::_inout_);
  // XOR with 3 flips the two lowest input bits, so the value always differs from the one held. For
  // example, 0x10 becomes 0x13. The wait below can then only succeed once the new reply has been
  // taken.
  const uint32_t changed = main->context().DeviceConfiguration().get(inValues) ^ 3u;
  io.set(t_inout_struct::IN_Values, changed);
  d->model().live.set(TDinamicValues::_inout_, io);
  trigger("caGetIO1");
  ASSERT_WAIT(d->requestCount(cmdGetIO) == 1);
  ASSERT_WAIT(main->context().DeviceConfiguration().get(inValues) == changed);
  EXPECT_EQ(list->session()->usbLink()->waitState().LastCommand, 0);
  EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(UsbLinkTest, MeterListReadEditWriteAndReadBack) {
  sim::SimHidDevice* d = plugMeterListDevice();
  const std::vector<MeterEntry> original =
      MeterEntries(d->model().meterLists.lists[0], d->model().meterLists.forms[0]);
  ASSERT_EQ(original.size(), 3u);
  const TMBusDeviceList& slot1 = d->model().meterLists.lists[0];
  // The slot's bytes are copied in full long-form length before any write. This is what the backup
  // file must hold later, byte for byte.
  const std::string previousBytes(reinterpret_cast<const char*>(slot1.data()), TMBusDeviceList::kLongLength);

  QStringList ids, numbers;
  int opened = 0;
  // The first time the meter list window opens, row 2 is edited and the write is started. The
  // second time, only the two columns are recorded. The window is rejected both times.
  SetDialogScript([&](QDialog& dialog) {
    auto* w = qobject_cast<TfmMeterDeviceList*>(&dialog);
    if (!w) return int(QDialog::Rejected);
    ++opened;
    if (opened == 1) {
      // Row 2 gets another meter and M-Bus number; the write asks first.
      EXPECT_TRUE(test::TypeIntoCell(w->grid(), 1, 1, QStringLiteral("87654321")));
      EXPECT_TRUE(test::TypeIntoCell(w->grid(), 1, 2, QStringLiteral("17")));
      prompt.answers = {true};
      w->findChild<QPushButton*>(QStringLiteral("btWriteMeterList"))->click();
      // The write is waited for inside the dialog script, while the window is still open, until
      // the device has stored the list once.
      EXPECT_WAIT(d->model().meterLists.stores == 1);
    } else {
      ids = Column(w->grid(), 1);
      numbers = Column(w->grid(), 2);
    }
    return int(QDialog::Rejected);
  });
  trigger("caReadMeterList");
  ASSERT_WAIT(opened == 1);
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].startsWith(QStringLiteral("Really write the meter list of slot 1 (3 meters)?")))
      << prompt.questions[0].toStdString();
  EXPECT_TRUE(prompt.questions[0].endsWith(QStringLiteral("Tarnwell III [1300417] (USB)")))
      << prompt.questions[0].toStdString();
  EXPECT_WAIT(prompt.messages.contains(QStringLiteral("Meter list stored")));
  // Five reads for the window, then five more for the copy taken as a backup before the write.
  EXPECT_EQ(d->requestCount(cmdReadMeterList), 10);  // the window's read, then the one kept as a backup
  // The write uses five requests, the same count as a long-form read.
  EXPECT_EQ(d->requestCount(cmdWriteMeterList), 5);
  std::vector<MeterEntry> expected = original;
  expected[1] = {87654321, 17};
  EXPECT_EQ(MeterEntries(d->model().meterLists.lists[0], d->model().meterLists.forms[0]), expected);
  EXPECT_EQ(list->session()->usbLink()->waitState().LastCommand, 0);

  // What the slot held before the write is kept, byte for byte.
  const auto backups = BackupStore(App().paths.ProgramSettingsDir).list(d->model().config.get(TDeviceConfig::ID));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].kind, BackupKind::MeterList);
  EXPECT_EQ(backups[0].slot, 1);
  EXPECT_TRUE(QString::fromStdString(backups[0].fileName).endsWith(QStringLiteral("-meterlist-slot1.bin")));
  std::string saved;
  ASSERT_TRUE(ReadFileBytes(backups[0].path, saved));
  EXPECT_EQ(saved, previousBytes);

  // Read back: the window shows what was written.
  trigger("caReadMeterList");
  ASSERT_WAIT(opened == 2);
  // The read-back adds five more reads, which makes 15 in all.
  EXPECT_EQ(d->requestCount(cmdReadMeterList), 15);
  QStringList expectedIds, expectedNumbers;
  for (const MeterEntry& m : expected) {
    expectedIds << QString::number(m.deviceId);
    expectedNumbers << QString::number(m.mbusNb);
  }
  EXPECT_EQ(ids, expectedIds);
  EXPECT_EQ(numbers, expectedNumbers);
}

// The extension boards over USB: the page lists the boards, and "Set EXT IO"
// changes the selected board's outputs only.
TEST_F(UsbLinkTest, SetExtIoWritesTheSelectedBoardOnlyAndReadsTheBoardsAgain) {
  // The board table is changed straight after plugging. The boards are fetched only when the EXT
  // IO action runs later, so that read sees the changed table.
  sim::SimHidDevice* d = plugTarnwell();
  tEXT_data boards = d->model().ext;
  t_ext_board relay;
  relay.set(t_ext_board::BoardType, 3);  // DO10-220V
  relay.set(t_ext_board::BusAddr, 0x2A);
  relay.set(t_ext_board::IOSet, 0x0004);
  relay.set(t_ext_board::IOState, 0x0004);
  boards.set(tEXT_data::Board[2], relay);
  t_ext_board odd;
  odd.set(t_ext_board::BoardType, 7);
  boards.set(tEXT_data::Board[3], odd);
  // Four boards in all: the two already in the model, the relay board at index 2 and a board of
  // type 7 at index 3.
  boards.set(tEXT_data::board_count, 4);
  d->model().ext = boards;
  ASSERT_WAIT(d->requestCount(cmdGetRegistration) == 1);
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);

  // The device time came with the configuration: its age is shown, not a
  // time that looks current.
  QLabel* reading = main->configEditor()->connectionStatus()->lastReading();
  // The reading label shows the age in seconds, in the form "read ... s ago", not a clock time.
  ASSERT_WAIT(reading->text().startsWith(QStringLiteral("read ")) && reading->text().endsWith(QStringLiteral(" s ago")));

  TExtBoardsPage* page = main->configEditor()->extBoards();
  main->configEditor()->discret()->extBoardsButton()->click();
  EXPECT_EQ(main->settingsPages()->currentWidget(), page);
  main->updateActionStates();
  ASSERT_TRUE(action("caGetEXTIO1")->isEnabled());
  trigger("caGetEXTIO1");
  ASSERT_WAIT(page->list()->topLevelItemCount() == 4);
  QStringList types, addresses;
  for (int i = 0; i < 4; ++i) {
    types << page->list()->topLevelItem(i)->text(0);
    addresses << page->list()->topLevelItem(i)->text(1);
  }
  // Known board types are shown by name, and the unknown type 7 by its number.
  EXPECT_EQ(types.join(u'|'), QStringLiteral("DI16|DIO8+8|DO10-220V|7"));
  EXPECT_EQ(addresses.join(u'|'), QStringLiteral("0x10|0x11|0x2A|0x00"));

  // A board without outputs: nothing to set.
  page->list()->setCurrentItem(page->list()->topLevelItem(0));
  main->updateActionStates();
  EXPECT_FALSE(action("caSetEXTIO1")->isEnabled());
  EXPECT_FALSE(page->channel(0)->isEnabled());
  EXPECT_TRUE(page->channel(0)->isChecked());  // 0x0305: channels 00, 02, 10, 11
  EXPECT_TRUE(page->channel(9)->isChecked());

  page->list()->setCurrentItem(page->list()->topLevelItem(1));
  main->updateActionStates();
  ASSERT_TRUE(action("caSetEXTIO1")->isEnabled());
  EXPECT_TRUE(page->channel(1)->isChecked());  // 0x0102
  EXPECT_TRUE(page->channel(8)->isChecked());
  page->channel(1)->setChecked(false);
  page->channel(15)->setChecked(true);
  const int reads = d->requestCount(cmdGetExtIO);
  page->setButton()->click();
  ASSERT_WAIT(d->requestCount(cmdSetExtIO) == 1);
  ASSERT_WAIT(d->requestCount(cmdGetExtIO) == reads + 1);
  // Board 1 held 0x0102. Clearing channel 1 gives 0x0100, and setting channel 15 gives 0x8100.
  // Board 2's 0x0004 is unchanged.
  EXPECT_EQ(d->model().ext.get(Nested(tEXT_data::Board[1], t_ext_board::IOSet)), 0x8100);
  EXPECT_EQ(d->model().ext.get(Nested(tEXT_data::Board[2], t_ext_board::IOSet)), 0x0004);
  // The list read again shows what the board took; the row stays selected.
  ASSERT_WAIT(page->list()->currentItem() == page->list()->topLevelItem(1) && page->channel(15)->isChecked());
  EXPECT_FALSE(page->channel(1)->isChecked());
}

// The I/O page polls over USB too, and a click sends the outputs.
TEST_F(UsbLinkTest, IoPagePollsOverUsbAndSendsTheUsersOutputs) {
  sim::SimHidDevice* d = plugAndRead();
  // A 150 ms interval makes polls frequent enough to count within the wait.
  main->liveStatus()->IOTimer1.setInterval(150);
  main->settingsPages()->setCurrentIndex(kPageDiscret);
  ASSERT_WAIT(d->requestCount(cmdGetIO) >= 2);
  // Over USB only the I/O is polled. Not one clock request is made.
  EXPECT_EQ(d->requestCount(cmdGetClock), 0);  // the clock is polled over TCP only
  QTreeWidget* outputs = main->configEditor()->discret()->outputs();
  outputs->topLevelItem(0)->setCheckState(0, Qt::Checked);
  ASSERT_WAIT(d->requestCount(cmdSetIO) == 1);
  ASSERT_WAIT((d->model().live.get(TDinamicValues::_inout_).get(t_inout_struct::OUT_Values) & 1u) == 1u);
  const int polls = d->requestCount(cmdGetIO);
  // Polling goes on after the click, but the output is sent once: exactly one SetIO.
  ASSERT_WAIT(d->requestCount(cmdGetIO) >= polls + 2);
  EXPECT_EQ(d->requestCount(cmdSetIO), 1);
}

// While a transfer runs on the link, the device actions that would disturb
// it are off, and closing the program asks first; they come back when the
// transfer ends.
TEST_F(UsbLinkTest, ATransferKeepsDisturbingActionsOffAndTheCloseAsks) {
  sim::SimHidDevice* d = plugAndRead();
  const char* const disturbing[] = {"caUploadDeviceSettings1", "caWriteModuleConfig1", "caRestartDevice1",
                                    "caSetDeviceClock1", "caReadArray1", "caUploadFirmware1"};
  main->updateActionStates();
  for (const char* name : disturbing) EXPECT_TRUE(action(name)->isEnabled()) << name;

  // A 300 ms delay on each reply keeps the array read running long enough to check the actions and
  // the close.
  d->faults().replyDelayMs = 300;
  trigger("caReadArray0");
  ASSERT_WAIT(TransferRunning(*main));
  main->updateActionStates();
  for (const char* name : disturbing) EXPECT_FALSE(action(name)->isEnabled()) << name;
  // Saving the pages to a file stays enabled, because it sends nothing over the link.
  EXPECT_TRUE(action("caSaveModuleConfiguration1")->isEnabled());  // a file of the pages disturbs nothing

  prompt.answers = {false};
  // With a transfer running, closing asks first. Answering no keeps the window open.
  main->close();
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("Close anyway?"))) << prompt.questions[0].toStdString();
  EXPECT_TRUE(main->isVisible());

  // Without the delay the array read finishes, and every disturbing action is enabled again.
  d->faults().replyDelayMs = 0;
  ASSERT_WAIT(!TransferRunning(*main));
  ASSERT_WAIT(action("caUploadDeviceSettings1")->isEnabled());
  for (const char* name : disturbing) EXPECT_TRUE(action(name)->isEnabled()) << name;
}

TEST_F(UsbLinkTest, LightingCommandsGoOutOverUsbAndAllRelaysAskFirst) {
  sim::SimHidDevice* d = plugAndRead();
  std::vector<std::vector<uint8_t>> lighting;
  // The handler keeps each payload that starts with the two bytes it checks and sends no reply.
  // Only the lighting command's own bytes are collected.
  d->model().setHandler(cmdModuleTransaction, [&lighting](const uint8_t* p, std::size_t n) {
    if (n >= 2 && p[0] == 0x96 && p[1] == 0x00) lighting.emplace_back(p, p + n);
    return std::vector<sim::Reply>{};
  });
  main->updateActionStates();
  ASSERT_TRUE(action("caABBALLrelayOff")->isEnabled());
  prompt.answers = {false};
  trigger("caABBALLrelayOff");
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].startsWith(QStringLiteral("Really send \"ABB all relay off\"?")))
      << prompt.questions[0].toStdString();
  QTest::qWait(100);
  EXPECT_TRUE(lighting.empty());
  prompt.answers = {true};
  trigger("caABBALLrelayOff");
  ASSERT_WAIT(lighting.size() == 1);
  // The payload is 98 bytes. WriteFlag is in bytes 2 to 3, the device ID in bytes 6 to 9, and
  // Function and SubFunction in bytes 14 to 17.
  ASSERT_EQ(lighting[0].size(), 98u);
  // WriteFlag 1, Function 5, SubFunction 4.
  EXPECT_EQ(std::vector<uint8_t>(lighting[0].begin() + 2, lighting[0].begin() + 4), (std::vector<uint8_t>{0x01, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(lighting[0].begin() + 14, lighting[0].begin() + 18),
            (std::vector<uint8_t>{0x05, 0x00, 0x04, 0x00}));
  const uint32_t id = uint32_t(d->model().config.get(TDeviceConfig::ID));
  // The device ID is written least significant byte first. For example, 0x00012345 goes out as 45
  // 23 01 00.
  EXPECT_EQ(std::vector<uint8_t>(lighting[0].begin() + 6, lighting[0].begin() + 10),
            (std::vector<uint8_t>{uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)}));
}

TEST_F(UsbLinkTest, ALightingCommandWithoutADeviceConfigurationIsNotSentAndSaysWhy) {
  sim::SimHidDevice* d = plugAndRead();
  sim::SimDevice tcp;
  QString why;
  ASSERT_TRUE(tcp.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  main->connectToAddress(tcp.address().toString(), tcp.configPort(), QStringLiteral("Over TCP"));
  ASSERT_WAIT(main->context().EthrDevice() && main->context().ppFullModuleConfig());
  // Back to the USB device: its actions return before its configuration
  // was read again, so its device ID is not known.
  list->list()->setCurrentRow(0);
  // The USB link is rebound directly. The device's configuration was released when the TCP link
  // took over and has not been read again, so no device ID is known.
  list->vlUSBList1Click();
  ASSERT_TRUE(main->context().USBdevice());
  const int before = d->requestCount(cmdModuleTransaction);
  trigger("caABBLightOn");
  ASSERT_EQ(prompt.messages.size(), 1);
  EXPECT_TRUE(prompt.messages[0].startsWith(QStringLiteral("\"ABB light on\" was not sent")))
      << prompt.messages[0].toStdString();
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("device ID"))) << prompt.messages[0].toStdString();
  // The command is refused with a message that names the missing device ID, and the device sees no
  // new module transaction.
  EXPECT_EQ(d->requestCount(cmdModuleTransaction), before);
}

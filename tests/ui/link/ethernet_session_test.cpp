// The TCP device link end to end: the main window, a TEthernet and its
// session against a simulated device over loopback.
#include "ui/link/ethernet_session.h"

#include <gtest/gtest.h>

#include "support/wait.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "core/link/commands.h"
#include "core/modules/module_transfer.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/scripted_device.h"
#include "support/sim_fixture.h"
#include "core/common/device_text.h"
#include "ui/fleet/device_tree.h"
#include "ui/fleet/ethernet_device_list.h"
#include <QStatusBar>
#include <QLabel>
#include <QMenuBar>
#include <QTcpServer>
#include <QFile>
#include "core/fleet/backup_store.h"
#include "ui/base/app_context.h"
#include "ui/config/config_editor.h"
#include "ui/config/modem_command_dialog.h"
#include "ui/config/modem_scripts_editor.h"
#include "ui/config/sms_page.h"
#include "ui/base/action_catalog.h"
#include "ui_modem_command_dialog.h"
#include "ui_sms_page.h"
#include <QCheckBox>
#include <QTreeWidget>
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Every test gets a started simulated device on a free loopback port and a shown main window. The
// helpers below read the window's state instead of the session's, so each test checks what the
// user would see. The fixture's prompt object (from AppFixture) collects the questions, messages
// and change lists the window produces, and feeds it scripted answers.
class EthernetLinkTest : public test::AppFixture {
 protected:
  // The device is started before the window is built, so any test may connect at once. If the
  // start fails, the reason in why is printed and gtest skips the test body.
  void SetUp() override {
    test::AppFixture::SetUp();
    ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
    main = std::make_unique<TfmMainForm>();
    main->show();
  }
  // The window is destroyed before AppFixture's own teardown runs, so it goes while everything the
  // fixture set up is still in place.
  void TearDown() override {
    main.reset();
    test::AppFixture::TearDown();
  }

  // Returns the session the window made for this address. connectToAddress only starts the link;
  // binding happens later, so callers wait on bound() or on the module configuration before
  // checking anything.
  EthernetSession* connectTo(sim::SimDevice& d, const QString& name) {
    main->connectToAddress(d.address().toString(), d.configPort(), name);
    return main->addressSession();
  }
  // Whether any link currently holds the window's device actions. It is judged by whether the
  // binder has a handler for the "Load device settings" action, which a bound session installs and
  // an unbound one removes.
  bool bound() const { return main->binder().hasHandler(main->action(QStringLiteral("caLoadDeviceSettings1"))); }
  // Counts the Device-kind actions from MainWindowActions that are enabled right now. It reads
  // isEnabled as it stands and does not run the update pass first; a connected link is expected to
  // give more than five, a lost one zero.
  int deviceActionsEnabled() const {
    int n = 0;
    for (const ActionDef& def : MainWindowActions())
      if (def.kind == ActionKind::Device && main->action(QString::fromLatin1(def.name))->isEnabled()) ++n;
    return n;
  }
  // As the user would: only an action the update pass has enabled (a
  // transfer running on the link, such as the module read after a
  // connection, holds the actions that would disturb it).
  void trigger(const char* name) {
    QAction* a = main->action(QString::fromLatin1(name));
    // The comma expression reruns the update pass before every poll, so the action's state is
    // fresh each time. A failed wait records the failure and returns from this helper only; the
    // calling test carries on.
    ASSERT_WAIT((main->updateActionStates(), a->isEnabled())) << name;
    a->trigger();
  }

  // Receives the reason a simulator start failed, for the assertion messages.
  QString why;
  // Declared before main, so it outlives the window when members are destroyed, although TearDown
  // already resets main.
  sim::SimDevice device;
  std::unique_ptr<TfmMainForm> main;
};

}  // namespace

TEST_F(EthernetLinkTest, ConnectReadsConfigurationThenExactlyOneModuleConfiguration) {
  // "Boiler house" becomes the display name, which the title and later tests look for.
  EthernetSession* s = connectTo(device, QStringLiteral("Boiler house"));
  // Binding follows the first configuration reply, so a single configuration read must have gone
  // out by then. The module configuration read comes after, which is why the next check waits for
  // it.
  ASSERT_WAIT_MS(bound(), 5000);
  EXPECT_EQ(device.requestCount(cmdReadConfig), 1);
  ASSERT_WAIT((device.requestCount(cmdReadModuleConfig)) == (1));
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("(Boiler house)")));
  EXPECT_TRUE(main->devicePanel()->isVisible());
  EXPECT_TRUE(main->context().EthrDevice());
  // A pointer comparison: the context must point at the link's own record, not a copy, so later
  // replies written into the link show up at once.
  ASSERT_EQ(main->context().ppDeviceConfiguration(), &s->link()->EthDeviceConfiguration);
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(TFullDeviceConfig::Config), device.model().config);
  EXPECT_EQ(*main->context().ppFullModuleConfig(), device.model().modules);
  EXPECT_TRUE(s->link()->Connected);
  EXPECT_TRUE(s->link()->DVersion.startsWith(QStringLiteral("1.50.")));
  // Served over TCP / not over TCP.
  EXPECT_TRUE(main->action(QStringLiteral("caRestartDevice1"))->isEnabled());
  EXPECT_FALSE(main->action(QStringLiteral("caSetDefaultSettings1"))->isEnabled());
  EXPECT_FALSE(main->action(QStringLiteral("caReadFromFileSettings"))->isEnabled());

  // If the session re-asked on some timer or loop, the counts below would have grown during this
  // pause.
  QTest::qWait(400);  // nothing more is asked
  EXPECT_EQ(device.requestCount(cmdReadConfig), 1);
  EXPECT_EQ(device.requestCount(cmdReadModuleConfig), 1);
}

TEST_F(EthernetLinkTest, DisconnectDisablesEveryDeviceActionAndLetsTheRecordsGo) {
  connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  EXPECT_GT(deviceActionsEnabled(), 5);
  // The device closes its end without any UI step. The session must notice the socket loss by
  // itself.
  device.stop();  // the device goes away
  ASSERT_WAIT_MS(!bound(), 5000);
  EXPECT_EQ(deviceActionsEnabled(), 0);
  // Both records in the context are cleared, so no page keeps reading a link that is gone.
  EXPECT_EQ(main->context().ppDeviceConfiguration(), nullptr);
  EXPECT_EQ(main->context().ppFullModuleConfig(), nullptr);
  EXPECT_FALSE(main->context().EthrDevice());
  EXPECT_FALSE(main->devicePanel()->isVisible());
  EXPECT_TRUE(prompt.messages.isEmpty());  // socket trouble is never shown
}

TEST_F(EthernetLinkTest, ActionsFollowTheLinkWhoseReplyCameLast) {
  sim::SimDevice second;
  ASSERT_TRUE(second.start(sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.0.3"))), &why));
  // The links and sessions are made by hand instead of through connectToAddress, so both exist
  // before either connects. Both are parented to the window, which deletes them.
  auto* linkA = new net::TEthernet(QString(), device.configPort(), device.address().toString(), QStringLiteral("A"), main.get());
  auto* linkB = new net::TEthernet(QString(), second.configPort(), second.address().toString(), QStringLiteral("B"), main.get());
  auto* a = new EthernetSession(main.get(), linkA, main.get());
  auto* b = new EthernetSession(main.get(), linkB, main.get());
  linkA->setActive(true);
  ASSERT_WAIT_MS(a->isBound(), 5000);
  // B binds after A. The session whose reply came last takes the actions, so A must have let go
  // once B is bound.
  linkB->setActive(true);
  ASSERT_WAIT_MS(b->isBound(), 5000);
  EXPECT_FALSE(a->isBound());
  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("(B)")));
  // A's unbinding did not take B's records away.
  EXPECT_EQ(main->context().ppDeviceConfiguration(), &linkB->EthDeviceConfiguration);
  // The restart must reach only the device behind B, the link holding the actions.
  trigger("caRestartDevice1");
  ASSERT_WAIT((second.requestCount(cmdRestartDevice)) == (1));
  EXPECT_EQ(device.requestCount(cmdRestartDevice), 0);

  // A closes: B keeps the actions.
  linkA->setActive(false);
  ASSERT_WAIT(!linkA->isActive());
  // The short pause lets the close of A run through its signals before B is checked.
  QTest::qWait(50);
  EXPECT_TRUE(b->isBound());
  EXPECT_TRUE(bound());
}

TEST_F(EthernetLinkTest, ErrorRepliesBecomeDeferredMessages) {
  connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  // The fixed text names the operation the device refused, in an error box
  // that names the device.
  const QString from = QStringLiteral("\n\nDevice: A (%1:%2)").arg(device.address().toString()).arg(device.configPort());
  // Each pass makes the device answer the clock request once with the given error code. The
  // expected text shows that each code keeps its own wording.
  for (auto [code, text] : std::vector<std::pair<uint16_t, QString>>{
           {cmdUnknownCommand, QStringLiteral("Get device clock failed: Unknown command") + from},
           {cmdWriteFileError, QStringLiteral("Get device clock failed: Error write file") + from},
           {cmdBadCrc, QStringLiteral("Get device clock failed: Bad CRC") + from}}) {
    // The lists are cleared on every pass, so the equality check below sees only this pass's
    // message.
    prompt.messages.clear();
    prompt.messageKinds.clear();
    // One error reply, then the device answers normally again.
    device.faults().errorReplies = 1;
    device.faults().errorCode = code;
    trigger("caGetClock");
    ASSERT_WAIT((prompt.messages) == (QStringList{text}));
    EXPECT_EQ(prompt.messageKinds, QList<MessageKind>{MessageKind::Error});
  }
  // An error reply must not unbind the link or clear what it stored.
  EXPECT_TRUE(bound());  // error replies change nothing stored
}

TEST_F(EthernetLinkTest, UploadAsksThenWritesAndClosesFiveSecondsLater) {
  EthernetSession* s = connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  // The link's record holds the ID read at connect, the one the upload compares against.
  EXPECT_EQ(s->link()->EthDeviceConfiguration.get(Nested(TFullDeviceConfig::Config, TDeviceConfig::ID)),
            device.model().config.get(TDeviceConfig::ID));

  // The first answer is No. The pause then gives a write time to go out if the No had been
  // ignored.
  prompt.answers = {false};
  trigger("caUploadDeviceSettings1");
  ASSERT_EQ(prompt.questions.size(), 1);
  // The question names the device it is about.
  EXPECT_TRUE(prompt.questions[0].startsWith(QStringLiteral("Really change device configuration")));
  // The question names the device as "name (address:port)".
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("A (%1:%2)").arg(device.address().toString()).arg(device.configPort())));
  QTest::qWait(100);
  EXPECT_EQ(device.requestCount(cmdWriteConfig), 0);

  // A change made on the pages reaches the device.
  auto* id = main->findChild<QLineEdit*>(QStringLiteral("edDeviceID1"));
  ASSERT_NE(id, nullptr);
  // Over TCP the identity boxes open only with the service switch: a click
  // on the label "Connection type".
  QTest::mouseClick(main->findChild<QWidget*>(QStringLiteral("lbConnectionType1")), Qt::LeftButton);
  main->updateActionStates();
  ASSERT_TRUE(id->isEnabled());
  // Three fields change: ID, host name and the last octet of one IP address. Each must reach the
  // device and show in the change list.
  test::TypeInto(id, QStringLiteral("4242"));
  test::TypeInto(main->findChild<QLineEdit*>(QStringLiteral("edHostName1")), QStringLiteral("KATILINE-7"));
  test::TypeInto(main->findChild<QLineEdit*>(QStringLiteral("edIP4")), QStringLiteral("77"));
  // The device's configuration before the write gives the old ID for the change list, and the
  // bytes a backup must hold.
  const TDeviceConfig before = device.model().config;
  prompt.answers = {true};
  trigger("caUploadDeviceSettings1");
  ASSERT_WAIT((device.requestCount(cmdWriteConfig)) == (1));
  ASSERT_WAIT((prompt.messages) == (QStringList{QStringLiteral("Device configuration successfully changed")}));
  // The question offered the changes field by field ...
  const int oldId = before.get(TDeviceConfig::ID);
  // Change lines read "page / field: old -> new", for example "General / Device ID: 17 -> 4242"
  // when the device held 17.
  EXPECT_TRUE(prompt.lastChanges.contains(QStringLiteral("General / Device ID: %1 -> 4242").arg(oldId)))
      << prompt.lastChanges.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(prompt.lastChanges.filter(QStringLiteral("-> KATILINE-7")).size(), 1);
  // ... and what the device held before the write is kept as a backup.
  const auto backups = BackupStore(App().paths.ProgramSettingsDir).list(oldId);
  ASSERT_EQ(backups.size(), 1u);
  QFile kept(QString::fromStdString(backups[0].path));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  const QByteArray keptBytes = kept.readAll();
  // The backup is the raw configuration the device held before the write, byte for byte,
  // TDeviceConfig::Size bytes long.
  EXPECT_EQ(keptBytes, QByteArray(reinterpret_cast<const char*>(before.data()), TDeviceConfig::Size));
  const TDeviceConfig& stored = device.model().config;
  EXPECT_EQ(stored.get(TDeviceConfig::ID), 4242);
  EXPECT_EQ(stored.get(TDeviceConfig::HostName), "KATILINE-7");
  // octet(3) is the last octet of the network IP typed as 77.
  EXPECT_EQ(stored.get(Nested(TDeviceConfig::_network, t_network::IP)).octet(3), 77);
  // After a successful write the link stays open a while, then closes. Three seconds after the
  // success it must still be open, and it must close within the next four seconds, which fits a
  // close five seconds after the write.
  QTest::qWait(3000);
  EXPECT_TRUE(s->link()->isActive());
  ASSERT_WAIT_MS(!s->link()->isActive(), 4000);
  // A link closed after an upload gives up the actions like any other closed link.
  EXPECT_FALSE(bound());
}

TEST_F(EthernetLinkTest, RepliesInPiecesWithNoiseStillBind) {
  // The simulator cuts each reply into 97-byte pieces sent 5 ms apart, with stray bytes around
  // them. The session must put frames together across pieces. The longer wait covers the slower
  // delivery.
  device.faults().pieceSize = 97;
  device.faults().pieceDelayMs = 5;
  device.faults().noiseBytes = 9;
  connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 10000);
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(TFullDeviceConfig::Config), device.model().config);
}

TEST_F(EthernetLinkTest, BadChecksumBlocksUntilTheNextRequest) {
  // Only the first reply is corrupted, so the configuration answer fails its check and nothing
  // binds.
  device.faults().corruptReplies = 1;
  EthernetSession* s = connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT_MS((device.requestCount(cmdReadConfig)) == (1), 5000);
  // The pause shows that the bad frame does not bind the link on its own, however long one waits.
  QTest::qWait(300);
  EXPECT_FALSE(bound());
  EXPECT_GT(s->link()->DataBuffer.size(), 0u);  // the bad frame sits in the buffer
  // The request is sent on the link directly, as the session's own later request would be.
  s->link()->SendCommand(cmdReadConfig);        // the next request empties it
  ASSERT_WAIT_MS(bound(), 5000);
}

TEST_F(EthernetLinkTest, ShortConfigurationReplyIsNotTaken) {
  EthernetSession* s = connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  // Copied before the bad reply, to show the reply leaves the record as it was.
  const TFullDeviceConfig before = s->link()->EthDeviceConfiguration;
  const int moduleReads = device.requestCount(cmdReadModuleConfig);
  // Fed straight to the dispatcher as if it had arrived on the socket: a configuration reply of
  // 1609 bytes, all 0x55. It is too short to be taken, so the record must not change.
  s->dispatcher().dispatch(cmdReadConfig, QByteArray(1609, '\x55'));
  QTest::qWait(100);
  EXPECT_EQ(s->link()->EthDeviceConfiguration, before);
  // A taken configuration would ask for the module configuration again. The count staying put
  // shows the reply was dropped before that step.
  EXPECT_EQ(device.requestCount(cmdReadModuleConfig), moduleReads);
}

TEST_F(EthernetLinkTest, LogConnectionFeedsTheLogSink) {
  QByteArray seen;
  // The sink receives raw bytes from the log connection. The lambda writes into the local seen, so
  // it must not outlive this test.
  SetLogTextSink([&](const uint8_t* p, std::size_t n) { seen.append(reinterpret_cast<const char*>(p), qsizetype(n)); });
  EthernetSession* s = connectTo(device, QStringLiteral("A"));
  // The log socket is a second connection on the device's log port, separate from the
  // configuration port.
  s->link()->LogSocket.Connect(device.address().toString(), device.logPort());
  ASSERT_WAIT_MS(s->link()->LogSocket.state() == QAbstractSocket::ConnectedState, 5000);
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  // A newline shows at least one whole log line came through.
  ASSERT_WAIT_MS(seen.contains('\n'), 5000);  // the device narrates the requests it served
  // Clears the sink, so nothing calls the lambda after seen is gone.
  SetLogTextSink({});
}

TEST_F(EthernetLinkTest, ModemScriptAndSmsEditsReachTheDeviceWithTheNextUpload) {
  sim::DeviceIdentity reader;
  reader.type = 10;
  reader.version = 447;  // keeps SMS settings where older firmware keeps the listening script
  // Built with this identity, so the configuration layout has the SMS section that the last check
  // reads.
  sim::SimDevice smsDevice(reader);
  ASSERT_TRUE(smsDevice.start(sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.0.3"))), &why));
  connectTo(smsDevice, QStringLiteral("Reader"));
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);

  TModemScriptsEditor* scripts = main->configEditor()->modemScripts();
  // Fills the hang-up script with its default commands, so row 1 exists to be edited.
  scripts->defaultCommands(ModemScript::HangUp);
  QTreeWidget* hangup = scripts->list(ModemScript::HangUp);
  hangup->setCurrentItem(hangup->topLevelItem(1));
  // Replaces the modal command dialog with a function that fills it in and accepts it, so
  // editCommand returns without user input.
  scripts->runDialog = [](TfmModemCommand& d) {
    // The typed "^" is stored as a carriage return: "ATH^" must arrive as "ATH\r".
    test::TypeInto(d.controls()->edCommand1, QStringLiteral("ATH^"));
    return true;
  };
  scripts->editCommand(ModemScript::HangUp);
  // An SMS-page change made in the same session must go out in the same upload as the script edit.
  main->configEditor()->smsPage()->controls()->cbSendRestarted->setChecked(true);

  prompt.answers = {true};
  trigger("caUploadDeviceSettings1");
  ASSERT_WAIT((smsDevice.requestCount(cmdWriteConfig)) == (1));
  const TDeviceConfig& stored = smsDevice.model().config;
  EXPECT_EQ(stored.get(TDeviceConfig::HangUp[1]).get(t_modem_command::Command), "ATH\r");
  // Row 0 was not edited and must come out as "~+++", so the edit touched only the selected row.
  EXPECT_EQ(stored.get(TDeviceConfig::HangUp[0]).get(t_modem_command::Command), "~+++");
  EXPECT_TRUE(stored.get(Nested(TDeviceConfig::ver400::SMS, TSMS_Configuration::SendRestarted)));
}

TEST_F(EthernetLinkTest, LiveValueRepliesWaitWhileAUserChangeIsPending) {
  EthernetSession* s = connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  // The path to the live input/output values inside the full configuration record.
  const auto inout = Nested(TFullDeviceConfig::_DinVal, TDinamicValues::_inout_);
  const auto inValues = Nested(inout, t_inout_struct::IN_Values);
  const auto outValues = Nested(inout, t_inout_struct::OUT_Values);

  // The stored inputs before the test replies, the value that must hold while a user change waits.
  const uint32_t before = main->context().ppDeviceConfiguration()->get(inValues);
  QByteArray io(int(t_inout_struct::Size), '\0');
  // Byte 8 is where IN_Values starts in the reply. XOR 3 makes the two low bits differ from the
  // stored value, so a taken reply can be told from a dropped one.
  io[8] = char(before ^ 3);  // IN_Values
  // A tag of 1 on the Set IO action marks a user change not yet sent. While it is set, GetIO
  // replies must not overwrite the values the user is editing.
  main->action(QStringLiteral("caSetIO1"))->setProperty("tag", 1);  // "Set IO" waiting to be sent
  s->dispatcher().dispatch(cmdGetIO, io);
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(inValues), before);
  // Once the flags are cleared, the same reply is taken.
  main->clearWriteFlags();
  s->dispatcher().dispatch(cmdGetIO, io);
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(inValues), before ^ 3);

  // Input/output control answer: outputs in bytes 6-7, inputs in bytes 8-9.
  const char answer[10] = {char(0x97), 0, 0, 0, 0, 0, 1, 1, 0, 1};
  s->dispatcher().dispatch(cmdModuleTransaction, QByteArray(answer, 10));
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(outValues), 3u);
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(inValues), 2u);
  // The first byte tells the kind of answer. With this one the inputs stay at 2, although its
  // bytes 8-9 would give 3.
  const char other[10] = {char(0x96), 0, 0, 0, 0, 0, 0, 0, 1, 1};  // a lighting answer changes nothing
  s->dispatcher().dispatch(cmdModuleTransaction, QByteArray(other, 10));
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(inValues), 2u);
}

// "Connect to address..." twice, then to an address that never answers,
// then a click on a directory device: every link stays a directory entry,
// and the window follows whichever link the user chose.
TEST_F(EthernetLinkTest, AddressesConnectedInTurnStayInTheDirectoryAndTheWindowFollowsTheChosenOne) {
  sim::SimDevice second;
  ASSERT_TRUE(second.start(sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.0.3"))), &why));
  EthernetSession* a = connectTo(device, QStringLiteral("A"));
  // The module configuration can still be set from A here. B's wait is what checks that B took
  // over.
  ASSERT_WAIT(a->isBound() && main->context().ppFullModuleConfig());
  EthernetSession* b = connectTo(second, QStringLiteral("B"));
  ASSERT_WAIT(b->isBound() && main->context().ppFullModuleConfig());
  EXPECT_EQ(main->context().ppDeviceConfiguration(), &b->link()->EthDeviceConfiguration);

  // It listens and accepts but never writes, so the configuration read runs into its answer
  // timeout instead of a refusal.
  QTcpServer mute;  // accepts and never answers
  ASSERT_TRUE(mute.listen(QHostAddress(QStringLiteral("127.0.0.4")), 0));
  main->connectToAddress(QStringLiteral("127.0.0.4"), mute.serverPort(), QStringLiteral("C"));
  EthernetSession* c = main->addressSession();
  ASSERT_NE(c, nullptr);
  // A shorter timeout, so the repeated asks end within the wait below.
  c->ConfigAnswerTimeoutMs = 200;
  // The status message starts with the device's name and address, so the user sees which link gave
  // no answer.
  ASSERT_WAIT(main->statusBar()->currentMessage().contains(QStringLiteral("no answer to the configuration read")));
  EXPECT_TRUE(main->statusBar()->currentMessage().startsWith(QStringLiteral("C (127.0.0.4:")));
  EXPECT_TRUE(b->isBound());  // the mute device took nothing
  // The mute link never bound, so the restart still goes to B.
  trigger("caRestartDevice1");
  ASSERT_WAIT(second.requestCount(cmdRestartDevice) == 1);

  TfmEthernetDeviceList1* dir = main->ethernetDeviceList();
  DirectoryItem* entryA = dir->deviceAt(device.address().toString(), device.configPort());
  ASSERT_NE(entryA, nullptr);
  // Entries made by "Connect to address" are marked transient in the directory.
  EXPECT_TRUE(entryA->entry->transient);
  EXPECT_NE(dir->deviceAt(second.address().toString(), second.configPort()), nullptr);
  EXPECT_NE(dir->deviceAt(QStringLiteral("127.0.0.4"), mute.serverPort()), nullptr);
  dir->show();
  QTreeWidget* tree = dir->tree();
  tree->scrollToItem(entryA);
  // A click at the centre of A's row chooses A. The scroll above makes sure the row is on screen,
  // so its rectangle is valid.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(entryA).center());
  ASSERT_WAIT(a->isBound());
  EXPECT_EQ(main->context().ppDeviceConfiguration(), &a->link()->EthDeviceConfiguration);
  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("(A)")));
  // The first status panel reads "name - address:port".
  EXPECT_TRUE(main->statusPanel(0)->text().startsWith(QStringLiteral("A - %1:").arg(device.address().toString())));
  trigger("caRestartDevice1");
  ASSERT_WAIT(device.requestCount(cmdRestartDevice) == 1);

  // The chosen link goes away: nothing points at it any more.
  dir->directory().remove(entryA->entry);
  EXPECT_FALSE(bound());
  EXPECT_EQ(main->context().ppDeviceConfiguration(), nullptr);
  EXPECT_EQ(main->statusPanel(0)->text(), QStringLiteral("Device not connected"));
  // The update pass is run first, since disabling happens there.
  main->updateActionStates();
  EXPECT_FALSE(main->action(QStringLiteral("caRestartDevice1"))->isEnabled());
}

TEST_F(EthernetLinkTest, ARefusedConnectionIsSaidInTheStatusBar) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.5")), 0));
  // Listening on port 0 gives a free port. Closing the server leaves that port with no listener,
  // so the connect is refused.
  const quint16 closedPort = probe.serverPort();
  probe.close();
  main->connectToAddress(QStringLiteral("127.0.0.5"), closedPort, QStringLiteral("Gone"));
  ASSERT_WAIT(main->statusBar()->currentMessage().contains(QStringLiteral("connection refused")));
  // The refusal goes to the status bar with the name, address and port. It opens no message box.
  EXPECT_EQ(main->statusBar()->currentMessage(),
            QStringLiteral("Cannot connect to Gone (127.0.0.5:%1): connection refused").arg(closedPort));
  EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(EthernetLinkTest, TheConfigurationReadIsAskedAgainAndAFailedDeviceIsReadOnAClick) {
  // One reply lost on the way: the read is asked again and the device shows.
  device.faults().dropReplies = 1;
  EthernetSession* s = connectTo(device, QStringLiteral("Lossy"));
  // A 300 ms answer timeout keeps the retry inside the five-second wait.
  s->ConfigAnswerTimeoutMs = 300;
  ASSERT_WAIT_MS(bound() && main->context().ppDeviceConfiguration() == &s->link()->EthDeviceConfiguration, 5000);
  EXPECT_EQ(device.requestCount(cmdReadConfig), 2);

  // A device that answers none of the three asks: the status bar says so,
  // and a click on it in the device list reads it again.
  sim::SimDevice silent;
  ASSERT_TRUE(silent.start(sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.0.3"))), &why));
  // Three drops swallow all three asks. The third timeout then ends with the "asked 3 times"
  // status.
  silent.faults().dropReplies = 3;
  // Catches every status message on its way, because the retry notices are replaced before the
  // test could read them.
  QSignalSpy statuses(main->statusBar(), &QStatusBar::messageChanged);
  EthernetSession* t = connectTo(silent, QStringLiteral("Silent"));
  t->ConfigAnswerTimeoutMs = 300;
  ASSERT_WAIT_MS(main->statusBar()->currentMessage().contains(QStringLiteral("no answer to the configuration read (asked 3 times)")), 5000);
  QStringList said;
  for (const QList<QVariant>& args : statuses) said << args.at(0).toString();
  for (const char* ask : {"asking again (2 of 3)", "asking again (3 of 3)"})
    EXPECT_EQ(said.filter(QString::fromLatin1(ask)).size(), 1) << ask << " in: " << said.join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(silent.requestCount(cmdReadConfig), 3);
  EXPECT_TRUE(main->statusBar()->currentMessage().startsWith(QStringLiteral("Silent (127.0.0.3:")));
  // The silent link never took the actions from the lossy one.
  EXPECT_EQ(main->context().ppDeviceConfiguration(), &s->link()->EthDeviceConfiguration);

  TfmEthernetDeviceList1* dir = main->ethernetDeviceList();
  dir->show();
  DirectoryItem* item = dir->deviceAt(silent.address().toString(), silent.configPort());
  ASSERT_NE(item, nullptr);
  QTreeWidget* tree = dir->tree();
  tree->scrollToItem(item);
  // The click asks a fourth time. The drops are used up by then, so this read is answered and the
  // silent device binds.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
  ASSERT_WAIT_MS(main->context().ppDeviceConfiguration() == &t->link()->EthDeviceConfiguration, 5000);
  EXPECT_EQ(silent.requestCount(cmdReadConfig), 4);
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(TFullDeviceConfig::Config), silent.model().config);
}

TEST_F(EthernetLinkTest, TheFirstStatusPanelNamesTheBoundDeviceAndHintsLeaveResultsAlone) {
  connectTo(device, QStringLiteral("Boiler house"));
  ASSERT_WAIT_MS(bound() && main->context().ppFullModuleConfig(), 5000);
  QLabel* first = main->statusPanel(0);
  // The name panel adds "(TCP)" after the address and port.
  const QString name = QStringLiteral("Boiler house - %1:%2 (TCP)").arg(device.address().toString()).arg(device.configPort());
  EXPECT_EQ(first->text(), name);
  // It stands leftmost, before the operation's result.
  auto* result = main->statusBar()->findChild<QLabel*>(QStringLiteral("sbMessage1"));
  ASSERT_NE(result, nullptr);
  ASSERT_WAIT(result->text().endsWith(QStringLiteral("configuration read")));
  EXPECT_TRUE(first->isVisible());
  // The name panel stands to the left of the result label, with no overlap.
  EXPECT_LT(first->geometry().right(), result->geometry().left());
  // A mouse-over hint in a menu changes neither.
  const QString before = result->text();
  // Makes the menu hint as a mouse-over would. The hint goes to panel 1, and the result label, the
  // status bar message and the name panel must stay as they were.
  main->action(QStringLiteral("caLoadDeviceSettings1"))->showStatusText(main->menuBar());
  EXPECT_EQ(main->statusPanel(1)->text(), QStringLiteral("Load device settings"));
  EXPECT_EQ(result->text(), before);
  EXPECT_EQ(main->statusBar()->currentMessage(), before);
  EXPECT_EQ(first->text(), name);
  EXPECT_TRUE(first->isVisible());
}

TEST_F(EthernetLinkTest, AnAddressTypedInTakesTheHostNameAndTheListFollowsTheBoundDevice) {
  sim::DeviceIdentity pump;
  // Gives the second device its own ID and host name, so its directory row can be told apart by
  // name.
  pump.id = 1300418;
  pump.hostName = "PUMP-HOUSE";
  sim::SimDevice second(pump);
  ASSERT_TRUE(second.start(sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.0.3"))), &why));
  TfmEthernetDeviceList1* dir = main->ethernetDeviceList();
  dir->show();
  // The box proposes no address of its own at first (127.0.0.1 is the
  // configurator's), then the one given last.
  const QString first = QStringLiteral("%1:%2").arg(device.address().toString()).arg(device.configPort());
  prompt.inputs = {first};
  trigger("caConnectToAddress1");
  // inputInitials records the text the address box opened with, one entry per box shown.
  ASSERT_EQ(prompt.inputInitials.size(), 1);
  EXPECT_FALSE(prompt.inputInitials[0].startsWith(QStringLiteral("127.0.0.1"))) << prompt.inputInitials[0].toStdString();
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  DirectoryItem* a = dir->deviceAt(device.address().toString(), device.configPort());
  ASSERT_NE(a, nullptr);
  const QString hostName = QString::fromStdString(device.model().config.get(TDeviceConfig::HostName));
  ASSERT_FALSE(hostName.isEmpty());
  // Once the configuration is read, the row shows the device's host name, followed by " [".
  EXPECT_TRUE(a->text(0).startsWith(hostName + QStringLiteral(" [")))  << a->text(0).toStdString();
  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("(%1)").arg(hostName))) << main->windowTitle().toStdString();
  EXPECT_EQ(dir->tree()->currentItem(), a);

  prompt.inputs = {QStringLiteral("%1:%2").arg(second.address().toString()).arg(second.configPort())};
  trigger("caConnectToAddress1");
  // The second box opens with the address given last.
  EXPECT_EQ(prompt.inputInitials.value(1), first);
  DirectoryItem* b = dir->deviceAt(second.address().toString(), second.configPort());
  ASSERT_NE(b, nullptr);
  // The entry's link is the one made for the typed address. Its record must become the context's.
  ASSERT_WAIT_MS(main->context().ppDeviceConfiguration() == &b->entry->link->EthDeviceConfiguration, 5000);
  EXPECT_TRUE(b->text(0).startsWith(QStringLiteral("PUMP-HOUSE [")))  << b->text(0).toStdString();
  // The selected row follows the device that holds the actions.
  EXPECT_EQ(dir->tree()->currentItem(), b);
  EXPECT_TRUE(b->isSelected());
  EXPECT_FALSE(a->isSelected());
}

namespace {
// A question box the user takes a while to answer: the program runs on
// behind it (replies come, transfers end) until the user says No.
class SlowAnswer : public ScriptedPrompt {
 public:
  // Polled while the question is open. The answer comes once it returns true or after ten seconds.
  std::function<bool()> answeredWhen;
  QStringList order;  // "ask", "answer", "message: ..."
  bool ask(const QString& text, MessageKind kind) override {
    order << QStringLiteral("ask");
    // qWaitFor keeps processing events, so replies and transfer endings go on behind the open
    // question, as with a modal box.
    const bool ended = QTest::qWaitFor(answeredWhen, 10000);
    QTest::qWait(100);  // what the end posted has had its time to show
    // The second label shows whether the wait ran out before the transfer ended.
    order << (ended ? QStringLiteral("answer") : QStringLiteral("answer before the transfer ended"));
    // The answer itself comes from the answers list in the base class.
    return ScriptedPrompt::ask(text, kind);
  }
  void message(const QString& text, MessageKind kind) override {
    order << QStringLiteral("message: ") + text;
    ScriptedPrompt::message(text, kind);
  }
};
}  // namespace

TEST_F(EthernetLinkTest, ClosingDuringAReadSaysItIsAReadAndHoldsItsOutcomeUntilAnswered) {
  EthernetSession* s = connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  // Delayed replies keep the array read running while the window is asked to close.
  device.faults().replyDelayMs = 300;
  main->updateActionStates();
  QAction* read = main->action(QStringLiteral("caReadArray0"));
  // Triggered directly rather than through trigger(), since the action must be enabled right away.
  ASSERT_TRUE(read->isEnabled());
  read->trigger();
  ASSERT_TRUE(s->engineRunning());

  SlowAnswer slow;
  slow.answeredWhen = [s] { return !s->engineRunning(); };
  // The answer is returned only once the read's engine has stopped, so the read ends while the
  // question is open.
  slow.answers = {false};  // No: the program stays
  SetPrompt(&slow);
  // No keeps the window open, so close() returns false.
  EXPECT_FALSE(main->close());
  ASSERT_EQ(slow.questions.size(), 1);
  const QString q = slow.questions[0];
  EXPECT_TRUE(q.contains(QStringLiteral("reading of array 0"))) << q.toStdString();
  // The question calls the work a read, not a write that could leave half-written data.
  EXPECT_FALSE(q.contains(QStringLiteral("half-written"))) << q.toStdString();
  // The read's outcome waited behind the question.
  ASSERT_WAIT(slow.order.size() >= 3);
  EXPECT_EQ(slow.order.value(0), QStringLiteral("ask"));
  EXPECT_EQ(slow.order.value(1), QStringLiteral("answer"));
  EXPECT_TRUE(slow.order.value(2).startsWith(QStringLiteral("message: "))) << slow.order.join(QLatin1Char('|')).toStdString();
  // Puts the fixture's prompt back before slow, a local, goes away.
  SetPrompt(&prompt);
}

TEST_F(EthernetLinkTest, ResetArchivesAsksAndSendsNothingOnNo) {
  connectTo(device, QStringLiteral("A"));
  // Resetting is offered once the link is connected. The wait covers the connect.
  ASSERT_WAIT(main->action(QStringLiteral("caResetArchives1"))->isEnabled());
  prompt.answers = {false};
  trigger("caResetArchives1");
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].startsWith(QStringLiteral("Really delete all arrays")));
  QTest::qWait(100);
  // The pause gives a reset time to go out if the No had been ignored.
  EXPECT_EQ(device.requestCount(cmdResetArchives), 0);
  prompt.answers = {true};
  trigger("caResetArchives1");
  ASSERT_WAIT(device.requestCount(cmdResetArchives) == 1);
  ASSERT_WAIT(prompt.messages.contains(QStringLiteral("Resets all archives")));
  main->updateActionStates();
  // The uploader can be started after a reset.
  EXPECT_TRUE(main->action(QStringLiteral("caStartUploader1"))->isEnabled());
}

TEST_F(EthernetLinkTest, AReadWhileTheDirectoryIsHiddenStillFillsThePagesOfTheBoundDevice) {
  TfmEthernetDeviceList1* dir = main->ethernetDeviceList();
  // Files a device in the directory by hand instead of through "Connect to address", then
  // activates its link from there.
  DirectoryItem* d = dir->AddNewTreeItem(nullptr, QString(), QString(), device.configPort(), device.address().toString(),
                                         QStringLiteral("Filed"));
  dir->show();
  dir->linkOf(d)->setActive(true);
  ASSERT_WAIT(d->entry->session->isBound() && main->context().ppFullModuleConfig());
  // The directory is hidden before the read, so the pages must fill without it on screen.
  dir->hide();
  // Changes what the device holds, so the next read shows whether the pages are refreshed.
  SetDeviceText(device.model().config, TDeviceConfig::HostName, "FRESH", 15);
  trigger("caLoadDeviceSettings1");
  ASSERT_WAIT(device.requestCount(cmdReadConfig) == 2);
  auto* host = main->findChild<QLineEdit*>(QStringLiteral("edHostName1"));
  ASSERT_WAIT(host->text() == QStringLiteral("FRESH"));
  // So the upload sends what the device holds now, not the old page values.
  prompt.answers = {true};
  trigger("caUploadDeviceSettings1");
  // The streamed values are printed only if the wait fails, to show the session's state at that
  // moment.
  ASSERT_WAIT(device.requestCount(cmdWriteConfig) == 1) << d->entry->session->engineRunning() << " out=" << (d->entry->link->outstandingRequest() ? *d->entry->link->outstandingRequest() : -1) << " 50B=" << device.requestCount(cmdReadModuleConfig) << " active " << d->entry->link->isActive() << " msgs " << prompt.messages.join(QStringLiteral("|")).toStdString();
  // The upload carried the host name just read, not the one the pages held before.
  EXPECT_EQ(GetDeviceText(device.model().config, TDeviceConfig::HostName), "FRESH");
}

TEST_F(EthernetLinkTest, RepeatedAndUnsolicitedRepliesRunNothing) {
  // A device whose answers are set per command code. Each script returns the replies to send, in
  // order.
  test::ScriptedDevice dev;
  ASSERT_TRUE(dev.start());
  // The configuration reply comes twice; the second must not be taken
  // again (it would ask for the module configuration once more).
  dev.scripts[cmdReadConfig] = [&dev](const std::vector<uint8_t>&) {
    const TFullDeviceConfig full = dev.model.fullConfig();
    std::vector<uint8_t> p(full.data(), full.data() + TFullDeviceConfig::Size);
    return std::vector<sim::Reply>{{cmdReadConfig, p}, {cmdReadConfig, p}};
  };
  // "Get GPS location" answered with the reply that asks for it.
  dev.scripts[cmdGetGpsLocation] = [](const std::vector<uint8_t>&) {
    // The answer to "Get GPS location" is itself a request code. If the session treated it as a
    // new request, requests would loop.
    return std::vector<sim::Reply>{{cmdGpsLocate, {}}};
  };
  main->connectToAddress(dev.host(), dev.port(), QStringLiteral("Echo"));
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  QTest::qWait(300);
  // The second configuration reply must not be taken, or the module configuration would be read
  // twice.
  EXPECT_EQ(dev.requests(cmdReadConfig), 1);
  EXPECT_EQ(dev.requests(cmdReadModuleConfig), 1);

  trigger("caGetGPSlocation");
  ASSERT_WAIT(dev.requests(cmdGetGpsLocation) == 1);
  QTest::qWait(300);
  EXPECT_EQ(dev.requests(cmdGetGpsLocation), 1);  // not a request loop

  // A frame nobody asked for, long after: dropped.
  dev.send(cmdWriteConfigReply, {});
  QTest::qWait(100);
  EXPECT_TRUE(prompt.messages.isEmpty());

  // A stray frame right in front of the answer: only the stray one goes.
  dev.scripts[cmdGetClock] = [](const std::vector<uint8_t>&) {
    return std::vector<sim::Reply>{{cmdRestartDeviceReply, {}}, {cmdBadCrc, {}}};
  };
  trigger("caGetClock");
  // Exactly one message: the error for the clock, with the device's name. The stray reply leaves
  // no trace.
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].startsWith(QStringLiteral("Get device clock failed: Bad CRC\n\nDevice: Echo ("))) << prompt.messages[0].toStdString();
}

// The device's acknowledgement alone is not "written": a device that keeps
// its old settings makes the upload fail, naming what it did not take.
TEST_F(EthernetLinkTest, AnUploadTheDeviceDidNotKeepIsNotSaidWritten) {
  connectTo(device, QStringLiteral("A"));
  ASSERT_WAIT_MS(main->context().ppFullModuleConfig() != nullptr, 5000);
  auto* udp = main->findChild<QLineEdit*>(QStringLiteral("edUDPPort1"));
  ASSERT_NE(udp, nullptr);
  ASSERT_TRUE(udp->isEnabled());
  udp->clear();
  // Typed key by key, so the page's edit handling records the change, as it would for a user.
  QTest::keyClicks(udp, QStringLiteral("4100"));
  // The device still acknowledges the write but keeps its old configuration.
  device.model().keepConfigOnWrite = true;
  const TDeviceConfig before = device.model().config;
  prompt.answers = {true};
  ASSERT_WAIT(main->action(QStringLiteral("caUploadDeviceSettings1"))->isEnabled());
  trigger("caUploadDeviceSettings1");
  ASSERT_WAIT(!prompt.messages.isEmpty());
  EXPECT_EQ(device.requestCount(cmdWriteConfig), 1);
  // The device really kept its old settings, so the failure message that follows is the right
  // verdict.
  EXPECT_EQ(device.model().config, before);
  EXPECT_EQ(prompt.lastChanges.filter(QStringLiteral("General / UDP port: ")).size(), 1);
  EXPECT_TRUE(prompt.messages[0].startsWith(QStringLiteral("Upload device settings failed: ")));
  // The failure names each change the device did not keep, in the change-list form with the typed
  // value.
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("did not keep it: General / UDP port: 4100 -> ")))
      << prompt.messages[0].toStdString();
  EXPECT_FALSE(prompt.messages.contains(QStringLiteral("Device configuration successfully changed")));
}

// The link's own reads (here the clock) run through their engines without
// holding the actions; what is asked for meanwhile, a read or a transfer,
// follows it in order and is not lost.
TEST_F(EthernetLinkTest, WhatIsAskedWhileTheLinksOwnReadRunsFollowsIt) {
  EthernetSession* s = connectTo(device, QStringLiteral("A"));
  // Waits until no request is outstanding, so the clock read below is the only one in flight when
  // the test starts.
  ASSERT_WAIT_MS(bound() && main->context().ppFullModuleConfig() != nullptr && !s->awaitingReply(), 5000);
  // Slower replies keep the clock read outstanding while the next requests are made.
  device.faults().replyDelayMs = 200;
  std::vector<quint16> seen;
  // Records each request code as the device receives it, giving the order the session sent them
  // in.
  QObject::connect(&device, &sim::SimDevice::requestReceived, &device, [&](quint16 code) { seen.push_back(code); });

  // Runs the clock read straight through the binder, as the link's own read, not through a user
  // action.
  main->binder().run(QStringLiteral("caGetClock"));
  ASSERT_TRUE(s->awaitingReply());
  EXPECT_FALSE(s->engineRunning());  // a read holds no actions
  trigger("caLoadDeviceSettings1");
  bool ended = false, ok = false;
  // Starts a module read transfer while the clock and configuration reads are still queued.
  // runEngine returns true once the transfer is accepted. The callback records how it ended.
  ASSERT_TRUE(s->runEngine(std::make_unique<ModuleReadTransfer>(), [&](bool good, const QString&) {
    ended = true;
    ok = good;
  }));
  EXPECT_TRUE(s->engineRunning());
  ASSERT_WAIT(ended);
  EXPECT_TRUE(ok);
  // Clock, then the configuration asked for meanwhile, then the transfer.
  auto at = [&](quint16 code) { return std::find(seen.begin(), seen.end(), code) - seen.begin(); };
  ASSERT_LT(at(cmdGetClock), at(cmdReadConfig));
  ASSERT_LT(at(cmdReadConfig), at(cmdReadModuleConfig));
  // The configuration asked for during the clock read goes out once, not again when the transfer
  // runs.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), cmdReadConfig), 1);
  EXPECT_TRUE(prompt.messages.isEmpty());
}

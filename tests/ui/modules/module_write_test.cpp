// The modules page against a simulated device over loopback: read, edit,
// write, read back and compare; a device that does not keep what was
// written; a module file on the pages when a device's record arrives.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTest>

#include "core/fleet/backup_store.h"
#include "core/link/commands.h"
#include "core/modules/heat_system.h"
#include "core/modules/module_types.h"
#include "core/shell/ini.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/wait.h"
#include "sim/server/sim_device.h"
#include "ui/link/ethernet_session.h"
#include "ui/modules/module_device_pages.h"
#include "ui/modules/module_editor.h"
#include "ui/modules/script_editor.h"
#include "ui/base/dialog_runner.h"
#include "ui/shell/main_form.h"
#include "ui_all_modules_page.h"

using namespace tarn;
using namespace tarn::ui;

namespace {
using M = TFullModuleConfig;
using Bytes = std::vector<uint8_t>;

// QComboBox::setCurrentIndex alone does not emit activated, which Qt emits only for a user's pick,
// so the test emits it itself to reach the handlers tied to the user's choice.
void Choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}
// Typed as the user types, key by key: the box's key rules judge each key.
void Type(QLineEdit* box, const QString& text) { test::TypeInto(box, text); }

// Each test gets a new simulated device on ephemeral loopback endpoints and a shown main form,
// with u pointing at the all-modules page controls; tests connect, wait for the module record,
// drive controls and actions, and answer prompts through prompt.answers while prompt.questions and
// prompt.messages record what was shown.
class ModuleWriteTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    // An assert here ends the test before the form is built, and the device's reason in why is
    // printed.
    ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
    main = std::make_unique<TfmMainForm>();
    main->show();
    u = main->moduleEditor()->allModules()->controls();
  }
  void TearDown() override {
    // The form is destroyed first, so its teardown runs before the fixture's own.
    main.reset();
    test::AppFixture::TearDown();
  }
  void connect() {
    // This site name is what the write confirmation is later expected to mention.
    main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Boiler house"));
  }
  void write() {
    // Enabled states are recomputed only by updateActionStates, so it runs before the check; a
    // disabled action fails the test rather than being triggered for nothing.
    main->updateActionStates();
    QAction* a = main->action(QStringLiteral("caWriteModuleConfig1"));
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
  }

  QString why;
  sim::SimDevice device;
  std::unique_ptr<TfmMainForm> main;
  Ui::TAllModulesPage* u = nullptr;
};

}  // namespace

TEST_F(ModuleWriteTest, ATypeAndASharedSettingAreWrittenAndConfirmedByTheReadBack) {
  connect();
  // ppFullModuleConfig stays null until the device's module record has arrived, and ASSERT_WAIT
  // polls until it does.
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  // A copy is kept because the write replaces device.model().modules, and block 0 and the backup
  // are later compared against it.
  const M before = device.model().modules;
  main->moduleEditor()->selectSlot(5);
  ASSERT_EQ(main->context().ppFullModuleConfig()->type(5), mtEmpty);
  // The module type value is passed as the combo index, so the test relies on the combo listing
  // types in enum order.
  Choose(u->cbChangeModule1, mtMODBUSReader);
  Type(u->edTarnPort1, QStringLiteral("4100"));
  EXPECT_TRUE(main->pagesEdited());

  // One queued Yes answers the single write confirmation.
  prompt.answers = {true};
  write();
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("Really change module configuration"))) << prompt.questions[0].toStdString();
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("Boiler house")));
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("reading it back shows the same settings")))
      << prompt.messages[0].toStdString();
  // Exactly one write request is expected, so no retry or second write is sent.
  EXPECT_EQ(device.requestCount(cmdWriteModuleConfig), 1);
  const M& now = device.model().modules;
  EXPECT_EQ(now.get(M::TarnPort), 4100);
  EXPECT_EQ(now.type(5), mtMODBUSReader);
  // The newly chosen slot holds the unchanged template for its type, and the untouched slot 0
  // keeps its old block.
  EXPECT_EQ(now.block(5), ModuleTemplates()[mtMODBUSReader]);
  EXPECT_EQ(now.block(0), before.block(0));
  // After the confirmed read-back the form's record equals the device's, and the pages no longer
  // count as edited.
  EXPECT_EQ(*main->context().ppFullModuleConfig(), now);
  EXPECT_FALSE(main->pagesEdited());
  // The backup holds what the device had before.
  const auto backups = BackupStore(App().paths.ProgramSettingsDir).list(device.model().config.get(TDeviceConfig::ID));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].kind, BackupKind::Modules);
  std::string saved;
  ASSERT_TRUE(ReadFileBytes(backups[0].path, saved));
  // The backup file holds the record's raw bytes from before the write, byte for byte.
  EXPECT_EQ(saved, std::string(before.bytes.begin(), before.bytes.end()));
}

TEST_F(ModuleWriteTest, ADeviceThatDoesNotKeepTheRecordIsNamedWithTheFieldsThatDiffer) {
  // This device stores every module setting but the TCP port.
  device.model().setHandler(cmdWriteModuleConfig, [this](const uint8_t* p, std::size_t n) {
    M incoming;
    DecodeFullModuleConfig(p, n, incoming);
    // The incoming record keeps every field but the port, which is put back to what the device
    // already held.
    incoming.set(M::TarnPort, device.model().modules.get(M::TarnPort));
    SealModuleConfig(incoming);
    device.model().modules = incoming;
    // An empty reply list means the device sends nothing of its own back; the form learns the
    // outcome only from its read-back.
    return std::vector<sim::Reply>{};
  });
  connect();
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  Type(u->edTarnPort1, QStringLiteral("4100"));
  prompt.answers = {true};
  write();
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("failed"))) << prompt.messages[0].toStdString();
  // The message names the field with the written value and then the value read back, which here is
  // the port the device kept.
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("TCP port: 4100 -> 37777"))) << prompt.messages[0].toStdString();
  EXPECT_FALSE(prompt.messages[0].contains(QStringLiteral("written to"))) << prompt.messages[0].toStdString();
  EXPECT_TRUE(main->pagesEdited());  // the edit was not confirmed
}

TEST_F(ModuleWriteTest, AModuleFileOnThePagesIsReplacedOnlyWhenTheUserSaysSoAndCanBeWritten) {
  // The file starts from the device's own record but differs in slot 4's type and in the port, so
  // the pages can show whether the file or the device's record is loaded.
  M file = device.model().modules;
  ApplyModuleTemplate(file, 4, mtMBusDevice);
  file.set(M::TarnPort, 4200);
  SealModuleConfig(file);
  ASSERT_TRUE(WriteFileAtomic(data.file("site.modconf"), std::string(file.bytes.begin(), file.bytes.end())));
  main->OpenConfigurationFile(QString::fromStdString(data.file("site.modconf")));
  // The pages point at the file's record, not a device record.
  ASSERT_EQ(main->context().ppFullModuleConfig(), &main->context().FileModuleConfig());

  // No to the question asked on connect, whether to replace the file on the pages with the
  // device's record.
  prompt.answers = {false};  // keep the file on the pages
  connect();
  ASSERT_WAIT(prompt.questions.size() == 1);
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("site.modconf"))) << prompt.questions[0].toStdString();
  // The short wait lets queued events run, so a late replacement would show in the checks below.
  QTest::qWait(50);
  EXPECT_EQ(main->context().ppFullModuleConfig(), &main->context().FileModuleConfig());
  EXPECT_EQ(u->edTarnPort1->text(), QStringLiteral("4200"));

  prompt.answers = {true};
  // The write sends the file's record, not a freshly read one, to the device.
  write();
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("reading it back shows the same settings")))
      << prompt.messages[0].toStdString();
  EXPECT_EQ(device.model().modules.get(M::TarnPort), 4200);
  EXPECT_EQ(device.model().modules.type(4), mtMBusDevice);

  // Module edits not yet written: a read asks, and No keeps them.
  Type(u->edTarnPort1, QStringLiteral("4300"));
  prompt.answers = {false};
  // Reads are counted first so the check below proves the read request still went out.
  const int reads = device.requestCount(cmdReadModuleConfig);
  main->updateActionStates();
  ASSERT_TRUE(main->action(QStringLiteral("caReadModuleConfig1"))->isEnabled());
  main->action(QStringLiteral("caReadModuleConfig1"))->trigger();
  // Three questions in all: replace on connect, confirm the write, and now unwritten edits before
  // the read; No keeps the typed 4300 though the record is still requested.
  ASSERT_WAIT(prompt.questions.size() == 3);
  EXPECT_EQ(device.requestCount(cmdReadModuleConfig), reads + 1);
  EXPECT_EQ(u->edTarnPort1->text(), QStringLiteral("4300"));
  EXPECT_TRUE(main->pagesEdited());
}

TEST_F(ModuleWriteTest, RestartSendsTheSelectedSlot) {
  connect();
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  // Slot 1 is given a type so it is not empty, which the restart action needs.
  main->moduleEditor()->selectSlot(1);
  Choose(u->cbChangeModule1, mtMBusDevice);
  main->updateActionStates();
  QAction* restart = main->action(QStringLiteral("caRestartModule1"));
  ASSERT_TRUE(restart->isEnabled());
  restart->trigger();
  // The simulator records which slot index the restart request carried.
  ASSERT_WAIT(device.model().lastRestartedModule == 1);
  ASSERT_WAIT(prompt.messages.contains(QStringLiteral("Started selected module")));
  // An empty slot cannot be restarted.
  main->moduleEditor()->selectSlot(3);
  ASSERT_EQ(main->context().ppFullModuleConfig()->type(3), mtEmpty);
  main->updateActionStates();
  // The same action object is checked again after the states are recomputed for the empty slot.
  EXPECT_FALSE(restart->isEnabled());
}

// Each meter module page: an edit on the page is written to the device and
// read back.
TEST_F(ModuleWriteTest, MeterModulePagesEditsSurviveWriteAndReadBack) {
  // Each case pairs a module type with an edit made through its page and a check on the block the
  // device keeps.
  struct Case {
    unsigned type;
    std::function<void(TModuleDevicePages*)> edit;
    std::function<void(const TModuleBlock&)> check;
  };
  const Case cases[] = {
      {mtESMB,
       [](TModuleDevicePages* p) {
         Type(p->edESMBDeviceCount, QStringLiteral("12"));
         p->edESMB_EPQS->click();
       },
       [](const TModuleBlock& b) { EXPECT_EQ(b.bytes[23], 0x8C); }},
      {mtElgama,
       [this](TModuleDevicePages*) {
         // The script fills the dialog that the action opens and accepts it; it is cleared
         // afterwards so later dialogs are not scripted.
         SetDialogScript([](QDialog& d) {
           auto& ed = static_cast<TfmScriptEditor&>(d);
           Type(ed.edElgDeviceID, QStringLiteral("77"));
           d.accept();
           return d.result();
         });
         main->updateActionStates();
         EXPECT_TRUE(main->action(QStringLiteral("caAddElgDevice"))->isEnabled());
         main->action(QStringLiteral("caAddElgDevice"))->trigger();
         SetDialogScript({});
       },
       [](const TModuleBlock& b) {
         EXPECT_EQ(b.bytes[20], 1);
         // Byte 20 is the device count, 1 after one add, and the ID 77 follows as four
         // little-endian bytes before two bytes the test expects as they stand.
         EXPECT_EQ(Bytes(b.bytes.begin() + 21, b.bytes.begin() + 27), (Bytes{77, 0, 0, 0, 0x47, 0x10}));
       }},
      {mtABB, [](TModuleDevicePages* p) { Type(p->edABBoffset, QStringLiteral("1234")); },
       [](const TModuleBlock& b) { EXPECT_EQ(Bytes(b.bytes.begin() + 14, b.bytes.begin() + 16), (Bytes{0xD2, 0x04})); }},
      {mtHeatSystem,
       [](TModuleDevicePages* p) {
         Choose(p->cbHEATType1, 1);
         // Ticking item 2 sets bit 2 of the enable mask, so the expected block is heat template 1
         // with EnableMask 4.
         p->vlTemeperaturesParameters1->topLevelItem(2)->setCheckState(0, Qt::Checked);
       },
       [](const TModuleBlock& b) {
         THeatBlock expected = HeatTemplates()[1];
         expected.set(THeatBlock::EnableMask, 4);
         EXPECT_EQ(b.bytes, expected.bytes);
       }},
  };
  M start = device.model().modules;
  // Slots 1 to 4 get the four case types in order before the device's record is sealed and
  // replaced, so each page is reachable after connect.
  for (std::size_t k = 0; k < 4; ++k) ApplyModuleTemplate(start, k + 1, cases[k].type);
  SealModuleConfig(start);
  device.model().modules = start;
  connect();
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  TModuleDevicePages* pages = main->moduleEditor()->devicePages();
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(cases[k].type);
    main->moduleEditor()->selectSlot(int(k) + 1);
    cases[k].edit(pages);
  }
  // Questions are counted here so the write is shown to add exactly one, its confirmation.
  const int questions = prompt.questions.size();
  prompt.answers = {true};
  write();
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("reading it back shows the same settings")))
      << prompt.messages[0].toStdString();
  EXPECT_EQ(prompt.questions.size(), questions + 1);
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(cases[k].type);
    EXPECT_EQ(device.model().modules.type(k + 1), cases[k].type);
    cases[k].check(device.model().modules.block(k + 1));
  }
  // Read again: the pages show what the device keeps.
  const int reads = device.requestCount(cmdReadModuleConfig);
  main->updateActionStates();
  ASSERT_TRUE(main->action(QStringLiteral("caReadModuleConfig1"))->isEnabled());
  main->action(QStringLiteral("caReadModuleConfig1"))->trigger();
  // The read request count proves the read was sent; the wait below lets the reply reach the
  // pages.
  ASSERT_WAIT(device.requestCount(cmdReadModuleConfig) == reads + 1);
  QTest::qWait(50);
  EXPECT_EQ(*main->context().ppFullModuleConfig(), device.model().modules);
  // Selecting each slot refills the shared device pages from the record now held, so each check
  // sees that slot's stored values.
  main->moduleEditor()->selectSlot(1);
  EXPECT_EQ(pages->edESMBDeviceCount->text(), QStringLiteral("12"));
  EXPECT_TRUE(pages->edESMB_EPQS->isChecked());
  main->moduleEditor()->selectSlot(2);
  EXPECT_EQ(pages->lvElgDeviceList->topLevelItemCount(), 1);
  main->moduleEditor()->selectSlot(3);
  EXPECT_EQ(pages->edABBoffset->text(), QStringLiteral("1234"));
  main->moduleEditor()->selectSlot(4);
  // Heat type index 1, chosen before the write, shows as "Temperatures" after the read.
  EXPECT_EQ(pages->cbHEATType1->currentText(), QStringLiteral("Temperatures"));
  EXPECT_EQ(pages->vlTemeperaturesParameters1->topLevelItem(2)->checkState(0), Qt::Checked);
}

// The lighting commands go to the device as 0x0023 with the request bytes;
// the device answers nothing of its own, so the status bar says "sent".
TEST_F(ModuleWriteTest, LightingCommandsReachTheDevice) {
  std::vector<Bytes> got;
  // Each module transaction request payload is stored so its bytes can be compared in full.
  device.model().setHandler(cmdModuleTransaction, [&got](const uint8_t* p, std::size_t n) {
    got.emplace_back(p, p + n);
    return std::vector<sim::Reply>{};
  });
  M start = device.model().modules;
  ApplyModuleTemplate(start, 2, mtABB);
  SealModuleConfig(start);
  device.model().modules = start;
  connect();
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  main->moduleEditor()->selectSlot(2);
  const uint32_t id = uint32_t(device.model().config.get(TDeviceConfig::ID));
  // The device ID is laid out as four bytes, lowest first.
  const Bytes idBytes = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
  // Every request starts with the same head: the write flag at byte 2, the device ID at bytes 6 to
  // 9, then four zero bytes.
  auto head = [&idBytes](uint8_t writeFlag) {
    Bytes b = {0x96, 0x00, writeFlag, 0x00, 0x00, 0x00};
    b.insert(b.end(), idBytes.begin(), idBytes.end());
    b.insert(b.end(), {0x00, 0x00, 0x00, 0x00});
    return b;
  };
  auto run = [this](const char* name) {
    main->updateActionStates();
    QAction* a = main->action(QString::fromLatin1(name));
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
  };

  run("caABBLightOn");
  ASSERT_WAIT(got.size() == 1);
  Bytes lightOn = head(1);
  lightOn.insert(lightOn.end(), {0x02, 0x00, 0x00, 0x00, 0x64, 0x00});
  // Requests sent with write flag 1 are padded with zeros to 98 bytes; the scheduler request, sent
  // with flag 0, is not padded.
  lightOn.resize(98, 0);
  EXPECT_EQ(got[0], lightOn);
  EXPECT_TRUE(main->statusBar()->currentMessage().contains(QStringLiteral("\"ABB light on\" sent")))
      << main->statusBar()->currentMessage().toStdString();

  run("caABBGetScheduler");
  ASSERT_WAIT(got.size() == 2);
  Bytes scheduler = head(0);
  scheduler.insert(scheduler.end(), {0x07, 0x00, 0x00, 0x00});
  EXPECT_EQ(got[1], scheduler);

  // A reset asks first; No sends nothing.
  prompt.answers = {false};
  run("caABBreset");
  // The question is asked at once; the wait lets any send in flight arrive before checking that
  // none did.
  EXPECT_EQ(prompt.questions.size(), 1);
  QTest::qWait(50);
  EXPECT_EQ(got.size(), 2u);

  // A field out of range is named and nothing is sent.
  TModuleDevicePages* pages = main->moduleEditor()->devicePages();
  // The page refuses 70000, and the message names the Level field instead of sending.
  Type(pages->edLevel, QStringLiteral("70000"));
  run("caABBSetLight");
  ASSERT_FALSE(prompt.messages.isEmpty());
  EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("Level/(On/Off):"))) << prompt.messages.last().toStdString();
  Type(pages->edLevel, QStringLiteral("1"));
  Type(pages->edLampID, QStringLiteral("513"));
  run("caABBrealyOnOff");
  ASSERT_WAIT(got.size() == 3);
  Bytes relay = head(1);
  // Level 1 and lamp 513 (0x0201, low byte first) now pass the checks, so this relay request is
  // sent and padded like the light-on one.
  relay.insert(relay.end(), {0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x00});
  relay.resize(98, 0);
  EXPECT_EQ(got[2], relay);
}

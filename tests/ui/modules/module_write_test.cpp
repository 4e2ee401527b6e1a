// The modules page against a simulated device over loopback: read, edit,
// write, read back and compare; a device that does not keep what was
// written; a module file on the pages when a device's record arrives.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "core/fleet/backup_store.h"
#include "core/link/commands.h"
#include "core/modules/module_types.h"
#include "core/shell/ini.h"
#include "support/app_fixture.h"
#include "support/wait.h"
#include "sim/server/sim_device.h"
#include "ui/link/ethernet_session.h"
#include "ui/modules/module_editor.h"
#include "ui/shell/main_form.h"
#include "ui_all_modules_page.h"

using namespace tarn;
using namespace tarn::ui;

namespace {
using M = TFullModuleConfig;

void Choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}
void Type(QLineEdit* box, const QString& text) {
  box->setText(text);
  emit box->textEdited(text);
}

class ModuleWriteTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
    main = std::make_unique<TfmMainForm>();
    main->show();
    u = main->moduleEditor()->allModules()->controls();
  }
  void TearDown() override {
    main.reset();
    test::AppFixture::TearDown();
  }
  void connect() {
    main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Boiler house"));
  }
  void write() {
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
  ASSERT_WAIT(main->ppFullModuleConfig != nullptr);
  const M before = device.model().modules;
  main->moduleEditor()->selectSlot(5);
  ASSERT_EQ(main->ppFullModuleConfig->type(5), mtEmpty);
  Choose(u->cbChangeModule1, mtMODBUSReader);
  Type(u->edTarnPort1, QStringLiteral("4100"));
  EXPECT_TRUE(main->pagesEdited());

  prompt.answers = {true};
  write();
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("Really change module configuration"))) << prompt.questions[0].toStdString();
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("Boiler house")));
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("reading it back shows the same settings")))
      << prompt.messages[0].toStdString();
  EXPECT_EQ(device.requestCount(cmdWriteModuleConfig), 1);
  const M& now = device.model().modules;
  EXPECT_EQ(now.get(M::TarnPort), 4100);
  EXPECT_EQ(now.type(5), mtMODBUSReader);
  EXPECT_EQ(now.block(5), ModuleTemplates()[mtMODBUSReader]);
  EXPECT_EQ(now.block(0), before.block(0));
  EXPECT_EQ(*main->ppFullModuleConfig, now);
  EXPECT_FALSE(main->pagesEdited());
  // The backup holds what the device had before.
  const auto backups = BackupStore(App().paths.ProgramSettingsDir).list(device.model().config.get(TDeviceConfig::ID));
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].kind, BackupKind::Modules);
  std::string saved;
  ASSERT_TRUE(ReadFileBytes(backups[0].path, saved));
  EXPECT_EQ(saved, std::string(before.bytes.begin(), before.bytes.end()));
}

TEST_F(ModuleWriteTest, ADeviceThatDoesNotKeepTheRecordIsNamedWithTheFieldsThatDiffer) {
  // This device stores every module setting but the TCP port.
  device.model().setHandler(cmdWriteModuleConfig, [this](const uint8_t* p, std::size_t n) {
    M incoming;
    DecodeFullModuleConfig(p, n, incoming);
    incoming.set(M::TarnPort, device.model().modules.get(M::TarnPort));
    SealModuleConfig(incoming);
    device.model().modules = incoming;
    return std::vector<sim::Reply>{};
  });
  connect();
  ASSERT_WAIT(main->ppFullModuleConfig != nullptr);
  Type(u->edTarnPort1, QStringLiteral("4100"));
  prompt.answers = {true};
  write();
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("failed"))) << prompt.messages[0].toStdString();
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("TCP port: 4100 -> 37777"))) << prompt.messages[0].toStdString();
  EXPECT_FALSE(prompt.messages[0].contains(QStringLiteral("written to"))) << prompt.messages[0].toStdString();
  EXPECT_TRUE(main->pagesEdited());  // the edit was not confirmed
}

TEST_F(ModuleWriteTest, AModuleFileOnThePagesIsReplacedOnlyWhenTheUserSaysSoAndCanBeWritten) {
  M file = device.model().modules;
  ApplyModuleTemplate(file, 4, mtMBusDevice);
  file.set(M::TarnPort, 4200);
  SealModuleConfig(file);
  ASSERT_TRUE(WriteFileAtomic(data.file("site.modconf"), std::string(file.bytes.begin(), file.bytes.end())));
  main->OpenConfigurationFile(QString::fromStdString(data.file("site.modconf")));
  ASSERT_EQ(main->ppFullModuleConfig, &main->FileModuleConfig);

  prompt.answers = {false};  // keep the file on the pages
  connect();
  ASSERT_WAIT(prompt.questions.size() == 1);
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("site.modconf"))) << prompt.questions[0].toStdString();
  QTest::qWait(50);
  EXPECT_EQ(main->ppFullModuleConfig, &main->FileModuleConfig);
  EXPECT_EQ(u->edTarnPort1->text(), QStringLiteral("4200"));

  prompt.answers = {true};
  write();
  ASSERT_WAIT(prompt.messages.size() == 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("reading it back shows the same settings")))
      << prompt.messages[0].toStdString();
  EXPECT_EQ(device.model().modules.get(M::TarnPort), 4200);
  EXPECT_EQ(device.model().modules.type(4), mtMBusDevice);

  // Module edits not yet written: a read asks, and No keeps them.
  Type(u->edTarnPort1, QStringLiteral("4300"));
  prompt.answers = {false};
  const int reads = device.requestCount(cmdReadModuleConfig);
  main->action(QStringLiteral("caReadModuleConfig1"))->trigger();
  ASSERT_WAIT(prompt.questions.size() == 3);
  EXPECT_EQ(device.requestCount(cmdReadModuleConfig), reads + 1);
  EXPECT_EQ(u->edTarnPort1->text(), QStringLiteral("4300"));
  EXPECT_TRUE(main->pagesEdited());
}

TEST_F(ModuleWriteTest, RestartSendsTheSelectedSlot) {
  connect();
  ASSERT_WAIT(main->ppFullModuleConfig != nullptr);
  main->moduleEditor()->selectSlot(1);
  Choose(u->cbChangeModule1, mtMBusDevice);
  main->updateActionStates();
  QAction* restart = main->action(QStringLiteral("caRestartModule1"));
  ASSERT_TRUE(restart->isEnabled());
  restart->trigger();
  ASSERT_WAIT(device.model().lastRestartedModule == 1);
  ASSERT_WAIT(prompt.messages.contains(QStringLiteral("Started selected module")));
  // An empty slot cannot be restarted.
  main->moduleEditor()->selectSlot(3);
  ASSERT_EQ(main->ppFullModuleConfig->type(3), mtEmpty);
  main->updateActionStates();
  EXPECT_FALSE(restart->isEnabled());
}

// The modem script lists, the command dialog and the SMS page through the
// real widgets, editing the main window's current configuration.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "core/config/modem_scripts.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "ui/config/config_editor.h"
#include "ui/config/modem_command_dialog.h"
#include "ui/config/modem_scripts_editor.h"
#include "ui/config/sms_page.h"
#include "ui/shell/main_form.h"
#include "ui_modem_command_dialog.h"
#include "ui_sms_page.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Each test starts from a version 412 configuration with default Dial, HangUp and Listen scripts
// and one SMS firewall number. The main window is bound to `full` and its pages are filled from
// it, so edits on the pages land in `full`.
class ModemPagesTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    TDeviceConfig c;
    c.set(TDeviceConfig::DeviceType, 1);
    c.set(TDeviceConfig::Version, 412);
    for (ModemScript s : {ModemScript::Dial, ModemScript::HangUp, ModemScript::Listen}) DefaultScript(c, s);
    TSMS_Configuration sms;
    sms.set(TSMS_Configuration::FireWall[0], std::string("+37061111111"));
    sms.set(TSMS_Configuration::FWCount, 1);
    c.set(TDeviceConfig::ver400::SMS, sms);
    full.set(TFullDeviceConfig::Config, c);
    main = std::make_unique<TfmMainForm>();
    // The record is bound before GetDeviceConfig fills the pages, so the editors write into
    // `full`.
    main->context().setDeviceRecord(&full);
    main->GetDeviceConfig(full);
    scripts = main->configEditor()->modemScripts();
  }
  // Returns a copy, read anew on each call, so it shows the edits made since the last call.
  TDeviceConfig cfg() const { return full.get(TFullDeviceConfig::Config); }
  // "Edit" as the user clicks it: enabled, as a USB link enables the list
  // buttons, by the update pass.
  void clickEdit() {
    // Stands in for a bound USB link. The update pass then decides whether Edit is enabled.
    main->setModemListButtonsEnabled(true);
    main->updateActionStates();
    QPushButton* b = scripts->button(ModemScript::Dial, "btEditCommand");
    ASSERT_TRUE(b->isEnabled());
    b->click();
  }
  // The dialog answers OK with these values.
  void answerDialog(const QString& cmd, const QString& answer, const QString& wait) {
    // Replaces the modal dialog. The values are captured by copy, and the title is kept for
    // checks.
    scripts->runDialog = [=](TfmModemCommand& d) {
      dialogTitle = d.windowTitle();
      test::TypeInto(d.controls()->edCommand1, cmd);
      test::TypeInto(d.controls()->edAnswer1, answer);
      test::TypeInto(d.controls()->edWait1, wait);
      return true;
    };
  }

  TFullDeviceConfig full;
  std::unique_ptr<TfmMainForm> main;
  TModemScriptsEditor* scripts = nullptr;
  QString dialogTitle;
};

}  // namespace

TEST_F(ModemPagesTest, ListsShowTheirLimitAndTheCaret) {
  // Dial shows five rows and HangUp two, each list's limit.
  EXPECT_EQ(scripts->list(ModemScript::Dial)->topLevelItemCount(), 5);
  EXPECT_EQ(scripts->list(ModemScript::HangUp)->topLevelItemCount(), 2);
  EXPECT_EQ(scripts->list(ModemScript::Dial)->topLevelItem(4)->text(0), QStringLiteral("ATD*99***1#^"));
  EXPECT_EQ(scripts->list(ModemScript::Dial)->topLevelItem(4)->text(2), QStringLiteral("30"));
}

TEST_F(ModemPagesTest, AddToAFullListSaysSoAndEditWritesTheEntry) {
  scripts->addCommand(ModemScript::HangUp);
  // HangUp already holds its two commands, so Add only tells the user.
  EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("This list have only 2 modem commands")});

  QTreeWidget* dial = scripts->list(ModemScript::Dial);
  dial->setCurrentItem(dial->topLevelItem(4));
  answerDialog(QStringLiteral("ATD*99#^"), QStringLiteral("CONNECT^"), QStringLiteral("abc"));
  scripts->editCommand(ModemScript::Dial);
  EXPECT_EQ(dialogTitle, QStringLiteral("Edit Modem command"));
  const t_modem_command e = cfg().get(TDeviceConfig::Dial[4]);
  EXPECT_EQ(e.get(t_modem_command::Command), "ATD*99#\r");
  // The wait "abc" is not a number, and the entry gets 1.
  EXPECT_EQ(e.get(t_modem_command::Wait), 1);  // not a number
  EXPECT_EQ(dial->topLevelItem(4)->text(0), QStringLiteral("ATD*99#^"));

  answerDialog(QString(), QStringLiteral("OK"), QStringLiteral("1"));
  scripts->editCommand(ModemScript::Dial);
  // An empty command is refused with a message, and the entry keeps its previous value.
  EXPECT_EQ(prompt.messages.last(), QStringLiteral("Empty command or answer string"));
  EXPECT_EQ(cfg().get(TDeviceConfig::Dial[4]), e);
}

TEST_F(ModemPagesTest, DeleteAsksAndAddFillsTheFreedRowWithThePreset) {
  QTreeWidget* dial = scripts->list(ModemScript::Dial);
  dial->setCurrentItem(dial->topLevelItem(1));
  prompt.answers = {true};
  QTest::keyClick(dial, Qt::Key_Delete);
  EXPECT_EQ(prompt.questions, QStringList{QStringLiteral("Really you want delete selected modem command ?")});
  // Deleting row 1 moves the later entries up, so the last one, Dial[4], is freed.
  EXPECT_TRUE(cfg().get(TDeviceConfig::Dial[4]).empty());
  EXPECT_EQ(dial->topLevelItem(1)->text(0), QStringLiteral("ATE0V1&D2^"));

  QString preset;
  scripts->runDialog = [&](TfmModemCommand& d) {
    preset = d.windowTitle() + QLatin1Char('|') + d.controls()->edCommand1->text() + QLatin1Char('|') +
             d.controls()->edAnswer1->text();
    return true;
  };
  // Insert opens the add dialog preset with "AT" and "OK", and OK writes it into the freed
  // Dial[4].
  QTest::keyClick(dial, Qt::Key_Insert);
  EXPECT_EQ(preset, QStringLiteral("Add Modem command|AT|OK"));
  EXPECT_EQ(cfg().get(TDeviceConfig::Dial[4]).get(t_modem_command::Command), "AT");
}

TEST_F(ModemPagesTest, ButtonsWorkOnUsbOnly) {
  main->updateActionStates();
  // Without a USB link the list buttons stay disabled.
  EXPECT_FALSE(scripts->button(ModemScript::Dial, "btDefaultCommands")->isEnabled());
  main->setModemListButtonsEnabled(true);  // a USB link is bound
  main->updateActionStates();
  QPushButton* defaults = scripts->button(ModemScript::Dial, "btDefaultCommands");
  ASSERT_TRUE(defaults->isEnabled());
  TDeviceConfig c = cfg();
  // Dial[5] lies beyond the five shown rows.
  c.set(TDeviceConfig::Dial[5], cfg().get(TDeviceConfig::Dial[0]));  // something in the hidden entry
  full.set(TFullDeviceConfig::Config, c);
  // The list's own commands go only when the user agrees.
  prompt.answers = {false};
  defaults->click();
  EXPECT_EQ(prompt.questions.size(), 1);
  // After No, even the hidden entry is kept.
  EXPECT_FALSE(cfg().get(TDeviceConfig::Dial[5]).empty());
  prompt.answers = {true};
  defaults->click();
  EXPECT_TRUE(cfg().get(TDeviceConfig::Dial[5]).empty());  // the hidden entry too
  // Defaults over defaults: nothing to lose, nothing asked.
  defaults->click();
  // The third click replaces defaults with defaults. No question is asked, so the count stays 2.
  EXPECT_EQ(prompt.questions.size(), 2);
}

TEST_F(ModemPagesTest, SmsSwitchesTouchOnlyTheirBitAndTheGridPacksNumbers) {
  Ui::TSmsPage* s = main->configEditor()->smsPage()->controls();
  const auto functions = Nested(TDeviceConfig::ver400::SMS, TSMS_Configuration::Functions);
  s->cbSendRestarted->setChecked(true);
  // The restart switch sets only 0x40.
  EXPECT_EQ(cfg().get(functions), 0x40u);
  s->cbSendPowerOff->setChecked(true);
  s->cbSendRestarted->setChecked(false);
  // Power off sets 0x01, and clearing restart removes only 0x40.
  EXPECT_EQ(cfg().get(functions), 0x01u);

  EXPECT_EQ(s->vleUserKeys->item(0, 1)->text(), QStringLiteral("+37061111111"));
  s->vleUserKeys->item(0, 1)->setText(QString());
  s->vleUserKeys->item(1, 1)->setText(QStringLiteral("+37062222222"));
  s->vleUserKeys->item(4, 1)->setText(QStringLiteral("+37065555555"));
  TDeviceConfig c = cfg();
  // Rows 0 (now empty), 1 and 4 are packed into the first two FireWall slots, and FWCount becomes
  // 2.
  main->SetDeviceConfig(c);
  const TSMS_Configuration sms = c.get(TDeviceConfig::ver400::SMS);
  EXPECT_EQ(sms.get(TSMS_Configuration::FWCount), 2);
  EXPECT_EQ(sms.get(TSMS_Configuration::FireWall[0]), "+37062222222");
  EXPECT_EQ(sms.get(TSMS_Configuration::FireWall[1]), "+37065555555");
}

TEST_F(ModemPagesTest, ConfirmingAnEditKeepsAFullCommandAndAnswerWhole) {
  // 50 and 10 bytes: the whole field, no NUL.
  const std::string command(50, 'C'), answer(10, 'A');
  TDeviceConfig c = cfg();
  t_modem_command e = c.get(TDeviceConfig::Dial[0]);
  e.set(t_modem_command::Command, command);
  e.set(t_modem_command::Answer, answer);
  c.set(TDeviceConfig::Dial[0], e);
  full.set(TFullDeviceConfig::Config, c);
  scripts->showAll();
  scripts->list(ModemScript::Dial)->setCurrentItem(scripts->list(ModemScript::Dial)->topLevelItem(0));
  // Confirms without typing, so the fields go back as the dialog received them.
  scripts->runDialog = [](TfmModemCommand&) { return true; };  // only confirmed
  clickEdit();
  EXPECT_EQ(cfg().get(TDeviceConfig::Dial[0]).get(t_modem_command::Command), command);
  // Both fields fill their whole width and must come back unchanged.
  EXPECT_EQ(cfg().get(TDeviceConfig::Dial[0]).get(t_modem_command::Answer), answer);
}

TEST_F(ModemPagesTest, AnEditStartedForOneDeviceNeverLandsInAnother) {
  TFullDeviceConfig other = full;
  scripts->list(ModemScript::Dial)->setCurrentItem(scripts->list(ModemScript::Dial)->topLevelItem(0));
  const TDeviceConfig before = cfg();
  scripts->runDialog = [&](TfmModemCommand& d) {
    // Meanwhile another device takes the main window.
    main->context().setDeviceRecord(&other);
    // The window switches to another record while this dialog is open.
    main->GetDeviceConfig(other);
    test::TypeInto(d.controls()->edCommand1, QStringLiteral("ATD555"));
    return true;
  };
  clickEdit();
  EXPECT_EQ(other.get(TFullDeviceConfig::Config), before);
  // Neither record received the edit, and the user is told it was not applied.
  EXPECT_EQ(cfg(), before);
  ASSERT_FALSE(prompt.messages.isEmpty());
  EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("not applied")));
}

TEST_F(ModemPagesTest, TheSmsPasswordBoxShowsOnlyWhatTheRecordHolds) {
  Ui::TSmsPage* s = main->configEditor()->smsPage()->controls();
  const auto password = Nested(TDeviceConfig::ver400::SMS, TSMS_Configuration::Password);
  TDeviceConfig c = cfg();
  c.set(password, 87654321u);  // eight digits
  full.set(TFullDeviceConfig::Config, c);
  main->GetDeviceConfig(full);
  EXPECT_EQ(s->edSMS_Password->text(), QStringLiteral("87654321"));
  s->edSMS_Password->setFocus();
  s->edSMS_Password->selectAll();
  QTest::keyClicks(s->edSMS_Password, QStringLiteral("12x3"));
  // The 'x' is not taken, so "12x3" is stored as 123.
  EXPECT_EQ(cfg().get(password), 123u);
  s->edSMS_Password->clear();
  // An empty edit stores nothing. After editing finishes the box shows the stored 123 again.
  emit s->edSMS_Password->textEdited(QString());  // nothing to store
  emit s->edSMS_Password->editingFinished();
  EXPECT_EQ(cfg().get(password), 123u);
  EXPECT_EQ(s->edSMS_Password->text(), QStringLiteral("123"));
}

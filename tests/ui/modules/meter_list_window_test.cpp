// The meter list against a simulated device over loopback: read into the
// "Meter device list" window, edit, write to the slot it came from; the
// window's grid keys, "Auto numeric" and CSV exchange.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "core/fleet/backup_store.h"
#include "core/link/commands.h"
#include "core/modules/bit_field.h"
#include "core/shell/ini.h"
#include "sim/server/sim_device.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/wait.h"
#include "ui/link/link_session.h"
#include "ui/modules/meter_list_window.h"
#include "ui/modules/module_editor.h"
#include "ui/base/app_context.h"
#include "ui/base/dialog_runner.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Each test gets a simulated device whose first two slots are marked to read their meter lists,
// and a shown main form. The device runs on endpoints picked at start, so connectAndSelect takes
// its address and port from the device rather than fixed values.
class MeterListWindowTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    // Slots 1 and 2 of the simulated device read their meter lists.
    for (std::size_t slot : {0, 1}) {
      // The block is read, changed and written back, so the other bits of each slot's block keep
      // the model's values.
      TModuleBlock b = device.model().modules.block(slot);
      setBits(b, TMBusBlock::FromMeterList, 1);
      device.model().modules.setBlock(slot, b);
    }
    // The seal is computed over the blocks as they now stand, so it has to come after the loop.
    SealModuleConfig(device.model().modules);
    // A failed start stops SetUp here, and the reason the device gives in why is printed with the
    // failure.
    ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
    main = std::make_unique<TfmMainForm>();
    main->show();
  }
  void TearDown() override {
    // The scripts capture the test's locals by reference, so the script is cleared before those
    // locals are gone and before the form is destroyed.
    SetDialogScript({});
    main.reset();
    test::AppFixture::TearDown();
  }
  // Connects under the name "Boiler house", which later questions must name. It waits until the
  // context holds a full module configuration and the firmware value the tests expect, and only
  // then picks the slot.
  void connectAndSelect(int slot) {
    main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Boiler house"));
    ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr && main->context().FirmwareVersionUp46() == 47);
    main->moduleEditor()->selectSlot(slot);
  }
  void trigger(const char* name) {
    // Action states are refreshed first, so the enabled state reflects the current connection and
    // slot. A disabled action fails the test instead of doing nothing.
    main->updateActionStates();
    QAction* a = main->action(QString::fromLatin1(name));
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
  }
  static QStringList Column(QTableWidget* g, int col) {
    QStringList s;
    // A row with no item in that column gives an empty string, so the list always has one entry
    // per row.
    for (int r = 0; r < g->rowCount(); ++r) s << (g->item(r, col) ? g->item(r, col)->text() : QString());
    return s;
  }
  std::vector<MeterEntry> meters(std::size_t slot) {
    // Decodes the device's stored list for a zero-based slot with the form it was stored in, so
    // the tests compare entries rather than raw bytes.
    return MeterEntries(device.model().meterLists.lists[slot], device.model().meterLists.forms[slot]);
  }
  bool messaged(const QString& part) {
    // A substring of any message is enough; the order of messages is not checked.
    for (const QString& m : prompt.messages)
      if (m.contains(part)) return true;
    return false;
  }

  // Filled by device.start when it fails.
  QString why;
  sim::SimDevice device;
  std::unique_ptr<TfmMainForm> main;
};

}  // namespace

TEST_F(MeterListWindowTest, ReadOpensTheWindowAndItsGridIsWrittenToTheSameSlot) {
  connectAndSelect(0);
  int opened = 0;
  // The script runs while the read's window is open. All checks on the window and the write happen
  // inside it, and returning Rejected then closes it.
  SetDialogScript([&](QDialog& d) {
    auto* w = qobject_cast<TfmMeterDeviceList*>(&d);
    EXPECT_NE(w, nullptr);
    if (!w) return int(QDialog::Rejected);
    ++opened;
    // Column 1 holds the meter IDs and column 2 their numbers, in the device's order.
    EXPECT_EQ(Column(w->grid(), 1), (QStringList{QStringLiteral("12345678"), QStringLiteral("12345679"),
                                                 QStringLiteral("4000000000")}));
    EXPECT_EQ(Column(w->grid(), 2), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("250")}));
    EXPECT_EQ(w->form(), MeterListForm::Long);
    // Each line is row;ID;number. The import replaces the grid, which is why only the two imported
    // meters reach the device.
    EXPECT_TRUE(w->importText("1;900;5\n2;901;6\n"));
    // Answers the write's confirmation question with Yes.
    prompt.answers = {true};
    w->findChild<QPushButton*>(QStringLiteral("btWriteMeterList"))->click();
    // The write runs while the window is still open; the wait ends once the device has stored the
    // list once.
    EXPECT_WAIT(device.model().meterLists.stores == 1);
    return int(QDialog::Rejected);
  });
  trigger("caReadMeterList");
  ASSERT_WAIT(opened == 1);
  EXPECT_EQ(device.requestCount(cmdReadMeterList), 10);  // the window's read, then the slot's list for the backup
  EXPECT_EQ(device.requestCount(cmdWriteMeterList), 5);  // the long form: 500 x 4 + 354
  EXPECT_EQ(meters(0), (std::vector<MeterEntry>{{900, 5}, {901, 6}}));
  ASSERT_FALSE(prompt.questions.isEmpty());
  // The slot is shown one-based: index 0 is "slot 1". The connection name is part of the question.
  EXPECT_TRUE(prompt.questions.last().contains(QStringLiteral("slot 1"))) << prompt.questions.last().toStdString();
  EXPECT_TRUE(prompt.questions.last().contains(QStringLiteral("Boiler house"))) << prompt.questions.last().toStdString();
  EXPECT_WAIT(messaged(QStringLiteral("Meter list stored")));

  // The list read from slot 1 is not written to slot 2.
  main->moduleEditor()->selectSlot(1);
  // The list held was read from index 0. Writing it from index 1 is refused with a message, and
  // the write count stays at the 5 of the first write.
  trigger("caWriteMeterList");
  EXPECT_TRUE(messaged(QStringLiteral("read from slot 1")));
  EXPECT_EQ(device.requestCount(cmdWriteMeterList), 5);
}

TEST_F(MeterListWindowTest, TheShortFormRefusesMoreThan380MetersNamingTheRow) {
  // Slot index 1 is stored in the short form.
  connectAndSelect(1);
  std::string many;
  // 381 lines: one more than the short form's 380 meters.
  for (int i = 1; i <= 381; ++i) many += std::to_string(i) + ";" + std::to_string(5000 + i) + ";1\n";
  SetDialogScript([&](QDialog& d) {
    auto* w = qobject_cast<TfmMeterDeviceList*>(&d);
    if (!w) return int(QDialog::Rejected);
    EXPECT_EQ(w->form(), MeterListForm::Short);
    const QStringList before = Column(w->grid(), 1);
    EXPECT_FALSE(w->importText(many));  // the file is refused whole
    EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("Line 381"))) << prompt.messages.last().toStdString();
    // A refused file leaves the grid as it was.
    EXPECT_EQ(Column(w->grid(), 1), before);
    // Rows typed past the form's room: the write is refused before sending.
    for (int i = 0; i < 381; ++i) {
      const int r = w->grid()->rowCount();
      w->grid()->insertRow(r);
      w->grid()->setItem(r, 1, new QTableWidgetItem(QString::number(7000 + i)));
      w->grid()->setItem(r, 2, new QTableWidgetItem(QStringLiteral("3")));
    }
    w->findChild<QPushButton*>(QStringLiteral("btWriteMeterList"))->click();
    EXPECT_TRUE(prompt.messages.last().startsWith(QStringLiteral("Bad parameter"))) << prompt.messages.last().toStdString();
    EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("Row 381")));
    return int(QDialog::Rejected);
  });
  trigger("caReadMeterList");
  // 4 read requests are one read of the short form, which is one fewer request than the long
  // form's 5.
  ASSERT_WAIT(device.requestCount(cmdReadMeterList) == 4 && !prompt.messages.isEmpty());
  // Gives a stray write time to reach the device before the zero count is checked.
  QTest::qWait(50);
  EXPECT_EQ(device.requestCount(cmdWriteMeterList), 0);
  // The device still holds its 2 meters.
  EXPECT_EQ(meters(1).size(), 2u);
}

TEST_F(MeterListWindowTest, AListThatNeverMatchesItsCrcIsNotShown) {
  connectAndSelect(0);
  // Each read of the list comes back failing its CRC.
  device.model().meterLists.damagedReads = 100;
  int opened = 0;
  SetDialogScript([&](QDialog&) {
    ++opened;
    return int(QDialog::Rejected);
  });
  trigger("caReadMeterList");
  ASSERT_WAIT(messaged(QStringLiteral("could not be read")));
  // One long-form read is 5 requests, so 15 shows the read was tried three times before giving up.
  EXPECT_EQ(device.requestCount(cmdReadMeterList), 5 * 3);
  EXPECT_EQ(opened, 0);
  auto* session = qobject_cast<LinkSession*>(main->boundLink());
  ASSERT_NE(session, nullptr);
  // Nothing is held from the failed read, so there is no list to write later.
  EXPECT_FALSE(session->meterList.read);
}

TEST_F(MeterListWindowTest, GridKeysAutoNumericAndExport) {
  // The window is built directly with no device; only its grid, keys and export are exercised.
  TfmMeterDeviceList w(main.get());
  HeldMeterList held;
  held.read = true;
  held.form = MeterListForm::Short;
  // Receives BuildMeterList's error text, which a valid list leaves unused.
  std::string unused;
  held.list = *BuildMeterList({{11, 1}, {22, 2}, {33, 10}, {44, 0}, {55, 0}}, MeterListForm::Short, unused);
  w.showList(held, QStringLiteral("TEST"));
  QTableWidget* g = w.grid();
  ASSERT_EQ(g->rowCount(), 5);

  // Auto numeric starts from the current row: rows 0 to 2 keep 1, 2 and 10, and rows 3 and 4,
  // which held 0, become 11 and 12.
  g->setCurrentCell(2, 2);
  w.autoNumeric();
  EXPECT_EQ(Column(g, 2), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("10"),
                                       QStringLiteral("11"), QStringLiteral("12")}));

  // Key events go straight to the grid, as if it had focus.
  auto key = [g](int k, const QString& text = QString()) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(g, &e);
  };
  g->setCurrentCell(4, 1);
  key(Qt::Key_Down);  // the last row has an ID: a numbered row is appended
  ASSERT_EQ(g->rowCount(), 6);
  // Column 0 numbers the rows: the appended sixth row is "6".
  EXPECT_EQ(g->item(5, 0)->text(), QStringLiteral("6"));
  key(Qt::Key_Up);  // the empty last row goes again
  EXPECT_EQ(g->rowCount(), 5);
  g->setCurrentCell(0, 1);
  // Delete removes the current row and renumbers column 0, so the first row now holds ID 22 and is
  // numbered 1.
  key(Qt::Key_Delete);
  EXPECT_EQ(Column(g, 1).first(), QStringLiteral("22"));
  EXPECT_EQ(Column(g, 0).first(), QStringLiteral("1"));

  // Sorting by a header compares texts, not numbers: "100" comes before "4".
  ASSERT_TRUE(test::TypeIntoCell(g, 0, 1, QStringLiteral("4")));
  ASSERT_TRUE(test::TypeIntoCell(g, 3, 1, QStringLiteral("100")));
  emit g->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(Column(g, 1), (QStringList{QStringLiteral("100"), QStringLiteral("33"), QStringLiteral("4"),
                                       QStringLiteral("44")}));

  g->item(0, 1)->setText(QStringLiteral("1 2"));  // as an imported file may hold it (no key puts a space there): quoted
  // The name picked has no extension; the export adds ".csv".
  prompt.files = {QString::fromStdString(data.file("out"))};
  w.exportList();
  std::string text;
  ASSERT_TRUE(ReadFileBytes(data.file("out.csv"), text));
  // Sorting moved whole rows, so column 0 keeps each row's old number: 4, 2, 1, 3. Fields are
  // separated by ";" and lines end in CRLF.
  EXPECT_EQ(text, "4;\"1 2\";12\r\n2;33;10\r\n1;4;2\r\n3;44;11\r\n");
  EXPECT_EQ(prompt.lastFileRequest->title, QStringLiteral("Export meter list"));
}

TEST_F(MeterListWindowTest, QvuT4UpdateSendsTenthsAndShowsTheAnswer) {
  // The slot's type is the one whose page has the T4 field.
  connectAndSelect(1);  // type 1
  QLineEdit* t4 = main->findChild<QLineEdit*>(QStringLiteral("edqvu4T4update"));
  ASSERT_NE(t4, nullptr);
  // The field shows the device's current value before anything is sent.
  EXPECT_EQ(t4->text(), QStringLiteral("10"));
  test::TypeInto(t4, QStringLiteral("012.5"));  // the answer comes back as 12.5
  trigger("caqvu4T4update");
  // The value is sent in tenths: 12.5 becomes 125.
  ASSERT_WAIT(device.model().t4Value == 125);
  EXPECT_WAIT(t4->text() == QStringLiteral("12.5"));
  // Not a number: nothing is sent.
  test::TypeInto(t4, QStringLiteral("7000"));
  trigger("caqvu4T4update");
  // Still only the first request.
  EXPECT_EQ(device.requestCount(cmdQvuT4Update), 1);
  EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("0 to 6553.5")));
}

TEST_F(MeterListWindowTest, ChangeDeviceListUpdatesTheSlotAndKeepsWhatItHeld) {
  // Slot index 1, shown as "slot 2".
  connectAndSelect(1);  // the short form: 500 x 3 + 404
  const TMBusDeviceList& slot2 = device.model().meterLists.lists[1];
  // The raw bytes of the stored list before the update; the backup must hold exactly these.
  const std::string previousBytes(reinterpret_cast<const char*>(slot2.data()), TMBusDeviceList::kShortLength);
  const auto before = meters(1);
  int opened = 0;
  SetDialogScript([&](QDialog& d) {
    auto* w = qobject_cast<TfmMeterDeviceList*>(&d);
    if (!w) return int(QDialog::Rejected);
    ++opened;
    // One meter more; the row typed after the last one.
    const int r = w->grid()->rowCount();
    w->grid()->insertRow(r);
    w->grid()->setItem(r, 1, new QTableWidgetItem(QStringLiteral("31337")));
    w->grid()->setItem(r, 2, new QTableWidgetItem(QStringLiteral("44")));
    // The first click is answered No, the second Yes.
    prompt.answers = {false, true};
    QPushButton* change = w->findChild<QPushButton*>(QStringLiteral("btChangeDeviceList"));
    EXPECT_EQ(change->text(), QStringLiteral("Change device list"));
    change->click();  // "No": nothing is read or sent
    EXPECT_EQ(prompt.questions.size(), 1);
    QTest::qWait(50);
    // Still only the window's own read: nothing was read for the backup after the No.
    EXPECT_EQ(device.requestCount(cmdReadMeterList), 4);
    change->click();
    EXPECT_WAIT(device.model().meterLists.updates == 1);
    return int(QDialog::Rejected);
  });
  trigger("caReadMeterList");
  ASSERT_WAIT(opened == 1);
  ASSERT_EQ(prompt.questions.size(), 2);
  // Three meters: the slot's two plus the typed row.
  EXPECT_TRUE(prompt.questions[1].startsWith(QStringLiteral("Really update the meter list of slot 2 (3 meters)?")))
      << prompt.questions[1].toStdString();
  EXPECT_TRUE(prompt.questions[1].contains(QStringLiteral("Boiler house")));
  EXPECT_WAIT(messaged(QStringLiteral("Meter list updated")));
  EXPECT_EQ(device.requestCount(cmdReadMeterList), 8);  // the window's read and the backup's
  // The update uses its own command: no write requests are sent and the device stores nothing.
  EXPECT_EQ(device.requestCount(cmdUpdateMeterList), 4);
  EXPECT_EQ(device.requestCount(cmdWriteMeterList), 0);
  EXPECT_EQ(device.model().meterLists.stores, 0);
  std::vector<MeterEntry> expected = before;
  expected.push_back({31337, 44});
  EXPECT_EQ(meters(1), expected);
  // The slot keeps its short form after the update.
  EXPECT_EQ(device.model().meterLists.forms[1], MeterListForm::Short);

  // Backups are listed by the device's ID from the settings folder.
  const auto kept = BackupStore(App().paths.ProgramSettingsDir).list(device.model().config.get(TDeviceConfig::ID));
  ASSERT_EQ(kept.size(), 1u);
  // The backup's slot number is one-based.
  EXPECT_EQ(kept[0].slot, 2);
  std::string saved;
  ASSERT_TRUE(ReadFileBytes(kept[0].path, saved));
  // The backup holds the list as it was before the update.
  EXPECT_EQ(saved, previousBytes);
}

TEST_F(MeterListWindowTest, NothingIsWrittenWhenTheBackupCannotBeKept) {
  connectAndSelect(0);
  // A file where the backups folder should be.
  ASSERT_TRUE(WriteFileAtomic(App().paths.ProgramSettingsDir + "/backups", "not a folder", FileSync::None));
  const auto before = meters(0);
  SetDialogScript([&](QDialog& d) {
    auto* w = qobject_cast<TfmMeterDeviceList*>(&d);
    if (!w) return int(QDialog::Rejected);
    // An edit, so there is something to write.
    EXPECT_TRUE(test::TypeIntoCell(w->grid(), 0, 2, QStringLiteral("99")));
    prompt.answers = {true};
    w->findChild<QPushButton*>(QStringLiteral("btWriteMeterList"))->click();
    EXPECT_WAIT(messaged(QStringLiteral("Write meter list failed")));
    return int(QDialog::Rejected);
  });
  trigger("caReadMeterList");
  ASSERT_WAIT(messaged(QStringLiteral("Write meter list failed")));
  EXPECT_TRUE(messaged(QStringLiteral("backup folder"))) << prompt.messages.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(messaged(QStringLiteral("Nothing was written")));
  // Both reads still happen; only the write stops.
  EXPECT_EQ(device.requestCount(cmdReadMeterList), 10);
  QTest::qWait(50);
  // Gives a stray write time to arrive before the zero count is checked.
  EXPECT_EQ(device.requestCount(cmdWriteMeterList), 0);
  EXPECT_EQ(device.model().meterLists.stores, 0);
  EXPECT_EQ(meters(0), before);
  auto* session = qobject_cast<LinkSession*>(main->boundLink());
  ASSERT_NE(session, nullptr);
  // The link's wait state shows no last command.
  EXPECT_EQ(session->deviceLink()->waitState().LastCommand, 0);
}

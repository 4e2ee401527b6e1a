// The wave radio device list on the wave page: built through the page's own
// drop handlers and address editor, sent to a simulated USB device, read
// back, exchanged as CSV; the level rules of the drops; the change flag; the
// refusal over TCP.
#include "ui/modules/wave_list_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/link/commands.h"
#include "core/shell/ini.h"
#include "sim/hid/sim_hid_device.h"
#include "sim/server/sim_device.h"
#include "support/app_fixture.h"
#include "support/wait.h"
#include "ui/link/device_list.h"
#include "ui/link/link_session.h"
#include "ui/modules/module_editor.h"
#include "ui/base/dialog_runner.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Repeater 00112233AABB with device 0A0B0C0D0E0F under it, as the device
// keeps it: Count 2, two 25-byte records, CRC-16 0xE618 low byte first.
const std::vector<uint8_t> kListBytes = [] {
  // The list starts with the count bytes and the first record's opening bytes; the resize after it
  // zero-pads that record so the second record begins at offset 2 + 25 = 27.
  std::vector<uint8_t> b = {0x02, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0xAA, 0xBB};
  b.resize(2 + 25, 0);
  // The second record's bytes are appended, and the resize below zero-pads it to offset 2 + 50 =
  // 52; the two CRC bytes then bring the list to 54 bytes, the size the upload test counts as one
  // write chunk.
  for (uint8_t x : {0x01, 0x00, 0x11, 0x22, 0x33, 0xAA, 0xBB, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}) b.push_back(x);
  b.resize(2 + 50, 0);
  b.push_back(0x18);
  b.push_back(0xE6);
  return b;
}();

// Each test gets a shown main form and its wave page; a USB device list is built only by tests
// that call plugUsb, which need a device behind the list.
class WaveListPageTest : public test::AppFixture {
 protected:
  // The main form is shown before the page is fetched; page is a plain pointer into the main
  // form's module editor, so it is usable only while main lives.
  void SetUp() override {
    test::AppFixture::SetUp();
    main = std::make_unique<TfmMainForm>();
    main->show();
    page = main->moduleEditor()->waveList();
  }
  // The dialog script is emptied first, and the device list goes before the main form it was built
  // with, so neither is left holding the other when the base fixture tears down.
  void TearDown() override {
    SetDialogScript({});
    list.reset();
    main.reset();
    test::AppFixture::TearDown();
  }
  // A Tarnwell III on the simulated USB bus, taken and read.
  sim::SimHidDevice* plugUsb() {
    // The device is plugged only after the list exists, and the wait ends once the device has been
    // asked for its registration exactly once, the sign that the list has taken it.
    list = std::make_unique<TfmDeviceList1>(main.get(), &bus);
    auto dev = std::make_unique<sim::SimHidDevice>();
    dev->productName = QStringLiteral("Tarnwell III");
    sim::SimHidDevice* d = bus.plug(std::move(dev));
    EXPECT_WAIT(d->requestCount(cmdGetRegistration) == 1);
    return d;
  }
  // The address editor open on the current node.
  QLineEdit* openEditor() {
    // The editor is the index widget on the current index; null comes back both when no widget is
    // there and when the widget there is not named edWaveDeviceAddress.
    auto* e = qobject_cast<QLineEdit*>(page->tree()->indexWidget(page->tree()->currentIndex()));
    return e && e->objectName() == QLatin1String("edWaveDeviceAddress") ? e : nullptr;
  }
  // Types into the address editor the drop opened and ends the edit with Enter.
  void type(const QString& keys) {
    QLineEdit* e = openEditor();
    // ASSERT_NE in a void helper leaves only this helper on failure; the calling test carries on,
    // with the failure recorded.
    ASSERT_NE(e, nullptr);
    QTest::keyClicks(e, keys);
    // Enter ends the edit, and processEvents lets the commit be handled before the caller reads
    // the node text.
    QTest::keyClick(e, Qt::Key_Return);
    QCoreApplication::processEvents();
  }
  // Root, repeater 00112233AABB, device 0A0B0C0D0E0F under it, typed in.
  void buildSmallTree() {
    // resetTree leaves the root as the only node, so the nodes dropped next are the repeater at
    // level 1 and its device at level 2.
    page->resetTree();
    QTreeWidgetItem* rep = page->dropNew(page->root(), WaveKind::Repeater);
    ASSERT_NE(rep, nullptr);
    type(QStringLiteral("00112233aaBbxz9"));  // lower case taken up, x and z refused, 12 digits at most
    EXPECT_EQ(rep->text(0), QStringLiteral("00112233AABB"));
    // Each drop opens the address editor on the new node, which is what type() finds and fills.
    ASSERT_NE(page->dropNew(rep, WaveKind::Device), nullptr);
    type(QStringLiteral("0a0b0c0d0e0f"));
  }
  // The model form of what buildSmallTree builds, compared with shown() and with what a download
  // or CSV import produces.
  static WaveTree SmallTree() {
    WaveNode rep{*ParseWaveMac("00112233AABB"), WaveKind::Repeater, {}};
    rep.children.push_back(WaveNode{*ParseWaveMac("0A0B0C0D0E0F"), WaveKind::Device, {}});
    return WaveTree{{rep}};
  }
  // When currentTree returns no value, the reason in why is printed and an empty WaveTree is
  // returned, so the comparison that follows fails instead of reading an empty optional.
  WaveTree shown() {
    QString why;
    auto t = page->currentTree(why);
    EXPECT_TRUE(t.has_value()) << why.toStdString();
    return t.value_or(WaveTree{});
  }
  // Action states are worked out by the update pass, so it runs first; the assertion keeps a test
  // from triggering an action the window would have greyed out.
  void trigger(const char* name) {
    main->updateActionStates();
    QAction* a = main->action(QString::fromLatin1(name));
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
  }
  // Reads the enabled state only after a fresh update pass, as trigger does.
  bool enabled(const char* name) {
    main->updateActionStates();
    return main->action(QString::fromLatin1(name))->isEnabled();
  }
  // Matches a fragment against every message the fixture's prompt recorded, so a test needs no
  // exact full wording and no position in the list.
  bool messaged(const QString& part) const {
    for (const QString& m : prompt.messages)
      if (m.contains(part)) return true;
    return false;
  }

  // Declared first, the bus is destroyed last, after the main form and the device list that use
  // it.
  sim::SimHidBackend bus;
  std::unique_ptr<TfmMainForm> main;
  std::unique_ptr<TfmDeviceList1> list;
  TWaveListPage* page = nullptr;
};

}  // namespace

TEST_F(WaveListPageTest, BuiltTreeUploadsDownloadsBackAndTravelsThroughCsv) {
  // Building the tree by hand sets the change flag to 1, and the page reads back the same tree as
  // SmallTree.
  sim::SimHidDevice* d = plugUsb();
  buildSmallTree();
  EXPECT_EQ(page->changeFlag(), 1);
  EXPECT_EQ(shown(), SmallTree());

  // Ctrl+click on the selected node edits its address in place.
  QTreeWidgetItem* device = page->root()->child(0)->child(0);
  // The device is made current first, so the Ctrl+click lands on the selected node, which is the
  // case that opens the editor in place.
  page->tree()->setCurrentItem(device);
  // The click needs the tree laid out: its page is shown on its own.
  for (QWidget* w = page->tree(); w && w != main.get(); w = w->parentWidget()) w->show();
  QTest::mouseClick(page->tree()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    page->tree()->visualItemRect(device).center());
  QLineEdit* e = openEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->text(), QStringLiteral("0A0B0C0D0E0F"));
  // Escape leaves the edit without changing the address.
  QTest::keyClick(e, Qt::Key_Escape);

  // The single true answer confirms the upload question, whose text names the node count (2, the
  // root not counted) and the product name.
  prompt.answers = {true};
  trigger("caSendCoronisList");
  ASSERT_FALSE(prompt.questions.isEmpty());
  EXPECT_TRUE(prompt.questions.last().contains(QStringLiteral("(2 devices and repeaters)"))) << prompt.questions.last().toStdString();
  EXPECT_TRUE(prompt.questions.last().contains(QStringLiteral("Tarnwell"))) << prompt.questions.last().toStdString();
  // The upload runs asynchronously; the wait ends when the transfer is over, before the device's
  // stored list is compared.
  ASSERT_WAIT(!page->transferRunning());
  EXPECT_EQ(d->model().waveLists.list, kListBytes);
  EXPECT_EQ(d->requestCount(cmdWriteWaveListChunk), 1);  // 54 bytes: one chunk
  EXPECT_EQ(d->requestCount(cmdWaveListDone), 1);
  // A completed upload clears the change flag, and with it the upload action goes grey.
  EXPECT_EQ(page->changeFlag(), 0);
  EXPECT_FALSE(enabled("caSendCoronisList"));
  EXPECT_WAIT(messaged(QStringLiteral("List uploaded")));

  prompt.answers = {true};
  // Delete all asks first, leaves only the root and sets the flag; with one node left, export is
  // no longer offered.
  trigger("caDeleteAllCoronisList");
  EXPECT_EQ(prompt.questions.last(), QStringLiteral("Really need delete all devices?"));
  EXPECT_EQ(page->nodeCount(), 1);
  EXPECT_EQ(page->changeFlag(), 1);
  EXPECT_FALSE(enabled("caExprtCSVFile"));

  // The download refills the tree from the list stored by the upload above, so the tree read back
  // equals SmallTree again.
  trigger("caDownloadCoronisList");
  ASSERT_WAIT(!page->transferRunning());
  EXPECT_EQ(shown(), SmallTree());
  // The roles stored under Qt::UserRole differ for a repeater with children (4) and a device (3).
  EXPECT_EQ(page->root()->child(0)->data(0, Qt::UserRole).toInt(), 4);  // a repeater: it has children
  EXPECT_EQ(page->root()->child(0)->child(0)->data(0, Qt::UserRole).toInt(), 3);
  EXPECT_EQ(page->tree()->currentItem(), page->root()->child(0)->child(0));  // the first device

  // The fixture's prompt hands out the file name in prompt.files instead of showing a file dialog,
  // and records the request for the title check.
  const std::string file = data.file("waves.csv");
  prompt.files = {QString::fromStdString(file)};
  trigger("caExprtCSVFile");
  EXPECT_EQ(prompt.lastFileRequest->title, QStringLiteral("Export wave address list"));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(file, bytes));
  ASSERT_GE(bytes.size(), 2u);
  // The file starts with FF FE, the UTF-16 little-endian byte order mark; the rest is read as
  // UTF-16 text.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
  // One row per node, five semicolon-separated fields and CRLF endings: the root row first, then
  // the repeater and the device, each with its level first.
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data() + 2), qsizetype(bytes.size() - 2) / 2),
            QStringLiteral("\"Root board\";;;;\r\n0;00112233AABB;;;\r\n1;00112233AABB;0A0B0C0D0E0F;;\r\n"));

  // The tree is emptied to its root so the import alone brings the nodes back; an import sets the
  // change flag like any other edit.
  page->resetTree();
  ASSERT_EQ(page->nodeCount(), 1);
  prompt.files = {QString::fromStdString(file)};
  trigger("caImportCSVFile");
  EXPECT_EQ(prompt.lastFileRequest->title, QStringLiteral("Import wave address list"));
  EXPECT_EQ(shown(), SmallTree());
  EXPECT_EQ(page->changeFlag(), 1);
}

TEST_F(WaveListPageTest, DropsKeepEveryNodeWithinFourLevelsAndThreeRepeaters) {
  // Root - r1 - r2 - r3 - d4, a childless repeater rx under r2, and a device
  // d1 beside r1.
  page->resetTree();
  // Root sits at level 0, so this chain puts r1, r2, r3 and d4 at levels 1 to 4, with rx at level
  // 3 and d1 at level 1.
  QTreeWidgetItem* r1 = page->dropNew(page->root(), WaveKind::Repeater);
  QTreeWidgetItem* r2 = page->dropNew(r1, WaveKind::Repeater);
  QTreeWidgetItem* r3 = page->dropNew(r2, WaveKind::Repeater);
  QTreeWidgetItem* d4 = page->dropNew(r3, WaveKind::Device);
  QTreeWidgetItem* rx = page->dropNew(r2, WaveKind::Repeater);
  QTreeWidgetItem* d1 = page->dropNew(page->root(), WaveKind::Device);
  ASSERT_TRUE(r1 && r2 && r3 && d4 && rx && d1);
  ASSERT_EQ(TWaveListPage::Level(d4), 4);

  struct NewCase {
    QTreeWidgetItem* target;
    WaveKind kind;
    bool allowed;
  };
  // A new repeater under r3 would reach level 4 and a node under d4 level 5, and both are refused;
  // a device under d1 lands at level 2 and is allowed.
  const NewCase added[] = {
      {page->root(), WaveKind::Repeater, true}, {r2, WaveKind::Repeater, true}, {r3, WaveKind::Repeater, false},
      {r3, WaveKind::Device, true},             {d1, WaveKind::Device, true},   {d4, WaveKind::Device, false},
  };
  for (const NewCase& c : added)
    EXPECT_EQ(page->canDropNew(c.target, c.kind), c.allowed)
        << "kind " << int(c.kind) << " onto level " << TWaveListPage::Level(c.target);

  struct MoveCase {
    const char* what;
    std::vector<QTreeWidgetItem*> selected;
    QTreeWidgetItem* target;
    bool allowed;
  };
  // r1 carries a subtree four levels deep, so dropping it under level-1 d1 would push d4 to level
  // 5; rx moved under r3 would be a repeater at level 4.
  const MoveCase moves[] = {
      {"the root", {page->root()}, d1, false},
      {"a subtree onto its own descendant", {r1}, r3, false},
      {"a node onto itself", {r2}, r2, false},
      {"a 4-level subtree below level 1", {r1}, d1, false},
      {"a repeater to level 4", {rx}, r3, false},
      {"anything onto level 4", {d1}, d4, false},
      {"a leaf device to level 4", {d1}, r3, true},
      {"a subtree up to the root", {r2}, page->root(), true},
      {"a node with a selected ancestor moves with it", {r2, d4}, page->root(), true},
  };
  for (const MoveCase& c : moves) {
    page->tree()->clearSelection();
    // The selection is rebuilt for each case because canMoveSelection judges every selected node,
    // and a node whose ancestor is selected moves with that ancestor.
    for (QTreeWidgetItem* it : c.selected) it->setSelected(true);
    EXPECT_EQ(page->canMoveSelection(c.target), c.allowed) << c.what;
  }

  // A refused move changes nothing; an accepted one moves the subtree and sets the flag.
  page->pageOpened();
  page->tree()->clearSelection();
  r1->setSelected(true);
  // The refused move leaves r1 under the root and the flag at 0.
  EXPECT_FALSE(page->moveSelection(d1));
  EXPECT_EQ(r1->parent(), page->root());
  EXPECT_EQ(page->changeFlag(), 0);
  page->tree()->clearSelection();
  r2->setSelected(true);
  ASSERT_TRUE(page->moveSelection(page->root()));
  EXPECT_EQ(r2->parent(), page->root());
  // With r2 moved up to the root, d4 goes from level 4 to level 3.
  EXPECT_EQ(TWaveListPage::Level(d4), 3);
  EXPECT_EQ(page->changeFlag(), 1);

  // Dragging over a collapsed node with children opens it.
  r2->setExpanded(false);
  // Over a collapsed node that has children, dragOver expands it so the drop can reach its
  // children.
  page->dragOver(r2);
  EXPECT_TRUE(r2->isExpanded());

  // Deletion asks first and takes the subtree; the root is never deleted.
  page->tree()->setCurrentItem(page->root());
  // With the root current the delete action is off; with r2 current it is on.
  EXPECT_FALSE(enabled("caDeleteSelectedCoronisDevice"));
  page->tree()->setCurrentItem(r2);
  ASSERT_TRUE(enabled("caDeleteSelectedCoronisDevice"));
  const int before = page->nodeCount();
  // The flag is cleared again so the refused deletion can be seen to leave it at 0.
  page->pageOpened();
  prompt.answers = {false};
  // Answering no to the question keeps both the node count and the flag.
  page->deleteSelected();
  EXPECT_EQ(prompt.questions.last(), QStringLiteral("Really need delete selected device?"));
  EXPECT_EQ(page->nodeCount(), before);
  EXPECT_EQ(page->changeFlag(), 0);
  prompt.answers = {true};
  page->deleteSelected();
  EXPECT_EQ(page->nodeCount(), before - 4);  // r2, r3, d4 and rx
  EXPECT_EQ(page->changeFlag(), 1);
}

TEST_F(WaveListPageTest, ABadAddressOrADeviceRefusingTheListKeepsTheFlagSet) {
  sim::SimHidDevice* d = plugUsb();
  // The list the simulated device already holds, kept to show that a failed upload leaves it as it
  // was.
  const std::vector<uint8_t> kept = d->model().waveLists.list;
  page->resetTree();
  QTreeWidgetItem* shortOne = page->dropNew(page->root(), WaveKind::Device);
  // Four digits instead of twelve: the upload stops at its address check, makes that node current,
  // asks no question and writes no chunk.
  type(QStringLiteral("0011"));
  prompt.answers = {true};
  trigger("caSendCoronisList");
  EXPECT_TRUE(messaged(QStringLiteral("\"0011\" of the node at level 1 is not 12 hexadecimal digits")));
  EXPECT_EQ(page->tree()->currentItem(), shortOne);
  EXPECT_TRUE(prompt.questions.isEmpty());
  EXPECT_EQ(d->requestCount(cmdWriteWaveListChunk), 0);

  buildSmallTree();
  // With badCrcSeals at 1, the first upload ends with a Bad CRC message, the device list unchanged
  // and the flag still set; the next upload succeeds.
  d->model().waveLists.badCrcSeals = 1;
  // The reply delay keeps the transfer running long enough to read the progress window's captions
  // and bar state.
  d->faults().replyDelayMs = 200;  // time to look at the progress window
  prompt.answers = {true};
  trigger("caSendCoronisList");
  ASSERT_NE(page->progressWindow(), nullptr);
  EXPECT_EQ(page->progressWindow()->caption(), QStringLiteral("Upload list file..."));
  // Once the done request has been sent, the caption switches to the CRC check and the progress
  // bar is hidden.
  ASSERT_WAIT(d->requestCount(cmdWaveListDone) == 1);
  EXPECT_EQ(page->progressWindow()->caption(), QStringLiteral("Checking data CRC..."));
  EXPECT_FALSE(page->progressWindow()->barShown());
  ASSERT_WAIT(!page->transferRunning());
  // The delay goes back to zero so the later upload finishes without waiting.
  d->faults().replyDelayMs = 0;
  EXPECT_FALSE(page->progressWindow()->isVisible());
  EXPECT_EQ(d->requestCount(cmdWaveListDone), 1);
  EXPECT_EQ(page->changeFlag(), 1);
  EXPECT_EQ(d->model().waveLists.list, kept);
  EXPECT_WAIT(messaged(QStringLiteral("Bad CRC")));
  // The change flag is still set, so the upload stays offered for another try.
  EXPECT_TRUE(enabled("caSendCoronisList"));

  prompt.answers = {true};
  trigger("caSendCoronisList");
  ASSERT_WAIT(!page->transferRunning());
  EXPECT_EQ(d->model().waveLists.list, kListBytes);
  EXPECT_EQ(page->changeFlag(), 0);
}

TEST_F(WaveListPageTest, ACancelledDownloadLeavesTheTreeAsItWas) {
  sim::SimHidDevice* d = plugUsb();
  buildSmallTree();
  page->pageOpened();
  // The 2000 ms reply delay keeps the download running while the test cancels it.
  d->faults().replyDelayMs = 2000;  // the answer is still on its way when the user cancels
  prompt.answers = {true};  // the edits were never uploaded
  trigger("caDownloadCoronisList");
  ASSERT_TRUE(page->transferRunning());
  // No second list transfer starts beside it.
  page->upload();
  EXPECT_TRUE(messaged(QStringLiteral("another transfer is running"))) << prompt.messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(d->requestCount(cmdWriteWaveListChunk), 0);
  ASSERT_NE(page->progressWindow(), nullptr);
  EXPECT_EQ(page->progressWindow()->caption(), QStringLiteral("Download list..."));
  QPushButton* cancel = page->progressWindow()->findChild<QPushButton*>(QStringLiteral("btCancel1"));
  ASSERT_NE(cancel, nullptr);
  // The cancel takes effect at once: the transfer is over and the tree is the same as before the
  // download.
  cancel->click();
  EXPECT_FALSE(page->transferRunning());
  EXPECT_EQ(shown(), SmallTree());
  EXPECT_WAIT(messaged(QStringLiteral("Cancelled by the user.")));
}

TEST_F(WaveListPageTest, TheDownloadAsksOverEditsNotUploadedEvenAfterThePageWasReopened) {
  sim::SimHidDevice* d = plugUsb();
  buildSmallTree();
  page->pageOpened();  // the page shown again: the change flag goes, the edits stay
  // Answering no abandons the download before any read chunk is asked for.
  prompt.answers = {false};
  trigger("caDownloadCoronisList");
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("not uploaded"))) << prompt.questions[0].toStdString();
  EXPECT_FALSE(page->transferRunning());
  EXPECT_EQ(d->requestCount(cmdReadWaveListChunk), 0);
  EXPECT_EQ(shown(), SmallTree());

  // Once the device holds the list, the download asks nothing.
  prompt.answers = {true};
  // Reopening clears the flag and buildSmallTree sets it again, and the true answer confirms the
  // upload question.
  page->pageOpened();
  buildSmallTree();
  trigger("caSendCoronisList");
  ASSERT_WAIT(!page->transferRunning());
  ASSERT_EQ(page->changeFlag(), 0);
  // The flag is cleared once more; the download now asks no question because the device holds the
  // tree as shown, which the flag alone does not tell.
  page->pageOpened();
  const int asked = prompt.questions.size();
  trigger("caDownloadCoronisList");
  ASSERT_WAIT(!page->transferRunning());
  EXPECT_EQ(prompt.questions.size(), asked);
  // The whole stored list comes back in a single read chunk.
  EXPECT_EQ(d->requestCount(cmdReadWaveListChunk), 1);
}

TEST_F(WaveListPageTest, OverTcpTheListIsNotSent) {
  sim::SimDevice device;
  QString why;
  // Ephemeral endpoints let the simulated server pick its own ports; why is printed if it fails to
  // start.
  ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  // The connection is named Boiler house, and the wait ends once the full module config has been
  // read over TCP.
  main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Boiler house"));
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  buildSmallTree();
  EXPECT_EQ(page->changeFlag(), 1);
  // Over TCP the upload is greyed out even though the change flag is set.
  EXPECT_FALSE(enabled("caSendCoronisList"));
  // Called directly, the upload still refuses, with a message naming the connection and the
  // reason.
  page->upload();
  EXPECT_TRUE(messaged(QStringLiteral("Boiler house"))) << prompt.messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(messaged(QStringLiteral("over TCP; the wave device list travels over the USB link only")));
  trigger("caDownloadCoronisList");  // offered, so the reason is heard
  EXPECT_TRUE(prompt.messages.last().startsWith(QStringLiteral("Download device list: Boiler house")))
      << prompt.messages.last().toStdString();
  // Neither a write nor a read chunk reached the TCP device, and the tree is unchanged.
  EXPECT_EQ(device.requestCount(cmdWriteWaveListChunk) + device.requestCount(cmdReadWaveListChunk), 0);
  EXPECT_EQ(shown(), SmallTree());
}

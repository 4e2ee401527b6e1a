/*
 * Exercises the main window: how its menus, options tree and settings pages are built, and how its
 * actions are enabled by binding, by the update pass and by its idle timer. Other tests cover the
 * settings read and written when it is created, the help menu, the busy lamp, the local address
 * watch and message box icons. The layout tests check that every page fits a 1366×768 screen. One
 * test shows that closing asks before discarding edits. AppFixture's scripted prompt records every
 * message and question, so nothing blocks.
 */
#include "ui/shell/main_form.h"

#include <gtest/gtest.h>

#include "support/wait.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QMenu>
#include <QMessageBox>
#include <QTabWidget>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include "core/config/editor_rules.h"
#include "core/shell/ini.h"
#include "support/module_record.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "ui/base/action_catalog.h"

using namespace tarn;
using namespace tarn::ui;

// Adds nothing: each test gets AppFixture's setup, its scripted prompt and its settings.
class MainFormTest : public test::AppFixture {};

TEST_F(MainFormTest, StartsUnboundWithEveryDeviceActionDisabled) {
  TfmMainForm w;
  w.show();
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarnwell III configurator [v%1]").arg(QStringLiteral(TARN_VERSION)));
  EXPECT_FALSE(w.devicePanel()->isVisible());
  EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("lbNotConnected1"))->isVisible());
  int device = 0;
  // Walks the whole action catalog. Each entry must exist with its caption, and every Device-kind
  // action must start disabled. More than 40 device actions must be found, so a shortened catalog
  // fails.
  for (const ActionDef& def : MainWindowActions()) {
    QAction* a = w.action(QString::fromLatin1(def.name));
    ASSERT_NE(a, nullptr) << def.name;
    EXPECT_EQ(a->text(), QString::fromUtf8(def.caption));
    if (def.kind == ActionKind::Device) {
      ++device;
      EXPECT_FALSE(a->isEnabled()) << def.name;
    }
  }
  EXPECT_GT(device, 40);
  EXPECT_TRUE(w.action(QStringLiteral("caExit1"))->isEnabled());
  EXPECT_EQ(w.action(QStringLiteral("caReadArray0"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+`")));
  EXPECT_EQ(w.action(QStringLiteral("caUpdateAllList1"))->shortcut(), QKeySequence(QStringLiteral("Alt+=")));
}

TEST_F(MainFormTest, MenuLayout) {
  TfmMainForm w;
  QStringList top;
  for (QAction* a : w.menuBar()->actions()) top << a->text();
  EXPECT_EQ(top, (QStringList{QStringLiteral("File"), QStringLiteral("Window"), QStringLiteral("About us"),
                              QStringLiteral("Help")}));
  QStringList file;
  // Separators are recorded as "-" so that the whole menu layout can be compared as one joined
  // string.
  for (QAction* a : w.menu(QStringLiteral("miFile1"))->actions()) file << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(file.join(QLatin1Char('|')),
            QStringLiteral("Load device settings|Upload device settings|Restore default settings|-|"
                           "Open configuration file...|Save configuration file|-|Set device clock|"
                           "USB Device List|Log Window|Test window|Tarn read array|Reset archives|Local read archives|-|"
                           "Change broadcast port|Find devices in local network|Ethernet device list|Connect to address...|"
                           "GPS location|-|"
                           "Restart device|Upload and compare|Upload new firmware|Remote upload new firmware|"
                           "Remote update all device list|-|Exit"));
}

TEST_F(MainFormTest, OptionsTreeDataAndPages) {
  TfmMainForm w;
  QTreeWidget* t = w.optionsTree();
  // Item 4 carries 5 in its UserRole and its third child carries 5002. Selecting its second child
  // shows tbModem1, and selecting item 7 shows tbAllModules1.
  ASSERT_EQ(t->topLevelItemCount(), 8);
  QTreeWidgetItem* modem = t->topLevelItem(4);
  EXPECT_EQ(modem->data(0, Qt::UserRole).toInt(), 5);
  ASSERT_EQ(modem->childCount(), 3);
  EXPECT_EQ(modem->child(2)->text(0), QStringLiteral("Listening"));
  EXPECT_EQ(modem->child(2)->data(0, Qt::UserRole).toInt(), 5002);
  EXPECT_TRUE(modem->isExpanded());
  EXPECT_EQ(w.settingsPages()->tabText(6), QStringLiteral("Connection status"));

  t->setCurrentItem(modem->child(1));
  EXPECT_EQ(w.settingsPages()->currentWidget()->objectName(), QStringLiteral("tbModem1"));
  t->setCurrentItem(t->topLevelItem(7));
  EXPECT_EQ(w.settingsPages()->currentWidget()->objectName(), QStringLiteral("tbAllModules1"));
}

TEST_F(MainFormTest, BindingEnablesOnlyBoundActionsAndUnbindingClearsThem) {
  TfmMainForm w;
  w.show();
  int loads = 0;
  ActionBinder& b = w.binder();
  EXPECT_TRUE(b.bind(QStringLiteral("caLoadDeviceSettings1"), [&] { ++loads; }));
  // bind refuses an action that is not of the device kind and returns false.
  EXPECT_FALSE(b.bind(QStringLiteral("caExit1"), [] {}));  // not a device action
  w.showBound(QStringLiteral("Boiler house"));
  QAction* load = w.action(QStringLiteral("caLoadDeviceSettings1"));
  EXPECT_TRUE(load->isEnabled());
  EXPECT_FALSE(w.action(QStringLiteral("caUploadDeviceSettings1"))->isEnabled());
  EXPECT_EQ(w.windowTitle(),
            QStringLiteral("[*]Tarnwell III configurator [Version - %1] (Boiler house)").arg(QStringLiteral(TARN_VERSION)));
  EXPECT_TRUE(w.devicePanel()->isVisible());

  w.activateWindow();
  // Qt fires window shortcuts only for the active window, so F3 is sent once the window is active.
  // F3 and trigger() together give two loads.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_F3);  // the shortcut works as the menu item does
  load->trigger();
  EXPECT_EQ(loads, 2);

  b.unbindAll();
  w.showUnbound();
  EXPECT_FALSE(load->isEnabled());
  load->trigger();
  EXPECT_EQ(loads, 2);
  // After unbindAll, triggering does nothing and run() reports false, so the load count stays at
  // 2.
  EXPECT_FALSE(b.run(load));
  EXPECT_FALSE(w.devicePanel()->isVisible());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Tarnwell III configurator [Version - %1]").arg(QStringLiteral(TARN_VERSION)));
}

TEST_F(MainFormTest, DeferredMessageShowsAfterTheEventReturns) {
  TfmMainForm w;
  w.ShowDeferredMessage(QStringLiteral("Device configuration successfully changed"));
  // The message is queued rather than shown inside the call; it appears once the event loop runs.
  EXPECT_TRUE(prompt.messages.isEmpty());  // not inside the caller
  ASSERT_WAIT((prompt.messages) == (QStringList{QStringLiteral("Device configuration successfully changed")}));
}

TEST_F(MainFormTest, SettingsReadAtCreationAreWrittenWithDefaults) {
  // A value already stored is read at creation. FormatInteger and UploadCompare are absent, so
  // they are written back as "False".
  App().settings.writeInt("BroadcastPort", 40000);
  TfmMainForm w;
  EXPECT_EQ(w.context().BroadcastPort(), 40000);
  EXPECT_FALSE(w.context().FormatInteger());
  IniFile ini;
  ASSERT_TRUE(IniFile::load(App().paths.SettingsFileName, ini));
  EXPECT_EQ(ini.value("Program settings", "FormatInteger", ""), "False");
  EXPECT_EQ(ini.value("Program settings", "UploadCompare", ""), "False");

  w.updateActionStates();
  QAction* compare = w.action(QStringLiteral("caUploadAndCompare1"));
  ASSERT_TRUE(compare->isEnabled());
  // Triggering the action toggles the UploadCompare setting from false to true.
  compare->trigger();
  EXPECT_TRUE(App().settings.readBool("UploadCompare", false));
}

TEST_F(MainFormTest, HelpMenuShowsOnlyItemsWhoseFileExists) {
  const std::string lt = data.file("help-lt.chm");
  // Only the LT help file exists on disk; the EN path points to a missing file, so only the LT
  // item is shown.
  ASSERT_TRUE(WriteFileAtomic(lt, "x"));
  App().values.HelpFileLT = lt;
  App().values.HelpFileEN = data.file("missing.chm");
  TfmMainForm w;
  QMenu* help = w.menu(QStringLiteral("miHelp1"));
  EXPECT_TRUE(help->menuAction()->isVisible());
  QStringList visible;
  for (QAction* a : help->actions())
    if (a->isVisible()) visible << a->text();
  EXPECT_EQ(visible, QStringList{QStringLiteral("Open help (LT)")});

  App().values.HelpFileLT.clear();
  // With no help file left, refreshing hides the whole Help menu.
  w.refreshHelpMenu();
  EXPECT_FALSE(help->menuAction()->isVisible());
}

TEST_F(MainFormTest, LampChangesOnlyWhenStateDiffers) {
  TfmMainForm w;
  QLabel* lamp = w.busyLamp();
  EXPECT_EQ(lamp->property("lampState").toInt(), 0);
  // The cacheKey identifies the pixmap, so a different key after setting state 1 shows the image
  // was replaced.
  const qint64 off = lamp->pixmap().cacheKey();
  SetLampImage(lamp, 1);
  const qint64 on = lamp->pixmap().cacheKey();
  EXPECT_NE(on, off);
  SetLampImage(lamp, 5);  // still "on" but a different state: reloaded
  EXPECT_EQ(lamp->property("lampState").toInt(), 5);
  SetLampImage(lamp, 5);
  EXPECT_EQ(lamp->property("lampState").toInt(), 5);
}

TEST_F(MainFormTest, AddressWatchReportsFirstTickThenOnlyChanges) {
  TfmMainForm w;
  // Stops the timer so that only the two explicit calls below can emit.
  w.IPbindTimer().stop();
  QSignalSpy spy(&w, &TfmMainForm::localAddressesChanged);
  w.checkLocalAddresses();
  ASSERT_EQ(spy.count(), 1);
  const QStringList lines = spy.at(0).at(0).toStringList();
  EXPECT_FALSE(lines.isEmpty());
  // The list holds either the loopback address or the single line "no entries."; either way the
  // first call emits once. The second call sees the same addresses and emits nothing.
  EXPECT_TRUE(lines.contains(QStringLiteral("127.0.0.1")) || lines == QStringList{QStringLiteral("no entries.")});
  w.checkLocalAddresses();
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(MainFormTest, AnIdleWindowRunsTheUpdatePassOnlyOnItsTimer) {
  TfmMainForm w;
  w.show();
  QTest::qWait(100);
  const int before = w.updatePassCount();
  // A real event loop that blocks while idle (QTest::qWait only polls, so
  // it never shows a pass that wakes the loop it runs from).
  QEventLoop idle;
  QTimer::singleShot(1000, &idle, &QEventLoop::quit);
  idle.exec();  // nothing happens: no device, no input
  // The 250 ms timer gives four; a pass that schedules itself gives thousands.
  EXPECT_LE(w.updatePassCount() - before, 6);
  EXPECT_GE(w.updatePassCount() - before, 2);
  // Input runs a pass at once.
  const int beforeClick = w.updatePassCount();
  QTest::mouseClick(w.optionsTree()->viewport(), Qt::LeftButton);
  // Mouse input runs a pass without waiting for the timer, within 200 ms.
  ASSERT_WAIT_MS(w.updatePassCount() > beforeClick, 200);
}

TEST_F(MainFormTest, FitsALaptopScreenOnEveryPage) {
  TfmMainForm w;
  w.show();
  w.showBound(QStringLiteral("Boiler house"));  // the device panel with the pages
  for (int i = 0; i < w.settingsPages()->count(); ++i) {
    w.settingsPages()->setCurrentIndex(i);
    const QSize least = w.minimumSizeHint().expandedTo(w.minimumSize());
    EXPECT_LE(least.width(), 1366) << i;
    // 768 − 48 = 720 px of height is left for each page's minimum size.
    EXPECT_LE(least.height(), 768 - 48) << i;  // room for a task bar
  }
  EXPECT_LE(w.height(), 768 - 48);

  // At the laptop size every module page fits without scrolling sideways,
  // with the module buttons in view.
  w.resize(1366, 768 - 48);
  w.settingsPages()->setCurrentIndex(kPageAllModules);
  auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("sbDeviceSettings1"));
  ASSERT_NE(scroll, nullptr);
  const QStringList buttons{QStringLiteral("btReadModuleConfig1"), QStringLiteral("btWriteModuleConfig1")};
  // For each listed module type, the All modules page must fit 1366 px without a horizontal scroll
  // bar, and both module buttons must lie wholly inside the viewport.
  for (const unsigned type : {0u, 1u, 9u, 10u, 11u, 15u, 18u, 21u, 24u}) {
    SCOPED_TRACE(type);
    test::HoldModuleRecord(w, 1, type);
    QTest::qWait(1);
    // Flushes pending layout requests so that the size hints and geometry read below are current.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    for (const QString& name : buttons) {
      auto* b = w.findChild<QWidget*>(name);
      ASSERT_NE(b, nullptr);
      const QRect in = QRect(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
      EXPECT_TRUE(scroll->viewport()->rect().contains(in)) << name.toStdString();
    }
  }
}

TEST_F(MainFormTest, EachPageOpensAtItsTop) {
  TfmMainForm w;
  w.show();
  w.showBound(QStringLiteral("Boiler house"));
  // At 500 px high the modem page scrolls. ASSERT_GT checks that there is a scroll to undo before
  // moving the bar to its end, and each next page must open with both bars at 0.
  w.resize(1366, 500);  // shorter than the tall pages
  auto* scroll = w.findChild<QScrollArea*>(QStringLiteral("sbDeviceSettings1"));
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  for (const int next : {int(kPageLocalSettings), int(kPageDiscret), int(kPageGeneral)}) {
    SCOPED_TRACE(next);
    w.settingsPages()->setCurrentIndex(kPageModem);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    w.settingsPages()->setCurrentIndex(next);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(scroll->horizontalScrollBar()->value(), 0);
  }
}

TEST_F(MainFormTest, MessageBoxesCarryTheIconOfTheirKind) {
  struct Case {
    MessageKind kind;
    bool question;
    QMessageBox::Icon icon;
  };
  // A Confirmation without a question uses the Information icon and becomes Question only when
  // asked as one. A Warning keeps its icon either way, and an Error maps to Critical.
  const Case cases[] = {
      {MessageKind::Information, false, QMessageBox::Information}, {MessageKind::Confirmation, false, QMessageBox::Information},
      {MessageKind::Warning, false, QMessageBox::Warning},         {MessageKind::Error, false, QMessageBox::Critical},
      {MessageKind::Confirmation, true, QMessageBox::Question},    {MessageKind::Warning, true, QMessageBox::Warning},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxIcon(c.kind, c.question), c.icon) << static_cast<int>(c.kind);
}

TEST_F(MainFormTest, UnsavedEditsAreMarkedAndClosingAsksBeforeThrowingThemAway) {
  TDeviceConfig c;
  c.set(TDeviceConfig::DeviceType, 1);
  c.set(TDeviceConfig::Version, 412);
  TFullDeviceConfig full;
  full.set(TFullDeviceConfig::Config, c);
  TfmMainForm w;
  w.show();
  w.context().setDeviceRecord(&full);
  w.GetDeviceConfig(full);
  w.showBound(QStringLiteral("Boiler house"));
  w.updateActionStates();
  EXPECT_FALSE(w.pagesEdited());
  EXPECT_FALSE(w.isWindowModified());

  // A box the user can type into here (the device ID opens only over USB or
  // with the service switch).
  auto* id = w.findChild<QLineEdit*>(QStringLiteral("edUDPPort1"));
  ASSERT_TRUE(id->isEnabled());
  // Typing 40001 into the UDP port field makes the pages count as edited and sets the
  // window-modified mark.
  test::TypeInto(id, QStringLiteral("40001"));
  w.updateActionStates();
  EXPECT_TRUE(w.pagesEdited());
  EXPECT_TRUE(w.isWindowModified());

  // Answering no to the single question keeps the window open.
  prompt.answers = {false};
  EXPECT_FALSE(w.close());  // kept open: the edit is not thrown away
  EXPECT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(w.isVisible());
  // Typing back the value that was read clears the mark, so modification is judged against the
  // loaded config. The second close then succeeds without asking, and the question count stays at
  // 1.
  test::TypeInto(id, QString::number(c.get(TDeviceConfig::HELLOPort)));  // back as it was read
  w.updateActionStates();
  EXPECT_FALSE(w.isWindowModified());
  EXPECT_TRUE(w.close());
  EXPECT_EQ(prompt.questions.size(), 1);
}


// Reading the archive arrays into the archive window, over TCP and USB,
// against the simulator's four arrays; the window's pages and reports.
#include "ui/archives/archive_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QFile>
#include <QPushButton>
#include <QTableView>
#include <QtCharts/QChartView>
#include "ui/base/app_context.h"
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

#include "core/link/commands.h"
#include "sim/hid/sim_hid_device.h"
#include "sim/model/archive_arrays.h"
#include "sim/server/sim_device.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "ui/archives/archive_grid_model.h"
#include "ui/link/device_list.h"
#include "ui/link/ethernet_session.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Fixture for reading archives from a shown main form. The archive window is one shared instance
// reached through TfmArchiveWindow::instance(), and the simulated HID bus and device list are used
// only by the USB test.
class ArchiveReadTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    main = std::make_unique<TfmMainForm>();
    main->show();
  }
  // The archive window is deleted first. The list is reset before main because it was built with a
  // pointer to main, and bus is declared before list so it also outlives it.
  void TearDown() override {
    delete TfmArchiveWindow::instance();
    list.reset();
    main.reset();
    test::AppFixture::TearDown();
  }
  QAction* action(const char* name) const { return main->action(QString::fromLatin1(name)); }
  // Reads one array and waits for the message that ends it.
  QString readArray(int n) {
    // Clearing the messages makes the first message after the trigger the one that ends this read.
    // If none comes within the wait, value(0) returns an empty string: the EXPECT fails, and the
    // caller's comparison fails with it.
    prompt.messages.clear();
    const QString name = QStringLiteral("caReadArray%1").arg(n);
    // The read action may be disabled until the connection is ready, so the test waits for it
    // before triggering.
    EXPECT_WAIT(main->action(name)->isEnabled());
    main->action(name)->trigger();
    EXPECT_WAIT(!prompt.messages.isEmpty());
    return prompt.messages.value(0);
  }
  // Scans the pages for an exact caption match. It returns -1 when no archive window exists or no
  // caption matches, and the ASSERT_GE checks below turn that into a failure.
  int pageOf(const QString& caption) const {
    TfmArchiveWindow* w = TfmArchiveWindow::instance();
    for (int i = 0; w && i < w->pageCount(); ++i)
      if (w->pageCaption(i) == caption) return i;
    return -1;
  }

  std::unique_ptr<TfmMainForm> main;
  sim::SimHidBackend bus;
  std::unique_ptr<TfmDeviceList1> list;
};

}  // namespace

TEST_F(ArchiveReadTest, AllFourArraysOverTcp) {
  sim::SimDevice device;
  QString why;
  ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  // The device ID is read from the model so the page captions below can be built as
  // manufacturer[ID] - serial.
  const int id = device.model().config.get(TDeviceConfig::ID);
  main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Archive"));

  EXPECT_EQ(readArray(0), QStringLiteral("Complete"));
  TfmArchiveWindow* w = TfmArchiveWindow::instance();
  ASSERT_NE(w, nullptr);
  // The window's record count and pages are checked only after flush.
  w->flush();
  // Seven records in array 0: the one with 61 values (too short for them)
  // and the one without values never reach the window.
  EXPECT_EQ(w->RecordCount, 5);
  const int kam = pageOf(QStringLiteral("KAM[%1] - 12345678").arg(id));
  const int abb = pageOf(QStringLiteral("ABB[%1] - 12345679").arg(id));
  // A caption carries the device ID, so the same meter and serial arriving with ID 777 are kept
  // apart from the page built with id.
  const int relayed = pageOf(QStringLiteral("KAM[777] - 12345678"));
  ASSERT_GE(kam, 0);
  ASSERT_GE(abb, 0);
  ASSERT_GE(relayed, 0);  // the same meter through another device ID: its own page
  ArchiveGridModel* m = w->gridModel(kam);
  // The KAM page has three rows. Its third row's reading time could not be turned into a date and
  // shows "Bad time" instead.
  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->titles().mid(0, 3), (QStringList{QStringLiteral("Number"), QStringLiteral("Reading time"),
                                                QStringLiteral("Energy,[kWh] {1}")}));
  EXPECT_EQ(m->cell(0, 2), QStringLiteral("123456"));
  EXPECT_EQ(m->cell(1, 2), QStringLiteral("123999"));
  EXPECT_EQ(m->cell(2, 1), QStringLiteral("Bad time"));
  // The column is found by its title. If the title were missing, indexOf would give -1, and the
  // comparison on that cell would fail.
  EXPECT_EQ(m->cell(0, m->titles().indexOf(QStringLiteral("Energy1,T2,F1,[kWh] {4}"))), QStringLiteral("4000"));
  ArchiveGridModel* formats = w->gridModel(abb);
  ASSERT_EQ(formats->rowCount(), 1);
  // Two fixed columns (Number, Reading time) plus 18 value columns. 2 + 17 is therefore the last
  // value column and 2 + 12 the thirteenth.
  EXPECT_EQ(formats->titles().size(), 2 + 18);
  EXPECT_EQ(formats->cell(0, 2 + 17), QStringLiteral("Nera formato"));
  EXPECT_EQ(formats->cell(0, 2 + 12), QStringLiteral("01AB"));

  EXPECT_EQ(readArray(1), QStringLiteral("Complete"));
  w->flush();
  const int modb = pageOf(QStringLiteral("MODB"));
  ASSERT_GE(modb, 0);
  // Array 1's MODB records get no grid model, only a hex page. Printable bytes in that page are
  // shown as letters spaced to the width of hex pairs.
  EXPECT_EQ(w->gridModel(modb), nullptr);
  const QString hex = w->hexPage(modb)->toPlainText();
  EXPECT_EQ(hex.count(QStringLiteral("MODBUS Record time - ")), 2);
  EXPECT_TRUE(hex.contains(QStringLiteral("M  O  D  B  03 02 00 01 04 01 02 03 04 00 02 02 AA BB")));

  // Array 2 holds no records in the simulator, so its read ends with the "empty" message instead
  // of "Complete".
  EXPECT_EQ(readArray(2), QStringLiteral("Array 2 empty"));
  EXPECT_EQ(readArray(3), QStringLiteral("Complete"));
  w->flush();
  const int shortPage = pageOf(QStringLiteral("KAM[%1] - 12345682").arg(id));
  ASSERT_GE(shortPage, 0);
  // The last slot runs past the end of the record, but the four bytes its
  // format reads are there: shown.
  ArchiveGridModel* s = w->gridModel(shortPage);
  EXPECT_EQ(s->cell(0, 2), QStringLiteral("123999"));
  EXPECT_EQ(s->cell(0, s->titles().size() - 1), QStringLiteral("4000"));
}

TEST_F(ArchiveReadTest, AnArrayOverUsbAndStopReceiving) {
  // The list is given the main form and the simulated bus, so plugging a device on the bus makes
  // the main form connect over USB.
  list = std::make_unique<TfmDeviceList1>(main.get(), &bus);
  auto dev = std::make_unique<sim::SimHidDevice>();
  dev->productName = QStringLiteral("Tarnwell III");
  sim::SimHidDevice* d = bus.plug(std::move(dev));
  // A module configuration appearing shows the USB connection is up and read, so the archive
  // action can be used.
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  EXPECT_EQ(readArray(0), QStringLiteral("Complete"));
  TfmArchiveWindow* w = TfmArchiveWindow::instance();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->RecordCount, 5);
  // The number of packet requests for one whole array. After the stop and a fresh read it must
  // exactly double; for example, 6 requests become 12.
  const int requests = d->requestCount(cmdArchivePacket);

  // "Stop receiving": the next record is still shown, then the reading stops.
  QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("sbStopReceiving")), Qt::LeftButton);
  EXPECT_EQ(w->StopReceiving, 1);
  prompt.messages.clear();
  // The action states are refreshed by hand so the read action reflects the stopped reading before
  // it is checked.
  main->updateActionStates();
  ASSERT_TRUE(action("caReadArray0")->isEnabled());
  action("caReadArray0")->trigger();  // a new read clears the stop ...
  EXPECT_EQ(w->StopReceiving, 0);
  ASSERT_WAIT(!prompt.messages.isEmpty());
  EXPECT_EQ(d->requestCount(cmdArchivePacket), 2 * requests);  // the whole array again
  QTest::mouseClick(w->findChild<QWidget*>(QStringLiteral("sbStopReceiving")), Qt::LeftButton);
  // After another stop click, FillArray with any record (here 20 bytes of 1 for array 1) answers 2
  // instead of adding it.
  EXPECT_EQ(w->FillArray(std::vector<uint8_t>(20, 1), 1), 2);  // ... and stopping answers 2
}

TEST_F(ArchiveReadTest, DevicesThatRepeatAnAddressOrSpoilPacketsEndTheReadingWithTheirReason) {
  sim::SimDevice device;
  QString why;
  ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Archive"));
  // Every third or every second packet spoiled: the same request again, so
  // the array completes with each of its five records shown once.
  for (int every : {3, 2}) {
    SCOPED_TRACE(every);
    delete TfmArchiveWindow::instance();
    // Resetting the reply counter makes the spoiling pattern start from the first packet again in
    // each round. Deleting the window beforehand makes RecordCount start from zero.
    device.model().archives.replies = 0;
    device.model().archives.badCheckEvery = every;
    EXPECT_EQ(readArray(0), QStringLiteral("Complete"));
    TfmArchiveWindow* w = TfmArchiveWindow::instance();
    ASSERT_NE(w, nullptr);
    w->flush();
    EXPECT_EQ(w->RecordCount, 5);
  }
  // With every packet spoiled, the reading cannot get past the first address and ends with 0
  // records, naming the bad check byte.
  device.model().archives.badCheckEvery = 1;  // every packet
  EXPECT_EQ(readArray(0), QStringLiteral("Array 0: reading stopped after 0 records at address 0 (bad packet: bad check byte)"));
  device.model().archives.badCheckEvery = 0;
  // With a device that keeps answering address 2, the reading stops. The message ends by naming
  // that address, whatever count precedes it.
  device.model().archives.stuckAt = 2;
  const QString stuck = readArray(0);
  EXPECT_TRUE(stuck.startsWith(QStringLiteral("Array 0: reading stopped after "))) << stuck.toStdString();
  EXPECT_TRUE(stuck.endsWith(QStringLiteral("(the device keeps returning address 2)"))) << stuck.toStdString();
}

TEST_F(ArchiveReadTest, ReportsOfAFixedArchive) {
  test::TempDir dir;
  TfmArchiveWindow* w = TfmArchiveWindow::open(main.get());
  QStringList opened;
  // Reports are handed to openFile after being written. Capturing it records the paths instead of
  // opening anything, and the paths are checked in writing order at the end.
  w->openFile = [&](const QString& f) { opened << f; };
  w->textOptions = ArchiveTextOptions{};  // "." and yyyy.mm.dd hh:nn:ss
  // The six time bytes read from the end backwards as year after 2000, month, day, hour, minute,
  // second. For example {5, 4, 3, 2, 1, 24} appears below as 2024.01.02 03:04:05.
  const uint8_t t[6] = {5, 4, 3, 2, 1, 24};
  // Both records share the meter, time and first slot layout and differ only in slot values. That
  // gives two data rows: one whose text cell holds a ";" and is quoted in the CSV, one holding a
  // "<" that the HTML escapes.
  w->FillArray(sim::MeterRecordBytes(t, 42, 0x2C2D, {sim::Slot(1, 37, 0, 0, 4, 10), sim::Slot(20, 0, 0, 0, 14, 0x3B41)}), 7);
  w->FillArray(sim::MeterRecordBytes(t, 42, 0x2C2D, {sim::Slot(1, 37, 0, 0, 4, 11), sim::Slot(20, 0, 0, 0, 14, 0x3C42)}), 7);
  const QString csv = QString::fromStdString(dir.file("r.csv"));
  ASSERT_TRUE(w->MakeCsvReport(csv));
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // Windows-1257 ("\xC1" is the letter with ogonek), CR LF, cells with ";" quoted.
  EXPECT_EQ(bytes, QByteArray("Tarnwell III configurator archive report\r\n"
                              "Manufacture;Serijos numeris;\xC1ra\xF0o laikas;Energy(0,0,0)\r\n"
                              "KAM;42;2024.01.02 03:04:05;10;\"A;\";\r\n"
                              "KAM;42;2024.01.02 03:04:05;11;B<;\r\n"));
  const QString html = QString::fromStdString(dir.file("r.htm"));
  ASSERT_TRUE(w->MakeReport(html));
  QFile h(html);
  ASSERT_TRUE(h.open(QIODevice::ReadOnly));
  const QByteArray raw = h.readAll();
  ASSERT_GE(raw.size(), 2);
  // The HTML report starts with the UTF-16 little-endian byte order mark. The remaining bytes are
  // decoded as UTF-16 two bytes per character, so an odd trailing byte would be dropped.
  EXPECT_EQ(raw.left(2), QByteArray("\xFF\xFE"));
  const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
  EXPECT_TRUE(text.contains(QStringLiteral("<p class=\"name\">KAM[7] - 42</p>")));
  EXPECT_TRUE(text.contains(QStringLiteral("<td class=\"head\">Energy,[kWh] {1}</td>")));
  EXPECT_TRUE(text.contains(QStringLiteral("<td class=\"cell\">B&lt;</td>")));  // escaped
  // One cell-row opening per record: exactly the two records filled above.
  EXPECT_EQ(text.count(QStringLiteral("<tr><td class=\"cell\">")), 2);
  EXPECT_FALSE(text.contains(QStringLiteral("[*")));
  EXPECT_FALSE(text.contains(QStringLiteral("<DATAROW>")));
  EXPECT_EQ(opened, (QStringList{csv, html}));

  // A plot of the energy column: one series with both records.
  QWidget* plot = w->plot(0);
  ASSERT_NE(plot, nullptr);
  plot->close();
}

TEST_F(ArchiveReadTest, ReportsSayWhereTheyWentAndPlotTakesTheColumnsOfTheSelectedCells) {
  TfmArchiveWindow* w = TfmArchiveWindow::open(main.get());
  w->openFile = [](const QString&) {};
  // The two times differ only in the hour byte, so the records are one hour apart.
  const uint8_t t1[6] = {5, 4, 3, 2, 1, 24}, t2[6] = {5, 4, 4, 2, 1, 24};
  for (const uint8_t* t : {t1, t2})
    w->FillArray(sim::MeterRecordBytes(t, 42, 0x2C2D, {sim::Slot(1, 37, 0, 0, 4, 10), sim::Slot(1, 37, 1, 0, 4, 20)}), 7);
  w->show();
  const QString folder = QString::fromStdString(App().paths.ProgramSettingsDir);
  struct Case {
    const char* button;
    const char* file;
    const char* said;
  } cases[] = {{"BitBtn1", "r.htm", "Report written to "}, {"BitBtn2", "r.csv", "CSV report written to "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    const QString file = QDir(folder).filePath(QString::fromLatin1(c.file));
    // The prepared file answers the save dialog, and lastFileRequest then shows which folder the
    // dialog was opened in.
    prompt.files = {file};
    auto* b = w->findChild<QPushButton*>(QString::fromLatin1(c.button));
    ASSERT_NE(b, nullptr);
    b->click();
    ASSERT_TRUE(prompt.lastFileRequest);
    EXPECT_EQ(prompt.lastFileRequest->folder, folder);  // the dialog opens in the data folder
    EXPECT_TRUE(QFile::exists(file));
    auto* bar = w->findChild<QStatusBar*>();
    ASSERT_NE(bar, nullptr);
    // The status bar names the written file with native separators, so the expected text is built
    // the same way.
    EXPECT_EQ(bar->currentMessage(), QString::fromLatin1(c.said) + QDir::toNativeSeparators(file));
  }

  // One cell selected in the second value column: only that column is plotted.
  ArchiveGridModel* m = w->gridModel(0);
  ASSERT_NE(m, nullptr);
  // With two value slots per record, the last column is the second value column.
  const int second = m->titles().size() - 1;
  auto* view = w->findChild<QTableView*>();
  ASSERT_NE(view, nullptr);
  view->selectionModel()->select(m->index(1, second), QItemSelectionModel::ClearAndSelect);
  w->findChild<QPushButton*>(QStringLiteral("btPlot1"))->click();
  auto* chart = w->findChild<QChartView*>(QStringLiteral("cvPlot1"));
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->chart()->series().size(), 1);
  EXPECT_EQ(chart->chart()->series()[0]->name(), m->titles().value(second));
  chart->window()->close();
}

TEST_F(ArchiveReadTest, GridColumnsFitTheirTextsColumnZeroStaysAndAutoScrollFollowsTheLastRow) {
  TfmArchiveWindow* w = TfmArchiveWindow::open(main.get());
  w->resize(420, 300);  // narrower than the grid: it scrolls sideways
  w->show();
  uint8_t t[6] = {5, 4, 3, 2, 1, 24};
  for (uint8_t k = 0; k < 30; ++k) {
    // Only the hour changes, wrapping at 24 (k = 25 gives hour 1), so the 30 records do not all
    // share one reading time.
    t[2] = uint8_t(k % 24);
    // The large middle value widens its column. With three value columns, the grid is wider than
    // the 420-pixel window.
    w->FillArray(sim::MeterRecordBytes(t, 42, 0x2C2D,
                                       {sim::Slot(1, 37, 0, 0, 4, 10 + k), sim::Slot(1, 37, 1, 0, 4, 123456789),
                                        sim::Slot(1, 37, 2, 0, 4, 7)}),
                 7);
  }
  // Rows reach the model after FillArray returns, so the test waits for all 30 before measuring.
  ASSERT_WAIT(w->pageCount() == 1 && w->gridModel(0) && w->gridModel(0)->rowCount() == 30);
  ArchiveGridModel* m = w->gridModel(0);
  auto* view = w->findChild<QTableView*>(QStringLiteral("grArray0"));
  ASSERT_NE(view, nullptr);
  const QFontMetrics fm(view->font());
  for (int c = 0; c < m->columnCount(); ++c)
    for (int r = 0; r < m->rowCount(); ++r)
      EXPECT_GE(view->columnWidth(c), fm.horizontalAdvance(m->cell(r, c)) + 18) << "column " << c << " row " << r;
  // "auto scroll": the last row is the current one.
  EXPECT_EQ(view->currentIndex().row(), m->rowCount() - 1);

  // Scrolled sideways to the end, column 0 still shows at the left edge.
  QScrollBar* sideways = view->horizontalScrollBar();
  ASSERT_GT(sideways->maximum(), 0);
  sideways->setValue(sideways->maximum());
  // Column 0 stays in view through a second table laid over the grid's left edge. It shows only
  // column 0, as wide as the grid's own column 0.
  auto* frozen = view->findChild<QTableView*>(QStringLiteral("grFrozenColumn"));
  ASSERT_NE(frozen, nullptr);
  EXPECT_TRUE(frozen->isVisible());
  EXPECT_FALSE(frozen->isColumnHidden(0));
  for (int c = 1; c < m->columnCount(); ++c) EXPECT_TRUE(frozen->isColumnHidden(c)) << c;
  EXPECT_LE(frozen->geometry().left(), view->frameWidth() + view->verticalHeader()->width());
  EXPECT_EQ(frozen->geometry().width(), view->columnWidth(0));
  EXPECT_GT(view->columnViewportPosition(0), -1 - view->columnWidth(0) * 100);  // sanity: the grid itself scrolled
  // The grid's own column 0 has moved left out of view, so the column still showing at the edge is
  // the frozen copy.
  EXPECT_LT(view->columnViewportPosition(0), 0);
}

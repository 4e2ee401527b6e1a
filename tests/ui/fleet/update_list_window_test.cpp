// The device update list window as a user drives it: rows from the file,
// ticks, the start warnings, a run against simulated devices (one updated,
// one of the other type skipped), row colours, each row's end written to
// the file as it comes, Stop, and the Save changes question.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "core/firmware/update_file.h"
#include "core/fleet/device_list.h"
#include "core/fleet/update_list.h"
#include "sim/server/sim_device.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/update_timings.h"
#include "support/wait.h"
#include "ui/fleet/update_list_window.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

class UpdateListWindow : public test::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    for (int k = 0; k < 2; ++k) {
      sim::DeviceIdentity id;
      id.type = k == 0 ? 1 : 10;
      id.id = 1500000 + k;
      devices[k] = std::make_unique<sim::SimDevice>(id);
      devices[k]->setTickInterval(0);
      sim::SimEndpoints e = sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.6.%1").arg(k + 1)));
      e.discovery = false;
      ASSERT_TRUE(devices[k]->start(e));
    }
    devices[0]->model().firmware.versionAfterInstall = 248;
    std::vector<UpdateListRow> rows;
    for (int k = 0; k < 2; ++k) {
      UpdateListRow r;
      r.name = k == 0 ? "Boiler" : "Pump";
      r.ip = devices[k]->address().toString().toStdString();
      r.port = devices[k]->configPort();
      r.checked = true;
      rows.push_back(r);
    }
    ASSERT_TRUE(SaveUpdateList(App().paths.UpdateListFile, rows));
    std::vector<uint8_t> image(1800);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13);
    upd = data.file("new.upd");
    ASSERT_TRUE(WriteUpdateFile(upd, image));

    window = std::make_unique<TfmDeviceUpdateList>();
    net::UpdateTimings t = test::ShortUpdateTimings();
    t.returnWithinS = 600;
    window->setTimings(t);
    window->show();
  }
  template <typename T>
  T* child(const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  QTreeWidget* list() { return child<QTreeWidget>("lvDeviceList1"); }
  void click(const char* name) {
    auto* b = child<QAbstractButton>(name);
    ASSERT_TRUE(b && b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void choose(const char* box, int index) {
    auto* c = child<QComboBox>(box);
    c->setFocus();
    QTest::keyClick(c, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(c, Qt::Key_Down);
    ASSERT_EQ(c->currentIndex(), index);
  }
  void tick(int row, bool on) {
    QTreeWidgetItem* item = list()->topLevelItem(row);
    const QRect r = list()->visualItemRect(item);
    // The check box sits at the start of the first column.
    const QPoint box(r.left() + list()->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2 + 4, r.center().y());
    if ((item->checkState(0) == Qt::Checked) != on) QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, box);
    ASSERT_EQ(item->checkState(0) == Qt::Checked, on);
  }

  std::unique_ptr<sim::SimDevice> devices[2];
  std::unique_ptr<TfmDeviceUpdateList> window;
  std::string upd;
};

}  // namespace

TEST_F(UpdateListWindow, StartWarningsThenARunWithItsTrueOutcomes) {
  ASSERT_EQ(list()->topLevelItemCount(), 2);
  EXPECT_EQ(list()->topLevelItem(0)->text(0), QStringLiteral("Boiler"));

  // Upload without a device type chosen.
  choose("cbUpdateType1", 1);
  click("sbUpdateDevices1");
  EXPECT_EQ(prompt.messages.value(0), QStringLiteral("Please select device type."));
  EXPECT_FALSE(window->running());

  // The file, then BREL; the question answered No leaves everything as it was.
  prompt.files.push_back(QString::fromStdString(upd));
  click("btLoadFirmware1");
  EXPECT_NE(child<QLineEdit>("edFirmwareFile1")->text(), QStringLiteral("- - - - - - - - - - - - - - - - - -"));
  choose("cbDeviceType", 1);
  click("sbUpdateDevices1");
  EXPECT_TRUE(prompt.questions.last().startsWith(QStringLiteral("Are you sure selected required device?")));
  EXPECT_FALSE(window->running());
  EXPECT_EQ(devices[0]->totalRequests(), 0);

  test::TypeInto(child<QLineEdit>("edExpectBuild1"), QStringLiteral("248x"));
  EXPECT_EQ(child<QLineEdit>("edExpectBuild1")->text(), QStringLiteral("248"));
  prompt.answers.push_back(true);
  click("sbUpdateDevices1");
  EXPECT_TRUE(window->running());
  EXPECT_EQ(child<QPushButton>("sbUpdateDevices1")->text(), QStringLiteral("Stop"));
  EXPECT_FALSE(child<QPushButton>("btDeleteSelected1")->isEnabled());  // rows stay bound to their runs
  ASSERT_WAIT_MS(!window->running(), 15000);

  const auto& rows = window->rows();
  EXPECT_EQ(rows[0].state, kUpdateUpdated);
  EXPECT_EQ(rows[0].buildAfter, "248");
  EXPECT_EQ(rows[1].state, kUpdateSkipped);
  EXPECT_TRUE(list()->topLevelItem(0)->text(7).startsWith(QStringLiteral("Successfully updated (")));
  EXPECT_EQ(list()->topLevelItem(0)->background(0).color(), QColor(Qt::yellow));
  EXPECT_NE(list()->topLevelItem(1)->background(0).color(), QColor(Qt::yellow));  // a skip is no success
  EXPECT_TRUE(list()->topLevelItem(0)->font(0).bold());
  EXPECT_EQ(list()->topLevelItem(0)->checkState(0), Qt::Unchecked);
  EXPECT_EQ(child<QLabel>("lbProgress1")->text(), QStringLiteral("2 of 2 done"));
  EXPECT_EQ(devices[1]->model().archiveResets, 0);

  // Each row's end is in the file already.
  std::vector<UpdateListRow> saved;
  ASSERT_TRUE(LoadUpdateList(App().paths.UpdateListFile, saved));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].state, kUpdateUpdated);
  EXPECT_EQ(saved[1].state, kUpdateSkipped);

  // Nothing ticked: the run does not start.
  prompt.answers.push_back(true);
  click("sbUpdateDevices1");
  EXPECT_EQ(prompt.messages.last(), QStringLiteral("No selected devices."));
  EXPECT_FALSE(window->running());
}

TEST_F(UpdateListWindow, StopStopsAndTheCloseQuestionKeepsOrDropsEdits) {
  devices[0]->faults().replyDelayMs = 200;  // slow enough to be stopped
  choose("cbUpdateType1", 0);               // "Check device"
  click("sbUpdateDevices1");
  ASSERT_TRUE(window->running());
  click("sbUpdateDevices1");  // "Stop"
  EXPECT_FALSE(window->running());
  EXPECT_EQ(list()->topLevelItem(0)->text(7).left(17), QStringLiteral("User disconnected"));
  const int requests = devices[0]->totalRequests();
  QTest::qWait(500);
  EXPECT_EQ(devices[0]->totalRequests(), requests);

  // A tick changed by the user marks the list changed; Cancel keeps the
  // window open, No drops the edit.
  tick(1, false);
  EXPECT_TRUE(window->changed());
  prompt.threeWay.push_back(std::nullopt);
  window->close();
  EXPECT_TRUE(window->isVisible());
  prompt.threeWay.push_back(false);
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->changed());
  EXPECT_EQ(window->rows()[1].checked, true);

  // Sorting by a column header is a change too; Yes saves it.
  window->show();
  QTest::mouseClick(list()->header()->viewport(), Qt::LeftButton, {},
                    QPoint(list()->header()->sectionViewportPosition(0) + 5, 5));
  EXPECT_TRUE(window->changed());
  prompt.threeWay.push_back(true);
  window->close();
  EXPECT_FALSE(window->changed());
}

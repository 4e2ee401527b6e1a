// The Tarn System reader window driven as a user drives it, against the
// simulator's remote-server port: all four arrays into the archive window,
// the Tarn System numbering, the questions before deleting, the outputs.
#include "ui/archives/read_array_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/archives/archive_packet.h"
#include "core/archives/tarn_system.h"
#include "core/link/traffic.h"
#include "sim/server/sim_device.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/wait.h"
#include "ui/archives/archive_window.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Starts the simulated device and records the function code of each frame the Tarn reader sends.
// The code is taken little-endian from bytes 20 and 21 of frames at least 22 bytes long; bytes
// 0x0A, 0x00 give 10.
class ReadArrayWindowTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    QString why;
    ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
    SetTrafficSink([this](LinkKind k, Direction d, const uint8_t* data, std::size_t n) {
      if (k == LinkKind::TarnReader && d == Direction::Sent && n >= 22) sentFunctions.push_back(data[20] | data[21] << 8);
    });
    main = std::make_unique<TfmMainForm>();
    main->show();
  }
  // The traffic sink captures this, so it is removed before the fixture's members go away.
  void TearDown() override {
    SetTrafficSink({});
    delete TfmArchiveWindow::instance();
    main.reset();
    test::AppFixture::TearDown();
  }
  template <class T>
  T* child(const char* name) {
    // A missing child is reported as a failure but returned as null. Callers that use the result
    // go on only under an ASSERT.
    T* w = reader ? reader->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void click(const char* name) {
    auto* b = child<QAbstractButton>(name);
    ASSERT_TRUE(b);
    ASSERT_WAIT(b->isEnabled());
    if (qobject_cast<QCheckBox*>(b)) {
      // A check box toggles from the keyboard wherever its label ends.
      b->setFocus();
      QTest::keyClick(b, Qt::Key_Space);
    } else {
      QTest::mouseClick(b, Qt::LeftButton);
    }
  }
  // The next message box's text.
  QString nextMessage() {
    // takeFirst consumes messages in arrival order, so successive calls see successive boxes. A
    // timeout gives an empty string.
    EXPECT_WAIT(!prompt.messages.isEmpty());
    return prompt.messages.isEmpty() ? QString() : prompt.messages.takeFirst();
  }
  void chooseArray(int n) {
    auto* box = child<QComboBox>("cbArray");
    box->setFocus();
    // Home selects the first entry and each Down moves one on; for example n = 2 ends at index 2,
    // which the ASSERT checks.
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < n; ++i) QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentIndex(), n);
  }

  sim::SimDevice device;
  std::unique_ptr<TfmMainForm> main;
  // QPointer becomes null once the reader window is deleted, which the last test waits for after
  // closing it.
  QPointer<TfmReadArray1> reader;
  std::vector<int> sentFunctions;
};

}  // namespace

TEST_F(ReadArrayWindowTest, ReadsAllFourArraysIntoTheArchiveWindow) {
  // The device keeps an access password; the reader carries it.
  device.model().config.set(TDeviceConfig::Version, 447);
  auto sms = device.model().config.get(TDeviceConfig::ver400::SMS);
  sms.set(TSMS_Configuration::Password, 2024);
  device.model().config.set(TDeviceConfig::ver400::SMS, sms);

  QAction* open = main->action(QStringLiteral("caTarnSystemReadArray1"));
  ASSERT_TRUE(open && open->isEnabled());
  open->trigger();
  reader = main->findChild<TfmReadArray1*>();
  ASSERT_TRUE(reader);
  EXPECT_EQ(child<QLineEdit>("edPort")->text(), QStringLiteral("37777"));
  EXPECT_EQ(child<QComboBox>("cbAddress")->currentText(), QStringLiteral("0.0.0.0"));
  EXPECT_FALSE(child<QPushButton>("btReadArray")->isEnabled());
  EXPECT_EQ(child<QLabel>("lbModule3")->text(), QStringLiteral("Off"));

  test::TypeInto(child<QComboBox>("cbAddress")->lineEdit(), device.address().toString());
  test::TypeInto(child<QLineEdit>("edPort"), QString::number(device.tarnPort()));
  // The box drops the letter and stops at seven digits: "2024" plus the first three nines gives
  // "2024999".
  test::TypeInto(child<QLineEdit>("edPassword"), QStringLiteral("2024x99999"));  // digits only, at most 7
  EXPECT_EQ(child<QLineEdit>("edPassword")->text(), QStringLiteral("2024999"));
  test::TypeInto(child<QLineEdit>("edPassword"), QStringLiteral("2024"));
  EXPECT_EQ(reader->Password, 2024u);
  click("btConnect");
  ASSERT_WAIT(child<QPushButton>("btReadArray")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("btConnect")->isEnabled());
  EXPECT_FALSE(child<QPushButton>("btWriteConfig")->isEnabled()) << "no configuration read yet";
  // The module poll shows the states soon after connecting.
  EXPECT_WAIT(child<QLabel>("lbModule0")->text() != QStringLiteral("Off"));

  // before holds the records counted so far, so each read's own count is the growth of the
  // window's total.
  int before = 0;
  for (int array = 0; array < 4; ++array) {
    SCOPED_TRACE(array);
    chooseArray(array);
    click("btReadArray");
    const QString end = nextMessage();
    TfmArchiveWindow* w = TfmArchiveWindow::instance();
    if (w) w->flush();
    const int taken = w ? w->RecordCount - before : 0;
    before += taken;
    EXPECT_EQ(end, taken ? QStringLiteral("Complete, Read %1 records").arg(taken) : QStringLiteral("Array %1 empty").arg(array));
    EXPECT_EQ(child<QLabel>("lbCount")->text(), QStringLiteral("Receiced record count: %1").arg(taken));
  }
  ASSERT_TRUE(TfmArchiveWindow::instance());
  EXPECT_EQ(TfmArchiveWindow::instance()->RecordCount, before);
  EXPECT_GE(before, 5);
  EXPECT_GE(TfmArchiveWindow::instance()->pageCount(), 3);

  // Array 2 with the Tarn System numbering: function 10.
  sentFunctions.clear();
  chooseArray(2);
  click("chTarnSystem");
  click("btReadArray");
  EXPECT_EQ(nextMessage(), QStringLiteral("Array 2 empty"));
  ASSERT_FALSE(sentFunctions.empty());
  EXPECT_EQ(sentFunctions.front(), 10);
}

TEST_F(ReadArrayWindowTest, AsksBeforeDeletingTakesTheOutputsFromTheReplyAndKeepsTheAddress) {
  main->action(QStringLiteral("caTarnSystemReadArray1"))->trigger();
  reader = main->findChild<TfmReadArray1*>();
  ASSERT_TRUE(reader);
  test::TypeInto(child<QComboBox>("cbAddress")->lineEdit(), device.address().toString());
  test::TypeInto(child<QLineEdit>("edPort"), QString::number(device.tarnPort()));
  click("btConnect");
  ASSERT_WAIT(child<QPushButton>("btDeleteArrays")->isEnabled());
  const QString name = QStringLiteral("%1:%2").arg(device.address().toString()).arg(device.tarnPort());

  // Answering no must send nothing. The short wait gives a stray delete request time to reach the
  // device before the reset count is checked.
  prompt.answers = {false};
  click("btDeleteArrays");
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_EQ(prompt.questions.front(), QStringLiteral("Really delete all arrays of %1?").arg(name));
  QTest::qWait(50);
  EXPECT_EQ(device.model().archiveResets, 0);
  prompt.answers = {true};
  click("btDeleteArrays");
  EXPECT_EQ(nextMessage(), QStringLiteral("Device arrays successfully deleted"));
  EXPECT_EQ(device.model().archiveResets, 1);

  // The configuration read makes "Write configuration" available.
  click("btReadConfig");
  EXPECT_WAIT(child<QPushButton>("btWriteConfig")->isEnabled());

  sentFunctions.clear();
  click("chOUT1");
  EXPECT_WAIT(child<QCheckBox>("chOUT1")->isChecked() && !sentFunctions.empty());
  QTest::qWait(100);  // the reply has set the boxes
  // Clicking OUT1 sends the outputs function once. Setting the boxes from the reply must not send
  // it again.
  EXPECT_EQ(std::count(sentFunctions.begin(), sentFunctions.end(), int(kTarnOutputs)), 1)
      << "the reply sets the boxes without sending";
  EXPECT_TRUE(child<QCheckBox>("chOUT1")->isChecked());
  EXPECT_FALSE(child<QCheckBox>("chOUT2")->isChecked());

  click("btDisconnect");
  EXPECT_WAIT(child<QPushButton>("btConnect")->isEnabled());
  EXPECT_EQ(child<QLabel>("lbModule0")->text(), QStringLiteral("Off"));
  EXPECT_FALSE(child<QPushButton>("btWriteConfig")->isEnabled());

  // Closed, the window is gone; opened again it offers the address and port used.
  QAction* open = main->action(QStringLiteral("caTarnSystemReadArray1"));
  // The open action stays disabled while a reader window exists.
  EXPECT_FALSE(open->isEnabled()) << "one reader at a time";
  reader->close();
  ASSERT_WAIT(reader.isNull());
  ASSERT_WAIT(open->isEnabled());
  open->trigger();
  reader = main->findChild<TfmReadArray1*>();
  ASSERT_TRUE(reader);
  // The reopened window offers the address and port typed before closing.
  EXPECT_EQ(child<QComboBox>("cbAddress")->currentText(), device.address().toString());
  EXPECT_EQ(child<QLineEdit>("edPort")->text(), QString::number(device.tarnPort()));
}

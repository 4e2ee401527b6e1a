// The log window as a user drives it: what each link filter lets through,
// runs of one direction on one line with their time, Stop and the queue,
// keys typed and sent on Enter, the decoded log, and the conversion error.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "core/link/commands.h"
#include "core/link/frame.h"
#include "core/link/traffic.h"
#include "support/app_fixture.h"
#include "support/wait.h"
#include "ui/tools/log_window.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

class LogWindow : public test::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    window = new TfmLogWindow1;
    window->show();
  }
  void TearDown() override {
    delete window;
    AppFixture::TearDown();
  }
  template <typename T>
  T* child(const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  void click(const char* name) {
    auto* b = child<QAbstractButton>(name);
    ASSERT_TRUE(b && b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
  }
  static void send(LinkKind link, Direction dir, const std::string& bytes) {
    LogTraffic(link, dir, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  QStringList lines() { return window->text().split(QLatin1Char('\n')); }
  TfmLogWindow1* window = nullptr;
};

}  // namespace

TEST_F(LogWindow, FiltersRunsOfOneDirectionAndStop) {
  send(LinkKind::Usb, Direction::Sent, "AB");
  send(LinkKind::Usb, Direction::Sent, "C\x01");
  send(LinkKind::Ethernet, Direction::Sent, "not shown");  // "Ethr" is not ticked
  send(LinkKind::Usb, Direction::Received, "ok");
  ASSERT_WAIT(lines().size() == 2);
  EXPECT_TRUE(lines()[0].endsWith(QStringLiteral(" ABC.")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ")).match(lines()[0]).hasMatch());
  EXPECT_TRUE(lines()[1].endsWith(QStringLiteral(" ok")));

  click("cbEthr1");
  click("cbHEX1");
  send(LinkKind::Ethernet, Direction::Sent, "\x3C\xFF");
  ASSERT_WAIT(lines().size() == 3);
  EXPECT_TRUE(lines()[2].endsWith(QStringLiteral(" 3C FF "))) << lines()[2].toStdString();

  // Stopped: records wait in the queue, and come out when it is unticked.
  click("cbStop1");
  for (int i = 0; i < 3; ++i) {
    send(LinkKind::Usb, Direction::Received, "x");
    send(LinkKind::Usb, Direction::Sent, "y");
  }
  ASSERT_WAIT(child<QLabel>("lbQueue1")->text() == QStringLiteral("Queue 6"));
  EXPECT_EQ(lines().size(), 3);
  click("cbStop1");
  ASSERT_WAIT(lines().size() == 9);
  EXPECT_WAIT(child<QLabel>("lbQueue1")->text() == QStringLiteral("Queue 0"));
}

TEST_F(LogWindow, TypedKeysGoOutOnEnterAndTheDecodedLogNamesFrames) {
  QByteArray sent;
  window->sendToUsb = [&](const QByteArray& b) {
    sent = b;
    return true;
  };
  auto* box = child<QPlainTextEdit>("reLog1");
  box->setFocus();
  QTest::keyClicks(box, QStringLiteral("ver"));
  EXPECT_TRUE(sent.isEmpty());
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(sent, QByteArray("ver\r"));

  const std::vector<uint8_t> frame = BuildReplyFrame(cmdReadConfig, {});
  LogTraffic(LinkKind::Usb, Direction::Received, frame.data(), frame.size());
  ASSERT_WAIT(!window->text().isEmpty());
  const QString file = QString::fromStdString(data.file("decoded.txt"));
  prompt.files.push_back(file);
  click("btSaveDecodedLog1");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("USB received cmdReadConfig (0x0800) | 3E 3E 07 00 00 08 8B")));

  // Text that is no record: "Error data format".
  click("cbEdit1");
  click("btConvert1");
  EXPECT_EQ(prompt.messages.value(0), QStringLiteral("Error data format"));

  // "Write log" keeps the text in UTF-16 with its byte order mark.
  const QString log = QString::fromStdString(data.file("log.txt"));
  prompt.files.push_back(log);
  click("btWriteLog1");
  QFile l(log);
  ASSERT_TRUE(l.open(QIODevice::ReadOnly));
  EXPECT_TRUE(l.readAll().startsWith("\xFF\xFE"));
}

// The test window as a user drives it: the HEX key rule, the pane's line
// rules, the periodic TCP send to a loopback server, UDP both ways on
// loopback, the message center pulling a calling device's array into the
// archive window, and the settings kept between windows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "core/archives/archive_packet.h"
#include "core/common/bytes.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/wait.h"
#include "ui/archives/archive_window.h"
#include "ui/tools/test_window.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Each test gets a freshly shown TTestWindow1 on top of AppFixture. The unique_ptr lets a test
// destroy the window and build a new one.
class TestWindowTest : public test::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    window = std::make_unique<TTestWindow1>();
    window->show();
  }
  template <typename T>
  T* child(const char* name) {
    return window->findChild<T*>(QString::fromLatin1(name));
  }
  void click(const char* name) {
    auto* b = child<QAbstractButton>(name);
    // A failed ASSERT here returns only from click(), and the message names the widget that was
    // missing or disabled.
    ASSERT_TRUE(b && b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(4, b->height() / 2));
  }
  std::unique_ptr<TTestWindow1> window;
};

}  // namespace

TEST_F(TestWindowTest, HexKeysPaneLinesAndTcpSend) {
  auto* send = child<QPlainTextEdit>("reSend1");
  send->clear();
  send->setFocus();
  // Trace of the HEX key rule: '1' is kept, 'a' becomes 'A', the space is kept, 'g' is dropped,
  // '2' is kept and '#' is dropped, giving "1A 2".
  QTest::keyClicks(send, QStringLiteral("1a g2#"));
  EXPECT_EQ(send->toPlainText(), QStringLiteral("1A 2"));

  window->FillEdit(0, QByteArray("\x01\x02", 2));
  window->FillEdit(0, QByteArray("\x03", 1));  // received chunks continue one line
  window->FillEdit(1, QByteArray("\x04", 1));
  window->FillEdit(1, QByteArray("\x05", 1));  // every sent chunk starts a line
  // Channel 0 chunks run on one line, while each channel 1 chunk opens a new line. Each byte is
  // written as two hex digits and a space.
  EXPECT_EQ(window->paneText(), QStringLiteral("01 02 03 \n04 \n05 "));

  // The periodic TCP send: "10 ms", connected to a loopback server.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1"))));
  QByteArray got;
  // Every accepted socket appends what it reads to got, which lives until the end of the test.
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    QTcpSocket* s = server.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, s, [&got, s] { got += s->readAll(); });
  });
  auto* address = child<QComboBox>("cbTCPAddress1");
  address->setEditText(QStringLiteral("127.0.0.1"));
  test::TypeInto(child<QLineEdit>("edTCPPort1"), QString::number(server.serverPort()));
  child<QComboBox>("cbTCPPeriod1")->setCurrentIndex(0);
  click("btConnect1");
  // The send text "1A 2" is the two bytes 1A 02, so 4 bytes means at least two periodic sends
  // arrived.
  ASSERT_WAIT(got.size() >= 4);
  EXPECT_TRUE(got.startsWith(QByteArray("\x1A\x02", 2)));
  // Connect stays disabled while the connection is up.
  EXPECT_FALSE(child<QPushButton>("btConnect1")->isEnabled());
}

TEST_F(TestWindowTest, UdpOnLoopbackAndTheMessageCenter) {
  QUdpSocket peer;
  ASSERT_TRUE(peer.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
  test::TypeInto(child<QLineEdit>("edUDPRemotePort1"), QString::number(peer.localPort()));
  // Local port 0 lets the system pick a free port.
  test::TypeInto(child<QLineEdit>("edUDPLocalPort1"), QStringLiteral("0"));
  child<QComboBox>("cbUDPAddress1")->setEditText(QStringLiteral("127.0.0.1"));
  child<QComboBox>("cbUDPPeriod1")->setCurrentIndex(0);
  click("btUDPStart1");
  ASSERT_WAIT(peer.hasPendingDatagrams());
  EXPECT_EQ(peer.receiveDatagram().data(), QByteArray("\x10\x5B\xFE\x59\x16", 5));  // the first sample
  click("btUDPStop1");

  // The message center: a device calls, lists array 0, sends one record and the end.
  test::TypeInto(child<QLineEdit>("edServerPort1"), QStringLiteral("0"));
  click("cbActive1");
  ASSERT_TRUE(window->messageCenter().active());
  QTcpSocket device;
  // The fake device reads a 16-bit little-endian field at offset 20 and a code at offset 22 from
  // each request. Code 0 gets one 28-byte record with byte 14 set to 1. Any other code gets the
  // end reply, echoing the field.
  QObject::connect(&device, &QTcpSocket::readyRead, &device, [&device] {
    const QByteArray in = device.readAll();
    const uint16_t f = readLe16(reinterpret_cast<const uint8_t*>(in.constData()) + 20);
    const uint8_t code = uint8_t(in[22]);
    std::vector<uint8_t> record(28, 0);
    record[14] = 1;
    const auto reply = code == 0 ? BuildArchiveReply(77, f, kArchiveNext, 1, record) : BuildArchiveReply(77, f, kArchiveEnd, 2, {});
    device.write(reinterpret_cast<const char*>(reply.data()), qint64(reply.size()));
  });
  device.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), window->messageCenter().port());
  ASSERT_WAIT(device.state() == QAbstractSocket::ConnectedState);
  const auto list = BuildArchiveReply(77, 8, 6, 1, {});
  device.write(reinterpret_cast<const char*>(list.data()), qint64(list.size()));
  // The exchange is complete once the archive window exists and holds at least one record. It is
  // deleted afterwards so it does not outlive the test.
  ASSERT_WAIT(TfmArchiveWindow::instance() && TfmArchiveWindow::instance()->RecordCount >= 1);
  EXPECT_TRUE(window->paneText().contains(QStringLiteral("Load archive[0] data --> Device ID 77 --> IP[127.0.0.1]")));
  delete TfmArchiveWindow::instance();

  // A port another program holds: the box goes off with the message.
  click("cbActive1");
  // The holder keeps this port busy, so activating the message center on it has to fail.
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::Any));
  test::TypeInto(child<QLineEdit>("edServerPort1"), QString::number(holder.serverPort()));
  click("cbActive1");
  EXPECT_FALSE(child<QCheckBox>("cbActive1")->isChecked());
  EXPECT_EQ(prompt.messages.last(), QStringLiteral("Can't open TCP server?\rMaybe other program use this port?"));
}

TEST_F(TestWindowTest, SettingsComeBackInTheNextWindow) {
  auto* send = child<QPlainTextEdit>("reSend1");
  click("cbHEX1");  // text mode
  send->setPlainText(QStringLiteral("/#2 \u00E9"));
  child<QComboBox>("cbTCPPeriod1")->setCurrentIndex(3);
  // The old window is destroyed before the new one is built, so the new window reads what the old
  // one kept. That includes the '/', '#' and 'é' that the HEX rule would drop.
  window.reset();
  window = std::make_unique<TTestWindow1>();
  EXPECT_EQ(child<QPlainTextEdit>("reSend1")->toPlainText(), QStringLiteral("/#2 \u00E9"));
  EXPECT_FALSE(child<QCheckBox>("cbHEX1")->isChecked());
  EXPECT_EQ(child<QComboBox>("cbTCPPeriod1")->currentIndex(), 3);
}

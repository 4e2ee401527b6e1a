// The message center over real loopback connections: two devices call at
// once, each is pulled in its own conversation and closed at its end.
#include "net/link/message_center_server.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTest>

#include "core/archives/archive_packet.h"
#include "core/common/bytes.h"
#include "support/wait.h"

using namespace tarn;

TEST(MessageCenterServer, TwoCallersAtOnceEachPulledToItsEnd) {
  net::TEtherMessageCenter center;
  std::vector<uint32_t> ids;
  center.recordSink = [&](const std::vector<uint8_t>&, std::size_t, uint32_t id) {
    ids.push_back(id);
    return 1;
  };
  QStringList trace;
  QObject::connect(&center, &net::TEtherMessageCenter::traceLine, &center, [&](const QString& l) { trace << l; });
  ASSERT_TRUE(center.Activate(0, QHostAddress(QStringLiteral("127.0.0.1"))));

  // Each caller lists array 0, answers every request with one record and
  // then the end, the way a device does.
  struct Caller {
    QTcpSocket socket;
    uint32_t id;
    int answered = 0;
  };
  Caller callers[2];
  callers[0].id = 11;
  callers[1].id = 22;
  for (Caller& c : callers) {
    QObject::connect(&c.socket, &QTcpSocket::readyRead, &c.socket, [&c] {
      const QByteArray in = c.socket.readAll();
      const auto* p = reinterpret_cast<const uint8_t*>(in.constData());
      const uint16_t f = readLe16(p + 20);
      const auto reply = c.answered++ == 0 ? BuildArchiveReply(c.id, f, kArchiveNext, 1, [] {
        std::vector<uint8_t> r(28, 0);
        r[14] = 1;
        return r;
      }())
                                           : BuildArchiveReply(c.id, f, kArchiveEnd, 2, {});
      c.socket.write(reinterpret_cast<const char*>(reply.data()), qint64(reply.size()));
    });
    c.socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), center.port());
  }
  for (Caller& c : callers) {
    ASSERT_WAIT(c.socket.state() == QAbstractSocket::ConnectedState);
    const auto list = BuildArchiveReply(c.id, 8, 6, 1, {});
    c.socket.write(reinterpret_cast<const char*>(list.data()), qint64(list.size()));
  }
  for (Caller& c : callers) ASSERT_WAIT(c.socket.state() == QAbstractSocket::UnconnectedState);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{11, 22}));
  EXPECT_TRUE(trace.filter(QStringLiteral("Load archive[0] data --> Device ID 22 --> IP[127.0.0.1]")).size() >= 1);
}

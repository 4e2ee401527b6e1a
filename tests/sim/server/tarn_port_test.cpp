// The simulated device's remote-server port over a real loopback socket:
// every request of the table answered, the password checked, the array
// reads in either numbering, and the fault plan applied.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QTest>

#include "core/archives/archive_packet.h"
#include "core/archives/tarn_system.h"
#include "sim/model/tarn_server.h"
#include "support/sim_fixture.h"
#include "support/wait.h"

using namespace tarn;

namespace {

class TarnPortTest : public test::SimFixture {
 protected:
  // Sends one request and waits for one packet back (nothing after 1 s).
  // The device runs in this thread: waiting runs the event loop.
  std::optional<TarnPacket> ask(uint16_t function, const std::vector<uint8_t>& body, uint32_t password = 0) {
    if (socket.state() != QAbstractSocket::ConnectedState) {
      QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
        const QByteArray in = socket.readAll();
        stream.append(reinterpret_cast<const uint8_t*>(in.constData()), std::size_t(in.size()));
      });
      socket.connectToHost(address(), device.tarnPort());
      if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 2000)) return std::nullopt;
    }
    const auto request = BuildTarnRequest(function, body, password);
    socket.write(reinterpret_cast<const char*>(request.data()), qint64(request.size()));
    std::optional<std::vector<uint8_t>> packet;
    QTest::qWaitFor([&] { return (packet = stream.next()).has_value(); }, 1000);
    if (!packet) return std::nullopt;
    return DecodeTarnPacket(packet->data(), packet->size());
  }
  QTcpSocket socket;
  TarnPacketStream stream;
};

}  // namespace

TEST_F(TarnPortTest, AnswersEveryRequestOfTheTable) {
  ASSERT_NE(device.tarnPort(), 0);
  // Array 2 is empty; array 0 answers in the numbering it was asked in.
  auto p = ask(kTarnArraysTarnSystem + 2, {0, 0, 0, 0});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->function, kTarnArraysTarnSystem + 2);
  EXPECT_EQ(p->body[0], kArchiveEnd);
  p = ask(kArchiveFunctionBase, {0, 0, 0, 0});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->function, kArchiveFunctionBase);

  p = ask(kTarnModuleConfig, TarnReadConfigBody());
  ASSERT_TRUE(p);
  const auto cfg = TarnModuleConfigReply(p->body);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->bytes, model().modules.bytes);
  TFullModuleConfig changed = *cfg;
  changed.bytes[40] ^= 0x01;
  p = ask(kTarnModuleConfig, TarnWriteConfigBody(changed));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->body, (std::vector<uint8_t>{0, 0, 2, 0}));
  EXPECT_EQ(model().modules.bytes[40], changed.bytes[40]);

  p = ask(kTarnExecute, TarnExecuteBody(3));
  ASSERT_TRUE(p);
  EXPECT_EQ(TarnExecuteText(p->body), "Module 3 executed");
  p = ask(kTarnExecute, TarnExecuteBody(9));
  ASSERT_TRUE(p);
  EXPECT_EQ(TarnExecuteText(p->body), "Bad module index");
  p = ask(kTarnExecute, *TarnT4Body(12.5));
  ASSERT_TRUE(p);
  EXPECT_EQ(model().t4Value, 125);

  p = ask(kTarnSetClock, TarnSetClockBody({2025, 3, 9, 13, 45, 30}));
  ASSERT_TRUE(p);
  EXPECT_EQ(TarnReplyText(p->function), "Device time successfully changed");
  EXPECT_EQ(sim::FormatCivil(model().clock.now()), "2025.03.09 13:45:30");

  p = ask(kTarnSlavesFound, {});
  ASSERT_TRUE(p);
  EXPECT_EQ(TarnModuleStates(p->body).size(), 6u);

  p = ask(kTarnOutputs, TarnOutputsBody(true, true));
  ASSERT_TRUE(p);
  const auto io = TarnIoReply(p->body);
  ASSERT_TRUE(io);
  EXPECT_TRUE(io->out1 && io->out2);

  p = ask(kTarnDeleteArrays, TarnDeleteArraysBody());
  ASSERT_TRUE(p);
  EXPECT_EQ(TarnReplyText(p->function), "Device arrays successfully deleted");
  EXPECT_EQ(model().archiveResets, 1);

  p = ask(kTarnSetClock, {1, 2, 3});
  ASSERT_TRUE(p);
  EXPECT_EQ(TarnReplyText(p->function), "WRONG LENGTH");
}

TEST_F(TarnPortTest, ChecksThePasswordAndKeepsItsFaultPlan) {
  // A device with SMS settings keeps a password; a request without it is not answered.
  model().config.set(TDeviceConfig::Version, 447);
  auto sms = model().config.get(TDeviceConfig::ver400::SMS);
  sms.set(TSMS_Configuration::Password, 1234567);
  model().config.set(TDeviceConfig::ver400::SMS, sms);
  EXPECT_FALSE(ask(kTarnSlavesFound, {}, 0));
  EXPECT_TRUE(ask(kTarnSlavesFound, {}, 1234567));

  device.faults().corruptReplies = 1;
  auto raw = ask(kTarnSlavesFound, {}, 1234567);
  EXPECT_FALSE(raw);  // the check byte is wrong
  device.faults().pieceSize = 3;
  EXPECT_TRUE(ask(kTarnSlavesFound, {}, 1234567));
}

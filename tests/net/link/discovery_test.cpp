// The discovery server against a simulated device on loopback: answers sent
// back to the asker and answers sent by broadcast both arrive, once each,
// and are told apart by their sender.
#include "net/link/discovery.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/link/commands.h"
#include "sim/server/sim_device.h"
#include "support/wait.h"

using namespace tarn;

namespace {

struct AnswerKind {
  const char* name;
  bool byBroadcast;
};

std::ostream& operator<<(std::ostream& os, const AnswerKind& k) { return os << k.name; }

class DiscoveryAnswers : public ::testing::TestWithParam<AnswerKind> {};

TEST_P(DiscoveryAnswers, ReachTheServerOnceFromTheDevicesOwnAddress) {
  sim::SimEndpoints ep = sim::SimEndpoints::ephemeral(QHostAddress(QStringLiteral("127.0.0.2")));
  ep.answerByBroadcast = GetParam().byBroadcast;
  sim::SimDevice device;
  device.setTickInterval(0);
  QString why;
  ASSERT_TRUE(device.start(ep, &why)) << why.toStdString();

  net::TUdpDiscovery discovery;
  const quint16 port = device.broadcastPort();
  discovery.broadcastPort = [port] { return port; };
  discovery.setBroadcastAddress(QHostAddress(QStringLiteral("127.255.255.255")));
  discovery.rebind({QStringLiteral("127.0.0.1")});
  ASSERT_EQ(discovery.bindings(), QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))});
  EXPECT_TRUE(discovery.hearsBroadcastAnswers());

  QSignalSpy answers(&discovery, &net::TUdpDiscovery::answerReceived);
  QSignalSpy answered(&device, &sim::SimDevice::discoveryAnswered);
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(discovery.sendDiscoveryRequest());
    ASSERT_WAIT(answered.count() == round && answers.count() >= round);
  }
  // Loopback delivers every copy while the device sends, so a second copy
  // of either answer would be waiting by now.
  QCoreApplication::processEvents();
  EXPECT_EQ(answers.count(), 2);
  EXPECT_EQ(device.requestCount(cmdHello), 2);
  for (const QList<QVariant>& a : answers) {
    EXPECT_EQ(a.at(0).value<QHostAddress>(), QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_EQ(a.at(1).value<quint16>(), device.configPort());
    const auto hello = a.at(2).value<t_hello_struct>();
    EXPECT_EQ(hello.get(t_hello_struct::DeviceID), device.model().config.get(TDeviceConfig::ID));
    EXPECT_EQ(hello.get(t_hello_struct::IPAddr), MakeTaddr(127, 0, 0, 2));
  }
}

INSTANTIATE_TEST_SUITE_P(Discovery, DiscoveryAnswers,
                         ::testing::Values(AnswerKind{"Unicast", false}, AnswerKind{"Broadcast", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

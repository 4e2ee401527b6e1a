// The window's TCP session and the headless DeviceClient run transfers on the
// same link and runner classes: the same simulator fault ends the same way
// on both (outcome, reason, how often the device was asked).
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "core/config/config_transfer.h"
#include "core/link/commands.h"
#include "net/link/device_client.h"
#include "net/link/ethernet.h"
#include "sim/server/sim_device.h"
#include "support/app_fixture.h"
#include "support/wait.h"
#include "ui/link/ethernet_session.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

constexpr int kReplyTimeoutMs = 300;

struct Outcome {
  bool ended = false;
  bool ok = false;
  std::string reason;
  int asks = 0;            // configuration reads the device saw during the transfer
  bool readRight = false;  // the settings read are the device's
};

struct Case {
  const char* name;
  void (*arrange)(sim::FaultPlan&);
  bool loseLink;  // the device goes away once the request has arrived
  bool ok;
  const char* reason;
  int asks;
};

class SameOutcomeTest : public test::AppFixture {
 protected:
  // Starts a device of its own for one run; the fault is set once the link
  // is idle, so it hits the transfer's request and nothing before it.
  void startDevice(sim::SimDevice& device) {
    QString why;
    ASSERT_TRUE(device.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
  }
  void arm(sim::SimDevice& device, const Case& c) {
    c.arrange(device.faults());
    if (!c.loseLink) return;
    QObject::connect(&device, &sim::SimDevice::requestReceived, &device, [&device](quint16 code) {
      if (code == cmdReadConfig) QTimer::singleShot(0, &device, [&device] { device.stop(); });
    });
  }

  Outcome throughWindow(const Case& c) {
    Outcome out;
    sim::SimDevice device;
    startDevice(device);
    TfmMainForm main;
    auto* link = new net::TEthernet(QString(), device.configPort(), device.address().toString(),
                                    QStringLiteral("W"), &main);
    auto* session = new EthernetSession(&main, link, &main);
    // Not shown on the window: the live status poll stays off this link.
    session->canBind = [] { return false; };
    session->runner().timings.replyTimeoutMs = kReplyTimeoutMs;
    link->setActive(true);
    // The link's own reads after opening (configuration, then modules).
    EXPECT_WAIT_MS(device.requestCount(cmdReadModuleConfig) == 1 && !session->awaitingReply(), 5000);
    arm(device, c);
    const int before = device.requestCount(cmdReadConfig);
    auto engine = std::make_unique<ConfigReadTransfer>();
    ConfigReadTransfer* read = engine.get();
    const bool started = session->runEngine(std::move(engine), [&](bool ok, const QString& reason) {
      out.ended = true;
      out.ok = ok;
      out.reason = reason.toStdString();
      out.readRight = ok && read->config() == device.model().config;
    });
    EXPECT_TRUE(started);
    EXPECT_WAIT_MS(out.ended, 5000);
    out.asks = device.requestCount(cmdReadConfig) - before;
    return out;
  }

  Outcome throughClient(const Case& c) {
    Outcome out;
    sim::SimDevice device;
    startDevice(device);
    net::DeviceClient client;
    client.setReplyTimeout(kReplyTimeoutMs);
    DeviceTarget target;
    target.host = device.address().toString().toStdString();
    target.port = device.configPort();
    QString why;
    EXPECT_TRUE(client.openAndWait(target, &why)) << why.toStdString();
    arm(device, c);
    const int before = device.requestCount(cmdReadConfig);
    auto read = std::make_shared<ConfigReadTransfer>();
    out.ok = client.runAndWait(read, &why);
    out.ended = true;
    out.reason = out.ok ? std::string() : why.toStdString();
    out.readRight = out.ok && read->config() == device.model().config;
    out.asks = device.requestCount(cmdReadConfig) - before;
    return out;
  }
};

}  // namespace

TEST_F(SameOutcomeTest, TheWindowAndTheClientEndAlikeOnEachFault) {
  const std::vector<Case> cases = {
      {"a dropped reply is asked again", [](sim::FaultPlan& f) { f.dropReplies = 1; }, false, true, "", 2},
      {"no reply at all", [](sim::FaultPlan& f) { f.dropReplies = 10; }, false, false,
       "No answer from the device to the configuration read (asked 3 times).", 3},
      {"an unsolicited reply in front of the real one", [](sim::FaultPlan& f) { f.strayReplies = 1; }, false, true,
       "", 1},
      {"the link is lost while the reply is awaited", [](sim::FaultPlan& f) { f.dropReplies = 1; }, true, false,
       "The connection to the device was lost during the configuration read.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome window = throughWindow(c);
    const Outcome client = throughClient(c);
    for (const Outcome* o : {&window, &client}) {
      SCOPED_TRACE(o == &window ? "window" : "DeviceClient");
      EXPECT_TRUE(o->ended);
      EXPECT_EQ(o->ok, c.ok);
      EXPECT_EQ(o->reason, c.reason);
      EXPECT_EQ(o->asks, c.asks);
      EXPECT_EQ(o->readRight, c.ok);
    }
  }
}

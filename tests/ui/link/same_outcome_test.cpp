// The window's sessions and the headless DeviceClient run transfers on the
// same link and runner classes: the same simulator fault ends the same way
// on both (outcome, reason, how often the device was asked), over TCP and
// over USB.
#include <gtest/gtest.h>

#include <QTimer>
#include <map>
#include <memory>

#include "core/config/config_transfer.h"
#include "core/link/commands.h"
#include "net/link/device_client.h"
#include "net/link/ethernet.h"
#include "sim/hid/sim_hid_device.h"
#include "sim/server/sim_device.h"
#include "support/app_fixture.h"
#include "support/wait.h"
#include "ui/link/device_list.h"
#include "ui/link/ethernet_session.h"
#include "ui/link/usb_session.h"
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

enum class Transport { Tcp, Usb };

// One simulated device on loopback TCP or on a simulated USB bus. The case's
// fault is set when the transfer's first configuration read arrives, so it
// hits that request's replies and nothing the link asked before.
class Device {
 public:
  explicit Device(Transport t) : transport_(t) {
    if (t == Transport::Tcp) {
      QString why;
      EXPECT_TRUE(tcp_.start(sim::SimEndpoints::ephemeral(), &why)) << why.toStdString();
      config_ = tcp_.model().config;
      QObject::connect(&tcp_, &sim::SimDevice::requestReceived, &tcp_, [this](quint16 code) { ++counts_[code]; });
    } else {
      auto d = std::make_unique<sim::SimHidDevice>();
      d->productName = QStringLiteral("Tarnwell III");
      config_ = d->model().config;
      QObject::connect(d.get(), &sim::SimHidDevice::requestReceived, &tcp_, [this](quint16 code) { ++counts_[code]; });
      usb_ = bus_.plug(std::move(d));
    }
  }
  sim::SimHidBackend* bus() { return &bus_; }
  DeviceTarget target() const {
    if (transport_ == Transport::Usb) return *ParseDeviceTarget("usb");
    DeviceTarget t;
    t.host = tcp_.address().toString().toStdString();
    t.port = tcp_.configPort();
    return t;
  }
  QHostAddress address() const { return tcp_.address(); }
  quint16 port() const { return tcp_.configPort(); }
  // Requests the device saw (an unplugged one included).
  int requests(uint16_t code) const {
    auto it = counts_.find(code);
    return it == counts_.end() ? 0 : it->second;
  }
  const TDeviceConfig& config() const { return config_; }
  void arm(const Case& c) {
    auto arrive = [this, c, armed = false](quint16 code) mutable {
      if (code != cmdReadConfig || armed) return;
      armed = true;
      c.arrange(usb_ ? usb_->faults() : tcp_.faults());
      if (c.loseLink) QTimer::singleShot(0, &tcp_, [this] { loseLink(); });
    };
    if (usb_)
      QObject::connect(usb_, &sim::SimHidDevice::requestReceived, &tcp_, arrive);
    else
      QObject::connect(&tcp_, &sim::SimDevice::requestReceived, &tcp_, arrive);
  }

 private:
  void loseLink() {
    if (transport_ == Transport::Tcp) {
      tcp_.stop();
    } else if (usb_) {
      bus_.unplug(std::exchange(usb_, nullptr));
    }
  }
  Transport transport_;
  sim::SimDevice tcp_;  // also the context of the device's connections
  sim::SimHidBackend bus_;
  sim::SimHidDevice* usb_ = nullptr;
  TDeviceConfig config_;
  std::map<uint16_t, int> counts_;
};

class SameOutcomeTest : public test::AppFixture {
 protected:
  Outcome throughWindow(const Case& c, Transport t) {
    Outcome out;
    Device device(t);
    TfmMainForm main;
    std::unique_ptr<TfmDeviceList1> list;
    LinkSession* session = nullptr;
    if (t == Transport::Tcp) {
      auto* link = new net::TEthernet(QString(), device.port(), device.address().toString(), QStringLiteral("W"), &main);
      auto* tcp = new EthernetSession(&main, link, &main);
      // Not shown on the window: the live status poll stays off this link.
      tcp->canBind = [] { return false; };
      link->setActive(true);
      // The link's own reads after opening (configuration, then modules).
      EXPECT_WAIT_MS(device.requests(cmdReadModuleConfig) == 1 && !tcp->awaitingReply(), 5000);
      session = tcp;
    } else {
      // The USB list takes the device and reads it (configuration, modules,
      // registration) by itself.
      list = std::make_unique<TfmDeviceList1>(&main, device.bus());
      EXPECT_WAIT_MS(device.requests(cmdGetRegistration) == 1 && !list->session()->awaitingReply(), 5000);
      session = list->session();
    }
    session->runner().timings.replyTimeoutMs = kReplyTimeoutMs;
    device.arm(c);
    const int before = device.requests(cmdReadConfig);
    auto engine = std::make_unique<ConfigReadTransfer>();
    ConfigReadTransfer* read = engine.get();
    const bool started = session->runEngine(std::move(engine), [&](bool ok, const QString& reason) {
      out.ended = true;
      out.ok = ok;
      out.reason = reason.toStdString();
      out.readRight = ok && read->config() == device.config();
    });
    EXPECT_TRUE(started);
    EXPECT_WAIT_MS(out.ended, 5000);
    out.asks = device.requests(cmdReadConfig) - before;
    list.reset();
    return out;
  }

  Outcome throughClient(const Case& c, Transport t) {
    Outcome out;
    Device device(t);
    net::DeviceClient client;
    client.setHidBackend(device.bus());
    client.setReplyTimeout(kReplyTimeoutMs);
    QString why;
    EXPECT_TRUE(client.openAndWait(device.target(), &why)) << why.toStdString();
    device.arm(c);
    const int before = device.requests(cmdReadConfig);
    auto read = std::make_shared<ConfigReadTransfer>();
    out.ok = client.runAndWait(read, &why);
    out.ended = true;
    out.reason = out.ok ? std::string() : why.toStdString();
    out.readRight = out.ok && read->config() == device.config();
    out.asks = device.requests(cmdReadConfig) - before;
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
  for (const Transport t : {Transport::Tcp, Transport::Usb})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (t == Transport::Tcp ? " (TCP)" : " (USB)"));
    const Outcome window = throughWindow(c, t);
    const Outcome client = throughClient(c, t);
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

// The Ethernet device directory through its real widgets, with discovery
// aimed at simulated devices on loopback.
#include "ui/fleet/ethernet_device_list.h"

#include <gtest/gtest.h>

#include "support/wait.h"

#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "core/fleet/device_list.h"
#include "core/link/commands.h"
#include "net/link/ethernet.h"
#include "sim/server/sim_farm.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "ui/fleet/configure_eth_device.h"
#include "ui/link/ethernet_session.h"
#include "ui/base/dialog_runner.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Each test prepares the farm and the directory file first and builds the window last with
// makeMain, because the window loads the file and binds discovery as it is built.
class DirectoryTest : public test::AppFixture {
 protected:
  // The dialog script is cleared first so no later dialog runs a lambda holding a finished test's
  // locals; the window and its links go before the simulated devices they talk to, then the base
  // fixture tears down.
  void TearDown() override {
    SetDialogScript({});
    main.reset();
    farm.stop();
    test::AppFixture::TearDown();
  }

  // Devices at 127.0.0.2, .3, ... on free ports; the program's broadcast
  // port is theirs.
  void startFarm(int count) {
    QString why;
    // A fatal assertion in a helper returns only from the helper, so the calling test goes on even
    // if the farm did not start; why carries the farm's reason into the failure message.
    ASSERT_TRUE(farm.start(count, sim::SimEndpoints::ephemeral(), sim::DeviceIdentity{}, std::nullopt, &why))
        << why.toStdString();
    for (int k = 0; k < count; ++k) farm.device(k)->setTickInterval(0);
    // Every test calls this before makeMain, so the window is built with the farm's broadcast port
    // already in the settings.
    App().settings.writeInt("BroadcastPort", farm.device(0)->broadcastPort());
  }
  void writeDirectory(const std::vector<DeviceListEntry>& entries) {
    // Must run before makeMain; the window reads this file only when it is built.
    ASSERT_TRUE(SaveDeviceList(App().paths.DeviceListFile, entries));
  }
  std::vector<DeviceListEntry> savedDirectory() const {
    std::vector<DeviceListEntry> e;
    // The result of the load is ignored; the tests judge only the entries it leaves in e, which
    // starts empty.
    LoadDeviceList(App().paths.DeviceListFile, e);
    return e;
  }
  // The main window with its directory; the first address watch tick binds
  // the discovery server.
  void makeMain() {
    main = std::make_unique<TfmMainForm>();
    // The periodic address watch is stopped so it cannot rebind during a test; the one manual
    // check below does the first bind.
    main->IPbindTimer().stop();
    main->checkLocalAddresses();
    // dir is borrowed from the window and is left dangling by main.reset(), so a test that resets
    // calls makeMain again before using dir.
    dir = main->ethernetDeviceList();
  }
  // The name must be one of the directory's actions; an unknown name gives a null pointer that
  // trigger would dereference.
  QAction* act(const char* name) const { return dir->action(QString::fromLatin1(name)); }
  // As the user would: only an action the window has enabled.
  void trigger(const char* name) {
    // Enabled states are recomputed from the current selection first, so a select() just before
    // this call is taken into account.
    dir->UpdateActions();
    ASSERT_TRUE(act(name)->isEnabled()) << name;
    act(name)->trigger();
  }
  // The action is checkable: a first trigger starts discovery, a second stops it, as the
  // known-device test shows.
  void discovery() { main->action(QStringLiteral("caFindDevicesInLocalNetwork1"))->trigger(); }
  QString hostOf(int k) const { return farm.device(k)->address().toString(); }
  DirectoryItem* item(const QString& name) const {
    // With duplicate names the first item in devices() order is returned.
    for (DirectoryItem* d : dir->devices())
      if (d->entry->ADeviceName == name) return d;
    return nullptr;
  }
  DirectoryItem* place(const QString& text) const {
    // Walks every item depth-first, nested places included; the match on column 0 is exact and
    // case-sensitive, and items that are not DirectoryItem are skipped by the failed cast.
    for (QTreeWidgetItemIterator it(dir->tree()); *it; ++it)
      if (auto* p = dynamic_cast<DirectoryItem*>(*it); p && p->isPlace() && p->text(0) == text) return p;
    return nullptr;
  }
  void select(QTreeWidgetItem* i) {
    // Clearing first drops any earlier multi-selection, so only i is selected after
    // setCurrentItem.
    dir->tree()->clearSelection();
    dir->tree()->setCurrentItem(i);
  }
  bool boundTo(DirectoryItem* d) const { return main->boundLink() == d->entry->session; }

  // Members are destroyed in reverse order, so main goes before farm even without TearDown.
  sim::SimFarm farm;
  std::unique_ptr<TfmMainForm> main;
  // Not owned; main owns the directory window.
  TfmEthernetDeviceList1* dir = nullptr;
};

TEST_F(DirectoryTest, DiscoveryFillsAnEmptyDirectoryAndAFoundDeviceConnectsFromTheTree) {
  startFarm(3);
  makeMain();
  // makeMain's first bind already covers loopback, where the simulated devices answer.
  EXPECT_TRUE(dir->discovery().bindings().contains(QHostAddress(QStringLiteral("127.0.0.1"))));
  // The directory stays hidden until the first answer arrives.
  EXPECT_FALSE(dir->isVisible());
  discovery();
  EXPECT_TRUE(dir->discovery().isRunning());
  EXPECT_TRUE(main->action(QStringLiteral("caFindDevicesInLocalNetwork1"))->isChecked());

  // Each of the three simulated devices answers and is filed once.
  ASSERT_WAIT_MS((dir->devices().size()) == (3), 5000);
  EXPECT_TRUE(dir->isVisible());  // an answer brings the directory up
  for (int k = 0; k < 3; ++k) {
    DirectoryItem* d = dir->deviceAt(hostOf(k), farm.device(k)->configPort());
    ASSERT_NE(d, nullptr) << k;
    // Names come from the answers' host names, numbered from 1 for k = 0.
    EXPECT_EQ(d->entry->ADeviceName, QStringLiteral("TARNWELL-DEMO-%1").arg(k + 1));
    // An answer carries no place, so every new device sits at the top level and is saved with an
    // empty region.
    EXPECT_EQ(d->parent(), nullptr);
  }
  const auto saved = savedDirectory();
  ASSERT_EQ(saved.size(), 3u);
  for (const DeviceListEntry& e : saved) EXPECT_EQ(e.region, "");

  // The next answers mark them: in a local network, so blue, connectable and
  // not to be re-addressed.
  auto allMarked = [this] {
    const QList<DirectoryItem*> all = dir->devices();
    return std::all_of(all.begin(), all.end(), [](DirectoryItem* d) { return d->entry->DeviceAsk == 5; });
  };
  ASSERT_WAIT_MS(allMarked(), 5000);
  DirectoryItem* first = item(QStringLiteral("TARNWELL-DEMO-1"));
  select(first);
  // Blue bold text marks a device in a local network: it can be connected and edited, but not
  // re-addressed, which is kept for devices outside the local networks.
  EXPECT_EQ(first->foreground(0).color(), QColor(Qt::blue));
  EXPECT_TRUE(first->font(0).bold());
  EXPECT_TRUE(act("caConnected1")->isEnabled());
  EXPECT_FALSE(act("caConfigure1")->isEnabled());
  EXPECT_TRUE(act("caEdit1")->isEnabled());

  trigger("caConnected1");
  // Both the binding and the module configuration read must be done before the window's records
  // are checked.
  ASSERT_WAIT_MS(boundTo(first) && main->context().ppFullModuleConfig(), 5000);
  // The window works on the entry's own link record, compared by address.
  ASSERT_EQ(main->context().ppDeviceConfiguration(), &first->entry->link->EthDeviceConfiguration);
  EXPECT_EQ(main->context().ppDeviceConfiguration()->get(TFullDeviceConfig::Config), farm.device(0)->model().config);
  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("(TARNWELL-DEMO-1)")));
  EXPECT_TRUE(main->devicePanel()->isVisibleTo(main.get()));
  // Once connected the item shows "name [host:port] - vversion" with the version the device
  // reported; before that no version suffix is shown.
  EXPECT_EQ(first->text(0), QStringLiteral("TARNWELL-DEMO-1 [%1:%2] - v1.50.247").arg(hostOf(0)).arg(farm.device(0)->configPort()));
  // Yellow background marks the device whose link is open.
  EXPECT_EQ(first->background(0).color(), QColor(Qt::yellow));
  EXPECT_TRUE(act("caConnected1")->isChecked());
  EXPECT_EQ(dir->findChild<QPushButton*>(QStringLiteral("btConnected1"))->text(), QStringLiteral("Disconnect (F9)"));

  // Editing an open device is not possible, by button, Enter or double-click.
  EXPECT_FALSE(act("caEdit1")->isEnabled());
  // Every dialog is counted and rejected; Return and double-click would each open the edit window
  // if allowed, so a count of zero proves neither did.
  int dialogs = 0;
  SetDialogScript([&](QDialog&) { return ++dialogs, QDialog::Rejected; });
  QTest::keyClick(dir->tree(), Qt::Key_Return);
  // Emitted directly to stand in for a real double-click on the item.
  emit dir->tree()->itemDoubleClicked(first, 0);
  EXPECT_EQ(dialogs, 0);

  // A second device connected takes the main window; clicking the first
  // gives it back to the first, with its own records.
  DirectoryItem* second = item(QStringLiteral("TARNWELL-DEMO-2"));
  select(second);
  trigger("caConnected1");
  // The second connect rebinds the main window to the second device's link and module
  // configuration.
  ASSERT_WAIT_MS(boundTo(second) && main->context().ppFullModuleConfig() == &second->entry->link->ModuleConfig, 5000);
  // A click alone rebinds at once, with no wait: the first link is still open and only the binding
  // moves.
  emit dir->tree()->itemClicked(first, 0);
  EXPECT_TRUE(boundTo(first));
  EXPECT_EQ(main->context().ppDeviceConfiguration(), &first->entry->link->EthDeviceConfiguration);
  EXPECT_EQ(main->context().ppFullModuleConfig(), &first->entry->link->ModuleConfig);
  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("(TARNWELL-DEMO-1)")));
  // Re-selected so the later trigger acts on the first device, not the second.
  select(first);

  // More answers add nobody twice.
  QTest::qWait(1200);
  EXPECT_EQ(dir->devices().size(), 3);
  EXPECT_EQ(savedDirectory().size(), 3u);

  // Closing the link lets the main window go.
  trigger("caConnected1");
  ASSERT_WAIT_MS(!boundTo(first), 5000);
  EXPECT_EQ(main->context().ppDeviceConfiguration(), nullptr);
  EXPECT_TRUE(act("caEdit1")->isEnabled());
  // The background returns to the default brush while the blue mark from discovery stays.
  EXPECT_EQ(first->background(0), QBrush());  // closed: drawn as before it opened
  EXPECT_EQ(first->foreground(0).color(), QColor(Qt::blue));
}

TEST_F(DirectoryTest, AKnownDeviceIsMarkedNotAddedAndLosesItsMarkLaterOrAtOnceWhenDiscoveryStops) {
  startFarm(2);
  // The directory already holds device 0's address, filed under a region, before the window is
  // built.
  writeDirectory({{"Boiler", "Kaunas", "", "", hostOf(0).toStdString(), farm.device(0)->configPort(), ""}});
  makeMain();
  DirectoryItem* boiler = item(QStringLiteral("Boiler"));
  ASSERT_NE(boiler, nullptr);
  discovery();
  // Device 0 is marked as the known Boiler entry while device 1, unknown, is added, making two.
  ASSERT_WAIT_MS(boiler->entry->DeviceAsk == 5 && dir->devices().size() == 2, 5000);
  // An answer expands the place holding the answered device.
  EXPECT_TRUE(boiler->parent()->isExpanded());
  EXPECT_EQ(boiler->foreground(0).color(), QColor(Qt::blue));
  int atHost = 0;
  // Exactly one saved entry at device 0's host: the answer did not file a duplicate.
  for (const DeviceListEntry& e : savedDirectory()) atHost += e.ip == hostOf(0).toStdString();
  EXPECT_EQ(atHost, 1);

  // The device stops answering: its mark lasts as many housekeeping ticks
  // as its counter held (five after an answer, four once one tick passed).
  farm.device(0)->stop();
  // After the short wait at most one housekeeping tick has passed at the normal interval, so the
  // counter is still 5 or 4.
  QTest::qWait(100);
  const int left = boiler->entry->DeviceAsk;
  EXPECT_GE(left, 4);
  QSignalSpy ticks(&dir->askTimer(), &QTimer::timeout);
  QSignalSpy expired(dir, &TfmEthernetDeviceList1::markExpired);
  // With a 50 ms interval each tick lowers the counter by one and the mark ends at zero; e.g. left
  // = 5 gives five ticks before the single expiry.
  dir->askTimer().setInterval(50);
  // Only Boiler expires: device 1 keeps answering and its counter keeps being reset.
  ASSERT_WAIT_MS((expired.count()) == (1), 5000);  // the other device still answers
  EXPECT_EQ(ticks.count(), left);
  EXPECT_EQ(boiler->foreground(0), QBrush());

  // Switching discovery off takes every mark away at once.
  DirectoryItem* other = dir->deviceAt(hostOf(1), farm.device(1)->configPort());
  ASSERT_NE(other, nullptr);
  // Device 1 is waited for at a fresh mark, so its drop to zero below comes from stopping
  // discovery and not from ticks.
  ASSERT_WAIT_MS((other->entry->DeviceAsk) == (5), 5000);
  discovery();
  EXPECT_FALSE(dir->discovery().isRunning());
  EXPECT_FALSE(main->action(QStringLiteral("caFindDevicesInLocalNetwork1"))->isChecked());
  EXPECT_EQ(other->entry->DeviceAsk, 0);
  EXPECT_EQ(other->foreground(0), QBrush());
}

TEST_F(DirectoryTest, AnAnswerFromAnotherDeviceFamilyChangesNothing) {
  startFarm(2);
  // Device type 3 makes device 1 answer as another device family.
  farm.device(1)->model().config.set(TDeviceConfig::DeviceType, 3);
  makeMain();
  discovery();
  ASSERT_WAIT_MS(dir->devices().size() == 1 && dir->devices().front()->entry->DeviceAsk == 5, 5000);
  // At least three hello requests show device 1 was asked repeatedly, so its absence from the
  // directory is not silence.
  ASSERT_WAIT_MS(farm.device(1)->requestCount(cmdHello) >= 3, 5000);  // asked and answering
  // A short extra wait lets any late answer be handled before the counts are checked.
  QTest::qWait(100);
  EXPECT_EQ(dir->devices().size(), 1);
  EXPECT_EQ(dir->devices().front()->entry->host, hostOf(0));
  EXPECT_EQ(savedDirectory().size(), 1u);
}

TEST_F(DirectoryTest, ADeviceOutsideTheLocalNetworksIsRedAndIsReaddressedByBroadcast) {
  startFarm(1);
  // The device answers with an address none of the computer's networks has
  // (a documentation range; nothing is ever sent to it).
  farm.device(0)->model().setPresentAddress(MakeTaddr(203, 0, 113, 7));
  makeMain();
  discovery();
  ASSERT_WAIT_MS(dir->devices().size() == 1 && dir->devices().front()->entry->DeviceAsk == 5, 5000);
  DirectoryItem* d = dir->devices().front();
  select(d);
  // Red marks a device outside every local network: it can be re-addressed but not connected.
  EXPECT_EQ(d->foreground(0).color(), QColor(Qt::red));
  EXPECT_TRUE(act("caConfigure1")->isEnabled());
  EXPECT_FALSE(act("caConnected1")->isEnabled());
  // The answer is copied now to compare with what the configure window presets.
  const t_hello_struct answer = d->entry->hello;
  // Remembered to check that the network change leaves the device ID alone.
  const int32_t id = farm.device(0)->model().config.get(TDeviceConfig::ID);

  SetDialogScript([&](QDialog& dlg) {
    auto* w = qobject_cast<TfmConfigureEthDevice*>(&dlg);
    EXPECT_NE(w, nullptr);
    // Returning early avoids dereferencing a null window if another dialog opened.
    if (!w) return int(QDialog::Rejected);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Configure ethernet device"));
    auto* host = w->findChild<QLineEdit*>(QStringLiteral("edHostName1"));
    EXPECT_EQ(host->text().toStdString(), answer.get(t_hello_struct::new_HostName));
    host->clear();
    // Twenty characters are typed; the field keeps the first 15, which the device later holds.
    QTest::keyClicks(host, QStringLiteral("BOILER-ROOM-NUMBER-7"));  // 15 characters kept
    // Twenty octet fields in the order IP, mask, gateway, DNS1, DNS2, four each, matched to typed
    // by index.
    const auto fields = w->octetFields();
    const char* const typed[] = {"127", "0", "0", "77",  // IP
                                 "300", "0", "0", "0",   // mask: 300 becomes 255
                                 "127", "0", "0", "1",   // gateway
                                 "8",   "8", "x8", "8",  // DNS1: the letter is refused
                                 "1",   "1", "1", "1"};  // DNS2
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i]->clear();
      QTest::keyClicks(fields[i], QString::fromLatin1(typed[i]));
    }
    // Field 4 is the mask's first octet: 300 is capped at 255.
    EXPECT_EQ(fields[4]->text(), QStringLiteral("255"));
    // Field 14 is DNS1's third octet: of "x8" the letter is refused and 8 remains.
    EXPECT_EQ(fields[14]->text(), QStringLiteral("8"));
    // DHCP on: the octet fields are disabled, but their values still go.
    w->findChild<QCheckBox*>(QStringLiteral("cbDHCP_En1"))->setChecked(true);
    EXPECT_FALSE(fields[0]->isEnabled());
    return int(QDialog::Accepted);
  });
  trigger("caConfigure1");
  // Accepting sends exactly one change-network request to the device.
  ASSERT_WAIT_MS((farm.device(0)->requestCount(cmdChangeNetwork)) == (1), 5000);
  const TDeviceConfig& cfg = farm.device(0)->model().config;
  EXPECT_EQ(cfg.get(TDeviceConfig::ID), id);
  EXPECT_EQ(cfg.get(TDeviceConfig::DHCP), 1);
  EXPECT_EQ(cfg.get(TDeviceConfig::HostName), "BOILER-ROOM-NUM");
  const t_network net = cfg.get(TDeviceConfig::_network);
  EXPECT_EQ(net.get(t_network::IP), MakeTaddr(127, 0, 0, 77));
  EXPECT_EQ(net.get(t_network::mask), MakeTaddr(255, 0, 0, 0));
  EXPECT_EQ(net.get(t_network::gateway), MakeTaddr(127, 0, 0, 1));
  EXPECT_EQ(net.get(t_network::DNS1), MakeTaddr(8, 8, 8, 8));
  EXPECT_EQ(net.get(t_network::DNS2), MakeTaddr(1, 1, 1, 1));

  // "No" sends nothing.
  SetDialogScript([](QDialog&) { return int(QDialog::Rejected); });
  trigger("caConfigure1");
  QTest::qWait(200);
  EXPECT_EQ(farm.device(0)->requestCount(cmdChangeNetwork), 1);
}

TEST_F(DirectoryTest, RebindingFollowsTheLocalAddressesAndKeepsDiscoveryOnOrOff) {
  startFarm(1);
  makeMain();
  discovery();
  // The signal carries the new address list and the chosen address; discovery rebinds to exactly
  // that list.
  emit main->localAddressesChanged({QStringLiteral("127.0.0.1")}, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(dir->discovery().bindings(), QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1"))});
  EXPECT_EQ(dir->localAddressLines(), QStringList{QStringLiteral("127.0.0.1")});
  // Discovery was running before the rebind and stays running after it.
  EXPECT_TRUE(dir->discovery().isRunning());
  ASSERT_WAIT_MS((dir->devices().size()) == (1), 5000);  // answers reach the new server

  discovery();
  // Discovery was stopped just before; rebinding keeps it off, and an empty chosen address leaves
  // the combo with no selection.
  emit main->localAddressesChanged({QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.9")}, QString());
  EXPECT_EQ(dir->discovery().bindings().size(), 2);
  EXPECT_FALSE(dir->discovery().isRunning());
  EXPECT_EQ(dir->findChild<QComboBox*>(QStringLiteral("cbLocalAddressList1"))->currentIndex(), -1);
}

TEST_F(DirectoryTest, TheDemoDeviceStandsInTheDirectoryForTheRunOnly) {
  // The user's target stays a real broadcast; demo mode aims this run at
  // the demo device's loopback target.
  App().settings.writeText("BroadcastAddress", "255.255.255.255");
  writeDirectory({{"Pump", "", "", "", "10.0.0.6", 4001, ""}});
  startFarm(1);
  sim::SimDevice* demo = farm.device(0);
  makeMain();
  // Showing the demo device also brings up the directory and connects the main window to it.
  DirectoryItem* d = dir->showDemoDevice(demo->address().toString(), demo->configPort(), demo->broadcastAddress(),
                                         demo->broadcastPort());
  EXPECT_TRUE(dir->isVisible());
  ASSERT_WAIT_MS(boundTo(d) && main->context().ppFullModuleConfig(), 5000);
  EXPECT_TRUE(main->windowTitle().endsWith(QStringLiteral("(Demo device)")));

  // Nothing is sent unless the run's target is the loopback one.
  ASSERT_EQ(dir->discovery().broadcastAddress(), QHostAddress(QStringLiteral("127.255.255.255")));
  discovery();
  ASSERT_WAIT_MS((d->entry->DeviceAsk) == (5), 5000);
  // Pump plus the demo entry: the demo's answer marks it instead of filing a new device.
  EXPECT_EQ(dir->devices().size(), 2);  // found as the demo entry, not added again
  dir->SaveChanges();
  const auto saved = savedDirectory();
  // The demo entry is shown for this run only and is not saved; only Pump is stored.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "Pump");
  EXPECT_EQ(App().settings.readText("BroadcastAddress", ""), "255.255.255.255");
}

TEST_F(DirectoryTest, LogDeviceOpensTheLogPortTypedInTheWindowAndRestartingThePollRereads) {
  startFarm(1);
  sim::SimDevice* dev = farm.device(0);
  writeDirectory({{"A", "", "", "", hostOf(0).toStdString(), dev->configPort(), ""}});
  makeMain();
  dir->show();
  DirectoryItem* a = item(QStringLiteral("A"));
  select(a);
  auto* logPort = dir->findChild<QLineEdit*>(QStringLiteral("edLogPort1"));
  // 37779 is the log port shown before anything is typed.
  EXPECT_EQ(logPort->text(), QStringLiteral("37779"));
  test::TypeInto(logPort, QString::number(dev->logPort()));
  EXPECT_EQ(act("caLogDevice1")->text(), QStringLiteral("Log device Off"));
  trigger("caLogDevice1");
  // Turning logging on opens the entry's log socket to the typed port.
  ASSERT_WAIT_MS((a->entry->link->LogSocket.state()) == (QAbstractSocket::ConnectedState), 5000);
  EXPECT_TRUE(act("caLogDevice1")->isChecked());
  EXPECT_EQ(act("caLogDevice1")->text(), QStringLiteral("Log device On"));
  trigger("caLogDevice1");
  // Turning logging off closes the socket at once, with no wait.
  EXPECT_EQ(a->entry->link->LogSocket.state(), QAbstractSocket::UnconnectedState);
  EXPECT_EQ(act("caLogDevice1")->text(), QStringLiteral("Log device Off"));

  trigger("caConnected1");
  ASSERT_WAIT_MS((dev->requestCount(cmdReadModuleConfig)) == (1), 5000);
  // No open device has this host, so the call changes nothing.
  dir->RestartLinkPoll(QStringLiteral("10.9.9.9"));  // no open device there
  dir->RestartLinkPoll(hostOf(0));
  // Two config reads show the restart at the device's host read the configuration again after the
  // one the connect made.
  ASSERT_WAIT_MS((dev->requestCount(cmdReadConfig)) == (2), 5000);

  // The log port typed is kept for the next start.
  main.reset();
  EXPECT_EQ(App().settings.readInt("LOG_Port", 0), dev->logPort());
}

// --- Editing the directory -------------------------------------------------

// Fills the device window as a user would.
DialogScript fillDevice(QString location, QString name, QString host, QString port, bool noLocation = false) {
  // Captured by value because the script runs later, after this function has returned.
  return [=](QDialog& d) {
    auto* loc = d.findChild<QComboBox*>(QStringLiteral("cbLocation1"));
    loc->setEditText(location);
    d.findChild<QCheckBox*>(QStringLiteral("cbNoLocation1"))->setChecked(noLocation);
    // Keys are typed, not set, so each field's input rules apply, as in the port that wraps from
    // 70000 to 4465.
    for (auto [box, text] : {std::pair{"edDeviceName1", name}, {"edIPAddress1", host}, {"edPort1", port}}) {
      auto* e = d.findChild<QLineEdit*>(QString::fromLatin1(box));
      e->clear();
      QTest::keyClicks(e, text);
    }
    return int(QDialog::Accepted);
  };
}

TEST_F(DirectoryTest, AnEntryHoldsNoLinkUntilItsDeviceIsUsed) {
  startFarm(1);
  sim::SimDevice* dev = farm.device(0);
  writeDirectory({{"A", "Kaunas", "", "", hostOf(0).toStdString(), dev->configPort(), ""},
                  {"B", "", "", "", "127.0.0.9", 37770, ""},
                  {"C", "", "", "", "127.0.0.10", 37770, ""}});
  makeMain();
  dir->show();
  // Loading the file creates entries only; no link exists yet.
  for (DirectoryItem* d : dir->devices()) EXPECT_EQ(d->entry->link, nullptr) << d->entry->ADeviceName.toStdString();

  // Connecting makes the link of that device alone, and it reads the
  // configuration as before.
  DirectoryItem* a = item(QStringLiteral("A"));
  select(a);
  trigger("caConnected1");
  // The link exists right after the trigger, before the connection completes.
  ASSERT_NE(a->entry->link, nullptr);
  ASSERT_WAIT_MS(a->entry->link->Connected && boundTo(a), 5000);
  EXPECT_EQ(item(QStringLiteral("B"))->entry->link, nullptr);

  // Logging a device makes its link too (the log connection lives there).
  DirectoryItem* b = item(QStringLiteral("B"));
  select(b);
  trigger("caLogDevice1");
  // Logging alone creates B's link; C, untouched, still has none.
  EXPECT_NE(b->entry->link, nullptr);
  EXPECT_EQ(item(QStringLiteral("C"))->entry->link, nullptr);
  // Nothing listens at B's address, so its pending log connection is dropped.
  if (b->entry->link) b->entry->link->LogSocket.abort();

  // Saving keeps what the entries hold, the version read from A included.
  ASSERT_TRUE(dir->SaveChanges());
  const std::vector<DeviceListEntry> saved = savedDirectory();
  ASSERT_EQ(saved.size(), 3u);
  std::map<std::string, DeviceListEntry> byName;
  for (const DeviceListEntry& e : saved) byName[e.name] = e;
  EXPECT_EQ(byName["A"].region, "Kaunas");
  // The version read from A while connected is stored; rfind at 0 tests for the "1.50." prefix.
  EXPECT_EQ(byName["A"].version.rfind("1.50.", 0), 0u) << byName["A"].version;
  EXPECT_EQ(byName["B"].ip, "127.0.0.9");
  EXPECT_EQ(byName["C"].version, "");
}

TEST_F(DirectoryTest, ADeviceIsFoundByAddressAfterAddingEditingAndDeleting) {
  // Two entries at one address: the first in tree order answers for it.
  writeDirectory({{"Zeta", "", "", "", "127.0.0.9", 4001, ""},
                  {"Alpha", "Kaunas", "", "", "127.0.0.9", 4001, ""},
                  {"Beta", "", "", "", "127.0.0.9", 4002, ""}});
  makeMain();
  const QString host = QStringLiteral("127.0.0.9");
  // Places sort before top-level devices, so Alpha under Kaunas comes before Zeta at the same
  // address.
  EXPECT_EQ(dir->deviceAt(host, 4001), item(QStringLiteral("Alpha")));  // in Kaunas, which sorts before Zeta
  EXPECT_EQ(dir->deviceAt(host, 4003), nullptr);
  // A null parent files the new device at the top level.
  DirectoryItem* added = dir->AddNewTreeItem(nullptr, QString(), QString(), 4003, host, QStringLiteral("Gamma"));
  EXPECT_EQ(dir->deviceAt(host, 4003), added);

  // Deleted: the other entry at that address answers, the deleted one never.
  DirectoryItem* first = dir->deviceAt(host, 4001);
  const QString firstName = first->entry->ADeviceName;
  select(first);
  // The delete confirmation is answered yes.
  prompt.answers = {true};
  trigger("caDelete1");
  // After Alpha is gone, Zeta answers for the shared address.
  DirectoryItem* rest = dir->deviceAt(host, 4001);
  ASSERT_NE(rest, nullptr);
  EXPECT_NE(rest->entry->ADeviceName, firstName);

  // Re-addressed by "&Edit": found at the new address only.
  DirectoryItem* beta = item(QStringLiteral("Beta"));
  select(beta);
  SetDialogScript(fillDevice(QString(), QStringLiteral("Beta"), host, QStringLiteral("4005")));
  trigger("caEdit1");
  EXPECT_EQ(dir->deviceAt(host, 4002), nullptr);
  // The entry is the same object, found at the new port only.
  EXPECT_EQ(dir->deviceAt(host, 4005), beta);
}

TEST_F(DirectoryTest, SameNamesAndNonAsciiPlacesSurviveSavingAndReloading) {
  // Region, city and street as UTF-8 bytes, with non-ASCII characters in the region and city.
  writeDirectory({{"Meter", "\xC5\xBD" "emaitija", "Tel\xC5\xA1" "iai", "Turgaus g.", "10.0.0.5", 37770, ""}});
  makeMain();
  dir->show();
  const QString region = QString::fromUtf8("\xC5\xBD" "emaitija");
  ASSERT_NE(place(region), nullptr);

  // Two devices named N, the second typed with a port the key rule folds.
  select(place(region));
  QString preset;
  SetDialogScript([&](QDialog& d) {
    preset = d.findChild<QComboBox*>(QStringLiteral("cbLocation1"))->currentText();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Add ehternet devices"));
    // The add window hides the no-location box.
    EXPECT_FALSE(d.findChild<QCheckBox*>(QStringLiteral("cbNoLocation1"))->isVisibleTo(&d));
    return fillDevice(region, QStringLiteral("N"), QStringLiteral("10.0.0.7"), QStringLiteral("37770"))(d);
  });
  trigger("caAdd1");
  EXPECT_EQ(preset, region);
  SetDialogScript(fillDevice(QString(), QStringLiteral("N"), QStringLiteral("10.0.0.8"), QStringLiteral("70000")));
  trigger("caAdd1");
  ASSERT_EQ(dir->devices().size(), 3);
  // Keys typed into the port field wrap 70000 to 4465 (70000 − 65535); an empty location files it
  // at the top.
  EXPECT_EQ(dir->deviceAt(QStringLiteral("10.0.0.8"), 4465)->parent(), nullptr);  // 70000 mod 65535

  const auto saved = savedDirectory();
  ASSERT_EQ(saved.size(), 3u);
  std::vector<std::string> names;
  for (const auto& e : saved) names.push_back(e.name);
  // The two devices named N are stored as "N" and "N 1", so the names stay apart in the file.
  EXPECT_EQ(std::count(names.begin(), names.end(), "N"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "N 1"), 1);

  // A new program start reads the same directory back.
  main.reset();
  makeMain();
  ASSERT_EQ(dir->devices().size(), 3);
  DirectoryItem* meter = item(QStringLiteral("Meter"));
  ASSERT_NE(meter, nullptr);
  ASSERT_NE(meter->parent(), nullptr);
  // Street under city under region, each rebuilt from the saved non-ASCII texts.
  EXPECT_EQ(meter->parent()->text(0), QString::fromUtf8("Turgaus g."));
  EXPECT_EQ(meter->parent()->parent()->text(0), QString::fromUtf8("Tel\xC5\xA1" "iai"));
  EXPECT_EQ(meter->parent()->parent()->parent()->text(0), region);
  EXPECT_EQ(dir->deviceAt(QStringLiteral("10.0.0.7"), 37770)->parent()->text(0), region);
  EXPECT_NE(item(QStringLiteral("N 1")), nullptr);
  EXPECT_NE(item(QStringLiteral("N")), nullptr);
  // A fresh load leaves the directory unchanged.
  EXPECT_FALSE(dir->directory().changed);
}

TEST_F(DirectoryTest, ACityNamedLikeARegionDoesNotTakeThatRegionsDevices) {
  // B's city shares a name with the region of A and C but is a separate place under Vilnius.
  writeDirectory({{"B", "Vilnius", "Kaunas", "", "10.0.0.5", 1, ""},
                  {"A", "kaunas", "", "Centro 1", "10.0.0.6", 2, ""},  // no city: the street is not used
                  {"C", "KAUNAS", "Centras", "", "10.0.0.7", 3, ""}});
  makeMain();
  DirectoryItem* a = item(QStringLiteral("A"));
  DirectoryItem* c = item(QStringLiteral("C"));
  ASSERT_NE(a->parent(), nullptr);
  // A's place is a region, not B's city of the same name; A's street is dropped because it has no
  // city.
  EXPECT_EQ(a->parent()->parent(), nullptr);  // a region of its own
  EXPECT_EQ(a->parent()->text(0), QStringLiteral("kaunas"));
  // C's "KAUNAS" joins A's "kaunas" region, the case being ignored.
  EXPECT_EQ(c->parent()->parent(), a->parent());  // regions match ignoring case
  dir->SaveChanges();
  const auto saved = savedDirectory();
  ASSERT_EQ(saved.size(), 3u);
  std::map<std::string, std::string> places;
  for (const DeviceListEntry& e : saved) places[e.name] = e.region + "/" + e.city + "/" + e.street;
  EXPECT_EQ(places["B"], "Vilnius/Kaunas/");
  EXPECT_EQ(places["A"], "kaunas//");
  // C is saved under the existing place's text, so its region comes back lowercase.
  EXPECT_EQ(places["C"], "kaunas/Centras/");
}

TEST_F(DirectoryTest, EditMovesRenamesAndRefusesIncompleteEntries) {
  writeDirectory({{"Boiler", "Vilnius", "", "", "10.0.0.5", 37770, "1.50.247"},
                  {"Pump", "", "", "", "10.0.0.6", 4001, ""}});
  makeMain();
  dir->show();
  DirectoryItem* boiler = item(QStringLiteral("Boiler"));
  select(boiler);
  QString title, preset;
  SetDialogScript([&](QDialog& d) {
    title = d.windowTitle();
    preset = d.findChild<QComboBox*>(QStringLiteral("cbLocation1"))->currentText();
    return fillDevice(QStringLiteral("Kaunas"), QStringLiteral("Boiler 2"), QStringLiteral("10.0.0.50"),
                      QStringLiteral("4002"))(d);
  });
  // Return on a selected closed device opens the edit window.
  QTest::keyClick(dir->tree(), Qt::Key_Return);
  EXPECT_EQ(title, QStringLiteral("Edit ehternet devices"));
  // The edit window presets the device's current place.
  EXPECT_EQ(preset, QStringLiteral("Vilnius"));
  EXPECT_EQ(boiler->parent()->text(0), QStringLiteral("Kaunas"));
  // Moved, renamed and re-addressed, and the version read earlier still shows.
  EXPECT_EQ(boiler->text(0), QStringLiteral("Boiler 2 [10.0.0.50:4002] - v1.50.247"));
  EXPECT_EQ(boiler->entry->host, QStringLiteral("10.0.0.50"));
  auto saved = savedDirectory();
  ASSERT_EQ(saved.size(), 2u);

  // "No location" puts it at the top level; an empty port is refused with a
  // message, and the device keeps its data.
  select(boiler);
  SetDialogScript(fillDevice(QStringLiteral("Kaunas"), QStringLiteral("X"), QStringLiteral("10.0.0.51"), QString(), true));
  trigger("caEdit1");
  // The empty port is refused with one message.
  EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("No device port")});
  // After the refusal the device is at the top level while its name and port are unchanged.
  EXPECT_EQ(boiler->parent(), nullptr);
  EXPECT_EQ(boiler->entry->ADeviceName, QStringLiteral("Boiler 2"));
  EXPECT_EQ(boiler->entry->port, 4002);

  // An empty name keeps the old one.
  prompt.messages.clear();
  select(boiler);
  SetDialogScript(fillDevice(QString(), QString(), QStringLiteral("10.0.0.52"), QStringLiteral("4003")));
  trigger("caEdit1");
  EXPECT_TRUE(prompt.messages.isEmpty());
  // An empty name leaves the old one while the new host and port are taken.
  EXPECT_EQ(boiler->entry->ADeviceName, QStringLiteral("Boiler 2"));
  EXPECT_EQ(boiler->entry->port, 4003);
  saved = savedDirectory();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_TRUE(std::any_of(saved.begin(), saved.end(), [](const DeviceListEntry& e) {
    return e.name == "Boiler 2" && e.region.empty() && e.ip == "10.0.0.52" && e.port == 4003;
  }));

  // A host that is neither an IPv4 address nor a host name is refused, in
  // an edit and in an addition.
  prompt.messages.clear();
  select(boiler);
  SetDialogScript(fillDevice(QString(), QString(), QStringLiteral("999.1.1"), QStringLiteral("4003")));
  trigger("caEdit1");
  // "999.1.1" is neither an IPv4 address nor a host name, so the edit is refused and the host
  // stays.
  EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("Device data error")});
  EXPECT_EQ(boiler->entry->host, QStringLiteral("10.0.0.52"));
  prompt.messages.clear();
  SetDialogScript(fillDevice(QString(), QStringLiteral("Bad"), QStringLiteral("10.0.0.256"), QStringLiteral("1")));
  trigger("caAdd1");
  EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("Device data error")});
  // The addition with an out-of-range octet is refused too; the count stays at 2.
  EXPECT_EQ(dir->devices().size(), 2);
}

TEST_F(DirectoryTest, DeletingAPlaceDeletesItsDevicesAndClosesTheirLinks) {
  startFarm(1);
  writeDirectory({{"A", "R", "C", "", hostOf(0).toStdString(), farm.device(0)->configPort(), ""},
                  {"B", "", "", "", "10.0.0.6", 4001, ""}});
  makeMain();
  dir->show();
  DirectoryItem* a = item(QStringLiteral("A"));
  select(a);
  trigger("caConnected1");
  ASSERT_WAIT_MS(boundTo(a), 5000);
  // The simulated device sees exactly one open connection from A's link.
  EXPECT_EQ(farm.device(0)->openConnections(), 1);

  select(place(QStringLiteral("R")));
  // Answering no to the question leaves the place and its devices.
  prompt.answers = {false};
  trigger("caDelete1");
  EXPECT_EQ(prompt.questions, QStringList{QStringLiteral("Really delete selected record")});
  EXPECT_EQ(dir->devices().size(), 2);

  select(place(QStringLiteral("R")));
  prompt.answers = {true};
  trigger("caDelete1");
  ASSERT_EQ(dir->devices().size(), 1);
  EXPECT_EQ(dir->devices().front()->entry->ADeviceName, QStringLiteral("B"));
  EXPECT_EQ(place(QStringLiteral("R")), nullptr);
  // Deleting the place deletes A, closes its link and unbinds the main window.
  EXPECT_EQ(main->boundLink(), nullptr);
  EXPECT_EQ(main->context().ppDeviceConfiguration(), nullptr);
  // The device sees the connection drop a moment later.
  ASSERT_WAIT_MS((farm.device(0)->openConnections()) == (0), 5000);
  const auto saved = savedDirectory();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "B");
}

TEST_F(DirectoryTest, DevicesDropOntoPlacesOnly) {
  writeDirectory({{"A", "", "", "", "10.0.0.5", 1, ""},
                  {"B", "", "", "", "10.0.0.6", 2, ""},
                  {"C", "R", "", "", "10.0.0.7", 3, ""}});
  makeMain();
  dir->show();
  // Item rectangles are valid only once the window is shown on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dir));  // item positions are known
  auto drop = [&](QTreeWidgetItem* onto) {
    QMimeData mime;
    // The selection, not the payload text, decides what moves: A and B are selected below and both
    // move.
    mime.setData(QString::fromLatin1(TDeviceTree::kDragFormat), QByteArrayLiteral("devices"));
    const QPointF at = dir->tree()->visualItemRect(onto).center();
    // As a drag does it: entering the tree makes it the drop target.
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dir->tree()->viewport(), &enter);
    QDropEvent ev(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dir->tree()->viewport(), &ev);
    return ev.isAccepted();
  };
  DirectoryItem* a = item(QStringLiteral("A"));
  DirectoryItem* b = item(QStringLiteral("B"));
  dir->tree()->clearSelection();
  a->setSelected(true);
  b->setSelected(true);

  // R is expanded so C is visible and has a rectangle to drop onto.
  place(QStringLiteral("R"))->setExpanded(true);
  // A drop onto a device is refused and nothing moves.
  EXPECT_FALSE(drop(item(QStringLiteral("C"))));  // onto a device: refused
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(b->parent(), nullptr);

  EXPECT_TRUE(drop(place(QStringLiteral("R"))));
  EXPECT_EQ(a->parent(), place(QStringLiteral("R")));
  EXPECT_EQ(b->parent(), place(QStringLiteral("R")));
  // The move is saved at once, every device now under R.
  for (const DeviceListEntry& e : savedDirectory()) EXPECT_EQ(e.region, "R") << e.name;
}

TEST_F(DirectoryTest, AddressesSortAsNumbers) {
  makeMain();
  for (const char* host : {"127.0.0.10", "127.0.0.9", "127.0.0.2", "127.0.0.100"})
    dir->AddNewTreeItem(nullptr, QString(), QString(), 37770, QString::fromLatin1(host), QStringLiteral("Boiler"));
  QStringList order;
  for (int i = 0; i < dir->tree()->topLevelItemCount(); ++i) order << dir->tree()->topLevelItem(i)->text(0);
  // Hosts sort by number: 2, 9, 10, 100, where a text sort would put 10 and 100 before 2.
  EXPECT_EQ(order, (QStringList{QStringLiteral("Boiler [127.0.0.2:37770]"), QStringLiteral("Boiler [127.0.0.9:37770]"),
                                QStringLiteral("Boiler [127.0.0.10:37770]"), QStringLiteral("Boiler [127.0.0.100:37770]")}));
}

TEST_F(DirectoryTest, NewPlacesAreNamedInTheTree) {
  writeDirectory({{"A", "R", "", "", "10.0.0.5", 1, ""}});
  makeMain();
  dir->show();
  select(place(QStringLiteral("R")));
  // A new place goes under the selected place, here R.
  dir->action(QStringLiteral("miAddNewPlace1"))->trigger();
  DirectoryItem* fresh = place(QStringLiteral("New place"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->parent(), place(QStringLiteral("R")));
  EXPECT_EQ(fresh->icon(0).isNull(), false);
  // The value 3 in UserRole + 1 marks a place with no devices.
  EXPECT_EQ(fresh->data(0, Qt::UserRole + 1).toInt(), 3);  // empty place

  // Renamed in place; an empty name is not taken.
  fresh->setText(0, QString());
  EXPECT_EQ(fresh->text(0), QStringLiteral("New place"));
  fresh->setText(0, QStringLiteral("Centre"));
  // A street (under a city) is the last level of places.
  select(fresh);
  dir->action(QStringLiteral("miAddNewPlace1"))->trigger();
  DirectoryItem* street = place(QStringLiteral("New place"));
  ASSERT_NE(street, nullptr);
  EXPECT_EQ(street->parent(), fresh);
  select(street);
  // Adding under a street makes nothing: streets are the last level.
  dir->action(QStringLiteral("miAddNewPlace1"))->trigger();
  int places = 0;
  for (QTreeWidgetItemIterator it(dir->tree()); *it; ++it) places += dynamic_cast<DirectoryItem*>(*it)->isPlace();
  // Every tree item is a DirectoryItem here, so the cast is not checked.
  EXPECT_EQ(places, 3);  // R, Centre and the street
  // Empty places are not stored; renaming saved the directory.
  const auto saved = savedDirectory();
  // The empty places are not stored; the file keeps only A under R.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].region, "R");
}

TEST_F(DirectoryTest, BroadcastPortWindow) {
  makeMain();
  QString shown;
  SetDialogScript([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Broadcast port"));
    auto* e = d.findChild<QLineEdit*>(QStringLiteral("edBroadcastPort1"));
    shown = e->text();
    e->clear();
    // Letters and the minus sign are refused key by key, leaving 4001.
    QTest::keyClicks(e, QStringLiteral("4a0-01"));
    return int(QDialog::Accepted);
  });
  main->action(QStringLiteral("caBroadcastPort1"))->trigger();
  // 37770 is the port shown when no port was set.
  EXPECT_EQ(shown, QStringLiteral("37770"));
  EXPECT_EQ(main->context().BroadcastPort(), 4001);
  EXPECT_EQ(App().settings.readInt("BroadcastPort", 0), 4001);

  SetDialogScript([](QDialog& d) {
    // Pasting skips the per-key wrap; 70000 is out of range, so it is refused with one message and
    // 4001 stays.
    test::PasteInto(d.findChild<QLineEdit*>(QStringLiteral("edBroadcastPort1")), QStringLiteral("70000"));  // keys would wrap it
    return int(QDialog::Accepted);
  });
  main->action(QStringLiteral("caBroadcastPort1"))->trigger();
  EXPECT_EQ(main->context().BroadcastPort(), 4001);
  EXPECT_EQ(App().settings.readInt("BroadcastPort", 0), 4001);
  EXPECT_EQ(prompt.messages.size(), 1);
}

// --- Location ----------------------------------------------------------------

// A map service on 127.0.0.1 that answers every request with one canned
// reply and remembers the request lines.
class MapService : public QObject {
 public:
  // keepOpen: the reply is written and the connection left open, as by a
  // service that goes on sending.
  explicit MapService(QByteArray reply, bool keepOpen = false) : reply_(std::move(reply)) {
    // Port 0 lets the system choose a free port, read back in base().
    server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    connect(&server, &QTcpServer::newConnection, this, [this, keepOpen] {
      // Every pending connection is taken, not just the first.
      while (QTcpSocket* s = server.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s, keepOpen] {
          buffer_ += s->readAll();
          // Bytes are collected until the blank line ending the request headers.
          if (!buffer_.contains("\r\n\r\n")) return;
          // Only the request line is recorded; buffer_ is shared, so requests are handled one
          // connection at a time.
          requests << QString::fromLatin1(buffer_.left(buffer_.indexOf("\r\n")));
          buffer_.clear();
          s->write(reply_);
          // With keepOpen the connection stays open after the reply, as a service still sending
          // would.
          if (!keepOpen) s->disconnectFromHost();
        });
        // Each socket deletes itself once the client disconnects.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
  QTcpServer server;
  QStringList requests;

 private:
  QByteArray reply_;
  QByteArray buffer_;
};

QByteArray httpReply(const char* status, const QByteArray& body) {
  // The length comes from the body and the connection is closed after it.
  return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: application/xml\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(DirectoryTest, LocationAsksTheGeocoderAndFallsBackToTheSearchPage) {
  writeDirectory({{"Boiler house", "Vilnius", "", "", "10.0.0.5", 1, ""}});
  const QByteArray found =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GeocodeResponse><status>OK</status><result>"
      "<type>street_address</type><geometry><location><lat>54.6871555</lat><lng>25.2796514</lng></location>"
      "<location_type>ROOFTOP</location_type></geometry></result></GeocodeResponse>";
  const QByteArray none = "<GeocodeResponse><status>ZERO_RESULTS</status></GeocodeResponse>";
  // The search page opened when no coordinates come back: region, then name with spaces as plus
  // signs.
  const QString page = QStringLiteral("/maps/search/Vilnius,Boiler+house");
  // Answers that would fill the memory, the connection left open: one
  // without a length that goes on (2 MiB so far), one that announces 100 MB.
  const QByteArray endless =
      QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n<GeocodeResponse>") +
      QByteArray(2 << 20, ' ');
  const QByteArray huge =
      "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 104857600\r\n\r\n<GeocodeResponse>";
  struct Case {
    const char* what;
    QByteArray reply;
    QString path;  // of the page opened
    bool keepOpen = false;
  } cases[] = {
      {"found", httpReply("200 OK", found), page + QStringLiteral("/@54.6871555,25.2796514,300m/data=!3m1!1e3")},
      {"no result", httpReply("200 OK", none), page},
      {"not XML", httpReply("200 OK", "<html>busy"), page},
      {"error status", httpReply("500 Internal Server Error", found), page},
      {"no service", QByteArray(), page},
      {"endless answer", endless, page, true},
      {"huge answer announced", huge, page, true},
  };
  makeMain();
  dir->show();
  QList<QUrl> opened;
  // Pages are collected here instead of being opened.
  dir->openPage = [&](const QUrl& u) { opened << u; };
  const QDir data(QString::fromStdString(App().paths.ProgramSettingsDir));
  // The files in the settings folder before the requests, to check none is left after.
  const QStringList before = data.entryList(QDir::Files);
  for (const Case& c : cases) {
    opened.clear();
    MapService service(c.reply, c.keepOpen);
    QString base = service.base();
    // An empty reply stands for no service: the server closes so the connection is refused.
    if (c.reply.isEmpty()) service.server.close();  // nothing listens there now
    // The map service address is this run's local server, followed by a slash.
    App().settings.writeText("MapServiceAddress", Us(base) + "/");
    select(item(QStringLiteral("Boiler house")));
    trigger("caLocation1");
    ASSERT_WAIT_MS((opened.size()) == (1), 10000) << c.what;
    EXPECT_EQ(QString::fromLatin1(opened[0].toEncoded()), base + c.path) << c.what;
    if (!c.reply.isEmpty()) {
      // The geocoder is asked for the same region-and-name text the search page uses.
      EXPECT_EQ(service.requests, QStringList{QStringLiteral("GET /maps/api/geocode/xml?address=Vilnius,Boiler+house HTTP/1.1")})
          << c.what;
    }
    // Any wait cursor set during the request must be gone.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.what;
    // Whatever answer came, no answer file remains in the settings folder.
    EXPECT_EQ(data.entryList(QDir::Files), before) << c.what;  // no answer file left behind
  }
}

}  // namespace

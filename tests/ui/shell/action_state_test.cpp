// The update pass of the main window: states that follow from the window.
#include "ui/shell/action_state.h"

#include <gtest/gtest.h>

#include "support/wait.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "support/app_fixture.h"
#include "ui/config/config_editor.h"
#include "ui/config/discret_page.h"
#include "ui/config/general_page.h"
#include "ui/config/modem_page.h"
#include "ui/config/uart_pages.h"
#include "ui/fleet/ethernet_device_list.h"
#include "ui/link/device_list.h"
#include "ui/shell/main_form.h"
#include "ui_discret_page.h"
#include "ui_general_page.h"
#include "ui_modem_page.h"
#include "ui_uart1_page.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Each test starts from a shown main window. It is loaded from a device record with type 1,
// version 250, connection type 2 and UART 1 mode 1, and caGPSlocation is bound to a no-op so the
// pass is free to enable it. The general page's controls are cached in g.
class ActionStateTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    TDeviceConfig c;
    c.set(TDeviceConfig::DeviceType, 1);
    c.set(TDeviceConfig::Version, 250);
    c.set(TDeviceConfig::ConnType, 2);
    c.set(Nested(TDeviceConfig::UART[1], t_uart_set::Mode), 1);
    full.set(TFullDeviceConfig::Config, c);
    main = std::make_unique<TfmMainForm>();
    main->show();
    main->context().setDeviceRecord(&full);
    main->GetDeviceConfig(full);
    main->binder().bind(QStringLiteral("caGPSlocation"), [] {});
    g = main->configEditor()->general()->controls();
  }
  // Runs the pass directly so each check sees its result at once, without waiting for the idle
  // timer.
  void update() { main->updateActionStates(); }
  // Sets only the combo box; the states that follow from it appear after the next update().
  void connectionType(int T) { g->cbConnectionType1->setCurrentIndex(T); }

  // Declared before main, so the record (and modules) outlive the window that holds pointers to
  // them: members are destroyed in reverse order.
  TFullDeviceConfig full;
  TFullModuleConfig modules;
  std::unique_ptr<TfmMainForm> main;
  Ui::TGeneralPage* g = nullptr;
};

}  // namespace

// The label click flips the service switch and is sent only when the switch differs from the
// wanted state, so the loop visits off, on, off. Without the switch, edMAC1 stays read-only even
// over USB, while the ID field opens.
TEST_F(ActionStateTest, ServiceSwitchOpensIdentityFieldsOverTcp) {
  update();
  Ui::TModemPage* m = main->configEditor()->modem()->controls();
  for (bool on : {false, true, false}) {
    if (on != main->configEditor()->serviceMode()) {
      QTest::mouseClick(g->lbConnectionType1, Qt::LeftButton);  // the label toggles the switch
      update();
    }
    EXPECT_EQ(g->edDeviceID1->isEnabled(), on);
    EXPECT_EQ(g->edMAC3->isEnabled(), on);
    EXPECT_EQ(g->edMAC1->isReadOnly(), !on);
    EXPECT_EQ(m->lvDialList1->isEnabled(), on);
  }
  EXPECT_FALSE(main->configEditor()->serviceMode());
  main->context().setUSBdevice(true);  // over USB they are open without it
  update();
  EXPECT_TRUE(g->edDeviceID1->isEnabled());
  EXPECT_TRUE(g->edMAC1->isReadOnly());
}

TEST_F(ActionStateTest, GsmConnectionClosesTheAddressGroupAndTheIoServer) {
  Ui::TDiscretPage* io = main->configEditor()->discret()->controls();
  struct Row {
    int T;
    bool dhcp;
    bool addresses;
    bool ioServer;
  };
  // Each row's T is a connection-type index. Row 0 leaves the address group and the I/O server
  // open. Row 1 closes both. Row 2, with DHCP checked, closes the address fields but keeps the I/O
  // server. cbIORemCon1 is checked in every row, so only the connection type and DHCP decide the
  // outcome.
  for (const Row& r : {Row{0, false, true, true}, Row{1, false, false, false}, Row{2, true, false, true}}) {
    connectionType(r.T);
    g->cbDHCP_En1->setChecked(r.dhcp);
    io->cbIORemCon1->setChecked(true);
    update();
    EXPECT_EQ(g->edIP1->isEnabled(), r.addresses) << r.T;
    EXPECT_EQ(g->edDNS2_4->isEnabled(), r.addresses) << r.T;
    EXPECT_EQ(io->edIOTCPPort1->isEnabled(), r.ioServer) << r.T;
    EXPECT_EQ(io->edIORemAddr1->isEnabled(), r.ioServer) << r.T;
  }
}

// The pass leaves the GPRS interface chosen while the connection type is 2. After switching to 0
// it replaces that choice with "Ethernet".
TEST_F(ActionStateTest, Uart1GprsInterfaceOnlyWithAGprsConnection) {
  Ui::TUart1Page* u = main->configEditor()->uart1()->controls();
  connectionType(2);
  u->cbUART1Interface1->setCurrentIndex(1);  // "GPRS"
  update();
  EXPECT_EQ(u->cbUART1Interface1->currentIndex(), 1);
  connectionType(0);
  update();
  EXPECT_EQ(u->cbUART1Interface1->currentText(), QStringLiteral("Ethernet"));
}

TEST_F(ActionStateTest, LocationNeedsAModuleRecordAndGprs) {
  TDeviceConfig c = full.get(TFullDeviceConfig::Config);
  c.bytes[196] |= 0x80;  // the I/O block holds a location
  full.set(TFullDeviceConfig::Config, c);
  // Reloads the pages so they see the changed config byte; changing full alone is not enough for
  // the pass.
  main->GetDeviceConfig(full);
  connectionType(2);
  QAction* gps = main->action(QStringLiteral("caGPSlocation"));
  QWidget* location = g->gbDeviceLocation1;
  update();
  EXPECT_FALSE(gps->isEnabled());
  // That is, the location group is hidden.
  EXPECT_FALSE(!location->isHidden());

  // With a module record present and connection type 2, both the action and the group open.
  // Connection type 0 closes them again.
  main->context().setModuleRecord(&modules);
  update();
  EXPECT_TRUE(gps->isEnabled());
  EXPECT_TRUE(!location->isHidden());
  EXPECT_FALSE(!main->configEditor()->discret()->controls()->gbIOServer1->isHidden());
  connectionType(0);
  update();
  EXPECT_FALSE(gps->isEnabled());
  EXPECT_FALSE(!location->isHidden());
}

TEST_F(ActionStateTest, UploadIsOffOnTheModulePageAndRunsWhenIdle) {
  main->binder().bind(QStringLiteral("caUploadDeviceSettings1"), [] {});
  main->binder().bind(QStringLiteral("caWriteToFileSettings"), [] {});
  QTreeWidget* t = main->optionsTree();
  // Top-level item 7 disables both the upload action and the write-to-file action; item 0 enables
  // them again.
  t->setCurrentItem(t->topLevelItem(7));  // "Module configuration"
  // No explicit call: the pass runs when the program goes idle.
  ASSERT_WAIT(!main->action(QStringLiteral("caUploadDeviceSettings1"))->isEnabled());
  EXPECT_FALSE(main->action(QStringLiteral("caWriteToFileSettings"))->isEnabled());
  t->setCurrentItem(t->topLevelItem(0));
  ASSERT_WAIT(main->action(QStringLiteral("caUploadDeviceSettings1"))->isEnabled());
  EXPECT_TRUE(main->action(QStringLiteral("caWriteToFileSettings"))->isEnabled());
}

// Each check mark follows whether its window is visible, in both directions. The USB list is a
// local window whose first constructor argument is the main form.
TEST_F(ActionStateTest, WindowCheckMarksFollowTheirWindows) {
  TfmDeviceList1 usbList(main.get(), nullptr);
  QAction* usb = main->action(QStringLiteral("caDeviceList1"));
  QAction* directory = main->action(QStringLiteral("caEthernetDeviceList1"));
  for (bool shown : {true, false}) {
    usbList.setVisible(shown);
    main->ethernetDeviceList()->setVisible(shown);
    update();
    EXPECT_EQ(usb->isChecked(), shown);
    EXPECT_EQ(directory->isChecked(), shown);
  }
}

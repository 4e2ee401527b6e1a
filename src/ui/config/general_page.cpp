/*
 * Fills the General page from a designer form and moves values between its widgets and a device
 * configuration record. The constructor fills the combo boxes from fixed value lists, installs key
 * rules on the number boxes and connects the device ID, the connection type and the service
 * switch. load copies the fields of a TFullDeviceConfig into the widgets and remembers the shown
 * ID; store reads them back into a TDeviceConfig and updates that ID. edDeviceID1KeyUp uses the
 * remembered ID to derive MAC bytes while the user types. updateStates works from the ticks and
 * connection type currently on the page, so it has to run again after they change.
 */
#include "ui/config/general_page.h"

#include <QMouseEvent>

#include "core/config/editor_rules.h"
#include "core/config/value_lists.h"
#include "ui/config/input_filters.h"
#include "ui/config/page_fields.h"
#include "ui/config/page_rules.h"
#include "ui_general_page.h"

namespace tarn::ui {

namespace {
using C = TDeviceConfig;

// Replaces the box entries with the list texts in order, so a stored index selects the entry at
// the same position in the list.
void Fill(QComboBox* box, const ValueList& items) {
  box->clear();
  for (const char* t : items) box->addItem(QString::fromUtf8(t));
}
}  // namespace

TGeneralPage::TGeneralPage(QWidget* parent) : QWidget(parent), ui(new Ui::TGeneralPage) {
  ui->setupUi(this);
  // The six MAC byte boxes in order; edDeviceID1KeyUp writes from the third box onward.
  mac_ = {ui->edMAC1, ui->edMAC2, ui->edMAC3, ui->edMAC4, ui->edMAC5, ui->edMAC6};
  Fill(ui->cbConnectionType1, kConnectionTypeList);
  Fill(ui->cbTimeZone1, kTimeZoneList);
  Fill(ui->cbNTPInterface1, kInterfaceList);

  // The device ID takes the integer key rule, which also allows hex digits while the shared hex
  // query returns true.
  UseIntKeys(ui->edDeviceID1);
  // Each MAC byte box accepts only hexadecimal keys.
  for (QLineEdit* b : mac_) UseHexKeys(b);
  // Each address octet box gets the integer key rule, a three-character limit and the
  // Int256AfterKey check on every user edit.
  for (QLineEdit* b : {ui->edIP1, ui->edIP2, ui->edIP3, ui->edIP4, ui->edMask1, ui->edMask2, ui->edMask3, ui->edMask4,
                       ui->edGateway1, ui->edGateway2, ui->edGateway3, ui->edGateway4, ui->edDNS1_1, ui->edDNS1_2,
                       ui->edDNS1_3, ui->edDNS1_4, ui->edDNS2_1, ui->edDNS2_2, ui->edDNS2_3, ui->edDNS2_4,
                       ui->edPingAddr1, ui->edPingAddr2, ui->edPingAddr3, ui->edPingAddr4, ui->edNTPAddr1,
                       ui->edNTPAddr2, ui->edNTPAddr3, ui->edNTPAddr4})
    UseOctetKeys(b);
  // The port and period boxes get the integer key rule plus the Int65535AfterKey check on every
  // user edit.
  for (QLineEdit* b : {ui->edUDPPort1, ui->edRebootPeriod1, ui->edPingPeriod1, ui->edNTPPort1, ui->edNTPPeriod1,
                       ui->edLogPort1, ui->edLogTime1})
    UseWordKeys(b);

  // textEdited fires only on user edits, so loading a configuration does not rewrite the MAC
  // boxes.
  connect(ui->edDeviceID1, &QLineEdit::textEdited, this, &TGeneralPage::edDeviceID1KeyUp);
  // activated fires only when the user picks an entry, not when load sets the index, so
  // connectionTypeChosen reports user choices only.
  connect(ui->cbConnectionType1, &QComboBox::activated, this, &TGeneralPage::connectionTypeChosen);
  // The service switch carries no caption of its own; the label beside it names it.
  ui->sbConnectionType1->setText(QString());
  connect(ui->sbConnectionType1, &QToolButton::toggled, this, &TGeneralPage::serviceModeChanged);
  // Clicks on the label are routed to eventFilter, where a left-button release toggles the switch.
  ui->lbConnectionType1->installEventFilter(this);
  // The location group starts hidden; updateStates shows it when locationShown is true.
  ui->gbDeviceLocation1->hide();  // shown for devices that report a location
}

TGeneralPage::~TGeneralPage() { delete ui; }

bool TGeneralPage::eventFilter(QObject* watched, QEvent* e) {
  // lbConnectionType1Click: the label toggles the service switch under it.
  if (watched == ui->lbConnectionType1 && e->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    // toggle emits toggled, so a click on the label also reaches serviceModeChanged.
    ui->sbConnectionType1->toggle();
    // Returning true consumes the release, so the label does not handle it further.
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

// Returns -1 when nothing is chosen, which matches none of the connection types tested in
// updateStates.
int TGeneralPage::connectionType() const { return ui->cbConnectionType1->currentIndex(); }
QWidget* TGeneralPage::locationGroup() const { return ui->gbDeviceLocation1; }

void TGeneralPage::updateStates(bool identityEditable, bool service, bool locationShown) {
  using namespace rules;
  Ui::TGeneralPage* g = ui;
  // Read from the combo box, so it reflects a choice on the page that has not been stored yet.
  const int T = connectionType();
  g->gbDeviceLocation1->setVisible(locationShown);
  // The reboot period can be edited only while cbRebootIO1 is ticked.
  Enable(Ticked(g->cbRebootIO1), {g->lbRebootPeriod1, g->edRebootPeriod1, g->lbRebootPeriodMin1});
  Enable(identityEditable, {g->lbDeviceID1, g->edDeviceID1, g->lbConnectionType1, g->cbConnectionType1, g->lbHostName1,
                            g->edHostName1, g->lbMACAddress1, g->edMAC1, g->edMAC2, g->edMAC3, g->edMAC4, g->edMAC5,
                            g->edMAC6, g->cbDHCP_En1});
  // Outside service mode only the first two MAC bytes are read-only. Bytes 3-6 stay editable
  // whenever the identity is, and they follow the device ID.
  g->edMAC1->setReadOnly(!service);
  g->edMAC2->setReadOnly(!service);
  // The summer/winter switch is enabled only when the connection type includes Ethernet (type 0 or
  // 2).
  g->cbSummerWinter1->setEnabled(T == kEthernet || T == kEthernetAndGprs);
  Enable(true, {g->lbUDPPort1, g->edUDPPort1});
  const bool ping = Ticked(g->cbPingServer1);
  Enable(ping, {g->cbPingGateway1, g->lbPingPeriod1, g->edPingPeriod1, g->lbPingPeriodMin1});
  // The ping address is needed only when pinging is on and the gateway is not the target. With
  // both "ping server" and "ping gateway" ticked, the address boxes are disabled.
  Enable(ping && !Ticked(g->cbPingGateway1),
         {g->lbPingAddr1, g->edPingAddr1, g->edPingAddr2, g->edPingAddr3, g->edPingAddr4});
  const bool ntp = Ticked(g->cbNTP1);
  // The NTP interface needs both NTP and a connection type that includes Ethernet. The other NTP
  // fields follow the NTP tick alone.
  Enable((T == kEthernet || T == kEthernetAndGprs) && ntp, {g->lbNTPInterface1, g->cbNTPInterface1});
  Enable(ntp, {g->lbNTPPeriod1, g->edNTPPeriod1, g->lbNTPPeriodMin1, g->lbNTPPort1, g->edNTPPort1, g->lbTimeZone1,
               g->cbTimeZone1, g->lbNTPAddr1, g->edNTPAddr1, g->edNTPAddr2, g->edNTPAddr3, g->edNTPAddr4});
  // The static addresses can be edited only while DHCP is off and the connection type is not pure
  // GPRS.
  Enable(!Ticked(g->cbDHCP_En1) && T != kGprs,
         {g->lbOwnerIP1,  g->edIP1,      g->edIP2,      g->edIP3,      g->edIP4,      g->lbMask1,    g->edMask1,
          g->edMask2,     g->edMask3,    g->edMask4,    g->lbGateway1, g->edGateway1, g->edGateway2, g->edGateway3,
          g->edGateway4,  g->lbDNS1_1,   g->edDNS1_1,   g->edDNS1_2,   g->edDNS1_3,   g->edDNS1_4,   g->lbDNS2_1,
          g->edDNS2_1,    g->edDNS2_2,   g->edDNS2_3,   g->edDNS2_4});
}

QString TGeneralPage::deviceIdText() const { return ui->edDeviceID1->text(); }
bool TGeneralPage::serviceMode() const { return ui->sbConnectionType1->isChecked(); }
void TGeneralPage::setServiceMode(bool on) { ui->sbConnectionType1->setChecked(on); }

void TGeneralPage::setNtpInterface(int index) { ui->cbNTPInterface1->setCurrentIndex(index); }

void TGeneralPage::edDeviceID1KeyUp() {
  // Derives MAC byte texts from the typed ID and the ID of the configuration shown. Text i goes
  // into MAC box 3 + i.
  const auto bytes = DeviceIdMacTexts(Uq(ui->edDeviceID1->text()), currentId_);
  for (std::size_t i = 0; i < bytes.size(); ++i) mac_[2 + i]->setText(Qu(bytes[i]));
}

void TGeneralPage::load(const TFullDeviceConfig& full) {
  // Both parts are taken out of the full record as local copies.
  const TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  const TDinamicValues live = full.get(TFullDeviceConfig::_DinVal);
  // The ID is remembered before the boxes are filled, so edDeviceID1KeyUp compares typed IDs with
  // the loaded one.
  currentId_ = cfg.get(C::ID);

  ShowNumber(ui->edDeviceID1, cfg, C::ID);
  ShowText(ui->edHostName1, cfg, C::HostName);
  // Each MAC byte is addressed as element i of the MACAddr array through Nested.
  for (std::size_t i = 0; i < mac_.size(); ++i) ShowHexByte(mac_[i], cfg, Nested(C::MACAddr, U8{i}));
  ShowIndex(ui->cbConnectionType1, cfg, C::ConnType);

  ShowOctets({ui->edIP1, ui->edIP2, ui->edIP3, ui->edIP4}, cfg, Nested(C::_network, t_network::IP));
  ShowOctets({ui->edMask1, ui->edMask2, ui->edMask3, ui->edMask4}, cfg, Nested(C::_network, t_network::mask));
  ShowOctets({ui->edGateway1, ui->edGateway2, ui->edGateway3, ui->edGateway4}, cfg,
             Nested(C::_network, t_network::gateway));
  ShowOctets({ui->edDNS1_1, ui->edDNS1_2, ui->edDNS1_3, ui->edDNS1_4}, cfg, Nested(C::_network, t_network::DNS1));
  ShowOctets({ui->edDNS2_1, ui->edDNS2_2, ui->edDNS2_3, ui->edDNS2_4}, cfg, Nested(C::_network, t_network::DNS2));
  ShowFlag(ui->cbDHCP_En1, cfg, C::DHCP);

  ShowNumber(ui->edUDPPort1, cfg, C::HELLOPort);
  ShowFlag(ui->cbSummerWinter1, cfg, C::HELLOCon);
  // As store shows, RebootConnected is one bit of the RebootIO word, like NtpServer and
  // TelnetServer below.
  ShowBit(ui->cbRebootIO1, cfg, C::RebootConnected);
  ShowNumber(ui->edRebootPeriod1, cfg, C::RebootIOPeriod);

  ShowBit(ui->cbPingServer1, cfg, C::PingServer);
  ShowBit(ui->cbPingGateway1, cfg, C::PingGateway);
  ShowOctets({ui->edPingAddr1, ui->edPingAddr2, ui->edPingAddr3, ui->edPingAddr4}, cfg, C::_netPingAddr);
  ShowNumber(ui->edPingPeriod1, cfg, C::_netPingPeiod);

  ShowFlag(ui->cbNTP1, cfg, Nested(C::_NTP, TNTPCFG::Enabled));
  ShowOctets({ui->edNTPAddr1, ui->edNTPAddr2, ui->edNTPAddr3, ui->edNTPAddr4}, cfg, Nested(C::_NTP, TNTPCFG::Server));
  ShowNumber(ui->edNTPPort1, cfg, Nested(C::_NTP, TNTPCFG::Port));
  ShowNumber(ui->edNTPPeriod1, cfg, Nested(C::_NTP, TNTPCFG::SyncPeriod));
  // The stored time zone value is mapped to its list position by TimeZoneListIndex; the value is
  // not used as the index itself.
  ui->cbTimeZone1->setCurrentIndex(TimeZoneListIndex(cfg.get(Nested(C::_NTP, TNTPCFG::TimeZone))));
  ShowIndex(ui->cbNTPInterface1, cfg, Nested(C::_NTP, TNTPCFG::Inteface));

  ShowNumber(ui->edLogPort1, cfg, C::ver10X1::LOG_PORT);
  ShowNumber(ui->edLogTime1, cfg, C::ver10X2::LOG_TIME);
  ShowBit(ui->cbNTPServer1, cfg, C::NtpServer);
  ShowBit(ui->cbTelnetServer1, cfg, C::TelnetServer);

  // The version is formatted with the separator set by setDecimalSeparator, which defaults to '.'.
  ui->lbDeviceVersion1->setText(Qu(DeviceVersionText(cfg.get(C::Version), sep_)));
  // The compile date comes from the live values part of the record, not from the configuration.
  ui->lbCompillingDate->setText(Qu(GetDeviceText(live, TDinamicValues::CompillingDate)));
}

// Overwrites the cfg fields that the page shows; fields that are not on the page keep cfg's
// values.
void TGeneralPage::store(TDeviceConfig& cfg) {
  TakeNumber(ui->edDeviceID1, cfg, C::ID);
  // The host name is taken through kString16EditChars.
  TakeText(ui->edHostName1, cfg, C::HostName, kString16EditChars);
  for (std::size_t i = 0; i < mac_.size(); ++i) TakeHexByte(mac_[i], cfg, Nested(C::MACAddr, U8{i}));
  TakeIndex(ui->cbConnectionType1, cfg, C::ConnType);

  TakeOctets({ui->edIP1, ui->edIP2, ui->edIP3, ui->edIP4}, cfg, Nested(C::_network, t_network::IP));
  TakeOctets({ui->edMask1, ui->edMask2, ui->edMask3, ui->edMask4}, cfg, Nested(C::_network, t_network::mask));
  TakeOctets({ui->edGateway1, ui->edGateway2, ui->edGateway3, ui->edGateway4}, cfg,
             Nested(C::_network, t_network::gateway));
  TakeOctets({ui->edDNS1_1, ui->edDNS1_2, ui->edDNS1_3, ui->edDNS1_4}, cfg, Nested(C::_network, t_network::DNS1));
  TakeOctets({ui->edDNS2_1, ui->edDNS2_2, ui->edDNS2_3, ui->edDNS2_4}, cfg, Nested(C::_network, t_network::DNS2));
  TakeFlag(ui->cbDHCP_En1, cfg, C::DHCP);

  TakeNumber(ui->edUDPPort1, cfg, C::HELLOPort);
  TakeFlag(ui->cbSummerWinter1, cfg, C::HELLOCon);
  // RebootIO is rebuilt from its three switches; the device uses no other bit.
  cfg.set(C::RebootIO, 0);
  TakeBit(ui->cbRebootIO1, cfg, C::RebootConnected);
  TakeBit(ui->cbNTPServer1, cfg, C::NtpServer);
  TakeBit(ui->cbTelnetServer1, cfg, C::TelnetServer);
  TakeNumber(ui->edRebootPeriod1, cfg, C::RebootIOPeriod);

  TakeBit(ui->cbPingServer1, cfg, C::PingServer);
  TakeBit(ui->cbPingGateway1, cfg, C::PingGateway);
  TakeOctets({ui->edPingAddr1, ui->edPingAddr2, ui->edPingAddr3, ui->edPingAddr4}, cfg, C::_netPingAddr);
  TakeNumber(ui->edPingPeriod1, cfg, C::_netPingPeiod);

  TakeFlag(ui->cbNTP1, cfg, Nested(C::_NTP, TNTPCFG::Enabled));
  TakeOctets({ui->edNTPAddr1, ui->edNTPAddr2, ui->edNTPAddr3, ui->edNTPAddr4}, cfg, Nested(C::_NTP, TNTPCFG::Server));
  TakeNumber(ui->edNTPPort1, cfg, Nested(C::_NTP, TNTPCFG::Port));
  TakeNumber(ui->edNTPPeriod1, cfg, Nested(C::_NTP, TNTPCFG::SyncPeriod));
  // currentIndex is -1 when the box has no selection, and then the stored time zone is kept.
  const int zone = ui->cbTimeZone1->currentIndex();
  if (zone >= 0) cfg.set(Nested(C::_NTP, TNTPCFG::TimeZone), TimeZoneFromListIndex(zone));
  TakeIndex(ui->cbNTPInterface1, cfg, Nested(C::_NTP, TNTPCFG::Inteface));

  TakeNumber(ui->edLogPort1, cfg, C::ver10X1::LOG_PORT);
  TakeNumber(ui->edLogTime1, cfg, C::ver10X2::LOG_TIME);

  // After store, the saved ID becomes the reference for deriving MAC bytes.
  currentId_ = cfg.get(C::ID);
}

}  // namespace tarn::ui

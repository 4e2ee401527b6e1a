/*
 * Describes each UART page by one Channel that names its controls, so setup, load and store run
 * the same code for channels 0, 1 and 2. UART0 adds a second set of port groups for the receiver,
 * the separate-settings flag and the answer wait. load reads the configuration part of a full
 * configuration into the controls. store takes them back with the page_fields rules, which leave a
 * field alone when its control has nothing valid. updateStates enables or shows controls from the
 * mode index and the connection type, by rules that differ per page.
 */
#include "ui/config/uart_pages.h"

#include <QTabBar>

#include "core/config/value_lists.h"
#include "ui/config/input_filters.h"
#include "ui/config/page_fields.h"
#include "ui/config/page_rules.h"
#include "ui_uart0_page.h"
#include "ui_uart1_page.h"
#include "ui_uart2_page.h"

namespace tarn::ui {

namespace {
using C = TDeviceConfig;

// The four radio groups of one set of port settings.
struct PortGroups {
  // Radio groups for baud rate, parity, data bits and stop bits; setup fills them, so stored
  // indexes match list positions.
  TRadioGroup *baud, *parity, *bits, *stop;

  void setup() const {
    baud->setItems(kBaudRateList);
    parity->setItems(kParityList);
    bits->setItems(kDataBitsList);
    stop->setItems(kStopBitsList);
  }
  // A stored index the list does not have shows no button; store then leaves that field as it was.
  void load(const TDeviceConfig& cfg, Sub<t_port_set> p) const {
    ShowIndex(baud, cfg, Nested(p, t_port_set::Baudrate));
    ShowIndex(parity, cfg, Nested(p, t_port_set::Parity));
    ShowIndex(bits, cfg, Nested(p, t_port_set::Bits));
    ShowIndex(stop, cfg, Nested(p, t_port_set::stopbits));
  }
  void store(TDeviceConfig& cfg, Sub<t_port_set> p) const {
    TakeIndex(baud, cfg, Nested(p, t_port_set::Baudrate));
    TakeIndex(parity, cfg, Nested(p, t_port_set::Parity));
    TakeIndex(bits, cfg, Nested(p, t_port_set::Bits));
    TakeIndex(stop, cfg, Nested(p, t_port_set::stopbits));
  }
};

// The controls every channel page has, bound to channel ch of UART.
struct Channel {
  // Index into C::UART: the channel whose settings these controls hold.
  std::size_t ch;
  QComboBox* mode;
  QLineEdit* tcpPort;
  QCheckBox* remCon;
  QComboBox* iface;
  Octets remAddr;
  QLineEdit* remPort;
  PortGroups port;

  Sub<t_uart_set> uart() const { return C::UART[ch]; }

  void setup() const {
    // The mode entries depend on the channel, so the same index can mean a different mode on each
    // page.
    for (const char* t : UartModeList(ch)) mode->addItem(QString::fromUtf8(t));
    for (const char* t : kInterfaceList) iface->addItem(QString::fromUtf8(t));
    UseWordKeys(tcpPort);
    UseWordKeys(remPort);
    for (QLineEdit* b : remAddr) UseOctetKeys(b);
    port.setup();
  }
  void load(const TDeviceConfig& cfg) const {
    ShowIndex(mode, cfg, Nested(uart(), t_uart_set::Mode));
    ShowNumber(tcpPort, cfg, Nested(uart(), t_uart_set::TCPPort));
    ShowBit(remCon, cfg, Nested(uart(), t_uart_set::RemConConnect));
    // Any nonzero interface bit shows entry 1, otherwise entry 0.
    iface->setCurrentIndex(cfg.get(Nested(uart(), t_uart_set::RemConInterface)) ? 1 : 0);
    ShowOctets(remAddr, cfg, Nested(uart(), t_uart_set::RemAddr));
    ShowNumber(remPort, cfg, Nested(uart(), t_uart_set::RemPort));
    port.load(cfg, Nested(uart(), t_uart_set::PortSet));
  }
  void store(TDeviceConfig& cfg) const {
    TakeIndex(mode, cfg, Nested(uart(), t_uart_set::Mode));
    // Text that does not convert to the port's type leaves the stored port.
    TakeNumber(tcpPort, cfg, Nested(uart(), t_uart_set::TCPPort));
    // RemCon is rebuilt: bit 0 the switch, bit 1 the interface, bits 2-7 0.
    cfg.set(Nested(uart(), t_uart_set::RemCon), 0);
    // Clearing RemCon first means only the two bits written next survive, whatever the other bits
    // held before.
    TakeBit(remCon, cfg, Nested(uart(), t_uart_set::RemConConnect));
    // Index -1 (no entry) stores 0, the same as entry 0.
    cfg.set(Nested(uart(), t_uart_set::RemConInterface), iface->currentIndex() == 1);
    TakeOctets(remAddr, cfg, Nested(uart(), t_uart_set::RemAddr));
    TakeNumber(remPort, cfg, Nested(uart(), t_uart_set::RemPort));
    port.store(cfg, Nested(uart(), t_uart_set::PortSet));
  }
};

// Generates one ChannelOf overload per page type by pasting the channel number into the control
// names; for N = 1, cbUART1Mode1, edUART1TCPPort1 and so on.
#define TARN_CHANNEL(N)                                                                                          \
  Channel ChannelOf(Ui::TUart##N##Page* f) {                                                                     \
    return Channel{N,                                                                                            \
                   f->cbUART##N##Mode1,                                                                          \
                   f->edUART##N##TCPPort1,                                                                       \
                   f->cbUART##N##RemCon1,                                                                        \
                   f->cbUART##N##Interface1,                                                                     \
                   {f->edUART##N##RemAddr1, f->edUART##N##RemAddr2, f->edUART##N##RemAddr3, f->edUART##N##RemAddr4}, \
                   f->edUART##N##RemPort1,                                                                       \
                   {f->rgUART##N##BaudRate1, f->rgUART##N##Parity1, f->rgUART##N##Bits1, f->rgUART##N##StopBits1}}; \
  }
TARN_CHANNEL(0)
TARN_CHANNEL(1)
TARN_CHANNEL(2)
#undef TARN_CHANNEL

PortGroups ReceiverGroups(Ui::TUart0Page* f) {
  // The controls ending in 2 are the receiver settings, stored in UART0x rather than in the
  // channel's own port settings.
  return {f->rgUART0BaudRate2, f->rgUART0Parity2, f->rgUART0Bits2, f->rgUART0StopBits2};
}

}  // namespace

// --- UART0 -----------------------------------------------------------------

TUart0Page::TUart0Page(QWidget* parent) : QWidget(parent), ui(new Ui::TUart0Page) {
  ui->setupUi(this);
  // The lists are filled before anything is loaded, so stored indexes have entries to show.
  ChannelOf(ui).setup();
  ReceiverGroups(ui).setup();
  UseWordKeys(ui->edWaitAnswer1);
  connect(ui->cbExtBaudRate1, &QCheckBox::toggled, this, &TUart0Page::cbExtBaudRate1Click);
  // Run once so the tab bar matches the box before any configuration is loaded.
  cbExtBaudRate1Click();
}

TUart0Page::~TUart0Page() { delete ui; }

void TUart0Page::cbExtBaudRate1Click() {
  const bool separate = ui->cbExtBaudRate1->isChecked();
  ui->pcUART0Port1->tabBar()->setVisible(separate);
  // Hiding the tab bar alone would leave the receiver tab showing, so the transmitter tab is
  // chosen again.
  if (!separate) ui->pcUART0Port1->setCurrentWidget(ui->tbUART0Transmitter1);
}

void TUart0Page::updateStates(int T) {
  using namespace rules;
  Ui::TUart0Page* u = ui;
  const int M = u->cbUART0Mode1->currentIndex();
  // Modes 1 and up act as a TCP server unless the connection is GPRS alone.
  const bool server = M >= 1 && T != kGprs;
  Enable(server, {u->lbUART0TCPPort1, u->edUART0TCPPort1, u->cbUART0RemCon1});
  Enable(Ticked(u->cbUART0RemCon1) && server,
         {u->lbUART0Interface1, u->cbUART0Interface1, u->lbUART0RemAddr1, u->lbUART0RemPort1, u->edUART0RemAddr1,
          u->edUART0RemAddr2, u->edUART0RemAddr3, u->edUART0RemAddr4, u->edUART0RemPort1});
  // A GPRS interface stays chosen only on an Ethernet and GPRS connection; any other type turns it
  // back to Ethernet.
  GprsOnlyWithGprs(u->cbUART0Interface1, T);
  // Mode 0 disables every port setting and the answer wait; the wait controls are also hidden
  // unless separate settings are ticked.
  Enable(M > 0, {u->pcUART0Port1, u->cbExtBaudRate1, u->lbWaitAnswer1, u->edWaitAnswer1, u->lbWaitAnswerMsec1,
                 u->rgUART0BaudRate1, u->rgUART0Parity1, u->rgUART0Bits1, u->rgUART0StopBits1, u->rgUART0BaudRate2,
                 u->rgUART0Parity2, u->rgUART0Bits2, u->rgUART0StopBits2});
  Show(Ticked(u->cbExtBaudRate1), {u->lbWaitAnswer1, u->edWaitAnswer1, u->lbWaitAnswerMsec1});
}

void TUart0Page::load(const TFullDeviceConfig& full) {
  const TDeviceConfig cfg = full.get(TFullDeviceConfig::Config);
  ChannelOf(ui).load(cfg);
  ReceiverGroups(ui).load(cfg, C::UART0x);
  ShowFlag(ui->cbExtBaudRate1, cfg, C::_UART0_EXT);
  ShowNumber(ui->edWaitAnswer1, cfg, C::_waitAnswer);
  // Each load starts on the transmitter tab.
  ui->pcUART0Port1->setCurrentWidget(ui->tbUART0Transmitter1);
  // setChecked emits toggled only on a change, so the click handler is called here for an
  // unchanged flag too.
  cbExtBaudRate1Click();
}

void TUart0Page::store(TDeviceConfig& cfg) const {
  ChannelOf(ui).store(cfg);
  ReceiverGroups(ui).store(cfg, C::UART0x);
  // A ticked box over a stored 2 keeps the 2; only a real change writes 0 or 1.
  TakeFlag(ui->cbExtBaudRate1, cfg, C::_UART0_EXT);
  TakeNumber(ui->edWaitAnswer1, cfg, C::_waitAnswer);
}

// --- UART1 -----------------------------------------------------------------

TUart1Page::TUart1Page(QWidget* parent) : QWidget(parent), ui(new Ui::TUart1Page) {
  ui->setupUi(this);
  ChannelOf(ui).setup();
}

TUart1Page::~TUart1Page() { delete ui; }

void TUart1Page::updateStates(int T) {
  using namespace rules;
  Ui::TUart1Page* u = ui;
  const int M = u->cbUART1Mode1->currentIndex();
  // On UART1 only modes 1 and 2 are servers, and only when Ethernet is part of the connection.
  const bool server = (M == 1 || M == 2) && (T == kEthernet || T == kEthernetAndGprs);
  // Unlike UART2, UART1's mode list is always enabled.
  u->cbUART1Mode1->setEnabled(true);
  Enable(server, {u->lbUART1TCPPort1, u->edUART1TCPPort1, u->cbUART1RemCon1});
  Enable(Ticked(u->cbUART1RemCon1) && server,
         {u->lbUART1Interface1, u->cbUART1Interface1, u->lbUART1RemAddr1, u->lbUART1RemPort1, u->edUART1RemAddr1,
          u->edUART1RemAddr2, u->edUART1RemAddr3, u->edUART1RemAddr4, u->edUART1RemPort1});
  GprsOnlyWithGprs(u->cbUART1Interface1, T);
  Enable(M > 0, {u->rgUART1BaudRate1, u->rgUART1Parity1, u->rgUART1Bits1, u->rgUART1StopBits1});
}

void TUart1Page::load(const TFullDeviceConfig& full) { ChannelOf(ui).load(full.get(TFullDeviceConfig::Config)); }

void TUart1Page::store(TDeviceConfig& cfg) const { ChannelOf(ui).store(cfg); }

// --- UART2 -----------------------------------------------------------------

TUart2Page::TUart2Page(QWidget* parent) : QWidget(parent), ui(new Ui::TUart2Page) {
  ui->setupUi(this);
  ChannelOf(ui).setup();
}

TUart2Page::~TUart2Page() { delete ui; }

// Exposes UART2's mode list for use outside the page.
QComboBox* TUart2Page::modeList() const { return ui->cbUART2Mode1; }

void TUart2Page::updateStates(int T) {
  using namespace rules;
  Ui::TUart2Page* u = ui;
  const int M = u->cbUART2Mode1->currentIndex();
  const bool remote = Ticked(u->cbUART2RemCon1);
  const bool ethernet = T == kEthernet || T == kEthernetAndGprs;
  // The mode can be changed only on an Ethernet-only connection.
  u->cbUART2Mode1->setEnabled(T == kEthernet);
  Enable((M == 1 || M == 3) && ethernet, {u->lbUART2TCPPort1, u->edUART2TCPPort1, u->cbUART2RemCon1});
  u->lbUART2Interface1->setEnabled(remote);
  // The interface list is never enabled here, while its label follows the remote box.
  u->cbUART2Interface1->setEnabled(false);
  Enable(remote && ethernet, {u->lbUART2RemAddr1, u->lbUART2RemPort1, u->edUART2RemAddr1, u->edUART2RemAddr2,
                              u->edUART2RemAddr3, u->edUART2RemAddr4, u->edUART2RemPort1});
  // The port groups turn on for modes 1 to 3 or for any connection with GPRS; mode 0 on a GPRS
  // connection still has them enabled.
  Enable(M == 1 || M == 2 || M == 3 || T == kGprs || T == kEthernetAndGprs,
         {u->rgUART2BaudRate1, u->rgUART2Parity1, u->rgUART2Bits1, u->rgUART2StopBits1});
}

void TUart2Page::load(const TFullDeviceConfig& full) { ChannelOf(ui).load(full.get(TFullDeviceConfig::Config)); }

void TUart2Page::store(TDeviceConfig& cfg) const { ChannelOf(ui).store(cfg); }

}  // namespace tarn::ui

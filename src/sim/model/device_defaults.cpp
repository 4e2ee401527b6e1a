// Factory settings and the live values of a freshly started device.
#include <string>

#include "core/common/device_text.h"
#include "core/link/frame.h"
#include "core/modules/module_types.h"
#include "sim/model/device_model.h"

namespace tarn::sim {

namespace {

// One script line: the Repeat, Wait and Connect values written into a t_modem_command, the command
// text and the answer expected for it.
struct ScriptLine {
  uint8_t repeat, wait, connect;
  const char* command;
  const char* answer;
};

// Every entry of the area is cleared first, so a script shorter than the area leaves no earlier
// lines behind. The lines then fill the area from entry 0 in order.
template <std::size_t N>
void putScript(TDeviceConfig& c, SubArray<t_modem_command> area, const ScriptLine (&lines)[N]) {
  for (std::size_t i = 0; i < area.count; ++i) c.set(area[i], t_modem_command{});
  for (std::size_t i = 0; i < N; ++i) {
    t_modem_command m;
    m.set(t_modem_command::Repeat, lines[i].repeat);
    m.set(t_modem_command::Wait, lines[i].wait);
    m.set(t_modem_command::Connect, lines[i].connect);
    m.set(t_modem_command::Command, std::string(lines[i].command));
    m.set(t_modem_command::Answer, std::string(lines[i].answer));
    c.set(area[i], m);
  }
}

// The four arguments are the record's own codes, not baud rates or bit counts; portSet(3, 2, 3, 0)
// is the 2400 even 8 1 setting noted below.
t_port_set portSet(uint8_t baud, uint8_t parity, uint8_t bits, uint8_t stop) {
  t_port_set p;
  p.set(t_port_set::Baudrate, baud);
  p.set(t_port_set::Parity, parity);
  p.set(t_port_set::Bits, bits);
  p.set(t_port_set::stopbits, stop);
  return p;
}

t_uart_set uart(uint8_t mode, uint16_t tcpPort, const t_port_set& ps) {
  t_uart_set u;
  u.set(t_uart_set::Mode, mode);
  u.set(t_uart_set::TCPPort, tcpPort);
  u.set(t_uart_set::PortSet, ps);
  return u;
}

t_network network(const Taddr& ip, const Taddr& gateway, const Taddr& mask, const Taddr& dns1, const Taddr& dns2) {
  t_network n;
  n.set(t_network::IP, ip);
  n.set(t_network::gateway, gateway);
  n.set(t_network::mask, mask);
  n.set(t_network::DNS1, dns1);
  n.set(t_network::DNS2, dns2);
  return n;
}

}  // namespace

// Builds the factory configuration for one identity. Type, version, ID, host name, HELLO port,
// address and log port come from id; every other field is a fixed value.
TDeviceConfig DefaultDeviceConfig(const DeviceIdentity& id) {
  TDeviceConfig c;
  c.set(TDeviceConfig::DeviceType, id.type);
  c.set(TDeviceConfig::Version, id.version);
  c.set(TDeviceConfig::ID, id.id);
  c.set(TDeviceConfig::RebootIO, 0);
  c.set(TDeviceConfig::RebootIOPeriod, 60);
  c.set(TDeviceConfig::ConnType, 0);  // Ethernet
  Taddr6 mac;
  mac.bytes = {kMacPrefix0, kMacPrefix1, 0, 0, 0, 0};
  // The MAC is derived by MacFromId from the prefix template and the device ID.
  c.set(TDeviceConfig::MACAddr, MacFromId(mac, id.id));
  SetDeviceText(c, TDeviceConfig::HostName, id.hostName, kString16EditChars);
  c.set(TDeviceConfig::HELLOCon, 1);
  c.set(TDeviceConfig::HELLOPort, id.helloPort);
  c.set(TDeviceConfig::_netPing, 0);
  c.set(TDeviceConfig::_netPingPeiod, 10);
  c.set(TDeviceConfig::_netPingAddr, MakeTaddr(127, 0, 0, 1));
  c.set(TDeviceConfig::_GprsPing, 0);
  c.set(TDeviceConfig::_GprsPingPeiod, 10);
  c.set(TDeviceConfig::_CheckCardPin, 0);
  c.set(TDeviceConfig::_CardPin, std::string("0000"));
  c.set(TDeviceConfig::_CheckSignalQuality, 1);

  TNTPCFG ntp;
  ntp.set(TNTPCFG::Enabled, 0);
  ntp.set(TNTPCFG::Inteface, 0);
  ntp.set(TNTPCFG::TimeZone, 2);
  ntp.set(TNTPCFG::Server, MakeTaddr(127, 0, 0, 1));
  ntp.set(TNTPCFG::Port, 123);
  ntp.set(TNTPCFG::SyncPeriod, 60);
  c.set(TDeviceConfig::_NTP, ntp);

  c.set(TDeviceConfig::DHCP, 0);
  const Taddr lo = MakeTaddr(127, 0, 0, 1);
  c.set(TDeviceConfig::_network, network(id.address, lo, MakeTaddr(255, 0, 0, 0), lo, MakeTaddr(0, 0, 0, 0)));

  c.set(TDeviceConfig::_UART0_EXT, 0);
  c.set(TDeviceConfig::_waitAnswer, 1000);
  c.set(TDeviceConfig::UART0x, portSet(3, 2, 3, 0));                          // 2400 even 8 1
  c.set(TDeviceConfig::UART[0], uart(1, 4001, portSet(3, 2, 3, 0)));          // M-Bus
  c.set(TDeviceConfig::UART[1], uart(2, 4002, portSet(5, 0, 3, 0)));          // RS-485, 9600 8N1
  c.set(TDeviceConfig::UART[2], uart(0, 4003, portSet(9, 0, 3, 0)));          // disabled
  c.set(TDeviceConfig::UserName, std::string(""));
  c.set(TDeviceConfig::Pasword, std::string(""));

  c.set(TDeviceConfig::IO::IOTCPPort, 4010);
  c.set(TDeviceConfig::IO::IOMeasuringTime, 100u);
  c.set(TDeviceConfig::IO::IORemCon, 0);
  c.set(TDeviceConfig::IO::IORemPort, 0);
  c.set(TDeviceConfig::IO::IODeftime, 60u);
  c.set(TDeviceConfig::IO::IOAlmCon, 0);
  for (std::size_t i = 0; i < 2; ++i) {
    t_AIN a;
    a.set(t_AIN::Alarm, 0);
    a.set(t_AIN::Range, 12.0f);
    c.set(TDeviceConfig::AIN_array[i], a);
    c.set(TDeviceConfig::OUT_array[i], 0);
  }
  c.set(TDeviceConfig::ver10X1::LOG_PORT, id.logPort);

  // Only the last dial line has Connect set, and it is the only one with a Repeat of 1 and a Wait
  // of 30 instead of 3 and 1.
  static const ScriptLine dial[] = {{3, 1, 0, "AT\r", "OK\r"},
                                    {3, 1, 0, "ATZ\r", "OK\r"},
                                    {3, 1, 0, "ATE0V1&D2\r", "OK\r"},
                                    {3, 1, 0, "AT+CGDCONT=1,\"IP\",\"ras\"\r", "OK\r"},
                                    {1, 30, 1, "ATD*99***1#\r", "CONNECT\r"}};
  static const ScriptLine hangUp[] = {{3, 3, 0, "~+++", "OK\r"}, {3, 3, 0, "ATH0\r", "OK\r"}};
  static const ScriptLine listen[] = {{3, 1, 0, "AT\r", "OK\r"},
                                      {3, 1, 0, "ATZ\r", "OK\r"},
                                      {3, 1, 0, "ATE0V1&D0\r", "OK\r"},
                                      {1, 1, 0, "AT+CLIP=1\r", "OK\r"},
                                      {3, 1, 0, "ATS0=1\r", "OK\r"}};
  // Dial and hang-up scripts are written for every version. The firmware version then decides
  // between an SMS record and the listen script.
  putScript(c, TDeviceConfig::Dial, dial);
  putScript(c, TDeviceConfig::HangUp, hangUp);
  if (HasSmsSettings(id.version)) {
    TSMS_Configuration sms;
    sms.set(TSMS_Configuration::OnOff, 0);
    sms.set(TSMS_Configuration::Password, 1234u);
    sms.set(TSMS_Configuration::Functions, 0x43u);  // power off, power on, restart
    c.set(TDeviceConfig::ver400::SMS, sms);
  } else {
    putScript(c, TDeviceConfig::ver400::Listen, listen);
  }

  c.set(TDeviceConfig::ver10X2::LOG_TIME, 60u);
  c.set(TDeviceConfig::Voltage, 24.0f);
  // The device keeps a check value of its own over the record.
  c.set(TDeviceConfig::CRC, static_cast<int32_t>(Crc16(c.data(), TDeviceConfig::CRC.off)));
  return c;
}

// Turns the module port on, fills slots 0-2 from templates and empties the rest. SealModuleConfig
// runs last so the seal matches the finished record; the module write handler checks the same seal
// with ModuleConfigSealed.
TFullModuleConfig DefaultModuleConfig() {
  TFullModuleConfig m;
  m.set(TFullModuleConfig::TarnEnable, 0x01);  // module port on, remote connection off
  m.set(TFullModuleConfig::TarnPort, 37777);
  m.set(TFullModuleConfig::TarnRPort, 0);
  m.set(TFullModuleConfig::TarnConnPeriod, 3600);
  m.set(TFullModuleConfig::TCPMODBUS_Port, 502);
  m.set(TFullModuleConfig::MODBUS_Port, 1);
  m.set(TFullModuleConfig::DefaultModule, 1);
  m.set(TFullModuleConfig::ModuleStatus, 0x1u);  // always restart modules after changes
  // ModuleCount is the full slot count, not the three slots that are filled.
  m.set(TFullModuleConfig::ModuleCount, static_cast<uint8_t>(TFullModuleConfig::kSlots));
  ApplyModuleTemplate(m, 0, mtMBusDevice);
  ApplyModuleTemplate(m, 1, mtQVS3);
  ApplyModuleTemplate(m, 2, mtMODBUSReader);
  for (std::size_t slot = 3; slot < TFullModuleConfig::kSlots; ++slot) ApplyModuleTemplate(m, slot, mtEmpty);
  SealModuleConfig(m);
  return m;
}

// The device's live values at start. tick() later moves the sensor temperatures and analog input 0
// away from these numbers.
TDinamicValues DefaultLiveValues(const DeviceIdentity& id) {
  TDinamicValues v;
  v.set(TDinamicValues::_netStatus, 0x00000011u);
  v.set(TDinamicValues::_GprsStatus, 0u);
  v.set(TDinamicValues::_GSMSignalQuality, 0);
  const Taddr lo = MakeTaddr(127, 0, 0, 1);
  t_local local;
  local.set(t_local::_network, network(id.address, lo, MakeTaddr(255, 0, 0, 0), lo, MakeTaddr(0, 0, 0, 0)));
  v.set(TDinamicValues::_local, local);
  v.set(TDinamicValues::_ReceivedCounter, 1284);

  t_inout_struct io;
  io.set(t_inout_struct::ADC_Values[0], 4020.0f);
  io.set(t_inout_struct::ADC_Values[1], 1188.6f);
  io.set(t_inout_struct::IN_Values, 0x1u);
  io.set(t_inout_struct::OUT_Values, 0x0u);
  io.set(t_inout_struct::Power_Values, 24150.0f);
  // Three sensors with fixed ROM codes, temperatures and names. The third has name 0, which the
  // rename handler treats as no name.
  TOneWireSensorList list;
  static const uint8_t kRom[3][8] = {{0x28, 0xFF, 0x4C, 0x1A, 0x62, 0x16, 0x03, 0x9E},
                                     {0x28, 0xFF, 0x91, 0x07, 0x63, 0x16, 0x04, 0x2B},
                                     {0x28, 0xFF, 0x0D, 0xB3, 0x60, 0x17, 0x05, 0xC4}};
  static const float kTemp[3] = {21.5f, 6.25f, 54.75f};
  static const uint8_t kName[3] = {1, 2, 0};
  // The count must match the three entries written below: tick and the sensor handlers loop up to
  // UsedSensors of this list.
  list.set(TOneWireSensorList::OneWireSensorCount, 3);
  for (std::size_t i = 0; i < 3; ++i) {
    TOneWireSensor114 s;
    s.set(TOneWireSensor114::Number, std::vector<uint8_t>(kRom[i], kRom[i] + 8));
    s.set(TOneWireSensor114::Temperature, kTemp[i]);
    s.set(TOneWireSensor114::FailsCounter, 0);
    s.set(TOneWireSensor114::Addr, kName[i]);
    s.set(TOneWireSensor114::WriteAddCommand, 0);
    // Each sensor is written through the v114 layout of its list slot, the same path the sensor
    // handlers read and write.
    list.set(Nested(TOneWireSensorList::OWList[i], TOneWireSensor::v114), s);
  }
  io.set(t_inout_struct::OWSL, list);
  v.set(TDinamicValues::_inout_, io);
  v.set(TDinamicValues::CompillingDate, std::string("Jan 17 2024 14:02:11"));
  return v;
}

// Board 0, of type 1, is given no IOSet; board 1, of type 2, starts with IOSet equal to IOState.
// cmdSetExtIO only touches boards of type 2 or 3, so board 0 keeps its state.
tEXT_data DefaultExtBoards() {
  tEXT_data e;
  e.set(tEXT_data::board_count, 2);
  t_ext_board in;
  in.set(t_ext_board::BoardType, 1);  // DI16
  in.set(t_ext_board::BusAddr, 0x10);
  in.set(t_ext_board::IOState, 0x0305);
  e.set(tEXT_data::Board[0], in);
  t_ext_board dio;
  dio.set(t_ext_board::BoardType, 2);  // DIO8+8
  dio.set(t_ext_board::BusAddr, 0x11);
  dio.set(t_ext_board::IOState, 0x0102);
  dio.set(t_ext_board::IOSet, 0x0102);
  e.set(tEXT_data::Board[1], dio);
  return e;
}

// The identity is not used. The position is copied from DemoLocation so both requests report the
// same place. ConnectionType is replaced by the configured value in every cmdGetRegistration
// reply.
tHelloPacket DefaultRegistration(const DeviceIdentity&) {
  tHelloPacket h;
  h.set(tHelloPacket::IMEI, std::string("356938035643809"));
  h.set(tHelloPacket::SignalLevel, 23);
  h.set(tHelloPacket::SIMCardNo, std::string("89370012345678901234"));
  h.set(tHelloPacket::PhoneNo, std::string("+37060012345"));
  h.set(tHelloPacket::OperatorName, std::string("DEMO GSM"));
  h.set(tHelloPacket::ConnectionType, 0);
  h.set(tHelloPacket::ExternalPower, 1);
  h.set(tHelloPacket::IPAddr, MakeTaddr(10, 64, 0, 17));
  const tGPSloaction where = DemoLocation();
  h.set(tHelloPacket::Latitude, where.get(tGPSloaction::Latitude));
  h.set(tHelloPacket::Longitude, where.get(tGPSloaction::Longitude));
  return h;
}

// HoldsLocation is left unset here; only the cmdGpsLocate handler sets it.
tGPSloaction DemoLocation() {
  tGPSloaction g;
  g.set(tGPSloaction::Latitude, 54.68716f);
  g.set(tGPSloaction::Longitude, 25.27965f);
  g.set(tGPSloaction::Altitude, 112.0f);
  g.set(tGPSloaction::HorizontalUncertainty, 35.0f);
  g.set(tGPSloaction::pad, 0);
  g.set(tGPSloaction::Status, 0);
  return g;
}

}  // namespace tarn::sim

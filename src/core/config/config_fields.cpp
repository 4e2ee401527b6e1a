/*
 * Builds the naming table for a TDeviceConfig in the order the pages show its settings, then uses
 * it to list a record or compare two records. Some byte ranges have two readings, and the record's
 * own content picks one: IoBlockHoldsLocation chooses between a location reading and the I/O
 * settings, and the record's version chooses between SMS settings and a listening script. Because
 * of this, the table depends on the record, so DiffRecords builds one table per side and
 * DiffFields matches rows by path.
 */
#include "core/config/config_fields.h"

#include "core/config/value_lists.h"

namespace tarn {
namespace {

using C = TDeviceConfig;

// A one-byte, whole-byte list index. It keeps only the ValueList's item pointer, so the list's
// storage must outlive the table.
NamedField Choice(std::string path, std::size_t off, const ValueList& list, int bias = 0) {
  return ChoiceOver(std::move(path), off, 1, 0, 0, list.items, list.count, bias);
}

template <typename R, typename F>
std::size_t At(Sub<R> s, F f) {
  return Nested(s, f).off;
}

// Adds four one-byte list rows for the port's serial settings, each path prefixed, e.g. "UART1 /
// Baud rate".
void AddPortSet(std::vector<NamedField>& t, const std::string& prefix, Sub<t_port_set> p) {
  t.push_back(Choice(prefix + "Baud rate", At(p, t_port_set::Baudrate), kBaudRateList));
  t.push_back(Choice(prefix + "Parity", At(p, t_port_set::Parity), kParityList));
  t.push_back(Choice(prefix + "Bits", At(p, t_port_set::Bits), kDataBitsList));
  t.push_back(Choice(prefix + "Stop Bits", At(p, t_port_set::stopbits), kStopBitsList));
}

// One modem script: entries numbered from 1, columns as the lists show them.
void AddScript(std::vector<NamedField>& t, const std::string& prefix, SubArray<t_modem_command> script) {
  for (std::size_t i = 0; i < script.count; ++i) {
    const Sub<t_modem_command> e = script[i];
    // Entry index 0 with prefix "Modem / Dialing / " gives paths such as "Modem / Dialing / 1 /
    // Repeat".
    const std::string p = prefix + std::to_string(i + 1) + " / ";
    t.push_back(NumberField(p + "Repeat", Nested(e, t_modem_command::Repeat)));
    t.push_back(NumberField(p + "Wait [s]", Nested(e, t_modem_command::Wait)));
    t.push_back(FlagField(p + "Connect", Nested(e, t_modem_command::Connect)));
    t.push_back(TextField(p + "Ask", Nested(e, t_modem_command::Command)));
    t.push_back(TextField(p + "Answer", Nested(e, t_modem_command::Answer)));
  }
}

}  // namespace

// cfg only selects which readings the I/O block and the SMS area get. Row order here is also the
// order in which changes are reported.
std::vector<NamedField> DeviceConfigFields(const TDeviceConfig& cfg) {
  std::vector<NamedField> t;
  // Capacity only; the row count varies with the chosen readings.
  t.reserve(260);
  const std::string G = "General / ";
  t.push_back(NumberField(G + "Device type", C::DeviceType));
  t.push_back(NumberField(G + "Device version", C::Version));
  t.push_back(NumberField(G + "Device ID", C::ID));
  t.push_back(BitField(G + "Reboot connected device if no answer", C::RebootConnected));
  t.push_back(BitField(G + "NTP server", C::NtpServer));
  t.push_back(BitField(G + "Telnet server", C::TelnetServer));
  // These two rows show the remaining bits of the RebootIO byte as hexadecimal: mask 0x02 is bit 1
  // alone, and 0xF0 is bits 4 to 7.
  t.push_back(OtherBitsField(G + "Reboot flags (bit 1)", C::RebootIO.off, 0x02));
  t.push_back(OtherBitsField(G + "Reboot flags (bits 4-7)", C::RebootIO.off, 0xF0));
  t.push_back(NumberField(G + "Reboot period", C::RebootIOPeriod));
  t.push_back(Choice(G + "Connection type", C::ConnType.off, kConnectionTypeList));
  t.push_back(MacField(G + "MAC address", C::MACAddr.off));
  t.push_back(TextField(G + "Host name", C::HostName));
  t.push_back(FlagField(G + "Summer/Winter correct time", C::HELLOCon));
  t.push_back(NumberField(G + "UDP port", C::HELLOPort));
  t.push_back(BitField(G + "Ping remote server", C::PingServer));
  t.push_back(BitField(G + "Ping gateway", C::PingGateway));
  // Mask 0xFC covers bits 2 to 7 of the ping byte, shown as two hex digits.
  t.push_back(OtherBitsField(G + "Ping flags (bits 2-7)", C::_netPing.off, 0xFC));
  t.push_back(NumberField(G + "Ping period", C::_netPingPeiod));
  t.push_back(AddressField(G + "Ping server address", C::_netPingAddr.off));

  const std::string M = "Modem / ";
  t.push_back(FlagField(M + "GPRS Ping remote server", C::_GprsPing));
  t.push_back(NumberField(M + "GPRS ping period", C::_GprsPingPeiod));
  t.push_back(AddressField(M + "GPRS ping server address", C::_GprsPingAddr.off));
  t.push_back(FlagField(M + "Check SIM card pin", C::_CheckCardPin));
  t.push_back(TextField(M + "Pin", C::_CardPin, true));
  // A separate byte row, so a comparison shows only the differing byte span and does not decode it
  // as text.
  t.push_back(BytesField(M + "Pin (fifth byte)", C::_CardPin5.off, C::_CardPin5.len));
  t.push_back(FlagField(M + "Check quality signal", C::_CheckSignalQuality));

  // The NTP rows sit under "General" but are added after the modem rows, so they are listed there.
  t.push_back(FlagField(G + "Check Network Time", Nested(C::_NTP, TNTPCFG::Enabled)));
  t.push_back(Choice(G + "NTP interface", At(C::_NTP, TNTPCFG::Inteface), kInterfaceList));
  // Whole hours, a signed byte (the page's list shows "-12" .. "+12").
  t.push_back(NumberField(G + "Time zone", Nested(C::_NTP, TNTPCFG::TimeZone)));
  t.push_back(AddressField(G + "NTP Srv. address", At(C::_NTP, TNTPCFG::Server)));
  t.push_back(NumberField(G + "NTP port", Nested(C::_NTP, TNTPCFG::Port)));
  t.push_back(NumberField(G + "NTP period", Nested(C::_NTP, TNTPCFG::SyncPeriod)));

  t.push_back(FlagField(G + "DHCP enabled", C::DHCP));
  t.push_back(AddressField(G + "Owner IP Address", At(C::_network, t_network::IP)));
  t.push_back(AddressField(G + "Gateway", At(C::_network, t_network::gateway)));
  t.push_back(AddressField(G + "Mask", At(C::_network, t_network::mask)));
  t.push_back(AddressField(G + "DNS1", At(C::_network, t_network::DNS1)));
  t.push_back(AddressField(G + "DNS2", At(C::_network, t_network::DNS2)));

  t.push_back(FlagField("UART0 / Device respond different speed", C::_UART0_EXT));
  t.push_back(NumberField("UART0 / Wait answer", C::_waitAnswer));
  AddPortSet(t, "UART0 / Receiver / ", C::UART0x);
  // ch selects both the path's UART number and the mode list passed to UartModeList.
  for (std::size_t ch = 0; ch < C::UART.count; ++ch) {
    const Sub<t_uart_set> u = C::UART[ch];
    const std::string U = "UART" + std::to_string(ch) + " / ";
    t.push_back(Choice(U + "Mode", At(u, t_uart_set::Mode), UartModeList(ch)));
    t.push_back(NumberField(U + "TCP port", Nested(u, t_uart_set::TCPPort)));
    t.push_back(BitField(U + "Communication device connect to remote server", Nested(u, t_uart_set::RemConConnect)));
    {
      const Bit b = Nested(u, t_uart_set::RemConInterface);
      // A single bit used as a list index: count 1 yields 0 or 1, so only the first two entries of
      // kInterfaceList can be chosen.
      t.push_back(ChoiceOver(U + "Interface", b.off, 1, b.bit, 1, kInterfaceList.items, kInterfaceList.count));
    }
    // Bits 2 to 7 of the remote connection byte, hex, six bits read as two digits.
    t.push_back(OtherBitsField(U + "Remote connection flags (bits 2-7)", At(u, t_uart_set::RemCon), 0xFC));
    t.push_back(AddressField(U + "Remote Server", At(u, t_uart_set::RemAddr)));
    t.push_back(NumberField(U + "Remote port", Nested(u, t_uart_set::RemPort)));
    // The port settings' outer offset becomes a Sub, so AddPortSet's own Nested calls add the
    // offsets of the port fields to it.
    AddPortSet(t, U, Sub<t_port_set>{At(u, t_uart_set::PortSet)});
  }

  t.push_back(TextField(M + "User name", C::UserName));
  t.push_back(TextField(M + "Password", C::Pasword, true));

  const std::string IO = "I/O / ";
  // The same bytes are read either as a location or as I/O settings. Two records can therefore get
  // different paths here, and DiffFields reports a path found on only one side as "(none)".
  if (IoBlockHoldsLocation(cfg)) {
    const Sub<tGPSloaction> g = C::IO::GPSloaction;
    t.push_back(NumberField(IO + "Location / Latitude", Nested(g, tGPSloaction::Latitude)));
    t.push_back(NumberField(IO + "Location / Longitude", Nested(g, tGPSloaction::Longitude)));
    t.push_back(NumberField(IO + "Location / Altitude", Nested(g, tGPSloaction::Altitude)));
    t.push_back(NumberField(IO + "Location / Horizontal uncertainty", Nested(g, tGPSloaction::HorizontalUncertainty)));
    t.push_back(HexField(IO + "Location / Reserved byte", Nested(g, tGPSloaction::pad)));
    t.push_back(HexField(IO + "Location / Status", Nested(g, tGPSloaction::Status)));
  } else {
    t.push_back(NumberField(IO + "TCP port", C::IO::IOTCPPort));
    t.push_back(NumberField(IO + "Measuring Time", C::IO::IOMeasuringTime));
    t.push_back(FlagField(IO + "Connect to remote server", C::IO::IORemCon));
    t.push_back(AddressField(IO + "Remote Server", C::IO::IORemAddr.off));
    t.push_back(NumberField(IO + "Remote TCP port", C::IO::IORemPort));
    t.push_back(NumberField(IO + "Default connection period", C::IO::IODeftime));
    t.push_back(FlagField(IO + "Connect if alarm", C::IO::IOAlmCon));
  }
  for (std::size_t i = 0; i < C::AIN_array.count; ++i) {
    const Sub<t_AIN> a = C::AIN_array[i];
    const std::string A = IO + "AIN" + std::to_string(i) + " / ";
    t.push_back(FlagField(A + "Alarm", Nested(a, t_AIN::Alarm)));
    t.push_back(NumberField(A + "Alarm[V]", Nested(a, t_AIN::Range)));
  }
  for (std::size_t i = 0; i < C::OUT_array.count; ++i)
    t.push_back(FlagField(IO + "OUT" + std::to_string(i), C::OUT_array[i]));
  t.push_back(NumberField(G + "LOG port", C::ver10X1::LOG_PORT));

  AddScript(t, M + "Dialing / ", C::Dial);
  AddScript(t, M + "Hangup / ", C::HangUp);
  // The version comes from the record itself, so two records of different versions get different
  // tables for this area.
  if (HasSmsSettings(cfg.get(C::Version))) {
    using S = TSMS_Configuration;
    const Sub<S> sms = C::ver400::SMS;
    const std::string P = M + "SMS configuration / ";
    t.push_back(Choice(P + "Status", At(sms, S::OnOff), kOnOffList));
    t.push_back(NumberField(P + "Password", Nested(sms, S::Password)));
    t.push_back(TextField(P + "Server phone", Nested(sms, S::ServerPhone)));
    const char* const sends[] = {"Send power off", "Send power on",   "Send input 0", "Send input 1",
                                 "Send output 0",  "Send output 1", "Send restarted"};
    const std::size_t functions = At(sms, S::Functions);
    // Bits 0 to 6 of the 4-byte functions word, each a one-bit row read as "On"/"Off"; sends[b]
    // names bit b.
    for (unsigned b = 0; b < 7; ++b) t.push_back(BitsField(P + sends[b], functions, 4, b, 1));
    {
      // The 25 remaining bits become one Hex row of 7 digits, so a change to any of them still
      // shows up.
      NamedField rest = BitsField(P + "Message flags (bits 7-31)", functions, 4, 7, 25);
      rest.format = FieldFormat::Hex;
      t.push_back(rest);
    }
    t.push_back(NumberField(P + "Firewall count", Nested(sms, S::FWCount)));
    for (std::size_t i = 0; i < S::kFireWallEntries; ++i)
      t.push_back(TextField(P + "Firewall / " + std::to_string(i + 1), Nested(sms, S::FireWall[i])));
    // Opaque tail bytes; a comparison reports only the span that differs.
    t.push_back(BytesField(P + "Reserved", C::ver400::SmsTail.off, C::ver400::SmsTail.len));
  } else {
    AddScript(t, M + "Listening / ", C::ver400::Listen);
  }
  t.push_back(NumberField(G + "LOG on time", C::ver10X2::LOG_TIME));
  t.push_back(NumberField(IO + "Power voltage", C::Voltage));
  // The check value is read as a 4-byte word in hexadecimal, 8 digits.
  t.push_back(HexField(G + "Record check value", Scalar<uint32_t>{C::CRC.off}));
  return t;
}

std::vector<FieldValue> DeviceConfigValues(const TDeviceConfig& cfg) {
  // A row that does not fit cfg.size() is skipped by ReadFields and simply does not appear.
  return ReadFields(DeviceConfigFields(cfg), cfg.data(), cfg.size());
}

std::vector<FieldChange> DiffRecords(const TDeviceConfig& before, const TDeviceConfig& after) {
  // The record's check value is kept by the device: not a settings change.
  TDeviceConfig b = before;
  // Copying after's check value into the copy of before keeps a check-value-only difference out of
  // the result, both in the equality test and in the row-by-row comparison.
  b.set(TDeviceConfig::CRC, after.get(TDeviceConfig::CRC));
  // Identical bytes return no changes without building either table.
  if (b == after) return {};
  return DiffFields(DeviceConfigFields(b), b.data(), DeviceConfigFields(after), after.data(), TDeviceConfig::Size);
}

}  // namespace tarn

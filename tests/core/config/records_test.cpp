// Every device record: bytes in, same bytes out; short buffers refused; and
// fields land at the offsets the device uses.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/common/device_text.h"
#include "core/config/device_config.h"
#include "core/config/live_records.h"
#include "core/link/hello.h"

using namespace tarn;
using Bytes = std::vector<uint8_t>;

namespace {

// A fixed seed makes any failure reproducible. Each byte is the low 8 bits of one mt19937 draw.
Bytes randomBytes(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Decodes with the record's own decoder and encodes again; nullopt when the
// decoder refuses the buffer.
using RoundTrip = std::function<std::optional<Bytes>(const uint8_t*, std::size_t)>;

// Wraps a record-specific decoder and encoder into a RoundTrip. R is given explicitly because it
// cannot be deduced from the function arguments.
template <typename R, typename Dec, typename Enc>
RoundTrip via(Dec dec, Enc enc) {
  return [dec, enc](const uint8_t* p, std::size_t n) -> std::optional<Bytes> {
    std::optional<R> r = dec(p, n);
    if (!r) return std::nullopt;
    return enc(*r);
  };
}
// Uses the template DecodeRecord/EncodeRecord pair. The cast fixes the DecodeRecord<R> signature
// to the pointer-and-length form that RoundTrip calls.
template <typename R>
RoundTrip generic() {
  return via<R>(static_cast<std::optional<R> (*)(const uint8_t*, std::size_t)>(&DecodeRecord<R>),
                [](const R& r) { return EncodeRecord(r); });
}

// One record type under test. Size is the exact byte count fed to its codec, and the short-buffer
// test relies on it.
struct RecordCase {
  const char* name;
  std::size_t size;  // documented size
  RoundTrip roundTrip;
};
// Lets gtest print a failing case by its record name instead of its raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

using DecCfg = std::optional<TDeviceConfig> (*)(const uint8_t*, std::size_t);
using DecFull = std::optional<TFullDeviceConfig> (*)(const uint8_t*, std::size_t);

// Every record the tests cover, with its size. TDeviceConfig and TFullDeviceConfig take their own
// decoders, cast to the pointer-and-length form; records without dedicated codecs go through
// generic.
const std::vector<RecordCase> kRecords = {
    {"TDeviceConfig", 1168, via<TDeviceConfig>(DecCfg(&DecodeDeviceConfig), &EncodeDeviceConfig)},
    {"TFullDeviceConfig", 1610, via<TFullDeviceConfig>(DecFull(&DecodeFullDeviceConfig), &EncodeFullDeviceConfig)},
    {"TUnion", 1170, generic<TUnion>()},
    {"TDinamicValues", 440, via<TDinamicValues>(&DecodeDinamicValues, &EncodeDinamicValues)},
    {"t_inout_struct", 328, via<t_inout_struct>(&DecodeInOut, &EncodeInOut)},
    {"tEXT_data", 148, via<tEXT_data>(&DecodeExtData, &EncodeExtData)},
    {"TOneWireSeletedSensor", 23, via<TOneWireSeletedSensor>(&DecodeSelectedSensor, &EncodeSelectedSensor)},
    {"TDevDateTime", 24, via<TDevDateTime>(&DecodeDevDateTime, &EncodeDevDateTime)},
    {"tGPSloaction", 18, via<tGPSloaction>(&DecodeGpsLocation, &EncodeGpsLocation)},
    {"tHelloPacket", 78, via<tHelloPacket>(&DecodeHelloPacket, &EncodeHelloPacket)},
    {"t_hello_struct", 65, via<t_hello_struct>(&DecodeHello, &EncodeHello)},
    {"TOneWireSensorList", 308, generic<TOneWireSensorList>()},
    {"TOneWireSensor", 19, generic<TOneWireSensor>()},
    {"TOneWireSensor113", 14, generic<TOneWireSensor113>()},
    {"TOneWireSensor114", 19, generic<TOneWireSensor114>()},
    {"t_ext_board", 9, generic<t_ext_board>()},
    {"t_port_set", 4, generic<t_port_set>()},
    {"t_network", 20, generic<t_network>()},
    {"t_local", 40, generic<t_local>()},
    {"TNTPCFG", 11, generic<TNTPCFG>()},
    {"t_uart_set", 14, generic<t_uart_set>()},
    {"t_AIN", 5, generic<t_AIN>()},
    {"t_modem_command", 63, generic<t_modem_command>()},
    {"TSMS_Configuration", 186, generic<TSMS_Configuration>()},
    {"Taddr", 4, generic<Taddr>()},
    {"Taddr6", 6, generic<Taddr6>()},
};

// Runs the three byte tests below once for each entry in kRecords.
class RecordBytes : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordBytes, DecodeThenEncodeGivesTheSameBytes) {
  const RecordCase& c = GetParam();
  // Random bytes must come back unchanged. So every byte, including unused bits, padding and
  // unusual float patterns, has to survive decode then encode.
  for (uint32_t seed : {1u, 2u, 3u, 0xC0FFEEu, 0xFFFFFFFFu}) {
    const Bytes in = randomBytes(c.size, seed);
    const std::optional<Bytes> out = c.roundTrip(in.data(), in.size());
    ASSERT_TRUE(out) << "seed " << seed;
    EXPECT_EQ(*out, in) << "seed " << seed;
  }
  // All-zero and all-one buffers add the two uniform extremes to the random inputs.
  for (uint8_t fill : {0x00, 0xFF}) {
    const Bytes in(c.size, fill);
    EXPECT_EQ(c.roundTrip(in.data(), in.size()), std::optional<Bytes>(in));
  }
}

// Seven extra bytes follow the record. The decoder must read only the first size bytes, and the
// encoder must give back exactly those.
TEST_P(RecordBytes, LongerBufferIsReadForTheRecordOnly) {
  const RecordCase& c = GetParam();
  const Bytes in = randomBytes(c.size + 7, 42);
  const std::optional<Bytes> out = c.roundTrip(in.data(), in.size());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, Bytes(in.begin(), in.begin() + c.size));
}

// A buffer one byte short, a zero length and a null pointer must each be refused with nullopt
// rather than read.
TEST_P(RecordBytes, ShortBufferIsRefused) {
  const RecordCase& c = GetParam();
  const Bytes in = randomBytes(c.size, 7);
  EXPECT_FALSE(c.roundTrip(in.data(), c.size - 1));
  EXPECT_FALSE(c.roundTrip(in.data(), 0));
  EXPECT_FALSE(c.roundTrip(nullptr, c.size));
}

// The parameter name becomes the test name, so each record is reported by its type name.
INSTANTIATE_TEST_SUITE_P(AllRecords, RecordBytes, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading a field and writing the value back leaves every byte as it was, for
// every scalar of both readings of each overlay, on arbitrary bytes (NaN
// patterns in the floats, negative values in the signed fields included).
template <typename R, typename... F>
void expectGetSetIdentity(R& r, const F&... f) {
  // A full copy to compare against after every field has been rewritten.
  const R before = r;
  (r.set(f, r.get(f)), ...);
  // Comparing encoded bytes catches a change in any byte, even one no field exposes.
  EXPECT_EQ(EncodeRecord(r), EncodeRecord(before));
}

TEST(RecordFields, ReadingAndWritingBackEveryScalarChangesNothing) {
  using C = TDeviceConfig;
  for (uint32_t seed : {11u, 12u, 13u, 14u}) {
    SCOPED_TRACE(seed);
    // Decoding cannot fail here, because the buffer is exactly C::Size bytes long.
    TDeviceConfig cfg = *DecodeDeviceConfig(randomBytes(C::Size, seed));
    // Short helpers that build Nested field paths into the NTP, SMS and UART sub-records.
    const auto ntp = [](auto f) { return Nested(C::_NTP, f); };
    const auto sms = [](auto f) { return Nested(C::ver400::SMS, f); };
    const auto uart = [](std::size_t i, auto f) { return Nested(C::UART[i], f); };
    // Fields are taken from both version-specific groups (ver10X1, ver10X2, ver400) and from the
    // IO group. This way both readings of each overlay are rewritten on the same bytes.
    expectGetSetIdentity(cfg, C::DeviceType, C::Version, C::ID, C::RebootIO, C::RebootIOPeriod, C::ConnType,
                         C::HELLOCon, C::HELLOPort, C::_netPing, C::_netPingPeiod, C::_GprsPing, C::_GprsPingPeiod,
                         C::_CheckCardPin, C::_CheckSignalQuality, C::DHCP, C::_UART0_EXT, C::_waitAnswer,
                         C::Voltage, C::CRC, C::OUT_array[0], C::OUT_array[1], ntp(TNTPCFG::Enabled),
                         ntp(TNTPCFG::Inteface), ntp(TNTPCFG::TimeZone), ntp(TNTPCFG::Port),
                         ntp(TNTPCFG::SyncPeriod), uart(0, t_uart_set::Mode), uart(1, t_uart_set::TCPPort),
                         uart(2, t_uart_set::RemCon), uart(2, t_uart_set::RemPort),
                         Nested(C::AIN_array[0], t_AIN::Alarm), Nested(C::AIN_array[1], t_AIN::Range),
                         C::IO::IOTCPPort, C::IO::IOMeasuringTime, C::IO::IORemCon, C::IO::IORemPort,
                         C::IO::IODeftime, C::IO::IOAlmCon, Nested(C::IO::GPSloaction, tGPSloaction::Latitude),
                         Nested(C::IO::GPSloaction, tGPSloaction::Longitude),
                         Nested(C::IO::GPSloaction, tGPSloaction::Altitude),
                         Nested(C::IO::GPSloaction, tGPSloaction::HorizontalUncertainty),
                         Nested(C::IO::GPSloaction, tGPSloaction::Status), C::ver10X1::LOG_PORT,
                         C::ver10X1::ExtModem, C::ver10X1::ModemPort, C::ver10X2::LOG_TIME, C::ver10X2::OnOff,
                         sms(TSMS_Configuration::OnOff), sms(TSMS_Configuration::Password),
                         sms(TSMS_Configuration::Functions), sms(TSMS_Configuration::FWCount),
                         Nested(C::ver400::Listen[5], t_modem_command::Repeat), C::RebootConnected, C::NtpServer,
                         C::TelnetServer, C::PingServer, C::PingGateway);
  }
}

// ---- Layout: each field at the offset the device reads it from -------------

struct LayoutCase {
  // Test name; non-alphanumeric characters are turned into underscores when it is registered.
  const char* name;
  std::function<Bytes()> write;  // writes one field into a zeroed record
  // Offset within the encoded record where the expected bytes start.
  std::size_t off;
  Bytes expect;                  // the bytes at off; every other byte stays 0
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Builds a writer that sets one field on a default-constructed R and encodes it. The layout test
// needs every other byte to be 0, so a fresh R must encode as zeros.
template <typename R, typename F, typename V>
std::function<Bytes()> put(F field, V value) {
  return [field, value] {
    R r;
    r.set(field, value);
    return EncodeRecord(r);
  };
}

using C = TDeviceConfig;
using FC = TFullDeviceConfig;
// Little-endian IEEE single-precision patterns.
const Bytes kF1 = {0x00, 0x00, 0x80, 0x3F};   // 1.0f
const Bytes kFm2 = {0x00, 0x00, 0x00, 0xC0};  // -2.0f

// Multi-byte values are little-endian, for example Version 400 = 0x0190 gives 90 01 at offset 2.
// Negative integers use two's complement, so -2 gives FE FF FF FF. Flags are single bits, such as
// TelnetServer giving 0x08 at byte 8. Modem entries are 63 bytes each: Dial starts at 211, and six
// Dial entries put HangUp at 211 + 6 * 63 = 589. The SMS password 99999999 = 0x05F5E0FF gives FF
// E0 F5 05.
const std::vector<LayoutCase> kLayout = {
    {"Version", put<C>(C::Version, 400), 2, {0x90, 0x01}},
    {"ID", put<C>(C::ID, 0x01020304), 4, {0x04, 0x03, 0x02, 0x01}},
    {"RebootIOPeriod", put<C>(C::RebootIOPeriod, -2), 9, {0xFE, 0xFF, 0xFF, 0xFF}},
    {"MACAddr", put<C>(C::MACAddr, [] { Taddr6 m; m.bytes = {1, 2, 3, 4, 5, 6}; return m; }()), 14,
     {1, 2, 3, 4, 5, 6}},
    {"HELLOPort", put<C>(C::HELLOPort, 37770), 37, {0x8A, 0x93}},
    {"TelnetServer", put<C>(C::TelnetServer, true), 8, {0x08}},
    {"PingGateway", put<C>(C::PingGateway, true), 39, {0x02}},
    {"_netPingAddr", put<C>(C::_netPingAddr, MakeTaddr(10, 0, 0, 1)), 44, {10, 0, 0, 1}},
    {"_GprsPingPeiod", put<C>(C::_GprsPingPeiod, 5), 49, {5, 0, 0, 0}},
    {"TimeZone minus 12", put<C>(Nested(C::_NTP, TNTPCFG::TimeZone), -12), 66, {0xF4}},
    {"TimeZone plus 12", put<C>(Nested(C::_NTP, TNTPCFG::TimeZone), 12), 66, {0x0C}},
    {"NTP Server", put<C>(Nested(C::_NTP, TNTPCFG::Server), MakeTaddr(1, 2, 3, 4)), 67, {1, 2, 3, 4}},
    {"NTP Port", put<C>(Nested(C::_NTP, TNTPCFG::Port), 123), 71, {123, 0}},
    {"NTP SyncPeriod", put<C>(Nested(C::_NTP, TNTPCFG::SyncPeriod), 60), 73, {60, 0}},
    {"_network.gateway", put<C>(Nested(C::_network, t_network::gateway), MakeTaddr(9, 8, 7, 6)), 80, {9, 8, 7, 6}},
    {"_network.mask", put<C>(Nested(C::_network, t_network::mask), MakeTaddr(255, 255, 0, 0)), 84,
     {255, 255, 0, 0}},
    {"_network.DNS2", put<C>(Nested(C::_network, t_network::DNS2), MakeTaddr(8, 8, 4, 4)), 92, {8, 8, 4, 4}},
    {"_waitAnswer", put<C>(C::_waitAnswer, 1000), 97, {0xE8, 0x03, 0, 0}},
    {"UART0x.Parity", put<C>(Nested(C::UART0x, t_port_set::Parity), 2), 102, {2}},
    {"UART1 stopbits", put<C>(Nested(Nested(C::UART[1], t_uart_set::PortSet), t_port_set::stopbits), 1), 132, {1}},
    {"UART2 RemPort", put<C>(Nested(C::UART[2], t_uart_set::RemPort), 0x1234), 141, {0x34, 0x12}},
    {"UART2 RemCon interface", put<C>(Nested(C::UART[2], t_uart_set::RemConInterface), true), 136, {0x02}},
    {"IORemPort", put<C>(C::IO::IORemPort, 0xABCD), 190, {0xCD, 0xAB}},
    {"IODeftime", put<C>(C::IO::IODeftime, 1), 192, {1, 0, 0, 0}},
    {"GPS Longitude", put<C>(Nested(C::IO::GPSloaction, tGPSloaction::Longitude), 1.0f), 183, kF1},
    {"AIN1 Range", put<C>(Nested(C::AIN_array[1], t_AIN::Range), 1.0f), 203, kF1},
    {"OUT1", put<C>(C::OUT_array[1], 1), 208, {1}},
    {"LOG_PORT", put<C>(C::ver10X1::LOG_PORT, 37779), 209, {0x93, 0x93}},
    {"ModemPort", put<C>(C::ver10X1::ModemPort, 7), 210, {7}},
    {"Dial 5 Answer", [] { C c; SetDeviceText(c, Nested(C::Dial[5], t_modem_command::Answer), "OK"); return EncodeRecord(c); },
     211 + 5 * 63 + 53, {'O', 'K'}},
    {"HangUp 2 Command", [] { C c; SetDeviceText(c, Nested(C::HangUp[2], t_modem_command::Command), "ATH"); return EncodeRecord(c); },
     589 + 2 * 63 + 3, {'A', 'T', 'H'}},
    {"Listen 5 Repeat", put<C>(Nested(C::ver400::Listen[5], t_modem_command::Repeat), 3), 1093, {3}},
    {"SMS Password", put<C>(Nested(C::ver400::SMS, TSMS_Configuration::Password), 99999999), 779,
     {0xFF, 0xE0, 0xF5, 0x05}},
    {"SMS FWCount", put<C>(Nested(C::ver400::SMS, TSMS_Configuration::FWCount), 10), 803, {10}},
    {"SMS FireWall 9", [] { C c; SetDeviceText(c, Nested(C::ver400::SMS, TSMS_Configuration::FireWall[9]), "+3706"); return EncodeRecord(c); },
     948, {'+', '3', '7', '0', '6'}},
    {"SMS restart bit", put<C>(Nested(C::ver400::SMS, TSMS_Configuration::SendRestarted), true), 799, {0x40}},
    {"LOG_TIME", put<C>(C::ver10X2::LOG_TIME, 0x01020304), 1156, {4, 3, 2, 1}},
    {"Voltage", put<C>(C::Voltage, -2.0f), 1160, kFm2},
    {"CRC", put<C>(C::CRC, -1), 1164, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"Full: config ID", put<FC>(Nested(FC::Config, C::ID), 1), 4, {1, 0, 0, 0}},
    {"Full: pad1 byte 1169", [] { FC f; f.bytes[1169] = 0x5A; TUnion u = f.get(FC::_Union); return EncodeRecord(u); },
     1169, {0x5A}},
    {"Full: _GprsStatus", put<FC>(Nested(FC::_DinVal, TDinamicValues::_GprsStatus), 0xA1B2C3D4u), 1174,
     {0xD4, 0xC3, 0xB2, 0xA1}},
    {"Full: clock minutes", put<FC>(Nested(Nested(FC::_DinVal, TDinamicValues::_DevDateTime), TDevDateTime::minutes), 59),
     1198, {59, 0, 0, 0}},
    {"Full: _ppp.IP", put<FC>(Nested(Nested(Nested(FC::_DinVal, TDinamicValues::_local), t_local::_ppp), t_network::IP),
                               MakeTaddr(100, 64, 0, 1)),
     1226, {100, 64, 0, 1}},
    {"Full: _ReceivedCounter", put<FC>(Nested(FC::_DinVal, TDinamicValues::_ReceivedCounter), 2), 1246, {2, 0, 0, 0}},
    {"Full: Power_Values", put<FC>(Nested(Nested(FC::_DinVal, TDinamicValues::_inout_), t_inout_struct::Power_Values), 1.0f),
     1574, kF1},
    {"Full: CompillingDate", [] { FC f; SetDeviceText(f, Nested(FC::_DinVal, TDinamicValues::CompillingDate), "Jan"); return EncodeRecord(f); },
     1578, {'J', 'a', 'n'}},
    {"inout ADC1", put<t_inout_struct>(t_inout_struct::ADC_Values[1], 1.0f), 4, kF1},
    {"inout OUT_Values", put<t_inout_struct>(t_inout_struct::OUT_Values, 2u), 12, {2, 0, 0, 0}},
    {"inout sensor count", put<t_inout_struct>(Nested(t_inout_struct::OWSL, TOneWireSensorList::OneWireSensorCount), 16), 16,
     {16, 0, 0, 0}},
    {"sensor 15 Addr", put<TOneWireSensorList>(Nested(Nested(TOneWireSensorList::OWList[15], TOneWireSensor::v114), TOneWireSensor114::Addr), 16),
     303, {16}},
    {"sensor 1 FailsCounter (v113)", put<TOneWireSensorList>(Nested(Nested(TOneWireSensorList::OWList[1], TOneWireSensor::v113), TOneWireSensor113::FailsCounter), 0x0102),
     4 + 19 + 12, {2, 1}},
    {"rename command", put<TOneWireSeletedSensor>(Nested(TOneWireSeletedSensor::Data, TOneWireSensor114::WriteAddCommand), RenameCommand(5)),
     19, {0x85, 0, 0, 0}},
    {"ext board 15 IOSet", put<tEXT_data>(Nested(tEXT_data::Board[15], t_ext_board::IOSet), 0x8001), 144, {0x01, 0x80}},
    {"ext board 0 IOState", put<tEXT_data>(Nested(tEXT_data::Board[0], t_ext_board::IOState), 0x00FF), 7, {0xFF, 0x00}},
    {"clock seconds", put<TDevDateTime>(TDevDateTime::seconds, 30), 20, {30, 0, 0, 0}},
    {"clock days", put<TDevDateTime>(TDevDateTime::days, 31), 8, {31, 0, 0, 0}},
    {"GPS Altitude", put<tGPSloaction>(tGPSloaction::Altitude, -2.0f), 8, kFm2},
    {"GPS status bit", put<tGPSloaction>(tGPSloaction::HoldsLocation, true), 17, {0x80}},
    {"hello packet operator", [] { tHelloPacket h; SetDeviceText(h, tHelloPacket::OperatorName, "Tele2"); return EncodeRecord(h); },
     48, {'T', 'e', 'l', 'e', '2'}},
    {"hello packet IPAddr", put<tHelloPacket>(tHelloPacket::IPAddr, MakeTaddr(1, 2, 3, 4)), 66, {1, 2, 3, 4}},
    {"hello packet Longitude", put<tHelloPacket>(tHelloPacket::Longitude, 1.0f), 74, kF1},
};

// Runs FieldSitsAtItsOffset once for each entry in kLayout.
class RecordLayout : public ::testing::TestWithParam<LayoutCase> {};

// The expected bytes must sit at off and every other byte must be zero. A field written at the
// wrong offset or width therefore fails at the exact byte.
TEST_P(RecordLayout, FieldSitsAtItsOffset) {
  const LayoutCase& c = GetParam();
  const Bytes b = c.write();
  // Keeps the expected bytes inside the encoded record, so the loop below cannot read past its
  // end.
  ASSERT_LE(c.off + c.expect.size(), b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    const bool inField = i >= c.off && i < c.off + c.expect.size();
    EXPECT_EQ(b[i], inField ? c.expect[i - c.off] : 0) << "byte " << i;
  }
}

// gtest names allow only letters, digits and underscores, so "Full: config ID" becomes
// "Full__config_ID".
INSTANTIATE_TEST_SUITE_P(DeviceRecords, RecordLayout, ::testing::ValuesIn(kLayout), [](const auto& info) {
  std::string n;
  for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return n;
});

}  // namespace

// Arbitrary bytes as every device record: decoding must refuse short input,
// never read past the buffer, and give back the same bytes when encoded; the
// text fields must convert to UTF-8 and back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/common/codepage.h"
#include "core/config/device_config.h"
#include "core/config/live_records.h"
#include "core/config/value_lists.h"
#include "core/link/hello.h"

using namespace tarn;

namespace {

// Aborts on a failed check, so libFuzzer records the input as a crash; unlike assert, it also
// fires in builds with NDEBUG.
void require(bool ok) {
  if (!ok) std::abort();
}

// Decoding must succeed exactly when at least R::Size bytes are given, and encoding must give back
// the first R::Size input bytes; bytes past R::Size are ignored. With R::Size 20 and 25 input
// bytes, the decode must succeed and bytes 0 to 19 are compared; with 19 bytes it must fail.
template <typename R, typename Dec, typename Enc>
std::optional<R> roundTrip(const uint8_t* data, std::size_t size, Dec dec, Enc enc) {
  std::optional<R> r = dec(data, size);
  // A decoder that accepted fewer bytes would read past the buffer; one that refused a full-length
  // input also fails here.
  require(r.has_value() == (size >= R::Size));
  if (!r) return r;
  // Every byte of the record, reserved or unused ones included, must come out of the encoder
  // unchanged.
  const std::vector<uint8_t> out = enc(*r);
  require(out.size() == R::Size);
  require(std::memcmp(out.data(), data, R::Size) == 0);
  return r;
}

// For records without their own decoder and encoder: it uses the generic DecodeRecord<R> and
// EncodeRecord.
template <typename R>
std::optional<R> roundTrip(const uint8_t* data, std::size_t size) {
  return roundTrip<R>(
      data, size, [](const uint8_t* p, std::size_t n) { return DecodeRecord<R>(p, n); },
      [](const R& r) { return EncodeRecord(r); });
}

// The raw field holds device-codepage bytes, so the UTF-8 round trip shows that every byte value
// has a UTF-8 form that converts back to that same byte.
template <std::size_t N>
void text(const Record<N>& r, Text f) {
  const std::string raw = r.get(f);
  require(raw.size() <= f.len);
  require(Utf8ToDeviceText(DeviceTextToUtf8(raw)) == raw);
}

// Shared by the plain and the full configuration; it walks every text field and every value that
// is used as a list index.
void config(const TDeviceConfig& c) {
  using C = TDeviceConfig;
  text(c, C::HostName);
  text(c, C::UserName);
  text(c, C::Pasword);
  text(c, C::_CardPin);
  for (std::size_t i = 0; i < C::Dial.count; ++i) text(c, Nested(C::Dial[i], t_modem_command::Command));
  for (std::size_t i = 0; i < C::HangUp.count; ++i) text(c, Nested(C::HangUp[i], t_modem_command::Answer));
  // The same ver400 bytes are read under one of two layouts: the SMS block when the version says
  // so, otherwise the listen commands.
  if (HasSmsSettings(c.get(C::Version))) {
    const TSMS_Configuration sms = c.get(C::ver400::SMS);
    text(sms, TSMS_Configuration::ServerPhone);
    for (std::size_t i = 0; i < TSMS_Configuration::kFireWallEntries; ++i) text(sms, TSMS_Configuration::FireWall[i]);
  } else {
    for (std::size_t i = 0; i < kListenEntries; ++i) text(c, Nested(C::ver400::Listen[i], t_modem_command::Command));
  }
  // The IO block is read either as a GPS location or as a remote port, chosen from the
  // configuration itself.
  if (IoBlockHoldsLocation(c)) {
    (void)c.get(Nested(C::IO::GPSloaction, tGPSloaction::Latitude));
  } else {
    (void)c.get(C::IO::IORemPort);
  }
  (void)kTimeZoneList.text(TimeZoneListIndex(c.get(Nested(C::_NTP, TNTPCFG::TimeZone))));
  (void)kConnectionTypeList.text(c.get(C::ConnType));
  for (std::size_t i = 0; i < 3; ++i) (void)UartModeList(i).text(c.get(Nested(C::UART[i], t_uart_set::Mode)));
  // The MAC built from MACAddr and ID must keep its first two bytes equal to configuration bytes
  // 14 and 15.
  const Taddr6 mac = MacFromId(c.get(C::MACAddr), c.get(C::ID));
  require(mac.bytes[0] == c.bytes[14] && mac.bytes[1] == c.bytes[15]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using DecCfg = std::optional<TDeviceConfig> (*)(const uint8_t*, std::size_t);
  using DecFull = std::optional<TFullDeviceConfig> (*)(const uint8_t*, std::size_t);

  // The function-pointer casts fix the decoder's type to the (pointer, size) form, so that
  // roundTrip can deduce Dec.
  if (auto c = roundTrip<TDeviceConfig>(data, size, DecCfg(&DecodeDeviceConfig), &EncodeDeviceConfig)) config(*c);
  if (auto f = roundTrip<TFullDeviceConfig>(data, size, DecFull(&DecodeFullDeviceConfig), &EncodeFullDeviceConfig)) {
    // The full configuration embeds a plain one, which gets the same checks.
    config(f->get(TFullDeviceConfig::Config));
    const TDinamicValues dv = f->get(TFullDeviceConfig::_DinVal);
    text(dv, TDinamicValues::CompillingDate);
  }
  roundTrip<TUnion>(data, size);
  roundTrip<TDinamicValues>(data, size, &DecodeDinamicValues, &EncodeDinamicValues);
  if (auto io = roundTrip<t_inout_struct>(data, size, &DecodeInOut, &EncodeInOut)) {
    // Every sensor slot's address, read through the v114 layout, is named, whether the slot is in
    // use or not.
    const TOneWireSensorList l = io->get(t_inout_struct::OWSL);
    for (std::size_t i = 0; i < kMaxOneWireSensors; ++i)
      (void)OneWireSensorName(l.get(Nested(Nested(TOneWireSensorList::OWList[i], TOneWireSensor::v114),
                                           TOneWireSensor114::Addr)));
  }
  if (auto e = roundTrip<tEXT_data>(data, size, &DecodeExtData, &EncodeExtData)) {
    // The board type of every slot is named, whatever value it holds.
    for (std::size_t i = 0; i < kMaxExtBoards; ++i)
      (void)ExtBoardTypeName(e->get(Nested(tEXT_data::Board[i], t_ext_board::BoardType)));
  }
  roundTrip<TOneWireSeletedSensor>(data, size, &DecodeSelectedSensor, &EncodeSelectedSensor);
  roundTrip<TDevDateTime>(data, size, &DecodeDevDateTime, &EncodeDevDateTime);
  roundTrip<tGPSloaction>(data, size, &DecodeGpsLocation, &EncodeGpsLocation);
  if (auto h = roundTrip<tHelloPacket>(data, size, &DecodeHelloPacket, &EncodeHelloPacket)) {
    text(*h, tHelloPacket::IMEI);
    text(*h, tHelloPacket::SIMCardNo);
    text(*h, tHelloPacket::PhoneNo);
    text(*h, tHelloPacket::OperatorName);
  }
  if (auto h = roundTrip<t_hello_struct>(data, size, &DecodeHello, &EncodeHello)) {
    text(*h, t_hello_struct::HostName);
    text(*h, t_hello_struct::new_HostName);
    (void)IsKnownHelloDevice(*h);
  }

  // Any bytes as UTF-8: one device byte per character read, never more bytes
  // than were given.
  const std::string s(reinterpret_cast<const char*>(data), size);
  require(Utf8ToDeviceText(s).size() <= size);
  return 0;
}

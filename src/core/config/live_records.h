#pragma once
// Live values the device reports: clock, location, inputs and outputs,
// 1-Wire sensors, extension boards, modem registration, and the live block
// that follows the configuration in a configuration reply.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/record.h"
#include "core/config/network_records.h"
#include "core/config/record_codec.h"

namespace tarn {

// Device clock (24 bytes).
struct TDevDateTime : Record<24> {
  static constexpr I32 year{0};  // four digits
  static constexpr I32 month{4};
  static constexpr I32 days{8};
  static constexpr I32 hours{12};
  static constexpr I32 minutes{16};
  static constexpr I32 seconds{20};
};
static_assert(Tiles(0, TDevDateTime::Size, TDevDateTime::year, TDevDateTime::month, TDevDateTime::days,
                    TDevDateTime::hours, TDevDateTime::minutes, TDevDateTime::seconds));

// GPS location (18 bytes).
struct tGPSloaction : Record<18> {
  static constexpr F32 Latitude{0};   // degrees
  static constexpr F32 Longitude{4};  // degrees
  static constexpr F32 Altitude{8};
  static constexpr F32 HorizontalUncertainty{12};
  static constexpr U8 pad{16};
  static constexpr U8 Status{17};
  static constexpr Bit HoldsLocation{17, 7};  // set: the block holds a location
};
static_assert(Tiles(0, tGPSloaction::Size, tGPSloaction::Latitude, tGPSloaction::Longitude,
                    tGPSloaction::Altitude, tGPSloaction::HorizontalUncertainty, tGPSloaction::pad,
                    tGPSloaction::Status));

// 1-Wire temperature sensor, older 14-byte layout.
struct TOneWireSensor113 : Record<14> {
  static constexpr Raw Number{0, 8};  // 64-bit ROM code, shown byte 0 first
  static constexpr F32 Temperature{8};  // degrees Celsius
  static constexpr U16 FailsCounter{12};
};
static_assert(Tiles(0, TOneWireSensor113::Size, TOneWireSensor113::Number, TOneWireSensor113::Temperature,
                    TOneWireSensor113::FailsCounter));

// 1-Wire temperature sensor, 19-byte layout with a name.
struct TOneWireSensor114 : Record<19> {
  static constexpr Raw Number{0, 8};
  static constexpr F32 Temperature{8};
  static constexpr U16 FailsCounter{12};
  static constexpr U8 Addr{14};  // name index: 1-16 "Temperature n", else "No name"
  static constexpr I32 WriteAddCommand{15};  // rename request: RenameCommand(new index)
};
static_assert(Tiles(0, TOneWireSensor114::Size, TOneWireSensor114::Number, TOneWireSensor114::Temperature,
                    TOneWireSensor114::FailsCounter, TOneWireSensor114::Addr,
                    TOneWireSensor114::WriteAddCommand));

// The value a rename request carries in WriteAddCommand: the new name index
// with bit 7 set.
constexpr int32_t RenameCommand(uint8_t nameIndex) { return int32_t(nameIndex) | 0x80; }

// One sensor slot: both layouts over the same 19 bytes. The program always
// reads v114.
struct TOneWireSensor : Record<19> {
  static constexpr Sub<TOneWireSensor113> v113{0};
  static constexpr Sub<TOneWireSensor114> v114{0};
};
static_assert(TOneWireSensor::fits(TOneWireSensor::v113) && TOneWireSensor::fits(TOneWireSensor::v114));

constexpr std::size_t kMaxOneWireSensors = 16;  // TMAXOneWireCount

// Sensor list (308 bytes).
struct TOneWireSensorList : Record<308> {
  static constexpr I32 OneWireSensorCount{0};  // 0-16
  static constexpr SubArray<TOneWireSensor> OWList{4, kMaxOneWireSensors};
};
static_assert(Tiles(0, TOneWireSensorList::Size, TOneWireSensorList::OneWireSensorCount,
                    TOneWireSensorList::OWList));

// The count as the device sent it may be anything; this is the number of
// list entries that may be read (0-16).
int UsedSensors(const TOneWireSensorList& l);

// Rename request for one sensor (23 bytes).
struct TOneWireSeletedSensor : Record<23> {
  static constexpr I32 Index{0};  // position of the sensor in the list
  static constexpr Sub<TOneWireSensor114> Data{4};
};
static_assert(Tiles(0, TOneWireSeletedSensor::Size, TOneWireSeletedSensor::Index, TOneWireSeletedSensor::Data));

// Live inputs and outputs (328 bytes).
struct t_inout_struct : Record<328> {
  static constexpr ScalarArray<float> ADC_Values{0, 2};  // AIN0, AIN1, millivolts
  static constexpr U32 IN_Values{8};   // bit 0 DIN0, bit 1 DIN1
  static constexpr U32 OUT_Values{12};  // bit 0 OUT0, bit 1 OUT1
  static constexpr Sub<TOneWireSensorList> OWSL{16};
  static constexpr F32 Power_Values{324};  // supply, millivolts (Version 400 and later)
};
static_assert(Tiles(0, t_inout_struct::Size, t_inout_struct::ADC_Values, t_inout_struct::IN_Values,
                    t_inout_struct::OUT_Values, t_inout_struct::OWSL, t_inout_struct::Power_Values));

// Live block of a configuration reply (440 bytes); filled by the device,
// never written by the program.
struct TDinamicValues : Record<440> {
  static constexpr U32 _netStatus{0};
  static constexpr U32 _GprsStatus{4};
  static constexpr I32 _GSMSignalQuality{8};
  static constexpr Sub<TDevDateTime> _DevDateTime{12};
  static constexpr Sub<t_local> _local{36};
  static constexpr I32 _ReceivedCounter{76};
  static constexpr Sub<t_inout_struct> _inout_{80};
  static constexpr Text CompillingDate{408, 32};  // firmware build date, NUL terminated
};
static_assert(Tiles(0, TDinamicValues::Size, TDinamicValues::_netStatus, TDinamicValues::_GprsStatus,
                    TDinamicValues::_GSMSignalQuality, TDinamicValues::_DevDateTime, TDinamicValues::_local,
                    TDinamicValues::_ReceivedCounter, TDinamicValues::_inout_, TDinamicValues::CompillingDate));

// One board on the extension bus (9 bytes).
struct t_ext_board : Record<9> {
  static constexpr U8 BoardType{0};  // board type list
  static constexpr U8 BusAddr{1};
  static constexpr Raw reserved2{2, 1};
  static constexpr U16 IOState{3};  // bit n = channel n ("00"-"07" bits 0-7, "10"-"17" bits 8-15)
  static constexpr U16 IOSet{5};    // outputs to set, same numbering
  static constexpr Raw reserved7{7, 2};
};
static_assert(Tiles(0, t_ext_board::Size, t_ext_board::BoardType, t_ext_board::BusAddr, t_ext_board::reserved2,
                    t_ext_board::IOState, t_ext_board::IOSet, t_ext_board::reserved7));

constexpr std::size_t kMaxExtBoards = 16;

// Extension boards (148 bytes).
struct tEXT_data : Record<148> {
  static constexpr I32 board_count{0};  // 0-16
  static constexpr SubArray<t_ext_board> Board{4, kMaxExtBoards};
};
static_assert(Tiles(0, tEXT_data::Size, tEXT_data::board_count, tEXT_data::Board));

// board_count limited to the 16 boards the record holds (0-16).
int UsedExtBoards(const tEXT_data& e);

// Modem registration data (78 bytes).
struct tHelloPacket : Record<78> {
  static constexpr Text IMEI{0, 15};
  static constexpr U8 SignalLevel{15};
  static constexpr Text SIMCardNo{16, 20};
  static constexpr Text PhoneNo{36, 12};
  static constexpr Text OperatorName{48, 16};
  static constexpr U8 ConnectionType{64};  // as TDeviceConfig::ConnType
  static constexpr U8 ExternalPower{65};
  static constexpr Sub<Taddr> IPAddr{66};
  static constexpr F32 Latitude{70};
  static constexpr F32 Longitude{74};
};
static_assert(Tiles(0, tHelloPacket::Size, tHelloPacket::IMEI, tHelloPacket::SignalLevel, tHelloPacket::SIMCardNo,
                    tHelloPacket::PhoneNo, tHelloPacket::OperatorName, tHelloPacket::ConnectionType,
                    tHelloPacket::ExternalPower, tHelloPacket::IPAddr, tHelloPacket::Latitude,
                    tHelloPacket::Longitude));

// Codecs. Decoding fails (nullopt) on a buffer shorter than the record.
inline std::vector<uint8_t> EncodeInOut(const t_inout_struct& r) { return EncodeRecord(r); }
inline std::optional<t_inout_struct> DecodeInOut(const uint8_t* p, std::size_t n) {
  return DecodeRecord<t_inout_struct>(p, n);
}
inline std::vector<uint8_t> EncodeExtData(const tEXT_data& r) { return EncodeRecord(r); }
inline std::optional<tEXT_data> DecodeExtData(const uint8_t* p, std::size_t n) {
  return DecodeRecord<tEXT_data>(p, n);
}
inline std::vector<uint8_t> EncodeSelectedSensor(const TOneWireSeletedSensor& r) { return EncodeRecord(r); }
inline std::optional<TOneWireSeletedSensor> DecodeSelectedSensor(const uint8_t* p, std::size_t n) {
  return DecodeRecord<TOneWireSeletedSensor>(p, n);
}
inline std::vector<uint8_t> EncodeDevDateTime(const TDevDateTime& r) { return EncodeRecord(r); }
inline std::optional<TDevDateTime> DecodeDevDateTime(const uint8_t* p, std::size_t n) {
  return DecodeRecord<TDevDateTime>(p, n);
}
inline std::vector<uint8_t> EncodeGpsLocation(const tGPSloaction& r) { return EncodeRecord(r); }
inline std::optional<tGPSloaction> DecodeGpsLocation(const uint8_t* p, std::size_t n) {
  return DecodeRecord<tGPSloaction>(p, n);
}
inline std::vector<uint8_t> EncodeHelloPacket(const tHelloPacket& r) { return EncodeRecord(r); }
inline std::optional<tHelloPacket> DecodeHelloPacket(const uint8_t* p, std::size_t n) {
  return DecodeRecord<tHelloPacket>(p, n);
}
inline std::vector<uint8_t> EncodeDinamicValues(const TDinamicValues& r) { return EncodeRecord(r); }
inline std::optional<TDinamicValues> DecodeDinamicValues(const uint8_t* p, std::size_t n) {
  return DecodeRecord<TDinamicValues>(p, n);
}

}  // namespace tarn

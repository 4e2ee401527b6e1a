#pragma once
// The device configuration record and the larger record a configuration read
// returns (configuration + live block).
//
// Field names are the device's own. Several fields begin with an underscore
// and a capital (_NTP, _UART0_EXT, ...): they are kept so that the code reads
// like the device's documentation; they are class members and never macros.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/record.h"
#include "core/config/live_records.h"
#include "core/config/modem_records.h"
#include "core/config/network_records.h"
#include "core/config/record_codec.h"
#include "core/config/serial_records.h"

namespace tarn {

// Network time client (11 bytes).
struct TNTPCFG : Record<11> {
  static constexpr U8 Enabled{0};
  static constexpr U8 Inteface{1};  // interface list index
  static constexpr I8 TimeZone{2};  // whole hours, -12..+12
  static constexpr Sub<Taddr> Server{3};
  static constexpr U16 Port{7};
  static constexpr U16 SyncPeriod{9};  // minutes
};
static_assert(Tiles(0, TNTPCFG::Size, TNTPCFG::Enabled, TNTPCFG::Inteface, TNTPCFG::TimeZone, TNTPCFG::Server,
                    TNTPCFG::Port, TNTPCFG::SyncPeriod));

// One analog input alarm (5 bytes).
struct t_AIN : Record<5> {
  static constexpr U8 Alarm{0};   // alarm supervision on
  static constexpr F32 Range{1};  // volts
};
static_assert(Tiles(0, t_AIN::Size, t_AIN::Alarm, t_AIN::Range));

// Modem script entries the pages show; the last entry of each script is only
// ever rewritten by "Default commands".
constexpr std::size_t kDialEntries = 6, kDialShownEntries = 5;
constexpr std::size_t kHangUpEntries = 3, kHangUpShownEntries = 2;
constexpr std::size_t kListenEntries = 6, kListenShownEntries = 5;

// Host name, GPRS user name and password: 16-byte fields of which the editor
// fills at most 15 characters.
constexpr std::size_t kString16EditChars = 15;

// Device configuration (1168 bytes): the device's settings, the .devconf file,
// the payload of a configuration write.
struct TDeviceConfig : Record<1168> {
  static constexpr U16 DeviceType{0};  // 1 BREL, 10 BRReader
  static constexpr U16 Version{2};     // 200 x variant + revision
  static constexpr I32 ID{4};
  static constexpr U8 RebootIO{8};
  static constexpr I32 RebootIOPeriod{9};  // minutes
  static constexpr U8 ConnType{13};        // connection type list
  static constexpr Sub<Taddr6> MACAddr{14};
  static constexpr Text HostName{20, 16};
  static constexpr U8 HELLOCon{36};  // correct the clock for summer/winter time
  static constexpr U16 HELLOPort{37};
  static constexpr U8 _netPing{39};
  static constexpr I32 _netPingPeiod{40};  // minutes
  static constexpr Sub<Taddr> _netPingAddr{44};
  static constexpr U8 _GprsPing{48};
  static constexpr I32 _GprsPingPeiod{49};
  static constexpr Sub<Taddr> _GprsPingAddr{53};
  static constexpr U8 _CheckCardPin{57};
  // string5 at 58: up to four digits in its bytes 0-3; its byte 4 (62) is
  // carried unchanged, so the text field covers the first four bytes only.
  static constexpr Text _CardPin{58, 4};
  static constexpr Raw _CardPin5{62, 1};
  static constexpr U8 _CheckSignalQuality{63};
  static constexpr Sub<TNTPCFG> _NTP{64};
  static constexpr U8 DHCP{75};
  static constexpr Sub<t_network> _network{76};
  static constexpr U8 _UART0_EXT{96};  // UART0 meters answer with the UART0x settings
  static constexpr I32 _waitAnswer{97};  // milliseconds
  static constexpr Sub<t_port_set> UART0x{101};
  static constexpr SubArray<t_uart_set> UART{105, 3};
  static constexpr Text UserName{147, 16};
  static constexpr Text Pasword{163, 16};
  static constexpr Raw IOBlock{179, 18};  // the IO block, either reading (below)
  static constexpr SubArray<t_AIN> AIN_array{197, 2};
  static constexpr ScalarArray<uint8_t> OUT_array{207, 2};
  static constexpr Raw ver10X1Block{209, 2};
  static constexpr SubArray<t_modem_command> Dial{211, kDialEntries};
  static constexpr SubArray<t_modem_command> HangUp{589, kHangUpEntries};
  static constexpr Raw ver400Block{778, 378};
  static constexpr Raw ver10X2Block{1156, 4};
  static constexpr F32 Voltage{1160};  // nominal supply, volts; upper bound of the alarm ranges
  static constexpr I32 CRC{1164};      // kept by the device, never computed here

  // Bits of RebootIO and _netPing. The editor rebuilds RebootIO from these
  // three with the other bits 0.
  static constexpr Bit RebootConnected{8, 0};
  static constexpr Bit NtpServer{8, 2};
  static constexpr Bit TelnetServer{8, 3};
  static constexpr Bit PingServer{39, 0};
  static constexpr Bit PingGateway{39, 1};

  // IO block at 179, I/O server reading (IoBlockHoldsLocation false).
  struct IO {
    static constexpr U16 IOTCPPort{179};
    static constexpr U32 IOMeasuringTime{181};  // milliseconds
    static constexpr U8 IORemCon{185};
    static constexpr Sub<Taddr> IORemAddr{186};
    static constexpr U16 IORemPort{190};
    static constexpr U32 IODeftime{192};  // minutes
    static constexpr U8 IOAlmCon{196};
    // Location reading (IoBlockHoldsLocation true), written by the device.
    static constexpr Sub<tGPSloaction> GPSloaction{179};
  };

  // ver10X1 at 209: LOG_PORT, or ExtModem/ModemPort (no page uses them).
  struct ver10X1 {
    static constexpr U16 LOG_PORT{209};
    static constexpr U8 ExtModem{209};
    static constexpr U8 ModemPort{210};
  };

  // ver400 at 778: the listening script, or (HasSmsSettings) the SMS settings
  // in its first 186 bytes with the remaining 192 carried unchanged.
  struct ver400 {
    static constexpr SubArray<t_modem_command> Listen{778, kListenEntries};
    static constexpr Sub<TSMS_Configuration> SMS{778};
    static constexpr Raw SmsTail{964, 192};
  };

  // ver10X2 at 1156: LOG_TIME (minutes the log channel stays on); OnOff is
  // another name for the same four bytes.
  struct ver10X2 {
    static constexpr U32 LOG_TIME{1156};
    static constexpr U32 OnOff{1156};
  };
};
static_assert(Tiles(0, TDeviceConfig::Size, TDeviceConfig::DeviceType, TDeviceConfig::Version, TDeviceConfig::ID,
                    TDeviceConfig::RebootIO, TDeviceConfig::RebootIOPeriod, TDeviceConfig::ConnType,
                    TDeviceConfig::MACAddr, TDeviceConfig::HostName, TDeviceConfig::HELLOCon,
                    TDeviceConfig::HELLOPort, TDeviceConfig::_netPing, TDeviceConfig::_netPingPeiod,
                    TDeviceConfig::_netPingAddr, TDeviceConfig::_GprsPing, TDeviceConfig::_GprsPingPeiod,
                    TDeviceConfig::_GprsPingAddr, TDeviceConfig::_CheckCardPin, TDeviceConfig::_CardPin,
                    TDeviceConfig::_CardPin5, TDeviceConfig::_CheckSignalQuality, TDeviceConfig::_NTP,
                    TDeviceConfig::DHCP, TDeviceConfig::_network, TDeviceConfig::_UART0_EXT,
                    TDeviceConfig::_waitAnswer, TDeviceConfig::UART0x, TDeviceConfig::UART, TDeviceConfig::UserName,
                    TDeviceConfig::Pasword, TDeviceConfig::IOBlock, TDeviceConfig::AIN_array,
                    TDeviceConfig::OUT_array, TDeviceConfig::ver10X1Block, TDeviceConfig::Dial,
                    TDeviceConfig::HangUp, TDeviceConfig::ver400Block, TDeviceConfig::ver10X2Block,
                    TDeviceConfig::Voltage, TDeviceConfig::CRC));
// Each reading of an overlay covers exactly its block.
static_assert(Tiles(179, 197, TDeviceConfig::IO::IOTCPPort, TDeviceConfig::IO::IOMeasuringTime,
                    TDeviceConfig::IO::IORemCon, TDeviceConfig::IO::IORemAddr, TDeviceConfig::IO::IORemPort,
                    TDeviceConfig::IO::IODeftime, TDeviceConfig::IO::IOAlmCon));
static_assert(Tiles(179, 197, TDeviceConfig::IO::GPSloaction));
static_assert(Tiles(209, 211, TDeviceConfig::ver10X1::LOG_PORT));
static_assert(Tiles(209, 211, TDeviceConfig::ver10X1::ExtModem, TDeviceConfig::ver10X1::ModemPort));
static_assert(Tiles(778, 1156, TDeviceConfig::ver400::Listen));
static_assert(Tiles(778, 1156, TDeviceConfig::ver400::SMS, TDeviceConfig::ver400::SmsTail));
static_assert(Tiles(1156, 1160, TDeviceConfig::ver10X2::LOG_TIME));

// Configuration padded to 1170 bytes; bytes 1168-1169 carry no field.
struct TUnion : Record<1170> {
  static constexpr Sub<TDeviceConfig> Config{0};
  static constexpr Raw pad1{0, 1170};
};
static_assert(TUnion::fits(TUnion::Config) && TUnion::fits(TUnion::pad1));

// Configuration reply (1610 bytes): padded configuration, then the live block.
struct TFullDeviceConfig : Record<1610> {
  static constexpr Sub<TUnion> _Union{0};
  static constexpr Sub<TDinamicValues> _DinVal{1170};
  // Shortcut to _Union.Config.
  static constexpr Sub<TDeviceConfig> Config{0};
};
static_assert(Tiles(0, TFullDeviceConfig::Size, TFullDeviceConfig::_Union, TFullDeviceConfig::_DinVal));

// --- Rules -----------------------------------------------------------------

// Version 400 and later keep SMS settings where older firmware keeps the
// listening script (the ver400 block).
constexpr bool HasSmsSettings(uint16_t version) { return version >= 400; }
// Firmware revision: Version modulo 200.
constexpr uint16_t FirmwareRevision(uint16_t version) { return version % 200; }
// Firmware image family: Version divided by 200.
constexpr uint16_t FirmwareVariant(uint16_t version) { return version / 200; }

// The IO block holds a location written by the device (bit 7 of byte 196)
// instead of the I/O server settings.
bool IoBlockHoldsLocation(const TDeviceConfig& cfg);

// Bytes 0-1 of mac kept, bytes 2-5 := the bytes of id, most significant first.
Taddr6 MacFromId(const Taddr6& mac, int32_t id);

// --- Live values from replies ------------------------------------------------

// The input/output control answer (0x0023 whose first byte is 0x97): outputs
// one per byte at payload offsets 6-7, inputs at 8-9, folded into the live
// block's OUT_Values and IN_Values. False, record unchanged, for any other
// answer or a payload too short to be one.
bool TakeIoControlAnswer(TFullDeviceConfig& cfg, const uint8_t* payload, std::size_t size);
// The inputs/outputs reply (0x0815): the 328-byte t_inout_struct into the
// live block. False, record unchanged, for a shorter payload.
bool TakeInputsOutputs(TFullDeviceConfig& cfg, const uint8_t* payload, std::size_t size);

// --- Codecs ----------------------------------------------------------------
// Decoding fails (nullopt) on a buffer shorter than the record; a longer
// buffer is read for the record's first bytes only.

std::vector<uint8_t> EncodeDeviceConfig(const TDeviceConfig& cfg);
std::optional<TDeviceConfig> DecodeDeviceConfig(const uint8_t* data, std::size_t size);
std::optional<TDeviceConfig> DecodeDeviceConfig(const std::vector<uint8_t>& data);

std::vector<uint8_t> EncodeFullDeviceConfig(const TFullDeviceConfig& full);
std::optional<TFullDeviceConfig> DecodeFullDeviceConfig(const uint8_t* data, std::size_t size);
std::optional<TFullDeviceConfig> DecodeFullDeviceConfig(const std::vector<uint8_t>& data);

}  // namespace tarn

#pragma once
// The module configuration of a device: six data-collection module slots,
// the device-wide settings of the module subsystem and a 32-bit seal, read
// with 0x050B and written with 0x050C as one packed 804-byte record.
//
// Each slot is a module type code plus a 128-byte block whose layout depends
// on the type. The layouts below are alternative field sets over the same
// 128 bytes; ModulePageOf (module_types.h) tells which one a type uses.
// Every record here is only its bytes, so decode-then-encode keeps reserved
// bytes and the fields of the layouts not in use.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/common/record.h"
#include "core/modules/bit_field.h"

namespace tarn {

// ---------------------------------------------------------------------------
// Small records inside the blocks

// One value an M-Bus module reads from each meter.
struct TMBusScript : Record<3> {
  static constexpr U8 Quantity{0};                // QuantityNames index
  static constexpr Bits<uint8_t> Unit{1, 0, 4};   // subunit 0-15
  static constexpr Bits<uint8_t> Tariff{1, 4, 4};
  static constexpr Bits<uint8_t> Storage{2, 0, 6};
  static constexpr Bits<uint8_t> Function{2, 6, 2};  // MBusFunctionNames
};

// A condition on a read value that makes the device send an event.
struct TModuleEvent : Record<4> {
  static constexpr U8 Quantity{0};               // QuantityNames index
  static constexpr Bits<uint8_t> Kind{1, 0, 4};  // EventKindNames
  static constexpr Bits<uint8_t> Unit{1, 4, 4};  // subunit
  static constexpr U16 CompareValue{2};
};

// One register (group) of the MODBUS Reader, turned into a meter value.
struct TMODBUSReaderScript : Record<6> {
  static constexpr U16 Register{0};
  static constexpr Bits<uint8_t> Format{2, 0, 4};    // MODBUSValueFormatNames
  static constexpr Bits<uint8_t> Exponent{2, 4, 4};  // x + 8 of the 10**x factor
  static constexpr Bits<uint8_t> Unit{3, 0, 4};      // subunit
  static constexpr Bits<uint8_t> Tariff{3, 4, 4};
  static constexpr U8 Quantity{4};                   // QuantityNames index
  static constexpr U8 Dim{5};                        // UnitNames index
  // The 4-bit exponent field holds x + 8, so x runs from -8 to +7.
  static constexpr int kExponentBias = 8;
  static constexpr int exponentOf(unsigned stored) { return int(stored & 0x0F) - kExponentBias; }
};

// One raw register block the MODBUS module polls.
struct TMODBUSScript : Record<4> {
  static constexpr U16 Register{0};
  static constexpr Bits<uint8_t> RegisterCount{2, 0, 7};
  static constexpr Bits<uint8_t> Function{2, 7, 1};  // MODBUSFunctionNames
  static constexpr U8 SlaveAddress{3};
};

// One meter of an Elgama module.
struct TElgDevice : Record<6> {
  static constexpr U32 ID{0};
  static constexpr U16 Settings{4};
  static constexpr Bits<uint16_t> Enabled{4, 0, 1};
  static constexpr Bits<uint16_t> Interface{4, 1, 3};   // ElgInterfaceNames
  static constexpr Bits<uint16_t> Baudrate{4, 4, 4};    // BaudRateNames
  static constexpr Bits<uint16_t> MeterType{4, 8, 4};   // ElgMeterTypeNames
  static constexpr Bits<uint16_t> Protocol{4, 12, 2};   // ElgProtocolNames
  static constexpr Bits<uint16_t> Factor{4, 14, 2};     // ElgFactorNames
};

// One pressure channel of the HEAT System: current range and scale.
struct THeatPressure : Record<8> {
  static constexpr U8 Pmin{0};
  static constexpr U8 Pmax{1};
  static constexpr U8 Imin{2};
  static constexpr U8 Imax{3};
  static constexpr U16 Min{4};  // tenths of the pressure unit
  static constexpr U16 Max{6};
};

// One temperature sensor of the HEAT System.
struct THeatTemperature : Record<5> {
  static constexpr U8 Name{0};  // HeatSensorNames
  static constexpr I16 Min{1};  // tenths of a degree
  static constexpr I16 Max{3};
};

// ---------------------------------------------------------------------------
// Module blocks: the 128 bytes of one slot, read through the field set of
// the slot's type.

struct TModuleBlock : Record<128> {};

// Common head (bytes 0-19) of the M-Bus, MODBUS Reader, MODBUS, wave and ABB
// types.
struct TModuleHead : TModuleBlock {
  static constexpr U8 Flags{0};
  static constexpr Bits<uint8_t> Status{0, 0, 5};     // StatusNames
  static constexpr Bits<uint8_t> ShortAsk{0, 5, 1};
  static constexpr Bits<uint8_t> ExtSwitch{0, 6, 2};  // ExtSwitchNames(MBus)
  static constexpr U8 InterfaceType{1};               // InterfaceNames
  static constexpr U8 Baudrate{2};                    // BaudRateNames
  static constexpr U8 Parity{3};                      // ParityNames
  static constexpr U8 ArrayIndex{4};                  // ArrayNames
  static constexpr U32 Address{5};                    // M-Bus address / ID, MODBUS slave
  static constexpr U32 ReadingPeriod{9};              // seconds
  static constexpr U8 Options{13};                    // meaning depends on the type
  static constexpr U16 TimeOffset{14};                // seconds
  static constexpr U16 Timeout{16};                   // milliseconds (MODBUS types)
  static constexpr U16 EventFlags{18};
  static constexpr Bits<uint16_t> SendEventWhenRead{18, 0, 1};
};

// Types 1-8, 12-14, 17, 19, 20, 22, 23, 25-31.
struct TMBusBlock : TModuleHead {
  // "Unite" flag of type 19, over the array index.
  static constexpr Bits<uint8_t> Unite{4, 7, 1};

  // Type 7 primary search: with bit 31 of Address set, bits 0-7 and 8-15
  // are the first and last primary address scanned.
  static constexpr Bits<uint32_t> PrimarySearch{5, 31, 1};
  static constexpr Bits<uint32_t> SearchFrom{5, 0, 8};
  static constexpr Bits<uint32_t> SearchTo{5, 8, 8};
  static constexpr uint32_t kPrimarySearchOn = 0x8000FA00;  // from 0 to 250
  static constexpr uint32_t kPrimarySearchOff = 254;
  static constexpr unsigned kMaxPrimaryAddress = 250;

  // Options, types 1 and 7: read the meters of the module's meter list.
  static constexpr Bits<uint8_t> FromMeterList{13, 7, 1};
  // Options, type 8 (MulticalDeviceNames) and type 23 (SempalDeviceNames):
  // the whole byte is the reading device type.
  static constexpr U8 DeviceType{13};
  // Options, type 29: which data the corrector delivers.
  static constexpr Bits<uint8_t> MomentData{13, 0, 1};
  static constexpr Bits<uint8_t> HoursData{13, 1, 1};
  static constexpr Bits<uint8_t> DaysData{13, 2, 1};
  // Type 29: number of records to read, 0..200, over Timeout/EventFlags.
  static constexpr U32 RecordCount{16};

  // With interface 5 (radio) the radio modem's MAC replaces bytes 14-19.
  static constexpr unsigned kRadioInterface = 5;
  static constexpr Raw RadioMAC{14, 6};

  static constexpr U8 ScriptCount{20};
  static constexpr SubArray<TMBusScript> Scripts{21, 27};
  static constexpr U8 EventCount{102};
  static constexpr SubArray<TModuleEvent> Events{103, 6};
  static constexpr std::size_t kMaxScripts = 27;
  static constexpr std::size_t kMaxEvents = 6;
};

// Type 10.
struct TMODBUSReaderBlock : TModuleHead {
  static constexpr U8 ScriptCount{20};
  static constexpr SubArray<TMODBUSReaderScript> Scripts{21, 13};
  static constexpr U8 EventCount{102};
  static constexpr SubArray<TModuleEvent> Events{103, 6};
  static constexpr std::size_t kMaxScripts = 13;
  static constexpr std::size_t kMaxEvents = 6;
};

// Type 11.
struct TMODBUSBlock : TModuleHead {
  static constexpr U8 ScriptCount{20};
  static constexpr SubArray<TMODBUSScript> Scripts{21, 26};
  static constexpr std::size_t kMaxScripts = 26;
};

// Type 15: bytes 0-15 of the head only; the radio device list is kept by the
// device apart from this record.
struct TWaveBlock : TModuleHead {};

// Type 24: bytes 0-15 of the head; the status is bit 0 of Flags alone and
// the ext. switch offers "Off", "OUT1", "OUT0".
struct TABBBlock : TModuleHead {
  static constexpr Bits<uint8_t> StatusOn{0, 0, 1};
};

// Type 18.
struct TElgamaBlock : TModuleBlock {
  static constexpr U8 Flags{0};
  static constexpr Bits<uint8_t> Status{0, 0, 1};
  static constexpr Bits<uint8_t> ExtSwitch{0, 6, 2};  // ExtSwitchNames
  static constexpr U8 InterfaceType{1};               // ElgInterfaceNames
  static constexpr U8 Baudrate{2};                    // interfaces 0-3
  static constexpr U8 Parity{3};                      // interfaces 0-3
  static constexpr U8 ArrayIndex{4};                  // while ReadArchives is off
  static constexpr U32 EthPort{5};                    // interface Ethernet, 0..65535
  static constexpr U32 ReadingPeriod{9};              // seconds, 0..536870911
  static constexpr U8 UseMCL5{13};
  static constexpr U16 TimeOffset{14};
  static constexpr Raw EthIP{16, 4};                  // Taddr, first octet first
  static constexpr U8 DeviceCount{20};
  static constexpr SubArray<TElgDevice> Devices{21, 16};
  static constexpr U8 ReadArchives{117};
  // Arrays for current, total, half-hour, hour, day and month values.
  static constexpr ScalarArray<uint8_t> Arrays{118, 6};
  static constexpr std::size_t kMaxDevices = 16;
  static constexpr unsigned kEthernetInterface = 4;
};

// Type 21.
struct TESMBBlock : TModuleBlock {
  static constexpr U8 Status{0};            // ESMBStatusNames
  static constexpr U8 InterfaceType{1};     // ESMBInterfaceNames
  static constexpr U8 Baudrate{2};
  static constexpr U8 Parity{3};
  static constexpr I32 ModbusAddress{5};    // 0..255
  static constexpr I32 TimeOffset{13};      // seconds, 0..3600
  static constexpr Raw ServerIP{17, 4};     // Taddr
  static constexpr U16 ServerPort{21};
  static constexpr U8 DeviceCountFlags{23};
  static constexpr Bits<uint8_t> DeviceCount{23, 0, 7};  // 1..24
  static constexpr Bits<uint8_t> EPQS{23, 7, 1};
  // Arrays and periods (seconds, 0..5184000) for current, integer,
  // half-hour, hour, day and month values.
  static constexpr ScalarArray<uint8_t> Arrays{24, 6};
  static constexpr ScalarArray<int32_t> Periods{30, 6};
};

enum HeatKind : uint8_t { hkPressure = 0, hkTemperatures = 1, hkInputs = 2 };

// Type 9. Bytes 8-87 hold one of three field sets, by the HEAT kind.
struct THeatBlock : TModuleBlock {
  static constexpr U8 Flags{0};
  static constexpr Bits<uint8_t> Kind{0, 0, 7};    // HeatKind
  static constexpr Bits<uint8_t> Status{0, 7, 1};  // 1 on
  static constexpr U8 ArrayIndex{1};
  static constexpr U16 EnableMask{2};              // bit i: channel i is read
  static constexpr U32 Period{4};                  // seconds
  // Pressure
  static constexpr SubArray<THeatPressure> Pressures{8, 2};
  // Temperatures
  static constexpr SubArray<THeatTemperature> Temperatures{8, 16};
  // Inputs: HeatInputNames per input
  static constexpr ScalarArray<uint8_t> Inputs{8, 2};
  // Seconds for Pressure and Temperatures, milliseconds for Inputs; 0 off.
  static constexpr U32 FilterPeriod{88};
  // Pressure only: store period while out of range, seconds; 0 off.
  static constexpr U32 AlarmPeriod{92};
};

// Reads a block through another layout's field set (a copy of the bytes).
template <typename L>
L blockAs(const TModuleBlock& b) {
  static_assert(std::is_base_of_v<TModuleBlock, L>, "not a module block layout");
  L l;
  l.bytes = b.bytes;
  return l;
}

// ---------------------------------------------------------------------------
// The whole record.

struct TFullModuleConfig : Record<804> {
  // bit 0 module TCP port enabled, bit 1 remote interface (0 Ethernet,
  // 1 GPRS), bit 2 remote connection enabled.
  static constexpr U8 TarnEnable{0};
  static constexpr Bits<uint8_t> TarnConnectEnabled{0, 0, 1};
  static constexpr Bits<uint8_t> TarnRemoteGPRS{0, 1, 1};
  static constexpr Bits<uint8_t> TarnRemoteEnabled{0, 2, 1};
  static constexpr U16 TarnPort{1};
  static constexpr Raw TarnRAddr{3, 4};  // Taddr, first octet first
  static constexpr U16 TarnRPort{7};
  static constexpr I32 TarnConnPeriod{9};
  static constexpr U16 TCPMODBUS_Port{13};
  // ver102, two readings of bytes 15-16: the 16-bit register offset before a
  // device configuration is held, the port byte and the default module
  // (0 transparent, k = 1..6 slot k-1) once one is.
  static constexpr U16 MODBUS_RegisterOffset{15};
  static constexpr U8 MODBUS_Port{15};
  static constexpr U8 DefaultModule{16};
  // Carried as read; the configurator never changes it.
  static constexpr U32 SystemEvents{17};
  // Option word; bits 0-3 are edited, the rest carried as read.
  static constexpr U32 ModuleStatus{21};
  static constexpr Bits<uint32_t> AlwaysRestart{21, 0, 1};
  static constexpr Bits<uint32_t> AlwaysNeedSendEvents{21, 1, 1};
  static constexpr Bits<uint32_t> AlwaysMBusLineOn{21, 2, 1};
  static constexpr Bits<uint32_t> RegistrationMessage{21, 3, 1};
  static constexpr U8 ModuleCount{25};  // carried as read, never changed
  static constexpr ScalarArray<uint8_t> ModuleType{26, 6};
  static constexpr SubArray<TModuleBlock> ModuleData{32, 6};
  static constexpr U32 CRC{800};

  static constexpr std::size_t kSlots = 6;
  static constexpr std::size_t kBlockSize = 128;
  static constexpr std::size_t kSealedSize = 800;  // bytes covered by CRC

  // Offset of slot's block inside the record; add a layout field's offset
  // to bind that field of the slot (value_binding.h).
  static constexpr std::size_t blockOffset(std::size_t slot) { return ModuleData.off + slot * kBlockSize; }

  uint8_t type(std::size_t slot) const { return get(ModuleType[slot]); }
  void setType(std::size_t slot, uint8_t code) { set(ModuleType[slot], code); }

  // The slot's block through the layout L (a copy); slot must be 0..5.
  template <typename L = TModuleBlock>
  L block(std::size_t slot) const {
    return blockAs<L>(get(ModuleData[slot]));
  }
  void setBlock(std::size_t slot, const TModuleBlock& b) { set(ModuleData[slot], b); }
};

// Sizes and fits: the layouts are documented byte for byte.
static_assert(sizeof(TMBusScript) == 3 && sizeof(TModuleEvent) == 4 && sizeof(TMODBUSReaderScript) == 6 &&
              sizeof(TMODBUSScript) == 4 && sizeof(TElgDevice) == 6 && sizeof(THeatPressure) == 8 &&
              sizeof(THeatTemperature) == 5);
static_assert(sizeof(TModuleBlock) == 128 && sizeof(TModuleHead) == 128 && sizeof(TMBusBlock) == 128 &&
              sizeof(TMODBUSReaderBlock) == 128 && sizeof(TMODBUSBlock) == 128 && sizeof(TWaveBlock) == 128 &&
              sizeof(TABBBlock) == 128 && sizeof(TElgamaBlock) == 128 && sizeof(TESMBBlock) == 128 &&
              sizeof(THeatBlock) == 128);
static_assert(sizeof(TFullModuleConfig) == 804);

static_assert(TMBusScript::fits(TMBusScript::Function) && TMBusScript::Function.valid());
static_assert(TModuleEvent::fits(TModuleEvent::CompareValue));
static_assert(TMODBUSReaderScript::fits(TMODBUSReaderScript::Dim));
static_assert(TMODBUSScript::fits(TMODBUSScript::SlaveAddress) && TMODBUSScript::Function.valid());
static_assert(TElgDevice::fits(TElgDevice::Settings) && TElgDevice::Factor.valid());
static_assert(THeatPressure::fits(THeatPressure::Max));
static_assert(THeatTemperature::fits(THeatTemperature::Max));

static_assert(TModuleHead::fits(TModuleHead::EventFlags) && TModuleHead::EventFlags.end() == 20);
static_assert(TMBusBlock::Scripts.end() == TMBusBlock::EventCount.off);
static_assert(TMBusBlock::Events.end() == 127 && TMBusBlock::RadioMAC.end() == 20);
static_assert(TMBusBlock::PrimarySearch.valid() && TMBusBlock::SearchTo.valid());
static_assert(TMODBUSReaderBlock::Scripts.end() == 99 && TMODBUSReaderBlock::Events.end() == 127);
static_assert(TMODBUSBlock::Scripts.end() == 125);
static_assert(TElgamaBlock::Devices.end() == TElgamaBlock::ReadArchives.off);
static_assert(TElgamaBlock::Arrays.end() == 124);
static_assert(TESMBBlock::Periods.end() == 54 && TESMBBlock::Arrays.end() == TESMBBlock::Periods.off);
static_assert(THeatBlock::Pressures.end() <= THeatBlock::FilterPeriod.off &&
              THeatBlock::Temperatures.end() == THeatBlock::FilterPeriod.off);
static_assert(THeatBlock::fits(THeatBlock::AlarmPeriod) && THeatBlock::AlarmPeriod.end() == 96);

static_assert(TFullModuleConfig::ModuleType.end() == TFullModuleConfig::ModuleData.off);
static_assert(TFullModuleConfig::ModuleData.end() == TFullModuleConfig::CRC.off);
static_assert(TFullModuleConfig::fits(TFullModuleConfig::CRC) && TFullModuleConfig::CRC.end() == 804);
static_assert(TFullModuleConfig::ModuleCount.end() == TFullModuleConfig::ModuleType.off);

// ---------------------------------------------------------------------------
// Decoding, encoding and the seal.

// Takes the first 804 bytes of a 0x050B answer or a file. Bytes beyond 804
// are ignored; a shorter buffer is refused (false) and out stays unchanged.
// The seal of a received record is not checked.
bool DecodeFullModuleConfig(const uint8_t* data, std::size_t size, TFullModuleConfig& out);
inline bool DecodeFullModuleConfig(const std::vector<uint8_t>& data, TFullModuleConfig& out) {
  return DecodeFullModuleConfig(data.data(), data.size(), out);
}
std::vector<uint8_t> EncodeFullModuleConfig(const TFullModuleConfig& cfg);

// Rewrites CRC with the module checksum of bytes 0..799; done before every
// 0x050C. Returns whether the old CRC already matched.
bool SealModuleConfig(TFullModuleConfig& cfg);
// Whether CRC matches bytes 0..799 (the record is not changed).
bool ModuleConfigSealed(const TFullModuleConfig& cfg);

}  // namespace tarn

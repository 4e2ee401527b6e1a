/*
 * Checks the module configuration records byte for byte. The first test feeds random bytes into
 * every record type, reads each field through its descriptor, writes it back and expects identical
 * bytes. In that test, roundTrip assigns the bytes and calls the rewriteAll specialization for the
 * type; rewriteAll passes its descriptors to rewrite, which calls touch on each one, and nested
 * records recurse through rewriteAll. The full config also sends each slot's 128-byte block
 * through the layout its type code selects. Later tests pin fields to fixed offsets and
 * endianness, check how decoding treats buffer length, and check the seal stored at bytes 800 to
 * 803.
 */
#include "core/modules/module_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/modules/module_types.h"

using namespace tarn;

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte is the low 8 bits of one generator draw, so a fixed seed yields the same buffers on
// every run and a failing iteration can be reproduced.
Bytes randomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// Reads a field through its descriptor and writes the value back. For a
// record that is its bytes this must never change a byte: a setter that
// clobbers neighbouring bits, loses a sign or writes the wrong width shows
// up as a difference.
template <std::size_t N, typename T>
void touch(Record<N>& r, Scalar<T> f) {
  r.set(f, r.get(f));
}
template <std::size_t N, typename T>
void touch(Record<N>& r, Bits<T> f) {
  // Bit fields are read and written through the free functions getBits and setBits, not record
  // members, so this overload tests those functions.
  setBits(r, f, getBits(r, f));
}
template <std::size_t N>
void touch(Record<N>& r, Raw f) {
  r.set(f, r.get(f));
}
template <std::size_t N, typename T>
void touch(Record<N>& r, ScalarArray<T> f) {
  // f[i] yields the descriptor of one element, so each element is checked at its own offset.
  for (std::size_t i = 0; i < f.count; ++i) touch(r, f[i]);
}
// Declared ahead of the SubArray overload, which recurses into it; the specializations for each
// record type follow below.
template <typename R>
void rewriteAll(R& r);
template <std::size_t N, typename S>
void touch(Record<N>& r, SubArray<S> f) {
  // Each element is copied out as its own record type S, rewritten field by field, then stored
  // back, so a wrong element offset or stride inside the parent shows as a changed byte.
  for (std::size_t i = 0; i < f.count; ++i) {
    S s = r.get(f[i]);
    rewriteAll(s);
    r.set(f[i], s);
  }
}
// The fold calls touch once per descriptor, left to right. Overlapping descriptors, such as a word
// and the bit fields inside it, are each rewritten, so each is checked against the bytes the other
// wrote.
template <typename R, typename... F>
void rewrite(R& r, F... fields) {
  (touch(r, fields), ...);
}

template <>
void rewriteAll(TMBusScript& r) {
  using S = TMBusScript;
  rewrite(r, S::Quantity, S::Unit, S::Tariff, S::Storage, S::Function);
}
template <>
void rewriteAll(TModuleEvent& r) {
  using S = TModuleEvent;
  rewrite(r, S::Quantity, S::Kind, S::Unit, S::CompareValue);
}
template <>
void rewriteAll(TMODBUSReaderScript& r) {
  using S = TMODBUSReaderScript;
  rewrite(r, S::Register, S::Format, S::Exponent, S::Unit, S::Tariff, S::Quantity, S::Dim);
}
template <>
void rewriteAll(TMODBUSScript& r) {
  using S = TMODBUSScript;
  rewrite(r, S::Register, S::RegisterCount, S::Function, S::SlaveAddress);
}
template <>
void rewriteAll(TElgDevice& r) {
  using S = TElgDevice;
  rewrite(r, S::ID, S::Settings, S::Enabled, S::Interface, S::Baudrate, S::MeterType, S::Protocol, S::Factor);
}
template <>
void rewriteAll(THeatPressure& r) {
  using S = THeatPressure;
  rewrite(r, S::Pmin, S::Pmax, S::Imin, S::Imax, S::Min, S::Max);
}
template <>
void rewriteAll(THeatTemperature& r) {
  using S = THeatTemperature;
  rewrite(r, S::Name, S::Min, S::Max);
}
// Applies the shared TModuleHead descriptors to any block layout that carries them; the Elgama,
// ESMB and Heat blocks list their own head fields instead.
template <typename L>
void rewriteHead(L& r) {
  using H = TModuleHead;
  rewrite(r, H::Flags, H::Status, H::ShortAsk, H::ExtSwitch, H::InterfaceType, H::Baudrate, H::Parity,
          H::ArrayIndex, H::Address, H::ReadingPeriod, H::Options, H::TimeOffset, H::Timeout, H::EventFlags,
          H::SendEventWhenRead);
}
template <>
void rewriteAll(TMBusBlock& r) {
  using B = TMBusBlock;
  rewriteHead(r);
  // PrimarySearch, SearchFrom and SearchTo are bit fields over the head's Address word (see the
  // bit-field test below), so those bytes are rewritten once through Address and again through its
  // bits.
  rewrite(r, B::Unite, B::PrimarySearch, B::SearchFrom, B::SearchTo, B::FromMeterList, B::DeviceType,
          B::MomentData, B::HoursData, B::DaysData, B::RecordCount, B::RadioMAC, B::ScriptCount, B::Scripts,
          B::EventCount, B::Events);
}
template <>
void rewriteAll(TMODBUSReaderBlock& r) {
  using B = TMODBUSReaderBlock;
  rewriteHead(r);
  rewrite(r, B::ScriptCount, B::Scripts, B::EventCount, B::Events);
}
template <>
void rewriteAll(TMODBUSBlock& r) {
  rewriteHead(r);
  rewrite(r, TMODBUSBlock::ScriptCount, TMODBUSBlock::Scripts);
}
// Only head descriptors exist for this layout, so the rest of its block is covered only by the
// byte comparison.
template <>
void rewriteAll(TWaveBlock& r) {
  rewriteHead(r);
}
template <>
void rewriteAll(TABBBlock& r) {
  rewriteHead(r);
  rewrite(r, TABBBlock::StatusOn);
}
template <>
void rewriteAll(TElgamaBlock& r) {
  using B = TElgamaBlock;
  rewrite(r, B::Flags, B::Status, B::ExtSwitch, B::InterfaceType, B::Baudrate, B::Parity, B::ArrayIndex,
          B::EthPort, B::ReadingPeriod, B::UseMCL5, B::TimeOffset, B::EthIP, B::DeviceCount, B::Devices,
          B::ReadArchives, B::Arrays);
}
template <>
void rewriteAll(TESMBBlock& r) {
  using B = TESMBBlock;
  rewrite(r, B::Status, B::InterfaceType, B::Baudrate, B::Parity, B::ModbusAddress, B::TimeOffset, B::ServerIP,
          B::ServerPort, B::DeviceCountFlags, B::DeviceCount, B::EPQS, B::Arrays, B::Periods);
}
template <>
void rewriteAll(THeatBlock& r) {
  using B = THeatBlock;
  rewrite(r, B::Flags, B::Kind, B::Status, B::ArrayIndex, B::EnableMask, B::Period, B::Pressures,
          B::Temperatures, B::Inputs, B::FilterPeriod, B::AlarmPeriod);
}

// A slot's block through the layout its type code selects.
void rewriteBlock(TFullModuleConfig& cfg, std::size_t slot) {
  // The layout argument is default-constructed only to name its type; block<L> copies the slot's
  // bytes into L, and setBlock writes them back after every field is rewritten.
  auto through = [&](auto layout) {
    using L = decltype(layout);
    L b = cfg.block<L>(slot);
    rewriteAll(b);
    cfg.setBlock(slot, b);
  };
  // Slots whose code maps to Empty are skipped, leaving their bytes to the whole-record
  // comparison.
  switch (ModulePageOf(cfg.type(slot))) {
    case ModulePage::Empty: break;
    case ModulePage::MBus: through(TMBusBlock{}); break;
    case ModulePage::Heat: through(THeatBlock{}); break;
    case ModulePage::MODBUSReader: through(TMODBUSReaderBlock{}); break;
    case ModulePage::MODBUS: through(TMODBUSBlock{}); break;
    case ModulePage::Wave: through(TWaveBlock{}); break;
    case ModulePage::Elgama: through(TElgamaBlock{}); break;
    case ModulePage::ESMB: through(TESMBBlock{}); break;
    case ModulePage::ABB: through(TABBBlock{}); break;
  }
}

// Top-level fields first, then every slot's block. CRC is only read and written back, never
// recomputed, so random CRC bytes survive the round trip.
template <>
void rewriteAll(TFullModuleConfig& r) {
  using C = TFullModuleConfig;
  rewrite(r, C::TarnEnable, C::TarnConnectEnabled, C::TarnRemoteGPRS, C::TarnRemoteEnabled, C::TarnPort,
          C::TarnRAddr, C::TarnRPort, C::TarnConnPeriod, C::TCPMODBUS_Port, C::MODBUS_RegisterOffset,
          C::MODBUS_Port, C::DefaultModule, C::SystemEvents, C::ModuleStatus, C::AlwaysRestart,
          C::AlwaysNeedSendEvents, C::AlwaysMBusLineOn, C::RegistrationMessage, C::ModuleCount, C::ModuleType,
          C::CRC);
  for (std::size_t s = 0; s < C::kSlots; ++s) rewriteBlock(r, s);
}

// Decode random bytes as R, rewrite every field, encode.
template <typename R>
Bytes roundTrip(const Bytes& in) {
  R r;
  // A refused buffer returns an empty vector, which never equals the non-empty input, so the case
  // fails instead of being skipped.
  if (!r.assign(in.data(), in.size())) return {};
  rewriteAll(r);
  return Bytes(r.bytes.begin(), r.bytes.end());
}

// size is the exact byte length generated for the record; roundTrip is the matching instantiation
// stored behind one function type.
struct RecordCase {
  const char* name;
  std::size_t size;
  std::function<Bytes(const Bytes&)> roundTrip;
};

}  // namespace

TEST(ModuleRecords, DecodeRewriteEncodeKeepsEveryByte) {
  // The full config is 804 bytes: a 32-byte header (six type codes at bytes 26 to 31), six
  // 128-byte blocks from byte 32, and a 4-byte CRC at 800.
  const RecordCase cases[] = {
      {"TMBusScript", 3, roundTrip<TMBusScript>},
      {"TModuleEvent", 4, roundTrip<TModuleEvent>},
      {"TMODBUSReaderScript", 6, roundTrip<TMODBUSReaderScript>},
      {"TMODBUSScript", 4, roundTrip<TMODBUSScript>},
      {"TElgDevice", 6, roundTrip<TElgDevice>},
      {"THeatPressure", 8, roundTrip<THeatPressure>},
      {"THeatTemperature", 5, roundTrip<THeatTemperature>},
      {"TMBusBlock", 128, roundTrip<TMBusBlock>},
      {"TMODBUSReaderBlock", 128, roundTrip<TMODBUSReaderBlock>},
      {"TMODBUSBlock", 128, roundTrip<TMODBUSBlock>},
      {"TWaveBlock", 128, roundTrip<TWaveBlock>},
      {"TABBBlock", 128, roundTrip<TABBBlock>},
      {"TElgamaBlock", 128, roundTrip<TElgamaBlock>},
      {"TESMBBlock", 128, roundTrip<TESMBBlock>},
      {"THeatBlock", 128, roundTrip<THeatBlock>},
      {"TFullModuleConfig", 804, roundTrip<TFullModuleConfig>},
  };
  std::mt19937 rng(20240611);
  for (const RecordCase& c : cases) {
    for (int i = 0; i < 300; ++i) {
      Bytes in = randomBytes(rng, c.size);
      // Code (i * 6 + s) % 36 puts code c in slot c % 6. For example, i = 1 and s = 2 give code 8.
      // Every code from 0 to 35 appears within any six consecutive iterations.
      if (c.size == 804) {
        // Cycle the slots through every type code (and a few without a row),
        // so each layout is exercised inside the whole record.
        for (std::size_t s = 0; s < 6; ++s) in[26 + s] = uint8_t((i * 6 + s) % 36);
      }
      // ASSERT stops at the first mismatch; the message names the type and iteration so it can be
      // replayed with the same seed.
      ASSERT_EQ(c.roundTrip(in), in) << c.name << " iteration " << i;
    }
  }
}

TEST(ModuleRecords, FieldsSitAtTheirDocumentedBytes) {
  TFullModuleConfig cfg;
  // 0x1234 must appear little-endian at bytes 7 and 8.
  cfg.set(TFullModuleConfig::TarnRPort, 0x1234);
  // -2 must appear as a 32-bit two's-complement value at bytes 9 to 12.
  cfg.set(TFullModuleConfig::TarnConnPeriod, -2);
  cfg.set(TFullModuleConfig::CRC, 0xA1B2C3D4u);
  // The flag must land as bit 3 of byte 21 (0x08).
  setBits(cfg, TFullModuleConfig::RegistrationMessage, 1);
  // The type code of slot 5 sits at byte 26 + 5 = 31.
  cfg.setType(5, 21);
  TESMBBlock esmb;
  esmb.set(TESMBBlock::Periods[5], 2678400);
  // EPQS must land as the top bit of block byte 23.
  setBits(esmb, TESMBBlock::EPQS, 1);
  cfg.setBlock(5, esmb);

  const Bytes b = EncodeFullModuleConfig(cfg);
  ASSERT_EQ(b.size(), 804u);
  EXPECT_EQ(b[7], 0x34);
  EXPECT_EQ(b[8], 0x12);
  EXPECT_EQ((Bytes{b[9], b[10], b[11], b[12]}), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(b[21], 0x08);
  EXPECT_EQ(b[31], 21);
  // Slot 5's block starts at 32 + 5 * 128 = 672.
  const std::size_t block5 = 32 + 5 * 128;
  EXPECT_EQ(b[block5 + 23], 0x80);
  // 2678400 = 0x0028DE80 at block bytes 50-53
  EXPECT_EQ((Bytes{b[block5 + 50], b[block5 + 51], b[block5 + 52], b[block5 + 53]}),
            (Bytes{0x80, 0xDE, 0x28, 0x00}));
  // CRC is stored little-endian in the last four bytes.
  EXPECT_EQ((Bytes{b[800], b[801], b[802], b[803]}), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
}

TEST(ModuleRecords, SmallRecordBitFieldsMatchTheirWords) {
  // An Elgama meter on CL at 4800, "EMS", "IEC1142 (G3A)", "*1", enabled.
  TElgDevice d;
  setBits(d, TElgDevice::Enabled, 1);
  setBits(d, TElgDevice::Interface, 3);
  setBits(d, TElgDevice::Baudrate, 4);
  setBits(d, TElgDevice::MeterType, 0);
  setBits(d, TElgDevice::Protocol, 1);
  setBits(d, TElgDevice::Factor, 0);
  // Settings is the word holding these bit fields, so reading it after setting each field pins all
  // their positions at once.
  EXPECT_EQ(d.get(TElgDevice::Settings), 0x1047);

  // "long (swapped)" with 10**-3.
  TMODBUSReaderScript s;
  setBits(s, TMODBUSReaderScript::Format, 5);
  // The stored value is -3 plus kExponentBias; exponentOf subtracts the bias again, which the next
  // check confirms.
  setBits(s, TMODBUSReaderScript::Exponent, -3 + TMODBUSReaderScript::kExponentBias);
  EXPECT_EQ(s.bytes[2], 0x55);
  EXPECT_EQ(TMODBUSReaderScript::exponentOf(getBits(s, TMODBUSReaderScript::Exponent)), -3);

  // Type 7 primary search from 0 to 250.
  TMBusBlock m;
  // The results below imply kPrimarySearchOn is 0x8000FA00: bit 31 turns the search on, and 0xFA
  // (250) sits in bits 8 to 15.
  m.set(TModuleHead::Address, TMBusBlock::kPrimarySearchOn);
  EXPECT_EQ(getBits(m, TMBusBlock::PrimarySearch), 1u);
  EXPECT_EQ(getBits(m, TMBusBlock::SearchFrom), 0u);
  EXPECT_EQ(getBits(m, TMBusBlock::SearchTo), 250u);
  // 300 is 0x12C, so 0x2C reaches bits 8 to 15 and Address becomes 0x80002C00; the upper bits stay
  // as they were.
  setBits(m, TMBusBlock::SearchTo, 300);  // only the low 8 bits reach the field
  EXPECT_EQ(m.get(TModuleHead::Address), 0x80002C00u);
}

// Decoding uses the first 804 bytes of a longer buffer. Short, empty or null input returns false
// and leaves the target exactly as it was.
TEST(ModuleConfigDecode, TakesTheFirst804BytesAndRefusesShortBuffers) {
  std::mt19937 rng(7);
  const Bytes longer = randomBytes(rng, 900);
  TFullModuleConfig cfg;
  ASSERT_TRUE(DecodeFullModuleConfig(longer, cfg));
  EXPECT_EQ(EncodeFullModuleConfig(cfg), Bytes(longer.begin(), longer.begin() + 804));

  const TFullModuleConfig before = cfg;
  EXPECT_FALSE(DecodeFullModuleConfig(Bytes(803, 0x11), cfg));
  EXPECT_FALSE(DecodeFullModuleConfig(Bytes(), cfg));
  EXPECT_FALSE(DecodeFullModuleConfig(nullptr, 804, cfg));
  EXPECT_EQ(cfg, before);
}

namespace {
// The device's 32-bit module checksum over bytes 0..799.
uint32_t referenceSeal(const Bytes& b) {
  // Arithmetic wraps modulo 2^32. For example, with first byte 0: (0xAA55 >> 1) = 0x552A, 0x552A ^
  // 0x55AA = 0x0080, so s becomes 0xAAD5.
  uint32_t s = 0xAA55;
  for (std::size_t i = 0; i < 800; ++i) s = s + (((s >> 1) + b[i]) ^ 0x55AAu);
  return s;
}
}  // namespace

// Sealing must leave bytes 0 to 799 untouched and write the checksum of those bytes little-endian
// at 800 to 803, the same value the CRC descriptor returns.
TEST(ModuleConfigSeal, CoversBytes0To799AndLandsLittleEndianInCRC) {
  std::mt19937 rng(99);
  for (int round = 0; round < 20; ++round) {
    TFullModuleConfig cfg;
    ASSERT_TRUE(DecodeFullModuleConfig(randomBytes(rng, 804), cfg));
    const Bytes before = EncodeFullModuleConfig(cfg);
    SealModuleConfig(cfg);
    const Bytes after = EncodeFullModuleConfig(cfg);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 800, after.begin()));
    const uint32_t s = referenceSeal(before);
    EXPECT_EQ((Bytes{after[800], after[801], after[802], after[803]}),
              (Bytes{uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)}));
    EXPECT_EQ(cfg.get(TFullModuleConfig::CRC), s);
  }
}

TEST(ModuleConfigSeal, AnyChangedByteBreaksItAndCheckingChangesNothing) {
  std::mt19937 rng(5);
  TFullModuleConfig cfg;
  ASSERT_TRUE(DecodeFullModuleConfig(randomBytes(rng, 804), cfg));
  // SealModuleConfig returns whether the config was already sealed before it wrote the seal, so it
  // returns false on random bytes and true on a second call.
  EXPECT_FALSE(SealModuleConfig(cfg)) << "random bytes are not sealed";
  EXPECT_TRUE(ModuleConfigSealed(cfg));
  EXPECT_TRUE(SealModuleConfig(cfg)) << "sealing twice finds the first seal";

  // The probes cover the first byte, a header byte, a type code, the first block byte and the last
  // covered byte. Each flip must break the seal, and checking must leave the bytes unchanged.
  for (std::size_t at : {std::size_t(0), std::size_t(17), std::size_t(26), std::size_t(32), std::size_t(799)}) {
    TFullModuleConfig changed = cfg;
    changed.bytes[at] ^= 0x01;
    const TFullModuleConfig copy = changed;
    EXPECT_FALSE(ModuleConfigSealed(changed)) << "byte " << at;
    EXPECT_EQ(changed, copy);
  }
}

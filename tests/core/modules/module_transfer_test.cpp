/*
 * Tests the module-configuration transfers by driving them through RunScript with scripted link
 * events (replies, timeouts, a lost link) and checking the command codes sent, whether the
 * transfer finished, and its failure reason text. The read transfer is checked for retrying after
 * a timeout and for rejecting a reply of the wrong length. The write transfer is checked for
 * reading the device config and the present module config first, sending the edited config sealed,
 * and accepting only a read-back that matches what was sent.
 */
#include "core/modules/module_transfer.h"

#include <gtest/gtest.h>

#include "core/link/commands.h"
#include "support/transfer_script.h"

using namespace tarn;
using test::Lost;
using test::Reply;
using test::RunScript;
using test::Timeout;

namespace {

// Fills every byte with a reproducible pattern (byte i is seed + 11*i, truncated to 8 bits, so
// Modules(4) starts 4, 15, 26), then seals it; different seeds give sealed configs that compare
// unequal.
TFullModuleConfig Modules(uint8_t seed) {
  TFullModuleConfig m;
  for (std::size_t i = 0; i < m.bytes.size(); ++i) m.bytes[i] = uint8_t(seed + i * 11);
  SealModuleConfig(m);
  return m;
}
// Encodes a full device config with device type 1 and the given ID; the write tests answer the
// 0x0800 request with it so the transfer can compare that ID with the record source.
std::vector<uint8_t> DeviceBytes(int32_t id) {
  TFullDeviceConfig full;
  TDeviceConfig cfg;
  cfg.set(TDeviceConfig::DeviceType, 1);
  cfg.set(TDeviceConfig::ID, id);
  full.set(TFullDeviceConfig::Config, cfg);
  return EncodeFullDeviceConfig(full);
}

}  // namespace

TEST(ModuleReadTransfer, ReadsOrFails) {
  ModuleReadTransfer ok;
  // The first attempt times out and the second gets the full reply, so two 0x050B requests go out
  // and the result equals the sealed Modules(4).
  const auto o = RunScript(ok, {Timeout(), Reply(0x050B, EncodeFullModuleConfig(Modules(4)))});
  ASSERT_TRUE(o.done);
  EXPECT_EQ(o.sent, (std::vector<uint16_t>{0x050B, 0x050B}));
  EXPECT_EQ(ok.result(), Modules(4));

  ModuleReadTransfer shortOne;
  // A reply one byte short of the 804-byte config fails with a reason naming both lengths.
  EXPECT_NE(RunScript(shortOne, {Reply(0x050B, std::vector<uint8_t>(803))}).reason.find("803 bytes, 804 expected"),
            std::string::npos);
}

// The write is not answered, so success is the read-back holding what was
// sent, sealed.
TEST(ModuleWriteTransfer, SealsWritesAndChecksTheReadBack) {
  const TFullModuleConfig present = Modules(1);
  TFullModuleConfig edited = Modules(2);
  edited.set(TFullModuleConfig::TarnPort, 5005);  // the seal no longer matches: the write seals it again
  ASSERT_FALSE(ModuleConfigSealed(edited));

  int backups = 0;
  // The backup callback receives the device config and the module config the device held before
  // the write; the test counts calls to prove it runs exactly once.
  ModuleWriteTransfer t(edited, RecordSource::loadedFrom("m.modconf"),
                        [&](const TFullDeviceConfig& cfg, const TFullModuleConfig& before, std::string&) {
                          ++backups;
                          EXPECT_EQ(cfg.get(TFullDeviceConfig::Config).get(TDeviceConfig::ID), 99);
                          EXPECT_EQ(before, present);
                          return true;
                        });
  TFullModuleConfig sealed = edited;
  SealModuleConfig(sealed);
  // Script order: device config, then the present module config, then the read-back after the
  // unanswered 0x050C write, here the sealed edit.
  const auto o = RunScript(t, {Reply(0x0800, DeviceBytes(99)), Reply(0x050B, EncodeFullModuleConfig(present)),
                               Reply(0x050B, EncodeFullModuleConfig(sealed))});
  ASSERT_TRUE(o.done) << o.reason;
  EXPECT_EQ(backups, 1);
  ASSERT_EQ(o.sent, (std::vector<uint16_t>{0x0800, 0x050B, 0x050C, 0x050B}));
  TFullModuleConfig onWire;
  // payloads[2] is the 0x050C write; it must decode to the sealed form of edited, not the unsealed
  // bytes passed in.
  ASSERT_TRUE(DecodeFullModuleConfig(o.payloads[2], onWire));
  EXPECT_TRUE(ModuleConfigSealed(onWire));
  EXPECT_EQ(onWire, sealed);
  EXPECT_EQ(t.progress().unitsDone, t.progress().unitsTotal);
}

TEST(ModuleWriteTransfer, FailuresAreReadable) {
  const auto cfg = Reply(0x0800, DeviceBytes(99));
  const auto present = Reply(0x050B, EncodeFullModuleConfig(Modules(1)));
  TFullModuleConfig edited = Modules(2);
  TFullModuleConfig kept = edited;  // what a device that took it would send back
  SealModuleConfig(kept);
  TFullModuleConfig other = kept;
  other.set(TFullModuleConfig::TarnPort, 1);
  // The words the device keeps itself may differ in the read-back.
  TFullModuleConfig deviceWords = kept;
  deviceWords.set(TFullModuleConfig::SystemEvents, 0xDEADBEEF);
  deviceWords.set(TFullModuleConfig::ModuleCount, 3);
  SealModuleConfig(deviceWords);

  struct MCase {
    const char* name;
    RecordSource source;
    std::vector<test::LinkEvent> events;
    std::vector<uint16_t> sent;
    bool done;
    const char* reason;
  };
  // The cases cover a read-back differing only in device-kept words (accepted), an unknown origin
  // (nothing sent), another device's record (stops after the device-config request), a refusal
  // reply, a read-back that differs or is short, a lost link, and three timeouts that use up the
  // read-back attempts.
  const std::vector<MCase> cases = {
      {"device words differ", RecordSource::readFrom(99),
       {cfg, present, Reply(0x050B, EncodeFullModuleConfig(deviceWords))}, {0x0800, 0x050B, 0x050C, 0x050B}, true, ""},
      {"origin unknown", RecordSource{}, {}, {}, false, "module configuration was neither read"},
      {"another device's record", RecordSource::readFrom(98), {cfg}, {0x0800}, false, "read from device 98"},
      {"seal refused", RecordSource::readFrom(99), {cfg, present, Reply(0x7F01)}, {0x0800, 0x050B, 0x050C, 0x050B},
       false, "\"Bad CRC\" to the module configuration write"},
      {"not kept", RecordSource::readFrom(99), {cfg, present, Reply(0x050B, EncodeFullModuleConfig(other))},
       {0x0800, 0x050B, 0x050C, 0x050B}, false, "did not keep the module configuration"},
      {"read-back short", RecordSource::readFrom(99), {cfg, present, Reply(0x050B, {0})},
       {0x0800, 0x050B, 0x050C, 0x050B}, false, "too short"},
      {"lost after the write", RecordSource::readFrom(99), {cfg, present, Lost()}, {0x0800, 0x050B, 0x050C, 0x050B},
       false, "lost during the module configuration write"},
      {"read-back never comes", RecordSource::readFrom(99), {cfg, present, Timeout(), Timeout(), Timeout()},
       {0x0800, 0x050B, 0x050C, 0x050B, 0x050B, 0x050B}, false, "No answer"},
  };
  for (const MCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Built without a backup callback, so these runs depend only on the edited config and its
    // source.
    ModuleWriteTransfer t(edited, c.source);
    const auto o = RunScript(t, c.events);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.sent, c.sent);
    EXPECT_EQ(o.done, c.done);
    EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
  }
}

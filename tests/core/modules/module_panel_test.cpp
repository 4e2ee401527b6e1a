/*
 * Checks the conversion between a module configuration and the text boxes of the settings panel.
 * ShowModulePanel turns the config into values, reading bytes 15 and 16 in one of two ways.
 * StoreModulePanel parses the values back into the config and returns one error per bad box. On
 * any error it writes nothing; on success it seals the config. Further tests cover the list of
 * default-module choices, one-slot and whole-config files, proposed file names, and module address
 * text.
 */
#include "core/modules/module_panel.h"

#include <gtest/gtest.h>

#include <random>

#include "core/modules/module_types.h"

using namespace tarn;

namespace {
using M = TFullModuleConfig;

// Every byte set, so a store that touches a byte it should not shows.
M Filled(uint32_t seed) {
  std::mt19937 rng(seed);
  M cfg;
  for (auto& b : cfg.bytes) b = uint8_t(rng());
  return cfg;
}

// Bytes that differ between a and b.
std::vector<std::size_t> Differ(const M& a, const M& b) {
  std::vector<std::size_t> d;
  for (std::size_t i = 0; i < M::Size; ++i)
    if (a.bytes[i] != b.bytes[i]) d.push_back(i);
  return d;
}
}  // namespace

// Showing and then storing unchanged values may alter only byte 0, where only the low three bits
// of TarnEnable survive, and the seal bytes from CRC.off on. Both readings of bytes 15 and 16 are
// tried.
TEST(ModulePanel, StoringWhatWasShownChangesOnlyTheSpareEnableBitsAndTheSeal) {
  for (const Ver102Reading reading : {Ver102Reading::RegisterOffset, Ver102Reading::PortAndDefault}) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      const M before = Filled(seed);
      M after = before;
      // std::nullopt means no default module was picked.
      ASSERT_TRUE(StoreModulePanel(ShowModulePanel(before, reading), reading, std::nullopt, after).empty());
      EXPECT_EQ(after.get(M::TarnEnable), before.get(M::TarnEnable) & 0x07);
      EXPECT_TRUE(ModuleConfigSealed(after));
      for (std::size_t i : Differ(before, after))
        EXPECT_TRUE(i == 0 || i >= M::CRC.off) << "byte " << i << " changed, seed " << seed;
    }
  }
}

TEST(ModulePanel, EnableByteIsBuiltFromTheSwitches) {
  M cfg = Filled(7);
  // 0xF8 sets only the bits above the low three; the result 0x03 shows they are dropped and the
  // low bits are rebuilt from the switches alone.
  cfg.set(M::TarnEnable, 0xF8);
  ModulePanelValues v = ShowModulePanel(cfg, Ver102Reading::RegisterOffset);
  v.enableConnect = true;
  v.remoteEnabled = false;
  v.remoteInterface = 1;  // GPRS
  ASSERT_TRUE(StoreModulePanel(v, Ver102Reading::RegisterOffset, std::nullopt, cfg).empty());
  EXPECT_EQ(cfg.get(M::TarnEnable), 0x03);
}

TEST(ModulePanel, TheTwoReadingsOfBytes15And16) {
  M cfg;
  cfg.bytes[15] = 0x34;
  cfg.bytes[16] = 0x12;
  // RegisterOffset reads bytes 15 and 16 as one little-endian value, 0x1234 = 4660; PortAndDefault
  // reads byte 15 alone, 0x34 = 52.
  EXPECT_EQ(ShowModulePanel(cfg, Ver102Reading::RegisterOffset).modbusPort, "4660");
  EXPECT_EQ(ShowModulePanel(cfg, Ver102Reading::PortAndDefault).modbusPort, "52");

  // Without a device configuration the box is a 16-bit value over both bytes.
  ModulePanelValues v = ShowModulePanel(cfg, Ver102Reading::RegisterOffset);
  v.modbusPort = "513";
  M a = cfg;
  // 513 is 0x0201, stored little-endian over both bytes; the picked module 5 is ignored in this
  // reading.
  ASSERT_TRUE(StoreModulePanel(v, Ver102Reading::RegisterOffset, std::uint8_t{5}, a).empty());
  EXPECT_EQ(a.bytes[15], 0x01);
  EXPECT_EQ(a.bytes[16], 0x02);  // the 16-bit value, not the picked module

  // With one, the port byte and the default module the user picked.
  v = ShowModulePanel(cfg, Ver102Reading::PortAndDefault);
  v.modbusPort = "17";
  M b = cfg;
  // Here 17 goes to byte 15 and the picked module 3 goes to byte 16.
  ASSERT_TRUE(StoreModulePanel(v, Ver102Reading::PortAndDefault, std::uint8_t{3}, b).empty());
  EXPECT_EQ(b.bytes[15], 17);
  EXPECT_EQ(b.bytes[16], 3);
  // Nothing picked: byte 16 stays, whatever it names.
  for (uint8_t def : {uint8_t(0), uint8_t(4), uint8_t(7), uint8_t(0xFF)}) {
    M c = cfg;
    c.bytes[16] = def;
    ASSERT_TRUE(StoreModulePanel(v, Ver102Reading::PortAndDefault, std::nullopt, c).empty());
    EXPECT_EQ(c.bytes[16], def);
  }
}

// Each bad box must give exactly one error naming its control and leave the config as it was, even
// with a valid tarnPort edit beside it. The cases probe values just out of range, empty text, a
// sign, stray characters and inner spaces.
TEST(ModulePanel, TextAFieldCannotTakeRefusesTheWholeStoreAndNamesTheBox) {
  struct Case {
    // A pointer to the member being edited.
    std::string ModulePanelValues::*box;  // null: an address box
    std::string text;
    Ver102Reading reading;
    const char* control;
  };
  const Case cases[] = {
      {&ModulePanelValues::tarnPort, "65536", Ver102Reading::RegisterOffset, "edTarnPort1"},
      {&ModulePanelValues::tarnPort, "", Ver102Reading::RegisterOffset, "edTarnPort1"},
      {&ModulePanelValues::tcpModbusPort, "-1", Ver102Reading::RegisterOffset, "edTCPMODBUSPort1"},
      {&ModulePanelValues::modbusPort, "256", Ver102Reading::PortAndDefault, "edMODBUSPort1"},
      {&ModulePanelValues::modbusPort, "65536", Ver102Reading::RegisterOffset, "edMODBUSPort1"},
      {&ModulePanelValues::remotePort, "12x", Ver102Reading::RegisterOffset, "edTarnRemPort1"},
      {&ModulePanelValues::connPeriod, "2147483648", Ver102Reading::RegisterOffset, "edTarnRemPeriod1"},
      {&ModulePanelValues::connPeriod, "1 0", Ver102Reading::RegisterOffset, "edTarnRemPeriod1"},
      {nullptr, "256", Ver102Reading::RegisterOffset, "edTarnRemAddr03"},
  };
  for (const Case& c : cases) {
    const M before = Filled(3);
    M cfg = before;
    ModulePanelValues v = ShowModulePanel(before, c.reading);
    v.tarnPort = "1234";  // a good edit next to the bad one is not stored either
    if (c.box)
      v.*(c.box) = c.text;
    else
      v.remoteAddr[2] = c.text;
    const auto bad = StoreModulePanel(v, c.reading, std::nullopt, cfg);
    ASSERT_EQ(bad.size(), 1u) << c.control << " '" << c.text << "'";
    EXPECT_EQ(bad[0].control, c.control);
    EXPECT_EQ(cfg, before) << c.control;
  }
  // The range edges are taken.
  M cfg;
  ModulePanelValues v = ShowModulePanel(cfg, Ver102Reading::PortAndDefault);
  v.tarnPort = "65535";
  v.modbusPort = "255";
  v.connPeriod = "-2147483648";
  ASSERT_TRUE(StoreModulePanel(v, Ver102Reading::PortAndDefault, std::nullopt, cfg).empty());
  EXPECT_EQ(cfg.get(M::TarnPort), 65535);
  EXPECT_EQ(cfg.get(M::MODBUS_Port), 255);
  EXPECT_EQ(cfg.get(M::TarnConnPeriod), INT32_MIN);
}

TEST(ModulePanel, SelectedModuleListsTheSlotsHoldingModules) {
  M cfg;
  cfg.setType(0, mtMBusDevice);
  cfg.setType(2, mtMODBUS);
  cfg.setType(5, 40);  // no name
  // The first entry is always Transparent; each non-empty slot follows as its 1-based number, a
  // dash and its type name, or Unknown with the code.
  const auto entries = DefaultModuleEntries(cfg);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].caption, "Transparent");
  EXPECT_EQ(entries[1].caption, "1-MBus Device");
  EXPECT_EQ(entries[2].caption, "3-MODBUS");
  EXPECT_EQ(entries[3].caption, "6-Unknown (40)");
  // A stored default of 3 names the 1-based third slot, which is entry 2. Slot 2 is empty and 9
  // has no slot, so both fall back to entry 0.
  EXPECT_EQ(DefaultModuleEntryIndex(entries, 3), 2);
  EXPECT_EQ(DefaultModuleEntryIndex(entries, 2), 0);  // an empty slot
  EXPECT_EQ(DefaultModuleEntryIndex(entries, 9), 0);
}

TEST(ModuleFiles, ASlotFileCarriesTheTypeAndBlockAndLoadsIntoAnotherSlot) {
  M cfg = Filled(11);
  ApplyModuleTemplate(cfg, 0, mtMBusDevice);
  const std::string file = ModuleFileBytes(cfg, 0);
  // A slot file is the type byte followed by the 128-byte block, 129 bytes in all; the type byte
  // is 7, the code of mtMBusDevice.
  ASSERT_EQ(file.size(), 129u);
  EXPECT_EQ(uint8_t(file[0]), 7);
  M other = Filled(12);
  const M untouched = other;
  ASSERT_TRUE(TakeModuleFile(file, other, 3));
  EXPECT_EQ(other.type(3), mtMBusDevice);
  EXPECT_EQ(other.block(3), cfg.block(0));
  // Loading into slot 3 may change only its type byte and the bytes of its block.
  for (std::size_t i : Differ(untouched, other))
    EXPECT_TRUE(i == M::ModuleType[3].off || (i >= M::blockOffset(3) && i < M::blockOffset(4))) << i;

  // Slot files must be exactly 129 bytes and whole files exactly 804; any other length is refused
  // without touching the config.
  for (std::size_t n : {0u, 128u, 130u, 804u}) {
    M c = untouched;
    EXPECT_FALSE(TakeModuleFile(std::string(n, '\x07'), c, 1)) << n;
    EXPECT_EQ(c, untouched);
  }
  for (std::size_t n : {0u, 129u, 803u, 805u}) {
    M c = untouched;
    EXPECT_FALSE(TakeFullModuleFile(std::string(n, '\x01'), c)) << n;
    EXPECT_EQ(c, untouched);
  }
  const std::string full(reinterpret_cast<const char*>(cfg.data()), M::Size);
  M c;
  ASSERT_TRUE(TakeFullModuleFile(full, c));
  // A whole file is taken unchanged, seal included, and is not sealed again.
  EXPECT_EQ(c, cfg);  // as it is, seal included
}

TEST(ModuleFiles, ProposedNamesHoldNoCharacterAFileNameCannot) {
  EXPECT_EQ(ProposedModuleFileName("2-QVS-3/QVU-4"), "2-QVS-3 QVU-4 module");
  EXPECT_EQ(ProposedModuleFileName("4-\"Andon\""), "4- Andon  module");
  EXPECT_EQ(ProposedModuleFileName("1-a\\b:c*d?e<f>g|h\ti"), "1-a b c d e f g h i module");
  EXPECT_EQ(ProposedModuleFileName(SlotCaption(0, 27)), SlotCaption(0, 27) + " module");  // Cyrillic kept
}

TEST(ModuleAddress, HexadecimalForTypes14And19Only) {
  EXPECT_TRUE(ModuleAddressIsHex(14));
  EXPECT_TRUE(ModuleAddressIsHex(19));
  EXPECT_FALSE(ModuleAddressIsHex(7));
  // Hex text may reach the full 32 bits. Decimal text refuses hex digits, values above 4294967295
  // and a sign.
  EXPECT_EQ(ParseModuleAddress("5A", true), 90u);
  EXPECT_EQ(ParseModuleAddress("FFFFFFFF", true), 0xFFFFFFFFu);
  EXPECT_EQ(ParseModuleAddress("5A", false), std::nullopt);
  EXPECT_EQ(ParseModuleAddress("4294967295", false), 0xFFFFFFFFu);
  EXPECT_EQ(ParseModuleAddress("4294967296", false), std::nullopt);
  EXPECT_EQ(ParseModuleAddress("-1", false), std::nullopt);
  EXPECT_EQ(ParseModuleAddress("", true), std::nullopt);
  EXPECT_EQ(ModuleAddressText(90, true), "5A");
  // Hex output is padded to at least two digits.
  EXPECT_EQ(ModuleAddressText(0, true), "00");
  EXPECT_EQ(ModuleAddressText(5, true), "05");
  EXPECT_EQ(ModuleAddressText(0x1F4, true), "1F4");
  // 0x8000FA00 is shown in decimal as 2147547648.
  EXPECT_EQ(ModuleAddressText(0x8000FA00u, false), "2147547648");
}

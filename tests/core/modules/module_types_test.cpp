/*
 * Checks the built-in module templates, the module type table and the list texts against byte
 * layouts written out by hand. Each expected 128-byte block is built with little-endian
 * put16/put32 at fixed offsets, so a change to the field descriptors cannot hide a change in the
 * bytes. Common-head types share one HeadRow recipe plus an optional extra filler; the remaining
 * types and the heat kinds have their own builders. Further tests check that applying a template
 * changes only the slot's type byte and block, and how type codes map to names, archive codes and
 * pages.
 */
#include "core/modules/module_types.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/modules/module_lists.h"

using namespace tarn;

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian: put32(b, 5, 3600) stores 0x10, 0x0E, 0, 0 at bytes 5..8.
void put32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// Copies a block's raw bytes so blocks compare as plain byte vectors.
Bytes blockBytes(const TModuleBlock& b) { return Bytes(b.bytes.begin(), b.bytes.end()); }

// One row of the template table: the common head, written byte by byte at
// the documented offsets (independently of the field descriptors).
struct HeadRow {
  // Module type code, used as the index into ModuleTemplates().
  unsigned type;
  uint8_t status, iface, baud, parity, array;
  uint32_t address, period;
  // Raw value for byte 13, the last byte of the common head.
  uint8_t byte13;
  // Optional filler for bytes past the head; nullptr leaves them zero.
  void (*extra)(Bytes&);
};

// Starts from 128 zero bytes, so any byte the template sets but the row does not name makes the
// comparison fail.
Bytes expectedHead(const HeadRow& r) {
  Bytes b(128, 0);
  b[0] = r.status;
  b[1] = r.iface;
  b[2] = r.baud;
  b[3] = r.parity;
  b[4] = r.array;
  put32(b, 5, r.address);
  put32(b, 9, r.period);
  b[13] = r.byte13;
  if (r.extra) r.extra(b);
  return b;
}

// Fills offsets 14..19; used by types 10 and 11.
void modbusTimes(Bytes& b) {
  put16(b, 14, 60);    // offset time
  put16(b, 16, 3000);  // timeout
  put16(b, 18, 1);     // send event when read
}

// Twelve 6-byte entries from byte 21; entry i has register 3120 + 2i, and its byte 3 packs 1 + i/4
// in the low nibble and 1 + i%4 in the high nibble, e.g. i = 5 gives 2 | 2<<4 = 0x22.
void readerScripts(Bytes& b) {
  modbusTimes(b);
  b[20] = 12;
  for (unsigned i = 0; i < 12; ++i) {
    const std::size_t at = 21 + 6 * i;
    put16(b, at, uint16_t(3120 + 2 * i));
    b[at + 2] = 0x85;  // "long (swapped)", exponent 0 stored as 8
    b[at + 3] = uint8_t((1 + i / 4) | ((1 + i % 4) << 4));
    b[at + 4] = 1;   // Energy
    b[at + 5] = 29;  // Wh
  }
}

// A single script entry at bytes 21..24 after the count at byte 20.
void modbusScript(Bytes& b) {
  modbusTimes(b);
  b[20] = 1;
  b[21] = 0x10;
  b[22] = 0xFF;
  b[23] = 3;  // three registers, Holding Registers
  b[24] = 1;
}

// Five 3-byte entries from byte 21, each holding 5 and its index, with nothing at offsets 14..19.
void sr1kScripts(Bytes& b) {
  b[20] = 5;
  for (unsigned i = 0; i < 5; ++i) {
    b[21 + 3 * i] = 5;  // Temperature
    b[22 + 3 * i] = uint8_t(i);
  }
}

// Type 29 stores 31 as a 32-bit word at byte 16.
void slotRecordCount(Bytes& b) { put32(b, 16, 31); }

// Fields follow HeadRow order: type, status, iface, baud, parity, array, address, period, byte13,
// extra; types 0, 9, 16, 18 and 21 are absent because they have their own layouts.
const HeadRow kHeadRows[] = {
    {1, 1, 2, 5, 2, 1, 254, 3600, 0x03, nullptr},
    {2, 1, 2, 2, 0, 1, 254, 3600, 0x03, nullptr},
    {3, 1, 2, 4, 0, 1, 0, 3600, 0x03, nullptr},
    {4, 1, 4, 2, 0, 1, 0, 3600, 0x03, nullptr},
    {5, 1, 0, 5, 0, 1, 0, 3600, 0x03, nullptr},
    {6, 1, 3, 5, 0, 1, 0, 3600, 0x03, nullptr},
    {7, 1, 2, 3, 2, 1, 254, 3600, 0x03, nullptr},
    {8, 1, 2, 2, 0, 1, 0, 3600, 0, nullptr},
    {10, 1, 1, 5, 0, 3, 254, 3600, 0, readerScripts},
    {11, 1, 1, 5, 0, 0, 1, 3600, 0, modbusScript},
    {12, 1, 0, 2, 0, 0, 0, 3600, 0, sr1kScripts},
    {13, 1, 1, 5, 0, 1, 1, 3600, 0, nullptr},
    {14, 1, 2, 3, 2, 2, 88, 36000, 0, nullptr},
    {15, 1, 0, 5, 0, 0, 254, 3600, 0, nullptr},
    {17, 1, 0, 4, 0, 1, 1, 3600, 0, nullptr},
    {19, 1, 2, 3, 2, 2, 9, 36000, 0, nullptr},
    {20, 1, 2, 3, 2, 1, 254, 3600, 0x03, nullptr},
    {22, 1, 0, 3, 2, 1, 0, 3600, 0, nullptr},
    {23, 1, 0, 6, 2, 1, 0, 3600, 0, nullptr},
    {24, 1, 0, 5, 0, 1, 0, 600, 0, nullptr},
    {25, 1, 1, 5, 0, 1, 0, 3600, 0, nullptr},
    {26, 1, 0, 5, 0, 3, 0, 3600, 0, nullptr},
    {27, 1, 0, 7, 0, 3, 0, 3600, 0, nullptr},
    {28, 1, 0, 2, 1, 2, 0, 300, 0, nullptr},
    {29, 1, 0, 5, 0, 1, 0, 3600, 0x01, slotRecordCount},
    {30, 1, 1, 5, 0, 3, 0, 3600, 0, nullptr},
    {31, 1, 1, 9, 0, 2, 0, 3600, 0, nullptr},
};

// Two bytes, a 32-bit 10 at byte 4, and two 8-byte entries at 8 and 16, each with bytes 1..3 set
// and a 16-bit 250 at entry offset 6.
Bytes expectedHeatPressure() {
  Bytes b(128, 0);
  b[0] = 0x80;
  b[1] = 1;
  put32(b, 4, 10);
  for (std::size_t k = 0; k < 2; ++k) {
    const std::size_t at = 8 + 8 * k;
    b[at + 1] = 16;
    b[at + 2] = 4;
    b[at + 3] = 20;
    put16(b, at + 6, 250);
  }
  return b;
}

// Sixteen 5-byte entries from byte 8: byte 0 is k + 1 and bytes 3..4 hold 1500; they end at 8 + 80
// = 88.
Bytes expectedHeatTemperatures() {
  Bytes b(128, 0);
  b[0] = 0x81;
  b[1] = 2;
  put32(b, 4, 60);
  for (std::size_t k = 0; k < 16; ++k) {
    b[8 + 5 * k] = uint8_t(k + 1);
    put16(b, 8 + 5 * k + 3, 1500);
  }
  return b;
}

// Only the two header bytes and a 32-bit 100 at byte 88.
Bytes expectedHeatInputs() {
  Bytes b(128, 0);
  b[0] = 0x82;
  b[1] = 3;
  put32(b, 88, 100);
  return b;
}

// Besides the head, bytes 118..123 are all set to 4.
Bytes expectedElgama() {
  Bytes b(128, 0);
  b[0] = 1;
  b[1] = 3;  // CL
  b[2] = 4;  // 4800
  b[4] = 1;
  put32(b, 5, 502);
  put32(b, 9, 3600);
  for (std::size_t i = 118; i < 124; ++i) b[i] = 4;
  return b;
}

}  // namespace

// Indexes ModuleTemplates() by type code, so the table must hold an entry at every code in
// kHeadRows.
TEST(ModuleTemplates, CommonHeadTypesMatchTheirRows) {
  for (const HeadRow& r : kHeadRows) {
    EXPECT_EQ(blockBytes(ModuleTemplates()[r.type]), expectedHead(r)) << "type " << r.type;
  }
}

TEST(ModuleTemplates, OwnLayoutTypesMatchTheirRows) {
  const auto& t = ModuleTemplates();
  EXPECT_EQ(blockBytes(t[0]), Bytes(128, 0));
  // Types 0 and 16 have all-zero templates.
  EXPECT_EQ(blockBytes(t[16]), Bytes(128, 0));
  EXPECT_EQ(blockBytes(t[9]), expectedHeatPressure());
  EXPECT_EQ(blockBytes(t[18]), expectedElgama());

  // ESMB: every documented byte, with the server address in a private range.
  const Bytes esmb = blockBytes(t[21]);
  // The server address is read from the template rather than fixed and only required to lie in
  // 10/8, 172.16/12 or 192.168/16; it is then copied into want so the rest of the block is checked
  // byte for byte.
  const TESMBBlock e = blockAs<TESMBBlock>(t[21]);
  const std::vector<uint8_t> ip = e.get(TESMBBlock::ServerIP);
  const bool privateNet = ip[0] == 10 || (ip[0] == 172 && (ip[1] & 0xF0) == 16) || (ip[0] == 192 && ip[1] == 168);
  EXPECT_TRUE(privateNet);
  Bytes want(128, 0);
  want[0] = 2;
  want[2] = 5;
  want[4] = 3;
  put32(want, 5, 1);
  put32(want, 9, 10);
  put32(want, 13, 60);
  for (int i = 0; i < 4; ++i) want[17 + i] = ip[i];
  put16(want, 21, 502);
  want[23] = 24;
  // Six 1-byte array codes from byte 24, then six 32-bit periods at bytes 30..53.
  const uint8_t arrays[6] = {4, 4, 4, 0, 1, 2};
  const uint32_t periods[6] = {300, 300, 1800, 3600, 86400, 2678400};
  for (int i = 0; i < 6; ++i) {
    want[24 + i] = arrays[i];
    put32(want, 30 + 4 * i, periods[i]);
  }
  EXPECT_EQ(esmb, want);
}

TEST(ModuleTemplates, HeatKindsMatchTheirRows) {
  const auto& h = HeatTemplates();
  EXPECT_EQ(blockBytes(h[hkPressure]), expectedHeatPressure());
  EXPECT_EQ(blockBytes(h[hkTemperatures]), expectedHeatTemperatures());
  EXPECT_EQ(blockBytes(h[hkInputs]), expectedHeatInputs());
  // The pressure kind doubles as the template for mtHeatSystem.
  EXPECT_EQ(h[hkPressure], ModuleTemplates()[mtHeatSystem]);
}

TEST(ModuleTemplates, ChoosingATypeCopiesItsTemplateOverTheSlotOnly) {
  // Random background bytes make any stray write outside the slot visible; seed 3 keeps the run
  // repeatable.
  std::mt19937 rng(3);
  TFullModuleConfig cfg;
  for (auto& x : cfg.bytes) x = uint8_t(rng());
  const TFullModuleConfig before = cfg;

  ASSERT_TRUE(ApplyModuleTemplate(cfg, 2, mtMBusDevice));
  EXPECT_EQ(cfg.type(2), 7);
  EXPECT_EQ(cfg.block(2), ModuleTemplates()[7]);
  // Slot 2 owns type byte 28 and block bytes 32 + 2*128 = 288 up to 415; every other byte of the
  // 804 must keep its random value.
  for (std::size_t i = 0; i < 804; ++i) {
    const bool inSlot = i == 28 || (i >= 32 + 256 && i < 32 + 384);
    if (!inSlot) {
      ASSERT_EQ(cfg.bytes[i], before.bytes[i]) << "byte " << i;
    }
  }

  const TFullModuleConfig kept = cfg;
  // Type 32 and slot 6 are both rejected, and the failed calls leave cfg as it was.
  EXPECT_FALSE(ApplyModuleTemplate(cfg, 2, 32));
  EXPECT_FALSE(ApplyModuleTemplate(cfg, 6, 1));
  EXPECT_EQ(cfg, kept);
}

TEST(ModuleTypeTable, RowsNamesPagesAndArchiveCodes) {
  // One row per type code 0..31.
  ASSERT_EQ(ModuleTypeTable.size(), 32u);
  EXPECT_STREQ(ModuleTypeTable[0].Name, "Empty");
  EXPECT_STREQ(ModuleTypeTable[20].Name, "\"Andon\"");
  EXPECT_STREQ(ModuleTypeTable[23].Name, "Sempal \xD0\xA1\xD0\x92\xD0\xA2\xD0\xA3-10/11\xD0\xA2");  // UTF-8
  EXPECT_STREQ(ModuleTypeTable[11].ArchiveCode, "M0D");

  // Types 1-6: three capital letters, distinct from every other code.
  std::set<std::string> others;
  // Codes of types 7..31 are collected so the codes of types 1..6 can be checked against them.
  for (unsigned c = 7; c < 32; ++c) others.insert(ModuleTypeTable[c].ArchiveCode);
  std::set<std::string> family;
  for (unsigned c = 1; c <= 6; ++c) {
    const std::string code = ModuleTypeTable[c].ArchiveCode;
    ASSERT_EQ(code.size(), 3u) << c;
    for (char ch : code) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(ch))) << c;
    EXPECT_EQ(others.count(code), 0u) << c;
    EXPECT_TRUE(family.insert(code).second) << c;
    // Each of the six codes maps back to its own type.
    EXPECT_EQ(ModuleTypeByArchiveCode(code), int(c));
  }
  EXPECT_EQ(ModuleTypeByArchiveCode("SPL"), 23) << "shared code resolves to the first row";
  EXPECT_EQ(ModuleTypeByArchiveCode("BUS"), 7);
  // The table's code for type 11 uses digit zero, so a capital O finds nothing.
  EXPECT_EQ(ModuleTypeByArchiveCode("MOD"), -1) << "letter O is not digit zero";
  EXPECT_EQ(ModuleTypeByArchiveCode(""), -1);

  // Codes past the table have no row and open the Empty page, up to the largest byte value.
  EXPECT_EQ(ModuleTypeRow(32), nullptr);
  EXPECT_EQ(ModulePageOf(32), ModulePage::Empty);
  EXPECT_EQ(ModulePageOf(255), ModulePage::Empty);
}

TEST(ModuleTypeTable, EachTypeOpensItsPage) {
  // Types that open the MBus page; the ifs below set the types with their own page, and 0 and 16
  // stay Empty.
  const std::set<unsigned> mbus = {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 17, 19, 20, 22, 23, 25, 26, 27, 28, 29, 30, 31};
  for (unsigned c = 0; c < 32; ++c) {
    ModulePage want = ModulePage::Empty;
    if (mbus.count(c)) want = ModulePage::MBus;
    if (c == 9) want = ModulePage::Heat;
    if (c == 10) want = ModulePage::MODBUSReader;
    if (c == 11) want = ModulePage::MODBUS;
    if (c == 15) want = ModulePage::Wave;
    if (c == 18) want = ModulePage::Elgama;
    if (c == 21) want = ModulePage::ESMB;
    if (c == 24) want = ModulePage::ABB;
    EXPECT_EQ(ModulePageOf(c), want) << "type " << c;
  }
}

// Spot-checks entries by index, so any reordering of the list tables shows here.
TEST(ModuleLists, IndicesReadTheDocumentedTexts) {
  EXPECT_STREQ(InterfaceNames[5], "Kest wavecard");
  EXPECT_STREQ(InterfaceNamesWaveport[5], "Waveport");
  EXPECT_STREQ(ParityNames[4], "Sapce");
  EXPECT_STREQ(ArrayNames[lists::kNotArchived], "Not archived");
  EXPECT_STREQ(ExtSwitchNamesMBus[3], "OUT0+OUT1");
  EXPECT_EQ(ExtSwitchNames.size(), 3u);
  EXPECT_STREQ(ElgMeterTypeNames[7], "GAMA100(G3M)");
  EXPECT_STREQ(ElgProtocolNames[1], "IEC1142 (G3A)");
  EXPECT_STREQ(HeatSensorNames[16], "Temperature 16");
  EXPECT_STREQ(HeatInputNames[1], "Normal Close");
  // BaudRateNames holds nullptr at index 10, and index 9's text equals the decimal form of
  // BaudRateValue[9].
  EXPECT_EQ(BaudRateNames[10], nullptr);
  EXPECT_EQ(std::string(BaudRateNames[9]), std::to_string(lists::BaudRateValue[9]));
}

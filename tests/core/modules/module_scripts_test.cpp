/*
 * Checks the list views over a 128-byte module block: column texts from raw script and event
 * bytes, how damaged count bytes are held inside their lists, removing and swapping records,
 * register and quantity parsing, and the QVU T4 value transfer run against scripted replies.
 */
#include "core/modules/module_scripts.h"
#include "core/modules/qvu_t4.h"
#include "support/transfer_script.h"

#include <gtest/gtest.h>

using namespace tarn;

namespace {
// Writes each byte run at its offset; all other bytes keep what a new TModuleBlock holds.
TModuleBlock Block(std::initializer_list<std::pair<std::size_t, std::vector<uint8_t>>> at) {
  TModuleBlock b;
  for (const auto& [off, bytes] : at)
    for (std::size_t i = 0; i < bytes.size(); ++i) b.bytes[off + i] = bytes[i];
  return b;
}
}  // namespace

// Column texts from raw block bytes.
TEST(ModuleScripts, RowsFromRawBytes) {
  // M-Bus: count 2 at 20; scripts at 21: quantity, unit|tariff<<4, storage|function<<6.
  const TModuleBlock mbus = Block({{20, {2, 1, 0x32, 0x85, 200, 0x0F, 0xFF}},
                                   // events: count 3 at 102, then 4-byte records at 103
                                   {102, {3, 1, 0x23, 0x2C, 0x01, 5, 0x01, 0xE8, 0x03, 99, 0x77, 7, 0}}});
  // The second script decodes as 0x0F giving unit 15 and tariff 0, and 0xFF giving storage 63 and
  // function 3.
  EXPECT_EQ(MBusScriptRows(mbus), (std::vector<ListRow>{{"1", "Energy", "2", "3", "5", "2"},
                                                       {"2", "200", "15", "0", "63", "3"}}));
  const auto ev = EventRows(mbus);
  ASSERT_EQ(ev.size(), 3u);
  // The compare value is the little-endian pair 0x2C 0x01, which is 300 (0x012C).
  EXPECT_EQ(ev[0], (ListRow{"1", "Energy", "2", "Change", "300 [012C]"}));
  EXPECT_EQ(ev[1][3], "MIN");
  EXPECT_EQ(ev[1][4], "1000");
  // Unknown quantities and kinds are shown by their number.
  EXPECT_EQ(ev[2][1], "99");   // no such quantity: its number
  EXPECT_EQ(ev[2][3], "7"); // kind 7: its number
  EXPECT_EQ(ev[2][2], "7");

  // MODBUS Reader: register 500, format 5 with x = -3 (byte 2 = 0x55), unit 1 tariff 2, quantity 1, dim 1.
  const TModuleBlock reader = Block({{20, {1, 0xF4, 0x01, 0x55, 0x21, 1, 1}}});
  EXPECT_EQ(ModbusReaderScriptRows(reader, true),
            (std::vector<ListRow>{{"1", "Energy", "MWh", "01F4", "1", "2", "long (swapped)", "-3"}}));
  EXPECT_EQ(ModbusReaderScriptRows(reader, false)[0][3], "500");

  const TModuleBlock modbus = Block({{20, {1, 0x34, 0x12, 0x85, 17}}});
  // Register bytes 0x34 0x12 give 0x1234; 0x85 gives 5 in the fourth column.
  EXPECT_EQ(ModbusScriptRows(modbus, true), (std::vector<ListRow>{{"1", "17", "1234", "5", "Input Registers (4)"}}));
}

TEST(ModuleScripts, DamagedCountsStayInsideTheirRecords) {
  // A count byte of 0xFF is held to what fits before the next list or the block end. For example,
  // M-Bus scripts give (102 - 21) / 3 = 27, events give (128 - 103) / 4 = 6, and MODBUS scripts
  // give (125 - 21) / 4 = 26.
  TModuleBlock b = Block({{20, {0xFF}}, {102, {0xFF}}});
  EXPECT_TRUE(RecordCountDamaged(b, kMBusScriptList));
  EXPECT_EQ(MBusScriptRows(b).size(), 27u);
  EXPECT_EQ(EventRows(b).size(), 6u);
  EXPECT_EQ(ModbusScriptRows(b, false).size(), 26u);
  EXPECT_FALSE(AppendRecord(b, kModuleEventList, {1, 2, 3, 4}));
  // Removing from a damaged list never moves bytes past its last record.
  b.bytes[125] = 0xAB;
  b.bytes[127] = 0xCD;
  // Removing one of the 26 held records writes 25 and leaves bytes 125 to 127 untouched.
  ASSERT_TRUE(RemoveRecord(b, kModbusScriptList, 0));
  EXPECT_EQ(b.bytes[125], 0xAB);
  EXPECT_EQ(b.bytes[127], 0xCD);
  EXPECT_EQ(b.bytes[20], 25);
  EXPECT_FALSE(PutRecord(b, kModuleEventList, 6, {1, 2, 3, 4}));
}

TEST(ModuleScripts, RemoveMovesUpAndZeroesTheFreedRecord) {
  TModuleBlock b = Block({{20, {3, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}}});
  // Records move up, and the freed record at bytes 21 + 2 * 4 = 29 to 32 is zeroed.
  ASSERT_TRUE(RemoveRecord(b, kModbusScriptList, 0));
  EXPECT_EQ(b.bytes[20], 2);
  EXPECT_EQ(GetRecord(b, kModbusScriptList, 0), (std::vector<uint8_t>{2, 2, 2, 2}));
  EXPECT_EQ(GetRecord(b, kModbusScriptList, 1), (std::vector<uint8_t>{3, 3, 3, 3}));
  for (std::size_t i = 29; i <= 32; ++i) EXPECT_EQ(b.bytes[i], 0) << i;
  ASSERT_TRUE(SwapRecords(b, kModbusScriptList, 0, 1));
  EXPECT_EQ(GetRecord(b, kModbusScriptList, 0), (std::vector<uint8_t>{3, 3, 3, 3}));
  // Swapping or removing at an index not below the count fails.
  EXPECT_FALSE(SwapRecords(b, kModbusScriptList, 1, 2));
  EXPECT_FALSE(RemoveRecord(b, kModbusScriptList, 2));
}

TEST(ModuleScripts, RegistersAndEventQuantities) {
  struct Case {
    const char* text;
    bool hex;
    std::optional<uint16_t> value;
  } cases[] = {{"1F4", true, 500},    {"$1f4", true, 500}, {"0x01F4", true, 500}, {"500", false, 500},
               {"1F4", false, {}},    {"", true, {}},      {"10000", true, {}},   {"65536", false, {}},
               {"65535", false, 65535}, {"-1", false, {}}};
  // Hex accepts the $ and 0x prefixes; hex 10000 and decimal 65536 both exceed 16 bits.
  for (const Case& c : cases) EXPECT_EQ(ParseRegister(c.text, c.hex), c.value) << c.text;
  EXPECT_EQ(RegisterText(500, true), "01F4");

  const TModuleBlock b = Block({{20, {3, 5, 0, 0, 1, 0, 0, 5, 0, 0}}});
  // The three scripts hold quantities 5, 1 and 5; the list comes back sorted with duplicates
  // dropped, and an extra 9 is added to it.
  EXPECT_EQ(EventQuantityChoices(b, kMBusScriptList, 0), (std::vector<unsigned>{1, 5}));
  EXPECT_EQ(EventQuantityChoices(b, kMBusScriptList, 0, 9), (std::vector<unsigned>{1, 5, 9}));
}

TEST(QvuT4, TextAndAnswer) {
  struct Case {
    const char* text;
    std::optional<uint16_t> tenths;
  } cases[] = {{"10", 100}, {"0", 0}, {"6553.5", 65535}, {"6553,5", 65535}, {"6553.6", {}}, {"1.25", {}},
               {"", {}},    {"-1", {}}, {"1e2", {}},   {".5", 5},        {"1.2.3", {}}};
  // Only one decimal place is accepted, with '.' or the given separator; 6553.6 would be 65536
  // tenths, above 16 bits.
  for (const Case& c : cases) EXPECT_EQ(ParseT4Tenths(c.text, ','), c.tenths) << c.text;
  EXPECT_EQ(T4Text(123, ','), "12,3");

  QvuT4Transfer t(123);
  // The payload carries 123 as little-endian tenths. The first reply is too short and is skipped,
  // and 0xF4 0x01 gives the answer 500.
  const auto o = test::RunScript(t, {test::Reply(0x0300, {1, 0, 7}), test::Reply(0x0300, {1, 0, 0xF4, 0x01})});
  ASSERT_TRUE(o.done);
  EXPECT_EQ(o.payloads[0], (std::vector<uint8_t>{1, 0, 123, 0}));
  EXPECT_EQ(o.eventsUsed, 2);  // the 3-byte answer was passed over
  EXPECT_EQ(t.answer(), 500);
}

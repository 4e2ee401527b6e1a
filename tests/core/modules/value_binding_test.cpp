/*
 * Checks the value bindings that tie a dialog control to bytes of a record: edit text, combo index
 * and check state, each shown from and stored into a byte buffer through a TRagesObj made by
 * EditBinding, ComboBinding or CheckBinding. Most cases place the field inside a buffer of 0xEE
 * bytes and compare the whole buffer after storing, so a write outside the field is caught. The
 * tests cover clamping with corrected text, scaling by the multiplier, half-to-even rounding,
 * signed and unsigned widths, IP and text layouts, the bit-mask kinds, and the decimal parsing and
 * formatting helpers underneath.
 */
#include "core/modules/value_binding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/modules/module_config.h"
#include "core/modules/value_text.h"

using namespace tarn;

namespace {

using Bytes = std::vector<uint8_t>;

// The bound field sits at offset 2 of a 24-byte buffer filled with 0xEE, so
// every case also shows that nothing outside the field is written.
constexpr std::size_t kAt = 2;
// Room for the widest field used here, 16 text bytes at offset 2, with filler left on both sides.
constexpr std::size_t kBuf = 24;

// Copies field to kAt over the 0xEE filler; called with the expected bytes it gives the whole
// expected buffer.
Bytes buffer(const Bytes& field) {
  Bytes b(kBuf, 0xEE);
  for (std::size_t i = 0; i < field.size(); ++i) b[kAt + i] = field[i];
  return b;
}

struct EditCase {
  const char* what;
  TRagesObj bind;
  Bytes before;  // field bytes at kAt
  std::string text;
  char sep;
  Bytes after;  // field bytes at kAt (unchanged when nothing is stored)
  // Whether StoreEditText reports a write.
  bool stored;
  // Text the edit box should show instead, present only when the value was clamped to MIN or MAX.
  std::optional<std::string> corrected;
};

}  // namespace

TEST(ValueBindingEdit, StoresTextIntoTheField) {
  // The 0x7F kind keeps bit 7 and stores the clamped value in bits 0-6, so 0x80 with "30" clamps
  // to 24 and gives 0x80 | 24 = 0x98; scaled kinds store the rounded value times MUL, so "-5,5"
  // with MUL 10 gives -55 = 0xFFC9 little-endian; text copies at most MAX - 1 characters and
  // zeroes the rest of that span, leaving byte MAX - 1 alone.
  const EditCase cases[] = {
      {"0x7F above MAX", EditBinding(kAt, 1, 24, 1, vltByteXOR_0x7F), {0x80}, "30", '.', {0x98}, true, "24"},
      {"0x7F below MIN", EditBinding(kAt, 1, 24, 1, vltByteXOR_0x7F), {0x80}, "0", '.', {0x81}, true, "1"},
      {"0x7F in range keeps bit 7 clear", EditBinding(kAt, 1, 24, 1, vltByteXOR_0x7F), {0x05}, "17", '.', {0x11},
       true, std::nullopt},
      {"LongWord above MAX", EditBinding(kAt, 0, 65535, 1, vltLongWord), {1, 2, 3, 4}, "70000", '.',
       {0xFF, 0xFF, 0, 0}, true, "65535"},
      {"LongWord full range", EditBinding(kAt, 0, 4294967295.0, 1, vltLongWord), {0, 0, 0, 0}, "4294967295", '.',
       {0xFF, 0xFF, 0xFF, 0xFF}, true, std::nullopt},
      {"LongInt negative", EditBinding(kAt, -100, 100, 1, vltLongInt), {0, 0, 0, 0}, "-2", '.',
       {0xFE, 0xFF, 0xFF, 0xFF}, true, std::nullopt},
      {"ShortInt negative", EditBinding(kAt, -128, 127, 1, vltShortInt), {0}, "-1", '.', {0xFF}, true, std::nullopt},
      {"Byte", EditBinding(kAt, 0, 255, 1, vltByte), {0}, " 200 ", '.', {200}, true, std::nullopt},
      {"SmallInt scaled, comma separator", EditBinding(kAt, -3276.8, 3276.7, 10, vltSmallInt), {0, 0}, "-5,5", ',',
       {0xC9, 0xFF}, true, std::nullopt},
      {"Word scaled rounds, not truncates", EditBinding(kAt, 0, 655.35, 100, vltWord), {0, 0}, "0.29", '.',
       {29, 0}, true, std::nullopt},
      {"Word half to even", EditBinding(kAt, 0, 65535, 1, vltWord), {0, 0}, "2.5", '.', {2, 0}, true, std::nullopt},
      {"clamped value is scaled", EditBinding(kAt, 0, 1.5, 10, vltWord), {0, 0}, "9", '.', {15, 0}, true, "1.5"},
      {"IP address", EditBinding(kAt, 0, 0, 1, vltIPaddress), {0, 0, 0, 0}, "192.168.1.10", '.',
       {0xC0, 0xA8, 0x01, 0x0A}, true, std::nullopt},
      {"IP parts modulo 256", EditBinding(kAt, 0, 0, 1, vltIPaddress), {0, 0, 0, 0}, "256.257.0.1", '.',
       {0, 1, 0, 1}, true, std::nullopt},
      {"Text MAX 16 keeps the last byte", EditBinding(kAt, 0, 16, 1, vltText), Bytes(16, 0x55), "ABC", '.',
       {0x41, 0x42, 0x43, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55}, true, std::nullopt},
      {"Text cut at MAX - 1", EditBinding(kAt, 0, 4, 1, vltText), {9, 9, 9, 9}, "ABCDEF", '.', {'A', 'B', 'C', 9},
       true, std::nullopt},
      // Text that does not convert leaves the field alone.
      {"number with letters", EditBinding(kAt, 0, 65535, 1, vltWord), {7, 7}, "12a", '.', {7, 7}, false,
       std::nullopt},
      {"empty number", EditBinding(kAt, 0, 65535, 1, vltWord), {7, 7}, "", '.', {7, 7}, false, std::nullopt},
      {"wrong decimal separator", EditBinding(kAt, 0, 65535, 1, vltWord), {7, 7}, "1.5", ',', {7, 7}, false,
       std::nullopt},
      {"hexadecimal", EditBinding(kAt, 0, 65535, 1, vltWord), {7, 7}, "0x10", '.', {7, 7}, false, std::nullopt},
      {"IP with three parts", EditBinding(kAt, 0, 0, 1, vltIPaddress), {1, 2, 3, 4}, "192.168.1", '.',
       {1, 2, 3, 4}, false, std::nullopt},
      {"IP with five parts", EditBinding(kAt, 0, 0, 1, vltIPaddress), {1, 2, 3, 4}, "1.2.3.4.5", '.', {1, 2, 3, 4},
       false, std::nullopt},
      {"IP with a letter", EditBinding(kAt, 0, 0, 1, vltIPaddress), {1, 2, 3, 4}, "10.0.x.1", '.', {1, 2, 3, 4},
       false, std::nullopt},
      {"IP with an empty part", EditBinding(kAt, 0, 0, 1, vltIPaddress), {1, 2, 3, 4}, "10..0.1", '.',
       {1, 2, 3, 4}, false, std::nullopt},
      // Kinds an edit box does not support store nothing.
      {"ByteIndex in an edit", EditBinding(kAt, 0, 255, 1, vltByteIndex), {3}, "5", '.', {3}, false, std::nullopt},
      {"bit kind in an edit", EditBinding(kAt, 0, 1, 1, vltByteXOR_0x01), {3}, "0", '.', {3}, false, std::nullopt},
      {"Pointer", EditBinding(kAt, 0, 255, 1, vltPointer), {3}, "5", '.', {3}, false, std::nullopt},
  };
  // Each case starts from the same filled buffer, and comparing with buffer(c.after) checks the
  // field and the bytes around it together.
  for (const EditCase& c : cases) {
    Bytes b = buffer(c.before);
    const EditStoreResult r = StoreEditText(b.data(), b.size(), c.bind, c.text, c.sep);
    EXPECT_EQ(r.stored, c.stored) << c.what;
    EXPECT_EQ(r.correctedText, c.corrected) << c.what;
    EXPECT_EQ(b, buffer(c.after)) << c.what;
  }
}

// None of these fits the 8-byte record: offsets at or past the end, fields that run over it,
// offsets near SIZE_MAX where offset plus size would wrap, and text whose MAX is 0.5 or far beyond
// the record.
TEST(ValueBindingEdit, FieldsPastTheRecordEndAreNeitherShownNorStored) {
  Bytes b(8, 0xEE);
  const TRagesObj cases[] = {
      EditBinding(7, 0, 65535, 1, vltWord),       EditBinding(5, 0, 0, 1, vltIPaddress),
      EditBinding(4, 0, 6, 1, vltText),           EditBinding(8, 0, 255, 1, vltByte),
      EditBinding(SIZE_MAX, 0, 255, 1, vltByte),  EditBinding(SIZE_MAX - 1, 0, 65535, 1, vltWord),
      EditBinding(0, 0, 0.5, 1, vltText),         EditBinding(0, 0, 1e300, 1, vltText),
  };
  for (const TRagesObj& bind : cases) {
    EXPECT_FALSE(ShowEditText(b.data(), b.size(), bind, '.').has_value()) << bind.Addr;
    EXPECT_FALSE(StoreEditText(b.data(), b.size(), bind, "1", '.').stored) << bind.Addr;
  }
  for (std::size_t addr : {std::size_t(8), SIZE_MAX}) {
    EXPECT_FALSE(ShowComboIndex(b.data(), b.size(), ComboBinding(addr, 0, 0, vltByte)).has_value());
    EXPECT_FALSE(StoreComboIndex(b.data(), b.size(), ComboBinding(addr, 0, 0, vltByte), 1));
    EXPECT_FALSE(StoreCheck(b.data(), b.size(), CheckBinding(addr, vltByte), true));
  }
  // No call above wrote anything.
  EXPECT_EQ(b, Bytes(8, 0xEE));
}

namespace {
struct ShowCase {
  const char* what;
  TRagesObj bind;
  Bytes field;
  char sep;
  std::string text;
};
}  // namespace

TEST(ValueBindingEdit, ShowsTheFieldAsText) {
  // Showing divides by MUL and prints no trailing decimals: 0x01F4 = 500 with MUL 10 shows "50",
  // and 15 shows "1,5" with the comma separator; MUL 0 acts as 1. Text shows bytes up to the first
  // 0, or MAX - 1 bytes when none appears within them.
  const ShowCase cases[] = {
      {"0x7F ignores bit 7", EditBinding(kAt, 0, 127, 1, vltByteXOR_0x7F), {0x98}, '.', "24"},
      {"LongWord unsigned", EditBinding(kAt, 0, 0, 1, vltLongWord), {0xFF, 0xFF, 0xFF, 0xFF}, '.', "4294967295"},
      {"LongInt signed", EditBinding(kAt, 0, 0, 1, vltLongInt), {0xFF, 0xFF, 0xFF, 0xFF}, '.', "-1"},
      {"ShortInt signed", EditBinding(kAt, 0, 0, 1, vltShortInt), {0x80}, '.', "-128"},
      {"SmallInt scaled", EditBinding(kAt, 0, 0, 10, vltSmallInt), {0xC9, 0xFF}, '.', "-5.5"},
      {"scaled with comma", EditBinding(kAt, 0, 0, 10, vltWord), {15, 0}, ',', "1,5"},
      {"whole quotient has no decimals", EditBinding(kAt, 0, 0, 10, vltWord), {0xF4, 0x01}, ',', "50"},
      {"MUL 0 counts as 1", EditBinding(kAt, 0, 0, 0, vltWord), {7, 0}, '.', "7"},
      {"IP in memory order", EditBinding(kAt, 0, 0, 1, vltIPaddress), {0xC0, 0xA8, 0x01, 0x0A}, '.',
       "192.168.1.10"},
      {"Text to the first 0", EditBinding(kAt, 0, 8, 1, vltText), {'A', 'b', 0, 'C', 'D', 'E', 'F', 'G'}, '.',
       "Ab"},
      {"Text without 0 stops at MAX - 1", EditBinding(kAt, 0, 4, 1, vltText), {'W', 'X', 'Y', 'Z'}, '.', "WXY"},
  };
  for (const ShowCase& c : cases) {
    const Bytes b = buffer(c.field);
    EXPECT_EQ(ShowEditText(b.data(), b.size(), c.bind, c.sep), std::optional<std::string>(c.text)) << c.what;
  }
}

namespace {
struct ComboCase {
  const char* what;
  t_ValueType kind;
  uint8_t before;
  // Combo item to store; -1 means no selection.
  int index;
  bool stored;
  uint8_t after;
  // ShowComboIndex's result after the store, or -1 when it gives none.
  int shownAfter;
};
}  // namespace

TEST(ValueBindingCombo, ItemIndexGoesIntoTheKindsBits) {
  // Mask kinds put the index at the mask's lowest bit, cut to the mask width: 0xC0 with item 2
  // places 2 << 6 = 0x80 over 0x25 to give 0xA5, and 0x01 with item 3 keeps only bit 0, so it
  // shows 1. Kinds with no combo meaning store and show nothing, while index -1 stores nothing yet
  // still shows the byte.
  const ComboCase cases[] = {
      {"0xC0 item 2 on 0x25", vltByteXOR_0xC0, 0x25, 2, true, 0xA5, 2},
      {"0xC0 item 0 keeps bits 0-5", vltByteXOR_0xC0, 0xFF, 0, true, 0x3F, 0},
      {"0x7F keeps bit 7", vltByteXOR_0x7F, 0x80, 5, true, 0x85, 5},
      {"0x80 item 1", vltByteXOR_0x80, 0x12, 1, true, 0x92, 1},
      {"0x80 item 0", vltByteXOR_0x80, 0xFF, 0, true, 0x7F, 0},
      {"0x01 item 1", vltByteXOR_0x01, 0xFE, 1, true, 0xFF, 1},
      {"0x01 item 0", vltByteXOR_0x01, 0xFF, 0, true, 0xFE, 0},
      {"0x01 never reaches bit 1", vltByteXOR_0x01, 0x00, 3, true, 0x01, 1},
      {"Byte takes the index", vltByte, 0x77, 4, true, 4, 4},
      {"ByteIndex takes the index", vltByteIndex, 0x77, 9, true, 9, 9},
      {"no selection stores nothing", vltByte, 0x77, -1, false, 0x77, 0x77},
      {"Word is not a combo kind", vltWord, 0x77, 1, false, 0x77, -1},
      {"bit 2 is not a combo kind", vltByteXOR_0x04, 0x77, 1, false, 0x77, -1},
  };
  for (const ComboCase& c : cases) {
    Bytes b = buffer({c.before});
    const TRagesObj bind = ComboBinding(kAt, 0, 0, c.kind);
    EXPECT_EQ(StoreComboIndex(b.data(), b.size(), bind, c.index), c.stored) << c.what;
    EXPECT_EQ(b, buffer({c.after})) << c.what;
    const std::optional<int> shown = ShowComboIndex(b.data(), b.size(), bind);
    EXPECT_EQ(shown.value_or(-1), c.shownAfter) << c.what;
  }
}

// Whole-byte kinds store 1 or 0 in the byte; single-bit kinds set or clear only their bit, e.g.
// 0x04 on 0xFF unchecked gives 0xFB.
TEST(ValueBindingCheck, CheckStateIsTheByteOrTheKindsBit) {
  struct Case {
    t_ValueType kind;
    uint8_t before;
    bool checked;
    uint8_t after;
  };
  const Case cases[] = {
      {vltByte, 0x37, true, 1},           {vltByte, 0x37, false, 0},          {vltByteIndex, 0x00, true, 1},
      {vltByteXOR_0x01, 0xFE, true, 0xFF}, {vltByteXOR_0x04, 0xFF, false, 0xFB}, {vltByteXOR_0x04, 0x00, true, 0x04},
      {vltByteXOR_0x20, 0xDF, true, 0xFF}, {vltByteXOR_0x80, 0xFF, false, 0x7F},
  };
  for (const Case& c : cases) {
    Bytes b = buffer({c.before});
    const TRagesObj bind = CheckBinding(kAt, c.kind);
    EXPECT_TRUE(StoreCheck(b.data(), b.size(), bind, c.checked)) << int(c.kind);
    EXPECT_EQ(b, buffer({c.after})) << int(c.kind);
    EXPECT_EQ(ShowCheck(b.data(), b.size(), bind), std::optional<bool>(c.checked)) << int(c.kind);
  }
  // Multi-bit masks and non-byte kinds have no check state: both calls fail and the byte stays
  // 0x5A.
  for (t_ValueType k : {vltWord, vltIPaddress, vltText, vltByteXOR_0x7F, vltByteXOR_0xC0, vltPointer}) {
    Bytes b = buffer({0x5A});
    EXPECT_FALSE(StoreCheck(b.data(), b.size(), CheckBinding(kAt, k), true)) << int(k);
    EXPECT_FALSE(ShowCheck(b.data(), b.size(), CheckBinding(kAt, k)).has_value()) << int(k);
    EXPECT_EQ(b, buffer({0x5A}));
  }
}

// Every bit-field kind, every starting byte, every index / check state: the
// bits outside the kind's field never change.
TEST(ValueBindingBits, BitFieldKindsNeverTouchOtherBits) {
  // Each kind with the mask of bits it owns.
  const struct {
    t_ValueType kind;
    uint8_t bits;
  } kinds[] = {{vltByteXOR_0x01, 0x01}, {vltByteXOR_0x02, 0x02}, {vltByteXOR_0x04, 0x04},
               {vltByteXOR_0x08, 0x08}, {vltByteXOR_0x10, 0x10}, {vltByteXOR_0x20, 0x20},
               {vltByteXOR_0x40, 0x40}, {vltByteXOR_0x80, 0x80}, {vltByteXOR_0x7F, 0x7F},
               {vltByteXOR_0xC0, 0xC0}};
  for (const auto& k : kinds) {
    for (unsigned v = 0; v < 256; ++v) {
      // Indices 0, 7, ..., 196 include values too wide for every mask.
      for (int index = 0; index < 200; index += 7) {
        uint8_t byte = uint8_t(v);
        const TRagesObj bind = ComboBinding(0, 0, 0, k.kind);
        if (StoreComboIndex(&byte, 1, bind, index)) {
          ASSERT_EQ(byte & ~k.bits, v & ~k.bits) << int(k.kind);
        }
      }
      for (bool checked : {false, true}) {
        uint8_t byte = uint8_t(v);
        if (StoreCheck(&byte, 1, CheckBinding(0, k.kind), checked)) {
          ASSERT_EQ(byte & ~k.bits, v & ~k.bits) << int(k.kind);
        }
      }
      // Text stores, including out-of-range and negative values, are checked only when they report
      // a write, and must then stay inside the mask.
      for (const char* text : {"0", "1", "100", "127", "300", "-5"}) {
        uint8_t byte = uint8_t(v);
        if (StoreEditText(&byte, 1, EditBinding(0, -1000, 1000, 1, k.kind), text, '.').stored) {
          ASSERT_EQ(byte & ~k.bits, v & ~k.bits) << int(k.kind) << " " << text;
        }
      }
    }
  }
}

// Bindings made as the module pages make them: slot block offset plus the
// layout field's offset, over the whole record.
TEST(ValueBindingRecord, ModulePageBindingsOverTheWholeRecord) {
  TFullModuleConfig cfg;
  cfg.setType(3, 21);
  // Offsets are absolute in the full record: slot block start plus the field's offset inside the
  // block.
  const std::size_t esmb = TFullModuleConfig::blockOffset(3);

  // ESMB "Device count:" 1..24, then "EPQS" checked: byte 23 = 0x98.
  const TRagesObj count = EditBinding(esmb + TESMBBlock::DeviceCountFlags.off, 1, 24, 1, vltByteXOR_0x7F);
  // The count is clamped into bits 0-6 and reported back as "24"; the check then sets bit 7
  // without disturbing it, and getBits still reads 24.
  EXPECT_EQ(StoreEditText(cfg, count, "30", '.').correctedText, std::optional<std::string>("24"));
  EXPECT_TRUE(StoreCheck(cfg, CheckBinding(esmb + TESMBBlock::DeviceCountFlags.off, vltByteXOR_0x80), true));
  EXPECT_EQ(cfg.block<TESMBBlock>(3).get(TESMBBlock::DeviceCountFlags), 0x98);
  EXPECT_EQ(getBits(cfg.block<TESMBBlock>(3), TESMBBlock::DeviceCount), 24);

  // Elgama "Eth. port:" 0..65535 over the 32-bit EthPort.
  cfg.setType(0, 18);
  const TRagesObj port = EditBinding(TFullModuleConfig::blockOffset(0) + TElgamaBlock::EthPort.off, 0, 65535, 1,
                                     vltLongWord);
  // Clamping still counts as stored: 70000 becomes 65535 in the 32-bit field.
  EXPECT_TRUE(StoreEditText(cfg, port, "70000", '.').stored);
  EXPECT_EQ(cfg.block<TElgamaBlock>(0).get(TElgamaBlock::EthPort), 65535u);
  EXPECT_EQ(ShowEditText(cfg, port, '.'), std::optional<std::string>("65535"));

  // A HEAT temperature limit in tenths of a degree.
  THeatBlock heat;
  // This offset is relative to the heat block alone, since StoreEditText is given the block rather
  // than the whole record.
  const TRagesObj min = EditBinding(THeatBlock::Temperatures[2].off + THeatTemperature::Min.off, -3276.8, 3276.7,
                                    10, vltSmallInt);
  // -5.5 times 10 stores -55; shown with ',' it reads "-5,5".
  EXPECT_TRUE(StoreEditText(heat, min, "-5.5", '.').stored);
  EXPECT_EQ(heat.get(THeatBlock::Temperatures[2]).get(THeatTemperature::Min), -55);
  EXPECT_EQ(ShowEditText(heat, min, ','), std::optional<std::string>("-5,5"));
}

// ParseDecimal accepts surrounding spaces, a sign, only the given separator and an exponent; it
// rejects empty or sign-only text, hex, inner spaces, trailing letters, doubled signs, inf, nan
// and values that overflow a double such as 1e999.
TEST(ValueText, DecimalNumbers) {
  struct Case {
    const char* text;
    char sep;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12", '.', 12},     {" 12 ", '.', 12},   {"+7", '.', 7},        {"-5,5", ',', -5.5},   {"1.5", '.', 1.5},
      {".5", '.', 0.5},    {"3.", '.', 3},      {"1e3", '.', 1000},    {"2E-1", '.', 0.2},    {"1.5", ',', {}},
      {"1,5", '.', {}},    {"", '.', {}},       {"-", '.', {}},        {".", '.', {}},        {"1e", '.', {}},
      {"inf", '.', {}},    {"nan", '.', {}},    {"0x10", '.', {}},     {"1 000", '.', {}},    {"1e999", '.', {}},
      {"12abc", '.', {}},  {"--1", '.', {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text, c.sep), c.value) << c.text;
}

// FormatPlainDecimal never uses exponent notation and prints -0 as "0"; RoundHalfEven sends ties
// to the even neighbour, saturates at INT64_MAX and gives no value for NaN.
TEST(ValueText, PlainDecimalAndRounding) {
  EXPECT_EQ(FormatPlainDecimal(24, '.'), "24");
  EXPECT_EQ(FormatPlainDecimal(-0.0, '.'), "0");
  EXPECT_EQ(FormatPlainDecimal(0.1, ','), "0,1");
  EXPECT_EQ(FormatPlainDecimal(536870911, '.'), "536870911");
  EXPECT_EQ(FormatPlainDecimal(1e20, '.'), "100000000000000000000");
  EXPECT_EQ(FormatPlainDecimal(0.00001, '.'), "0.00001");

  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-5.5), -6);
  // 0.29 * 100 lands just below 29 in binary, so this checks rounding rather than truncation.
  EXPECT_EQ(RoundHalfEven(0.29 * 100), 29);
  EXPECT_EQ(RoundHalfEven(1e30), INT64_MAX);
  EXPECT_FALSE(RoundHalfEven(std::nan("")).has_value());
}

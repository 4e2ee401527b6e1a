/*
 * Tests the text rules behind the editor's input boxes and pages: which keystrokes each box
 * accepts and how it rewrites them, the corrections made after a key, strict parsing and decimal
 * formatting, and the choice of editor page and status texts. Each function here takes plain
 * values and returns a result, so every case is checked on its own.
 */
#include "core/config/input_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/config/editor_rules.h"

using namespace tarn;

namespace {
// Turns a key rule's answer into text: no value means the key was refused, kBackspace shows as BS,
// and anything else shows as its UTF-8 character.
std::string Key(std::optional<char32_t> k) {
  if (!k) return "refused";
  return *k == kBackspace ? "BS" : Utf8Char(*k);
}
}  // namespace

TEST(InputRules, KeyRules) {
  struct Case {
    const char* rule;
    char32_t key;
    std::string expected;
  };
  // Hex boxes turn lower-case digits into upper case; float boxes accept either '.' or ',' and
  // return the configured separator, and they refuse signs and exponents.
  const Case cases[] = {
      {"int", U'7', "7"},        {"int", U'a', "refused"},   {"int", U'-', "refused"}, {"int", kBackspace, "BS"},
      {"int", U' ', "refused"},  {"inthex", U'a', "A"},      {"inthex", U'F', "F"},    {"inthex", U'g', "refused"},
      {"inthex", U'9', "9"},     {"hex", U'a', "A"},         {"hex", U'f', "F"},       {"hex", U'z', "refused"},
      {"hex", U'G', "refused"},  {"hex", U'0', "0"},         {"hex", kBackspace, "BS"}, {"float,", U'.', ","},
      {"float,", U',', ","},     {"float,", U'3', "3"},      {"float,", U'e', "refused"}, {"float,", U'-', "refused"},
      {"float.", U',', "."},     {"float.", kBackspace, "BS"},
  };
  for (const Case& c : cases) {
    const std::string rule = c.rule;
    std::optional<char32_t> r;
    if (rule == "int") r = IntKeyRule(c.key, false);
    if (rule == "inthex") r = IntKeyRule(c.key, true);
    if (rule == "hex") r = HexKeyRule(c.key);
    if (rule == "float,") r = FloatKeyRule(c.key, U',');
    if (rule == "float.") r = FloatKeyRule(c.key, U'.');
    EXPECT_EQ(Key(r), c.expected) << rule << " key " << uint32_t(c.key);
  }
}

TEST(InputRules, AfterKeyRules) {
  struct Case {
    const char* text;
    std::optional<std::string> octet, word;
  };
  // An empty optional means the text stays as typed. Values over 255 become 255, and values over
  // 65535 become their remainder after dividing by 65535, so 70000 gives 4465 and 131070 = 2·65535
  // gives 0. Empty or non-numeric text is left alone.
  const Case cases[] = {
      {"0", {}, {}},
      {"255", {}, {}},
      {"256", "255", {}},
      {"300", "255", {}},
      {"0300", "255", {}},
      {"", {}, {}},
      {"25a", {}, {}},
      {"65535", "255", {}},
      {"65536", "255", "1"},
      {"70000", "255", "4465"},
      {"131070", "255", "0"},
      {"99999999999999999999", "255", "11529"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Int256AfterKey(c.text), c.octet) << c.text;
    EXPECT_EQ(Int65535AfterKey(c.text), c.word) << c.text;
  }
}

TEST(InputRules, DeviceIdGivesMacBytesThreeToSix) {
  using M = std::array<std::string, 4>;
  // The text is read as a signed 32-bit ID and its four bytes are shown as hex, most significant
  // first; 123456 is 0x0001E240.
  EXPECT_EQ(DeviceIdMacTexts("123456", 7), (M{"00", "01", "E2", "40"}));
  EXPECT_EQ(DeviceIdMacTexts("-1", 7), (M{"FF", "FF", "FF", "FF"}));
  // Not a 32-bit number: the bytes of the configuration's ID.
  EXPECT_EQ(DeviceIdMacTexts("", 0x0A0B0C0D), (M{"0A", "0B", "0C", "0D"}));
  EXPECT_EQ(DeviceIdMacTexts("4294967296", 0x01020304), (M{"01", "02", "03", "04"}));
  EXPECT_EQ(DeviceIdMacTexts("12 3", 0x01020304), (M{"01", "02", "03", "04"}));
}

TEST(InputRules, StrictConversions) {
  // The text must be only an optional sign and decimal digits, within the given range; leading
  // zeros are allowed, but spaces, exponents and prefixes are not.
  EXPECT_EQ(StrictDecimal("12", 0, 255), 12);
  EXPECT_EQ(StrictDecimal("-5", -10, 10), -5);
  EXPECT_EQ(StrictDecimal("+7", 0, 10), 7);
  EXPECT_EQ(StrictDecimal("007", 0, 10), 7);
  EXPECT_EQ(StrictDecimal("4294967295", 0, 4294967295LL), 4294967295LL);
  for (const char* bad : {"", " 12", "12 ", "1e3", "0x10", "-", "256", "-1", "99999999999999999999999"})
    EXPECT_FALSE(StrictDecimal(bad, 0, 255)) << bad;

  EXPECT_EQ(StrictHex("ff", 255), 255u);
  EXPECT_EQ(StrictHex("0A", 255), 10u);
  // "100" is 256, which is above the limit.
  for (const char* bad : {"", "1G", "100", " 1"}) EXPECT_FALSE(StrictHex(bad, 255)) << bad;

  // Only the given separator counts as a decimal point, and "3." with no fraction digits is
  // accepted.
  EXPECT_EQ(StrictFloat("12,5", U','), 12.5f);
  EXPECT_EQ(StrictFloat("-0,25", U','), -0.25f);
  EXPECT_EQ(StrictFloat("7", U','), 7.0f);
  EXPECT_EQ(StrictFloat("3.", U'.'), 3.0f);
  for (const char* bad : {"12.5", ",", "", "1e5", "nan", "1,2,3", " 1"}) EXPECT_FALSE(StrictFloat(bad, U',')) << bad;
  EXPECT_FALSE(StrictFloat("1" + std::string(50, '0'), U'.'));  // beyond a Single
}

TEST(InputRules, DecimalFormat) {
  // The second and third arguments act as the fewest and most decimals shown: 12.34567 rounds to
  // four decimals, 3.25 keeps two, and a tiny negative value rounds to 0.0 without a sign.
  EXPECT_EQ(FormatDecimal(24.0f, 1, 4, U'.'), "24.0");
  EXPECT_EQ(FormatDecimal(24.0f, 1, 4, U','), "24,0");
  EXPECT_EQ(FormatDecimal(12.34567f, 1, 4, U'.'), "12.3457");
  EXPECT_EQ(FormatDecimal(0.1f, 1, 4, U'.'), "0.1");
  EXPECT_EQ(FormatDecimal(3.25f, 1, 4, U'.'), "3.25");
  EXPECT_EQ(FormatDecimal(-0.00001, 1, 4, U'.'), "0.0");
  EXPECT_EQ(FormatDecimal(1.57, 2, 2, U','), "1,57");
  EXPECT_EQ(FormatDecimal(std::nan(""), 1, 4, U'.'), "NAN");
  EXPECT_EQ(FormatDecimal(-std::numeric_limits<double>::infinity(), 1, 4, U'.'), "-INF");
}

TEST(EditorRules, PageChoice) {
  struct Case {
    int data;
    std::optional<uint16_t> version;
    int page, sub;
  };
  // Data values 1 to 4 pick page data − 1, and any value from 5 to 5000 stays on page 4; 5001 and
  // 5002 choose modem sub-pages 1 and 2, 5002 moves to sub-page 3 from version 400, and 0 gives no
  // page.
  const Case cases[] = {
      {1, {}, 0, 0},    {2, {}, 1, 0},     {4, {}, 3, 0},      {5, {}, 4, 0},      {5000, {}, 4, 0},
      {5001, 412, 4, 1}, {5002, {}, 4, 2}, {5002, 399, 4, 2}, {5002, 400, 4, 3}, {6, 400, 5, 0},
      {7, {}, 6, 0},    {8, {}, 7, 0},     {0, {}, -1, 0},
  };
  for (const Case& c : cases) {
    const PageChoice p = ChoosePage(c.data, c.version);
    EXPECT_EQ(p.page, c.page) << c.data;
    EXPECT_EQ(p.modemSubPage, c.sub) << c.data;
  }
  EXPECT_STREQ(ListeningNodeText(399), "Listening");
  EXPECT_STREQ(ListeningNodeText(400), "SMS configuration");
}

TEST(EditorRules, DeviceTypesAndTexts) {
  EXPECT_TRUE(EditorServesDeviceType(1));
  EXPECT_TRUE(EditorServesDeviceType(10));
  EXPECT_FALSE(EditorServesDeviceType(2));
  EXPECT_EQ(OtherProgramMessage(2), "You need execute \"Selvane konfiguratorius\" program");
  EXPECT_EQ(OtherProgramMessage(3), "You need execute \"Brel Quillet configurator\" program");
  for (uint16_t t : {0, 4, 11, 65535}) EXPECT_EQ(OtherProgramMessage(t), "You need execute program") << t;

  // The version text is 1, then the separator, then 57, then the version as three digits; 5 gives
  // 1.57005.
  EXPECT_EQ(DeviceVersionText(412, U','), "1,57412");
  EXPECT_EQ(DeviceVersionText(5, U'.'), "1.57005");
  // Status words print as eight upper-case hex digits with leading zeros.
  EXPECT_EQ(StatusWordText(0xAB), "000000AB");
  EXPECT_EQ(StatusWordText(0xDEADBEEF), "DEADBEEF");

  auto when = [](int y, int mo, int d, int h, int mi, int s) {
    TDevDateTime t;
    t.set(TDevDateTime::year, y);
    t.set(TDevDateTime::month, mo);
    t.set(TDevDateTime::days, d);
    t.set(TDevDateTime::hours, h);
    t.set(TDevDateTime::minutes, mi);
    t.set(TDevDateTime::seconds, s);
    return DevDateTimeText(t);
  };
  // Dates print as year.month.day hour:minute:second with two-digit parts; a date that cannot
  // exist, such as 29 February 2023, month 13, hour 24 or all zeros, gives an empty text.
  EXPECT_EQ(when(2024, 2, 29, 7, 5, 9), "2024.02.29 07:05:09");
  EXPECT_EQ(when(2023, 2, 29, 7, 5, 9), "");
  EXPECT_EQ(when(2024, 13, 1, 0, 0, 0), "");
  EXPECT_EQ(when(2024, 1, 1, 24, 0, 0), "");
  EXPECT_EQ(when(0, 0, 0, 0, 0, 0), "");
}

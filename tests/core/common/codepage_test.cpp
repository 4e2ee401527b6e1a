#include "core/common/codepage.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarn;

namespace {

TEST(Codepage, LithuanianLettersRoundTrip) {
  const std::string utf8 = "ĄČĘĖĮŠŲŪŽąčęėįšųūž";
  const std::string device = "\xC0\xC8\xC6\xCB\xC1\xD0\xD8\xDB\xDE\xE0\xE8\xE6\xEB\xE1\xF0\xF8\xFB\xFE";
  EXPECT_EQ(Utf8ToDeviceText(utf8), device);
  EXPECT_EQ(DeviceTextToUtf8(device), utf8);
}

TEST(Codepage, EveryByteComesBackUnchanged) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  EXPECT_EQ(Utf8ToDeviceText(DeviceTextToUtf8(all)), all);
}

TEST(Codepage, OtherBalticAndSymbolCharacters) {
  struct {
    const char* utf8;
    const char* device;
  } cases[] = {
      {"€", "\x80"}, {"Ķīļņō", "\xCD\xEE\xEF\xF2\xF4"}, {"Ææ Øø", "\xAF\xBF \xA8\xB8"},
      {"°C", "\xB0" "C"}, {"–—", "\x96\x97"}, {"™", "\x99"}, {"ÄÖÜßäöü", "\xC4\xD6\xDC\xDF\xE4\xF6\xFC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToDeviceText(c.utf8), c.device) << c.utf8;
    EXPECT_EQ(DeviceTextToUtf8(c.device), c.utf8) << c.utf8;
  }
}

TEST(Codepage, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  struct {
    std::string utf8;
    std::string device;
  } cases[] = {
      {"Привет", "??????"},            // Cyrillic
      {"日本", "??"},                  // 3-byte sequences
      {"a\xF0\x9F\x98\x80" "b", "a?b"},  // 4-byte sequence (emoji)
      {"\xC3", "?"},                   // truncated sequence
      {"\xC3(", "?("},                 // bad continuation
      {"\xC0\xAF", "??"},              // overlong
      {"\xED\xA0\x80", "???"},         // surrogate
      {"\x80x", "?x"},                 // stray continuation
      {"ĀŁ\xFF", "\xC2\xD9?"},         // invalid lead byte after good ones
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToDeviceText(c.utf8), c.device);
}

TEST(Codepage, UnassignedBytesComeBackButUnknownCharactersDoNot) {
  // 0x81, 0xA1, 0xA5 have no character in the code page; read and written
  // again they are the same bytes.
  EXPECT_EQ(DeviceTextToUtf8("\x81"), "\xC2\x81");
  EXPECT_EQ(Utf8ToDeviceText("\xC2\x81"), "\x81");
  EXPECT_EQ(Utf8ToDeviceText(DeviceTextToUtf8("\xA1\xA5")), "\xA1\xA5");
  // The Latin-1 characters at those positions are not in the code page.
  EXPECT_EQ(Utf8ToDeviceText("¡¥"), "??");
}

}  // namespace

#pragma once
// The test window's rules that need no window: the send text parsed into
// bytes, the key filter of HEX mode, the period list, the sample requests,
// the text rendering of the traffic pane and the masked form of the send
// text in the settings file.
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// With hex: every character that is not a hexadecimal digit is removed,
// the rest is taken two digits at a time (an odd last digit forms a byte by
// itself). Without: each character (UTF-16 code unit) is one byte, its low
// byte. At most maxBytes bytes.
std::vector<uint8_t> ParseSendText(const std::u16string& text, bool hex, std::size_t maxBytes = 20001);

// HEX mode keys: a-z become upper case; anything but backspace, space, 0-9
// and A-F is dropped (returns 0).
char16_t FilterHexKey(char16_t key);

// The pane's text of a chunk: with hex, two upper-case digits and a space
// per byte; otherwise 10, 13 and 32..127 as themselves and the rest ".".
std::string TestPaneText(const uint8_t* data, std::size_t size, bool hex);

// "10 ms" .. "10000 ms" by list index; 2000 for an index outside the list.
constexpr int kTestPeriodsMs[] = {10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
constexpr int kTestDefaultPeriodIndex = 7;
int TestPeriodMs(int index);

struct TestSample {
  const char* name;
  const char* text;
  bool hex;
};
// The "Default protocol" list.
const std::vector<TestSample>& TestSamples();

// The send text as the settings file keeps it: each character's low byte
// XORed with the transport mask (the same call reads it back).
std::u16string MaskSendText(const std::u16string& text);

}  // namespace tarn

/*
 * Turns the test window's send text into bytes and received bytes into pane text, filters keys in
 * HEX mode, maps a period index to milliseconds, serves the fixed sample requests and masks the
 * send text for storage. Nothing here keeps state except the sample list, which is built on the
 * first call and then returned by reference.
 */
#include "core/shell/test_window_rules.h"

#include "core/link/frame.h"
#include "core/link/traffic_log.h"

namespace tarn {

namespace {
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}
}  // namespace

std::vector<uint8_t> ParseSendText(const std::u16string& text, bool hex, std::size_t maxBytes) {
  std::vector<uint8_t> out;
  if (!hex) {
    for (char16_t c : text) {
      if (out.size() >= maxBytes) break;
      out.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    return out;
  }
  // Non-hex characters are dropped before pairing, so "1 2 3" and "123" both give bytes 0x12 and
  // 0x03: the pairs are taken from the list of digits, not from the text.
  std::vector<int> digits;
  for (char16_t c : text)
    if (HexValue(c) >= 0) digits.push_back(HexValue(c));
  for (std::size_t i = 0; i < digits.size() && out.size() < maxBytes; i += 2) {
    if (i + 1 < digits.size()) out.push_back(static_cast<uint8_t>(digits[i] << 4 | digits[i + 1]));
    else out.push_back(static_cast<uint8_t>(digits[i]));
  }
  return out;
}

char16_t FilterHexKey(char16_t key) {
  if (key >= u'a' && key <= u'z') key = static_cast<char16_t>(key - u'a' + u'A');
  if (key == u'\b' || key == u' ' || (key >= u'0' && key <= u'9') || (key >= u'A' && key <= u'F')) return key;
  return 0;
}

std::string TestPaneText(const uint8_t* data, std::size_t size, bool hex) {
  if (hex) return TrafficText(data, size, true);
  std::string t;
  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    t += (b == 10 || b == 13 || (b >= 32 && b <= 127)) ? static_cast<char>(b) : '.';
  }
  return t;
}

int TestPeriodMs(int index) {
  const int n = static_cast<int>(sizeof kTestPeriodsMs / sizeof kTestPeriodsMs[0]);
  // An index outside the table falls back to entry kTestDefaultPeriodIndex (7), which is 2000 ms,
  // so both -1 and 10 give 2000.
  return index >= 0 && index < n ? kTestPeriodsMs[index] : kTestPeriodsMs[kTestDefaultPeriodIndex];
}

const std::vector<TestSample>& TestSamples() {
  static const std::vector<TestSample> list = {
      {"QVS-3,QVU-4,M-Bus;QVM-1-M", "10 5B FE 59 16", true},
      {"QVM-1M",
       "68 00 2A 68 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 20 0F C2 3D 16",
       true},
      {"QVU-1M",
       "68 00 22 68 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 20 00 EB 14 16", true},
      {"QVU-01SF", "AA 38 30 30 30 30 30 30 30 30 30 30 30 30 30 30 30 35 38 30 30 30 30 33 35 0D", true},
      {"Tarnwell", "3E 3E 00 00 15 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 08 00 02 5F 45 00 11", true},
      {"Multical", "/#2", false},
  };
  return list;
}

std::u16string MaskSendText(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  // Only the low byte is kept, so applying the mask twice gives back each character cut to 8 bits,
  // not the wider original.
  for (char16_t c : text) out.push_back(static_cast<char16_t>((c & 0xFF) ^ kTcpMask));
  return out;
}

}  // namespace tarn

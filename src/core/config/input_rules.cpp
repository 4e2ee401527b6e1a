/*
 * Provides the rules the number boxes apply, as plain text functions. Key rules filter one typed
 * character; after-key rules rewrite the whole text once a key has changed it. The Strict*
 * functions convert box texts back to values when pages are taken back. FormatDecimal and HexByte
 * render values for display, and Utf8Char lets a locale decimal separator of any width be compared
 * with and inserted into UTF-8 text.
 */
#include "core/config/input_rules.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tarn {

namespace {

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
char32_t Upper(char32_t c) { return (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c; }

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits with the leading zeros dropped ("" for zero).
std::string Significant(const std::string& digits) {
  // Leading zeros are dropped so that the length comparisons in the callers measure magnitude; an
  // all-zero text leaves "".
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == '0') ++i;
  return digits.substr(i);
}

}  // namespace

std::string Utf8Char(char32_t c) {
  std::string out;
  // Standard UTF-8 ranges: one byte below 0x80, two below 0x800, three below 0x10000, otherwise
  // four.
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

std::optional<char32_t> IntKeyRule(char32_t key, bool hexAllowed) {
  // Backspace and digits pass unchanged; only hex letters are upper-cased, so 'b' becomes 'B' when
  // hexAllowed.
  if (key == kBackspace || IsDigit(key)) return key;
  if (hexAllowed) {
    const char32_t u = Upper(key);
    if (u >= U'A' && u <= U'F') return u;
  }
  return std::nullopt;
}

std::optional<char32_t> HexKeyRule(char32_t key) {
  // Upper-casing first lets lower-case hex letters pass; backspace is unaffected because it is not
  // a letter.
  const char32_t u = Upper(key);
  if (u == kBackspace || IsDigit(u) || (u >= U'A' && u <= U'F')) return u;
  return std::nullopt;
}

std::optional<char32_t> FloatKeyRule(char32_t key, char32_t decimalSeparator) {
  // Both ',' and '.' become the separator, so with ',' as separator typing '.' inserts ','.
  if (key == U',' || key == U'.') key = decimalSeparator;
  if (key == kBackspace || IsDigit(key) || key == decimalSeparator) return key;
  return std::nullopt;
}

std::optional<std::string> Int256AfterKey(const std::string& text) {
  // Empty or non-digit text is left alone, since the key rules already decide what may be typed.
  if (!AllDigits(text)) return std::nullopt;
  const std::string s = Significant(text);
  // Comparing same-length digit strings as text orders them numerically; "0300" becomes "300",
  // which is 3 digits and at least "256", giving "255".
  if (s.size() > 3 || (s.size() == 3 && s >= "256")) return std::string("255");
  return std::nullopt;
}

std::optional<std::string> Int65535AfterKey(const std::string& text) {
  if (!AllDigits(text)) return std::nullopt;
  const std::string s = Significant(text);
  // Values of at most five significant digits up to 65535 are left alone; the string compare is
  // numeric because lengths match.
  if (s.size() < 5 || (s.size() == 5 && s <= "65535")) return std::nullopt;
  unsigned long rem = 0;
  // The remainder is taken digit by digit, so no length overflows; "131070" ends at 0 and "65536"
  // at 1.
  for (char c : s) rem = (rem * 10 + unsigned(c - '0')) % 65535u;
  return std::to_string(rem);
}

std::array<std::string, 4> DeviceIdMacTexts(const std::string& idText, int32_t currentId) {
  // The text is read as a signed 32-bit value and cast to unsigned, keeping the bit pattern: "-1"
  // gives FF FF FF FF.
  const auto v = StrictDecimal(idText, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  const uint32_t id = static_cast<uint32_t>(v ? static_cast<int32_t>(*v) : currentId);
  return {HexByte(uint8_t(id >> 24)), HexByte(uint8_t(id >> 16)), HexByte(uint8_t(id >> 8)), HexByte(uint8_t(id))};
}

std::optional<long long> StrictDecimal(const std::string& text, long long min, long long max) {
  std::size_t i = 0;
  bool negative = false;
  // Only one leading sign is taken; "-" alone leaves no digits and is refused.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const std::string digits = text.substr(i);
  if (!AllDigits(digits)) return std::nullopt;
  const std::string s = Significant(digits);
  // Eighteen significant digits always fit in long long, so stoll cannot overflow here.
  if (s.size() > 18) return std::nullopt;  // beyond every field width
  long long v = s.empty() ? 0 : std::stoll(s);
  // "-0" and "+007" give 0 and 7.
  if (negative) v = -v;
  if (v < min || v > max) return std::nullopt;
  return v;
}

std::optional<unsigned long> StrictHex(const std::string& text, unsigned long max) {
  // At most eight digits keeps v within 32 bits, which unsigned long always holds.
  if (text.empty() || text.size() > 8) return std::nullopt;
  unsigned long v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return std::nullopt;
    v = v * 16 + unsigned(d);
  }
  if (v > max) return std::nullopt;
  return v;
}

std::optional<float> StrictFloat(const std::string& text, char32_t decimalSeparator) {
  const std::string sep = Utf8Char(decimalSeparator);
  std::string plain;  // the same number with '.' as separator, for strtod
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) plain += text[i++];
  int digits = 0;
  bool seenSeparator = false;
  while (i < text.size()) {
    if (text[i] >= '0' && text[i] <= '9') {
      plain += text[i++];
      ++digits;
    } else if (!seenSeparator && text.compare(i, sep.size(), sep) == 0) {
      plain += '.';
      i += sep.size();
      seenSeparator = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  errno = 0;
  const double d = std::strtod(plain.c_str(), nullptr);
  // Finite doubles beyond the float range are refused rather than turned into infinity by the
  // cast.
  if (errno == ERANGE || !std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
    return std::nullopt;
  return static_cast<float>(d);
}

std::string FormatDecimal(double value, int minDecimals, int maxDecimals, char32_t decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buf[400];
  // Rounds at maxDecimals first. For 1.5 with 1 and 4 this gives "1.5000", trimmed to "1.5"; 2.0
  // with 0 and 4 trims to "2." and then "2".
  std::snprintf(buf, sizeof buf, "%.*f", maxDecimals, value);
  std::string s = buf;
  const std::size_t dot = s.find('.');
  if (dot == std::string::npos) return s;
  std::size_t keep = s.size();
  while (keep > dot + 1 + std::size_t(minDecimals) && s[keep - 1] == '0') --keep;
  s.resize(keep);
  // An empty fraction would leave a bare separator, so it is dropped.
  if (s.back() == '.') s.pop_back();
  const std::size_t at = s.find('.');
  if (at != std::string::npos) s.replace(at, 1, Utf8Char(decimalSeparator));
  // For example, -0.001 with two decimals prints "-0.00"; only when no digit 1 to 9 remains is the
  // sign removed.
  if (s == "-0" || s.rfind("-0" + Utf8Char(decimalSeparator), 0) == 0) {
    // A negative value that rounds to zero reads without the sign.
    bool allZero = true;
    for (char c : s)
      if (c >= '1' && c <= '9') allZero = false;
    if (allZero) s.erase(0, 1);
  }
  return s;
}

std::string HexByte(uint8_t b) {
  static const char kDigits[] = "0123456789ABCDEF";
  // High nibble first, so 0x0A gives "0A".
  return std::string{kDigits[b >> 4], kDigits[b & 15]};
}

}  // namespace tarn

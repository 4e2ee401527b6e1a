/*
 * Converts between edit-box texts and values: decimals with a caller-given separator, doubles
 * rounded half to even into int64_t, and four-part dotted addresses. ParseDecimal checks the
 * grammar itself and passes a rewritten C-form string to std::from_chars. Trimming drops only
 * spaces and tabs, so any other whitespace makes a text invalid.
 */
#include "core/modules/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace tarn {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Removes blanks at both ends.
std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::optional<double> ParseDecimal(const std::string& text, char decimalSeparator) {
  const std::string t = trimmed(text);
  // Validate the grammar and build the C form (sign '-' only, point '.').
  std::string c;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    // A leading '+' is dropped rather than copied because std::from_chars does not accept it; '-'
    // is kept.
    if (t[i] == '-') c += '-';
    ++i;
  }
  // Integer and fraction digits are counted together, so ".5" and "5." pass while "." alone fails.
  std::size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) c += t[i++], ++digits;
  // An 'e' or 'E' separator is refused here so the exponent marker is never taken as a decimal
  // point.
  if (i < t.size() && t[i] == decimalSeparator && decimalSeparator != 'e' && decimalSeparator != 'E') {
    c += '.';
    ++i;
    while (i < t.size() && isDigit(t[i])) c += t[i++], ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
    std::size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) c += t[i++], ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;

  double v = 0;
  const auto r = std::from_chars(c.data(), c.data() + c.size(), v, std::chars_format::general);
  // from_chars reports out of range for texts like "1e999", which then give nothing.
  if (r.ec != std::errc() || r.ptr != c.data() + c.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string FormatPlainDecimal(double value, char decimalSeparator) {
  if (!std::isfinite(value)) return std::string();
  if (value == 0) return "0";  // also -0
  char buf[400];
  std::to_chars_result r;
  // Whole values below 9e15 print through long long, so 24.0 gives "24"; the rest use shortest
  // fixed digits, so -5.5 gives "-5.5".
  if (value == std::trunc(value) && std::fabs(value) < 9.0e15) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
  } else {
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  }
  if (r.ec != std::errc()) return std::string();
  std::string s(buf, r.ptr);
  for (char& ch : s)
    if (ch == '.') ch = decimalSeparator;
  return s;
}

std::optional<int64_t> RoundHalfEven(double value) {
  if (std::isnan(value)) return std::nullopt;
  // 2^63 is exactly representable; anything at or past it is clamped.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<int64_t>::min();
  double r = std::floor(value);
  const double frac = value - r;
  // Ties go to the even neighbour: 2.5 floors to 2 and stays there since fmod is 0, while 3.5
  // floors to 3 with fmod 1 and becomes 4.
  if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0)) r += 1;
  if (r >= kLimit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(r);
}

std::optional<std::array<uint8_t, 4>> ParseDottedAddress(const std::string& text) {
  const std::string t = trimmed(text);
  std::array<uint8_t, 4> out{};
  std::size_t part = 0, i = 0;
  while (true) {
    unsigned acc = 0;
    std::size_t digits = 0;
    while (i < t.size() && isDigit(t[i])) {
      // Reducing at each step keeps acc below 256, so long digit runs cannot overflow; "300" goes
      // 3, 30, then 300 mod 256 = 44.
      acc = (acc * 10 + unsigned(t[i] - '0')) % 256;
      ++digits;
      ++i;
    }
    if (digits == 0) return std::nullopt;
    out[part++] = uint8_t(acc);
    if (part == 4) break;
    if (i >= t.size() || t[i] != '.') return std::nullopt;
    ++i;
  }
  if (i != t.size()) return std::nullopt;
  return out;
}

std::string FormatDottedAddress(const uint8_t* p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
  return buf;
}

}  // namespace tarn

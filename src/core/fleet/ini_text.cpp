/*
 * Decides whether list file bytes are UTF-8 and, when they are not, converts them from the device
 * code page. Also flattens values to single lines and detects text before the first section line,
 * which the INI reader would put in a nameless head section.
 */
#include "core/fleet/ini_text.h"

#include <cstdint>

#include "core/common/codepage.h"

namespace tarn {

namespace {

// A strict check. The lead byte gives the number of continuation bytes (1 to 3), each must be
// 10xxxxxx, and the decoded value must not be overlong, a surrogate or past U+10FFFF. ASCII and
// empty text pass.
bool IsUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails: with n = 2 at index i, bytes i+1 and i+2
    // must exist, so i+2 must be below size.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string IniTextToUtf8(const std::string& bytes) { return IsUtf8(bytes) ? bytes : DeviceTextToUtf8(bytes); }

std::string OneLineText(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

bool HasStrayHeadLines(const std::string& bytes) {
  // Skips a UTF-8 byte order mark, then looks only at the first line, trimmed of spaces, tabs and
  // a trailing CR. It is a section line when it has at least two characters and starts with '['
  // and ends with ']'. Empty text, or a mark alone, has no head lines.
  const std::size_t from = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (from >= bytes.size()) return false;
  const std::size_t nl = bytes.find('\n', from);
  std::size_t b = from, e = nl == std::string::npos ? bytes.size() : nl;
  while (b < e && (bytes[b] == ' ' || bytes[b] == '\t')) ++b;
  while (e > b && (bytes[e - 1] == ' ' || bytes[e - 1] == '\t' || bytes[e - 1] == '\r')) --e;
  return !(e - b >= 2 && bytes[b] == '[' && bytes[e - 1] == ']');
}

}  // namespace tarn

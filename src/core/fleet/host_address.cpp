/*
 * Checks host text by splitting it at dots into labels and testing each label. IsValidHost sends a
 * text whose last label is all digits to the IPv4 test, and checks every other text label by label
 * against the name rules.
 */
#include "core/fleet/host_address.h"

#include <vector>

namespace tarn {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits at every dot and keeps empty pieces: "a..b" gives "a", "", "b" and "" gives one empty
// label, so a doubled, leading or trailing dot fails the label tests that follow.
std::vector<std::string> Labels(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    out.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

bool IsLabel(const std::string& l) {
  if (l.empty() || l.size() > 63 || l.front() == '-' || l.back() == '-') return false;
  for (char c : l)
    if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
  return true;
}

}  // namespace

bool IsIPv4Text(const std::string& text) {
  const std::vector<std::string> parts = Labels(text);
  if (parts.size() != 4) return false;
  for (const std::string& p : parts) {
    // The length and leading-zero tests come first, so stoi only ever sees one to three digits.
    // "256" passes them and is refused on the next line, while "010" is refused here.
    if (!AllDigits(p) || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return false;
    if (std::stoi(p) > 255) return false;
  }
  return true;
}

bool IsValidHost(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  const std::vector<std::string> labels = Labels(text);
  // Labels never returns an empty vector, so back() is defined. "pump7.local" ends in a letter
  // label and goes on; "1.2.3" goes to IsIPv4Text and fails with three parts.
  if (AllDigits(labels.back())) return IsIPv4Text(text);
  for (const std::string& l : labels)
    if (!IsLabel(l)) return false;
  return true;
}

}  // namespace tarn

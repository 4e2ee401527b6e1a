#pragma once
// What the number boxes of the settings pages let through, and how their
// texts become field values again. The boxes only call these; the rules are
// plain text functions so they hold the same for every box and every page.
//
// Key rules look at one typed character: they give the character to insert
// (possibly changed, e.g. to upper case) or nothing when the key is refused.
// Backspace (8) always passes. After-key rules look at the whole text once a
// key has changed it and give the replacement text, or nothing when the text
// stays as it is.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarn {

constexpr char32_t kBackspace = 8;

// Number boxes: backspace and 0-9; with hexAllowed (the selected module is one
// whose numbers are entered in hexadecimal) also A-F, a-f turned upper case.
std::optional<char32_t> IntKeyRule(char32_t key, bool hexAllowed);
// Hexadecimal boxes (MAC bytes, module boxes): a-z turned upper case, then
// backspace, 0-9 and A-F.
std::optional<char32_t> HexKeyRule(char32_t key);
// Decimal number boxes: ',' and '.' become the locale's separator; backspace,
// 0-9 and that separator pass.
std::optional<char32_t> FloatKeyRule(char32_t key, char32_t decimalSeparator);

// Octet boxes: a value of 256 or more becomes "255".
std::optional<std::string> Int256AfterKey(const std::string& text);
// Ports and periods: a value above 65535 becomes its remainder after division
// by 65535 (65536 -> "1", 131070 -> "0"). Texts of any length are handled.
std::optional<std::string> Int65535AfterKey(const std::string& text);

// "Device ID": the MAC bytes 3-6 shown for the box's text, as two upper-case
// hexadecimal digits each, most significant byte first. A text that is not a
// 32-bit number gives the bytes of currentId instead.
std::array<std::string, 4> DeviceIdMacTexts(const std::string& idText, int32_t currentId);

// Strict conversions used when the pages are taken back: an optional sign and
// decimal digits only (no spaces, no prefix); nothing when the text is not a
// number or lies outside [min, max].
std::optional<long long> StrictDecimal(const std::string& text, long long min, long long max);
// One to eight hexadecimal digits (either case), at most max.
std::optional<unsigned long> StrictHex(const std::string& text, unsigned long max);
// Optional sign, digits, optionally the separator and more digits; at least
// one digit. Nothing for anything else (spaces, exponents, NaN) or a value a
// Single cannot hold.
std::optional<float> StrictFloat(const std::string& text, char32_t decimalSeparator);

// Fixed-decimal text with at least minDecimals and at most maxDecimals
// decimals, trailing zeros beyond minDecimals dropped ("#0.0###" is 1, 4;
// "#0.00" is 2, 2). Not-a-number and infinities read "NAN", "INF", "-INF".
std::string FormatDecimal(double value, int minDecimals, int maxDecimals, char32_t decimalSeparator);

// Two upper-case hexadecimal digits.
std::string HexByte(uint8_t b);

// UTF-8 of one character.
std::string Utf8Char(char32_t c);

}  // namespace tarn

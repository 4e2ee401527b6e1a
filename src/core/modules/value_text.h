#pragma once
// Number and address texts of the module editors. Nothing here reads the
// process locale: the decimal separator is an argument, so the same text
// converts the same way on every machine and in every test.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarn {

// A decimal number as an edit box holds it: optional blanks around it, an
// optional sign, digits with at most one decimal separator (at least one
// digit in all), an optional exponent (e or E, optional sign, digits).
// Anything else (empty text, letters, "inf", thousands separators, a value
// beyond the range of double) gives nothing.
std::optional<double> ParseDecimal(const std::string& text, char decimalSeparator);

// Plain decimal notation, never an exponent: a whole value without a decimal
// part ("24", "-3"), otherwise the shortest digits that read back as the same
// double ("0.5", "-5.5"). Non-finite values give "".
std::string FormatPlainDecimal(double value, char decimalSeparator);

// Nearest integer, halves to the even neighbour (2.5 -> 2, -5.5 -> -6),
// clamped to the range of int64_t. NaN gives nothing.
std::optional<int64_t> RoundHalfEven(double value);

// "a.b.c.d": exactly four parts of decimal digits (blanks around the whole
// text are allowed), each taken modulo 256, first part first.
std::optional<std::array<uint8_t, 4>> ParseDottedAddress(const std::string& text);
std::string FormatDottedAddress(const uint8_t* fourBytes);

}  // namespace tarn

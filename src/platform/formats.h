#pragma once
// The process-wide number formats (decimal comma, thousands dot) and the
// rounding rules that go with them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kerv {

// Process-wide separators and defaults, fixed at start.
inline constexpr char kDecimalSeparator = ',';
inline constexpr char kThousandSeparator = '.';
inline constexpr char kDateSeparator = '.';
inline constexpr char kTimeSeparator = ':';
inline constexpr std::string_view kShortDateFormat = "dd/mm/yyyy";  // '/' is the date separator
inline constexpr std::string_view kLongTimeFormat = "hh:mm:ss";     // ':' is the time separator
inline constexpr int kCurrencyDecimals = 2;

/// General number format: the shortest text with at most 15 significant digits,
/// decimal comma, no thousands separator; exponent form ("1E20", "-1,5E-6")
/// from 1E15 up and below 0,0001. NaN and infinities give "NAN", "INF", "-INF".
std::string formatGeneral(double value);

/// Fixed decimals without grouping, like the picture "0.00" (decimals = 2):
/// 1234.5 -> "1234,50". Halves of the last place go away from zero.
std::string formatFixed(double value, int decimals);

/// Fixed decimals with thousands dots, like the picture "#,##0.00":
/// 1234567.891 -> "1.234.567,89".
std::string formatNumber(double value, int decimals);

/// Currency text: 18 significant digits, the process currency decimals and
/// thousands dots, without a currency symbol: 1234.5 -> "1.234,50".
std::string formatCurrency(double value);

/// Decimal text to a number. Blanks around it are ignored; the decimal
/// separator may be ',' or '.' (at most one); an exponent "E[+-]n" is allowed.
/// Anything else (grouping, empty text, overflow) gives no value.
std::optional<double> parseDecimal(std::string_view text);

/// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Values
/// beyond the 64-bit range saturate; NaN gives 0.
std::int64_t roundHalfEven(double value);

/// Money to 2 decimals: halves go away from zero, and a value a hair below a
/// half (binary noise, e.g. 1.005) still rounds up.
double roundMoney(double value);

}  // namespace kerv

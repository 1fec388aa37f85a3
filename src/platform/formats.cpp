#include "platform/formats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kerv {
namespace {

// Digits of the binary value are taken to 18 places first and then rounded
// half-up to the wanted length, so binary noise beyond the 18th digit never
// decides a rounding.
constexpr int kRawDigits = 18;
constexpr int kGeneralPrecision = 15;
constexpr int kCurrencyPrecision = 18;

// value = 0.d1 d2 ... dn x 10^exponent; no trailing zero digits; n = 0 for zero.
struct Decimal {
  char digits[kRawDigits + 1] = {};
  int count = 0;
  int exponent = 0;
  bool negative = false;

  // Keeps the first `keep` digits, rounding the rest half away from zero.
  void roundTo(int keep) {
    if (keep >= count) return;
    if (keep < 0) {
      count = 0;
      return;
    }
    const bool up = digits[keep] >= '5';
    count = keep;
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[i] == '9') --i;
      if (i < 0) {  // all nines (or nothing kept): carries into a new leading 1
        digits[0] = '1';
        count = 1;
        ++exponent;
      } else {
        ++digits[i];
        count = i + 1;
      }
    }
    while (count > 0 && digits[count - 1] == '0') --count;
  }

  char digitAt(int i) const { return i >= 0 && i < count ? digits[i] : '0'; }
};

Decimal decompose(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  char buf[40];
  // "d.ddddddddddddddddde+XX"
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                           kRawDigits - 1);
  const char* p = buf;
  for (; p != res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  int exp10 = 0;
  std::from_chars(*(p + 1) == '+' ? p + 2 : p + 1, res.ptr, exp10);
  d.exponent = exp10 + 1;
  while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

std::string special(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

std::string general(double value, int precision) {
  if (!std::isfinite(value)) return special(value);
  Decimal d = decompose(value);
  d.roundTo(precision);
  if (d.count == 0) return "0";
  std::string out;
  if (d.negative) out += '-';
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.count > 1) {
      out += kDecimalSeparator;
      out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
    }
    out += 'E';
    out += std::to_string(d.exponent - 1);
  } else if (d.exponent <= 0) {
    out += '0';
    out += kDecimalSeparator;
    out.append(static_cast<std::size_t>(-d.exponent), '0');
    out.append(d.digits, static_cast<std::size_t>(d.count));
  } else {
    for (int i = 0; i < d.exponent; ++i) out += d.digitAt(i);
    if (d.count > d.exponent) {
      out += kDecimalSeparator;
      out.append(d.digits + d.exponent, static_cast<std::size_t>(d.count - d.exponent));
    }
  }
  return out;
}

std::string fixed(double value, int decimals, bool grouped, int precision) {
  if (!std::isfinite(value)) return special(value);
  if (decimals < 0) decimals = 0;
  Decimal d = decompose(value);
  if (d.exponent > kRawDigits) return general(value, precision);
  d.roundTo(std::min(precision, d.exponent + decimals));
  std::string out;
  if (d.negative && d.count > 0) out += '-';
  if (d.count == 0 || d.exponent <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < d.exponent; ++i) {
      if (grouped && i > 0 && (d.exponent - i) % 3 == 0) out += kThousandSeparator;
      out += d.digitAt(i);
    }
  }
  if (decimals > 0) {
    out += kDecimalSeparator;
    for (int i = 0; i < decimals; ++i) out += d.digitAt(d.exponent + i);
  }
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Nearest integral value, ties to even, whatever the FPU rounding mode.
double nearestEven(double x) {
  double r = std::floor(x);
  double diff = x - r;  // exact
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r;
}

}  // namespace

std::string formatGeneral(double value) { return general(value, kGeneralPrecision); }

std::string formatFixed(double value, int decimals) {
  return fixed(value, decimals, false, kGeneralPrecision);
}

std::string formatNumber(double value, int decimals) {
  return fixed(value, decimals, true, kGeneralPrecision);
}

std::string formatCurrency(double value) {
  return fixed(value, kCurrencyDecimals, true, kCurrencyPrecision);
}

std::optional<double> parseDecimal(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  // Validate the shape ourselves, then hand a dot-separated copy to from_chars.
  char buf[128];
  std::size_t n = 0;
  bool negative = false;
  std::size_t i = b;
  if (i < e && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int mantissaDigits = 0;
  bool separator = false;
  for (; i < e; ++i) {
    char c = text[i];
    if (isDigit(c)) {
      ++mantissaDigits;
    } else if ((c == ',' || c == '.') && !separator) {
      separator = true;
      c = '.';
    } else {
      break;
    }
    if (n + 1 >= sizeof buf) return std::nullopt;
    buf[n++] = c;
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (i < e && (text[i] == 'e' || text[i] == 'E')) {
    buf[n++] = 'e';
    ++i;
    if (i < e && (text[i] == '+' || text[i] == '-')) buf[n++] = text[i++];
    int expDigits = 0;
    for (; i < e && isDigit(text[i]) && n + 1 < sizeof buf; ++i, ++expDigits) buf[n++] = text[i];
    if (expDigits == 0) return std::nullopt;
  }
  if (i != e) return std::nullopt;
  double value = 0;
  auto res = std::from_chars(buf, buf + n, value);
  if (res.ec != std::errc() || res.ptr != buf + n) return std::nullopt;
  return negative ? -value : value;
}

std::int64_t roundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  double r = nearestEven(value);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (r >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (r < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

double roundMoney(double value) {
  double r = nearestEven(std::fabs(value * 100.0) + 0.00000001);
  return (value < 0 ? -r : r) / 100.0;
}

}  // namespace kerv

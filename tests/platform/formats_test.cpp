#include "platform/formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kerv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct FormatCase {
  double value;
  const char* text;
};

TEST(FormatGeneral, ShortestTextWithFifteenDigits) {
  const FormatCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {12.0, "12"},
      {0.5, "0,5"},
      {0.1 + 0.2, "0,3"},
      {1234.5, "1234,5"},
      {1.0 / 3.0, "0,333333333333333"},
      {2.0 / 3.0, "0,666666666666667"},
      {-2.0 / 3.0, "-0,666666666666667"},
      {1234567890.123456789, "1234567890,12346"},
      {100000000000000.0, "100000000000000"},
      {123456789012345.0, "123456789012345"},
      {0.0001, "0,0001"},
      {0.00012345, "0,00012345"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value), c.text) << c.text;
}

TEST(FormatGeneral, ExponentFormForLargeAndTinyValues) {
  const FormatCase cases[] = {
      {1e15, "1E15"},
      {1e20, "1E20"},
      {1e100, "1E100"},
      {1234567890123456.0, "1,23456789012346E15"},
      {999999999999999.5, "1E15"},  // rounds up to 16 digits, so exponent form
      {0.00001, "1E-5"},            // below 0,0001 the exponent form takes over
      {0.0000442615029219009, "4,42615029219009E-5"},
      {-0.000001, "-1E-6"},
      {1.5e-7, "1,5E-7"},
      {kNaN, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatGeneral(c.value), c.text) << c.text;
}

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FormatFixed, RoundsHalvesAwayFromZero) {
  const FixedCase cases[] = {
      {1234.5, 2, "1234,50"},
      {0.0, 2, "0,00"},
      {0.125, 2, "0,13"},      // an exact binary half
      {-0.125, 2, "-0,13"},
      {1.005, 2, "1,00"},      // stored just below the half
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {123.0, 0, "123"},
      {0.999, 2, "1,00"},
      {99.999, 2, "100,00"},
      {-0.001, 2, "0,00"},     // no sign on a value that rounds to zero
      {1e-10, 3, "0,000"},
      {0.045, 1, "0,0"},
      {7.0, -1, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.text;
}

TEST(FormatNumber, GroupsThousandsWithDots) {
  const FixedCase cases[] = {
      {1234567.891, 2, "1.234.567,89"},
      {-1234.5, 2, "-1.234,50"},
      {999.999, 2, "1.000,00"},
      {100.0, 2, "100,00"},
      {123456.0, 0, "123.456"},
      {0.5, 2, "0,50"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.decimals), c.text) << c.text;
}

TEST(FormatCurrency, TwoDecimalsWithGrouping) {
  const FormatCase cases[] = {
      {1234.5, "1.234,50"},
      {1e6, "1.000.000,00"},
      {0.0, "0,00"},
      {-0.005, "-0,01"},
      {1.005, "1,00"},
      {-98765.4321, "-98.765,43"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCurrency(c.value), c.text) << c.text;
}

TEST(ParseDecimal, AcceptsCommaOrDot) {
  const FormatCase cases[] = {
      {1.5, "1,5"},        {1.5, "1.5"},      {-2.25, " -2,25 "}, {3.0, "+3"},
      {1000.0, "1E3"},     {0.015, "1,5e-2"}, {0.5, ",5"},        {5.0, "5,"},
      {0.0, "0"},          {-0.0, "-0"},      {123456789.0, "\t123456789\r\n"},
  };
  for (const auto& c : cases) {
    auto v = parseDecimal(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*v, c.value) << c.text;
  }
}

TEST(ParseDecimal, RejectsAnythingElse) {
  for (const char* text : {"", " ", "-", ",", "1.234,5", "1,2,3", "abc", "1 000", "1e", "1e+",
                           "1x", "0x10", "inf", "nan", "--1", "1e400"}) {
    EXPECT_FALSE(parseDecimal(text).has_value()) << text;
  }
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  const struct {
    double value;
    std::int64_t rounded;
  } cases[] = {
      {0.5, 0},   {1.5, 2},    {2.5, 2},   {3.5, 4},       {-0.5, 0},
      {-1.5, -2}, {-2.5, -2},  {2.4999, 2}, {2.5000001, 3}, {-2.7, -3},
      {1234.0, 1234},
      {4503599627370497.0, 4503599627370497},
      {9223372036854774784.0, 9223372036854774784},
  };
  for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.value), c.rounded) << c.value;
}

TEST(RoundHalfEven, SaturatesOutsideTheRange) {
  EXPECT_EQ(roundHalfEven(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(roundHalfEven(9223372036854775808.0), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(roundHalfEven(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(roundHalfEven(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(roundHalfEven(kNaN), 0);
}

TEST(RoundMoney, HalvesGoAwayFromZeroDespiteBinaryNoise) {
  const struct {
    double value;
    double rounded;
  } cases[] = {
      {1.005, 1.01},  {-1.005, -1.01}, {2.675, 2.68},  {0.125, 0.13}, {-0.125, -0.13},
      {1.234, 1.23},  {1.0049, 1.0},   {0.0, 0.0},     {23.0 * 12.5 / 100, 2.88},
      {-0.004, 0.0},  {1234567.895, 1234567.9},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundMoney(c.value), c.rounded) << c.value;
}

}  // namespace
}  // namespace kerv

#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace kerv {
namespace {

TEST(DateTime, DayNumbersCountFromTheZeroDate) {
  const struct {
    int y, m, d;
    double value;
  } cases[] = {
      {1899, 12, 30, 0},       {1899, 12, 31, 1},     {1900, 1, 1, 2},
      {1899, 12, 29, -1},      {1970, 1, 1, 25569},   {2000, 1, 1, 36526},
      {2024, 2, 29, 45351},    {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTime::encode(c.y, c.m, c.d).value, c.value) << c.y << "-" << c.m << "-" << c.d;
  }
  EXPECT_EQ(kZeroDate.value, 0.0);
}

TEST(DateTime, TimeIsTheFractionCountingForwardBeforeTheZeroDate) {
  EXPECT_DOUBLE_EQ(DateTime::encode(1899, 12, 30, 12).value, 0.5);
  EXPECT_DOUBLE_EQ(DateTime::encode(1900, 1, 1, 18).value, 2.75);
  EXPECT_DOUBLE_EQ(DateTime::encode(1899, 12, 29, 6).value, -1.25);
  EXPECT_EQ(DateTime(-1.25).decode(), (DateTimeParts{1899, 12, 29, 6, 0, 0, 0}));
}

TEST(DateTime, InvalidFieldsAreRefused) {
  const struct {
    int y, mo, d, h, mi, s, ms;
  } cases[] = {
      {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 0, 1, 0, 0, 0, 0},
      {2024, 4, 31, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},     {10000, 1, 1, 0, 0, 0, 0},
      {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0},
      {2024, 1, 1, 0, 0, 0, 1000}, {2024, 1, 1, -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DateTime::tryEncode(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms).has_value())
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
  }
  EXPECT_THROW(DateTime::encode(2023, 2, 29), std::invalid_argument);
}

TEST(DateTime, DecodeReversesEncodeToTheMillisecond) {
  for (int day = -693593; day <= 2958465; day += 9973) {
    const DateTimeParts p = DateTime(day).decode();
    for (int ms : {0, 1, 499, 43'200'000, 86'399'999}) {
      DateTimeParts q = p;
      q.hour = ms / 3'600'000;
      q.minute = ms / 60'000 % 60;
      q.second = ms / 1000 % 60;
      q.millisecond = ms % 1000;
      EXPECT_EQ(DateTime::encode(q).decode(), q) << day << " " << ms;
    }
  }
}

TEST(DateTime, TimeWithinHalfAMillisecondOfMidnightBelongsToTheNextDay) {
  EXPECT_EQ(DateTime(0.9999999999).decode(), (DateTimeParts{1899, 12, 31, 0, 0, 0, 0}));
  EXPECT_EQ(DateTime(-1.9999999999).decode(), (DateTimeParts{1899, 12, 30, 0, 0, 0, 0}));
}

TEST(DateTime, NowIsTheLocalTime) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  const DateTime expected = DateTime::encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                             local.tm_hour, local.tm_min, local.tm_sec);
  const DateTime now = DateTime::now();
  EXPECT_LT(std::fabs(now.value - expected.value), 2.0 / 86400);
  const DateTime today = DateTime::today();
  EXPECT_EQ(today.timeFraction(), 0.0);
  EXPECT_LT(now.value - today.value, 1.0 + 2.0 / 86400);
}

TEST(FormatDateTime, PictureTokens) {
  const DateTime dt = DateTime::encode(2024, 3, 7, 9, 5, 3, 45);
  const struct {
    const char* picture;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd_hh.nn", "2024-03-07_09.05"},
      {"yyyy-mm-dd hh:nn:ss", "2024-03-07 09:05:03"},
      {"yyyy-mm-dd", "2024-03-07"},
      {"dd/mm/yyyy", "07.03.2024"},         // '/' is the date separator
      {"hh:mm:ss", "09:05:03"},             // mm after hh is the minute
      {"hh.mm", "09.05"},
      {"hh dd mm", "09 07 03"},             // a day token in between: month again
      {"d.m.yy h:n:s", "7.3.24 9:5:3"},
      {"ss.zzz", "03.045"},
      {"s.z", "3.45"},
      {"YYYY-MM-DD HH:NN", "2024-03-07 09:05"},
      {"'yyyy' yyyy \"mm\"mm", "yyyy 2024 mm03"},
      {"ddddd", "07.03.2024"},
      {"c", "07.03.2024 09:05:03"},
      {"t", "09:05:03"},
      {"[x] #-_", "[x] #-_"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDateTime(c.picture, dt), c.text) << c.picture;
}

TEST(FormatDateTime, ProcessFormats) {
  const DateTime midnight = DateTime::encode(2024, 3, 7);
  const DateTime afternoon = DateTime::encode(2024, 3, 7, 16, 30, 0);
  EXPECT_EQ(dateToStr(afternoon), "07.03.2024");
  EXPECT_EQ(timeToStr(afternoon), "16:30:00");
  EXPECT_EQ(dateTimeToStr(afternoon), "07.03.2024 16:30:00");
  EXPECT_EQ(dateTimeToStr(midnight), "07.03.2024");
  EXPECT_EQ(dateTimeToStr(kZeroDate), "30.12.1899");
  EXPECT_EQ(dateTimeToStr(DateTime(0.5)), "30.12.1899 12:00:00");
  EXPECT_EQ(formatDateTime("yyyy-mm-dd", DateTime::encode(5, 1, 2)), "0005-01-02");
}

TEST(ParseDateTime, DateWithOptionalTime) {
  const struct {
    const char* text;
    DateTime value;
  } cases[] = {
      {"07.03.2024", DateTime::encode(2024, 3, 7)},
      {"7.3.2024", DateTime::encode(2024, 3, 7)},
      {"  07.03.2024 \t", DateTime::encode(2024, 3, 7)},
      {"07.03.2024 9:05", DateTime::encode(2024, 3, 7, 9, 5)},
      {"07.03.2024  09:05:03", DateTime::encode(2024, 3, 7, 9, 5, 3)},
      {"29.02.2024 23:59:59", DateTime::encode(2024, 2, 29, 23, 59, 59)},
      {"30.12.1899", kZeroDate},
  };
  for (const auto& c : cases) {
    auto v = parseDateTime(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
}

TEST(ParseDateTime, RejectsOtherShapesAndImpossibleDates) {
  for (const char* text :
       {"", "2024-03-07", "07/03/2024", "07.03.24", "07.03.02024", "007.03.2024", "32.01.2024",
        "29.02.2023", "07.13.2024", "07.03.2024 24:00", "07.03.2024 09", "07.03.2024 09:60",
        "07.03.2024 09:05:", "07.03.2024 09:05:03.5", "07.03.2024x", "07.03.2024 9:5 x"}) {
    EXPECT_FALSE(parseDateTime(text).has_value()) << text;
  }
}

TEST(ParseDateTime, ReadsWhatDateTimeToStrWrites) {
  const DateTime dt = DateTime::encode(2031, 11, 5, 7, 8, 9);
  EXPECT_EQ(parseDateTime(dateTimeToStr(dt)), dt);
  EXPECT_EQ(parseDateTime(dateTimeToStr(dt.date())), dt.date());
}

}  // namespace
}  // namespace kerv

#pragma once
// Date-times as day numbers since 30 December 1899, with the time of day as the
// fraction (the zero date-time is that midnight). Before the zero date the day
// part is negative while the time fraction still counts forward from midnight.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kerv {

/// Calendar fields of a date-time.
struct DateTimeParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  bool operator==(const DateTimeParts&) const = default;
};

struct DateTime {
  double value = 0.0;

  constexpr DateTime() = default;
  constexpr explicit DateTime(double v) : value(v) {}

  /// Builds a date-time from a day number and a time of day in [0, 1).
  static DateTime fromParts(std::int32_t day, double timeFraction);
  /// Day number (the date part), rounding towards zero like the stored form.
  std::int32_t day() const;
  /// Time of day as a fraction in [0, 1).
  double timeFraction() const;

  /// From calendar fields (years 1 to 9999); no value when a field is out of range.
  static std::optional<DateTime> tryEncode(int year, int month, int day, int hour = 0,
                                           int minute = 0, int second = 0, int millisecond = 0);
  /// As tryEncode, but throws std::invalid_argument for an invalid field.
  static DateTime encode(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0, int millisecond = 0);
  static DateTime encode(const DateTimeParts& p);
  /// Calendar fields, with the time rounded to the nearest millisecond (a time
  /// within half a millisecond of midnight belongs to the next day).
  DateTimeParts decode() const;

  /// The current local date and time, to the millisecond.
  static DateTime now();
  /// The current local date at midnight.
  static DateTime today();
  /// The same day at midnight.
  DateTime date() const { return DateTime(static_cast<double>(day())); }

  /// An interval is added as (fractional) days.
  DateTime operator+(double days) const { return DateTime(value + days); }
  bool operator==(const DateTime&) const = default;
  auto operator<=>(const DateTime&) const = default;
};

/// 30 December 1899, midnight: what an empty date reads as.
inline constexpr DateTime kZeroDate{};

/// Formats with a picture of date-time tokens:
///   yyyy / yy     year in 4 / 2 digits
///   m / mm        month (minutes when right after an hour token)
///   d / dd        day;  ddddd the process short date
///   h / hh, n / nn, s / ss   hour, minute, second;  z / zzz milliseconds
///   c             the process date and, when the time is not midnight, the time
///   t / tt        the process time
///   /  :          the process date and time separators
///   "..." '...'   literal text; any other character is copied as it is.
/// Example: "yyyy-mm-dd_hh.nn" gives "2024-03-07_09.05".
std::string formatDateTime(std::string_view picture, DateTime dt);

/// Process formats: "dd.mm.yyyy", "hh:mm:ss", and both together with the time
/// left out when it is midnight.
std::string dateToStr(DateTime dt);
std::string timeToStr(DateTime dt);
std::string dateTimeToStr(DateTime dt);

/// Parses "dd.mm.yyyy", "dd.mm.yyyy hh:mm" or "dd.mm.yyyy hh:mm:ss" (day, month,
/// hour, minute and second may have one digit; blanks around are ignored).
std::optional<DateTime> parseDateTime(std::string_view text);

}  // namespace kerv

#include "platform/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "platform/formats.h"

namespace kerv {
namespace {

namespace chr = std::chrono;

constexpr std::int64_t kMsPerDay = 86'400'000;
// Day number of 1 January 1970 (the system clock's epoch).
constexpr int kUnixEpochDay = 25'569;

int daysBetweenEpochs(const chr::year_month_day& ymd) {
  return static_cast<int>(chr::sys_days(ymd).time_since_epoch().count()) + kUnixEpochDay;
}

void appendNumber(std::string& out, int value, int minDigits) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < minDigits) {
    out.append(static_cast<std::size_t>(minDigits) - digits.size(), '0');
  }
  out += digits;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

void appendFormatted(std::string& out, std::string_view picture, DateTime dt,
                     const DateTimeParts& p, int depth);

void appendProcessDateTime(std::string& out, DateTime dt, const DateTimeParts& p, int depth) {
  appendFormatted(out, kShortDateFormat, dt, p, depth + 1);
  if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0) {
    out += ' ';
    appendFormatted(out, kLongTimeFormat, dt, p, depth + 1);
  }
}

void appendFormatted(std::string& out, std::string_view picture, DateTime dt,
                     const DateTimeParts& p, int depth) {
  if (depth > 2) return;  // the process formats never nest deeper
  char last = 0;           // the previous letter token, for "h ... m" = minutes
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    if (c == '"' || c == '\'') {
      std::size_t end = picture.find(c, i + 1);
      if (end == std::string_view::npos) end = picture.size();
      out.append(picture.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (!isLetter(c)) {
      out += c == '/' ? kDateSeparator : c == ':' ? kTimeSeparator : c;
      ++i;
      continue;
    }
    char token = upperAscii(c);
    std::size_t count = 1;
    while (i + count < picture.size() && upperAscii(picture[i + count]) == token) ++count;
    i += count;
    if (token == 'M' && last == 'H') token = 'N';
    last = token;
    switch (token) {
      case 'Y':
        if (count <= 2) {
          appendNumber(out, p.year % 100, 2);
        } else {
          appendNumber(out, p.year, 4);
        }
        break;
      case 'M':
        appendNumber(out, p.month, count >= 2 ? 2 : 1);
        break;
      case 'D':
        if (count >= 5) {
          appendFormatted(out, kShortDateFormat, dt, p, depth + 1);
        } else {
          appendNumber(out, p.day, count >= 2 ? 2 : 1);
        }
        break;
      case 'H':
        appendNumber(out, p.hour, count >= 2 ? 2 : 1);
        break;
      case 'N':
        appendNumber(out, p.minute, count >= 2 ? 2 : 1);
        break;
      case 'S':
        appendNumber(out, p.second, count >= 2 ? 2 : 1);
        break;
      case 'Z':
        appendNumber(out, p.millisecond, count >= 3 ? 3 : 1);
        break;
      case 'T':
        appendFormatted(out, kLongTimeFormat, dt, p, depth + 1);
        break;
      case 'C':
        appendProcessDateTime(out, dt, p, depth);
        break;
      default:
        out.append(picture.substr(i - count, count));
        break;
    }
  }
}

// Reads 1..maxDigits digits at pos; false when there is none.
bool readNumber(std::string_view s, std::size_t& pos, int maxDigits, int& value) {
  value = 0;
  int n = 0;
  while (pos < s.size() && n < maxDigits && isDigit(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++n;
  }
  return n > 0 && !(pos < s.size() && isDigit(s[pos]));
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

DateTime DateTime::fromParts(std::int32_t d, double timeFraction) {
  // Negative days keep a forward-counting fraction: -1 + 0.25 is stored as -1.25.
  return DateTime(d >= 0 ? d + timeFraction : d - timeFraction);
}

std::int32_t DateTime::day() const { return static_cast<std::int32_t>(std::trunc(value)); }

double DateTime::timeFraction() const { return std::fabs(value - std::trunc(value)); }

std::optional<DateTime> DateTime::tryEncode(int year, int month, int day, int hour, int minute,
                                            int second, int millisecond) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                chr::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return fromParts(daysBetweenEpochs(ymd), static_cast<double>(ms) / kMsPerDay);
}

DateTime DateTime::encode(int year, int month, int day, int hour, int minute, int second,
                          int millisecond) {
  if (auto dt = tryEncode(year, month, day, hour, minute, second, millisecond)) return *dt;
  throw std::invalid_argument("invalid date or time: " + std::to_string(year) + "-" +
                              std::to_string(month) + "-" + std::to_string(day) + " " +
                              std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                              std::to_string(second) + "." + std::to_string(millisecond));
}

DateTime DateTime::encode(const DateTimeParts& p) {
  return encode(p.year, p.month, p.day, p.hour, p.minute, p.second, p.millisecond);
}

DateTimeParts DateTime::decode() const {
  std::int64_t d = day();
  auto ms = static_cast<std::int64_t>(std::llround(timeFraction() * kMsPerDay));
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    ++d;
  }
  const chr::year_month_day ymd{chr::sys_days{chr::days{d - kUnixEpochDay}}};
  DateTimeParts p;
  p.year = static_cast<int>(ymd.year());
  p.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  p.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  p.hour = static_cast<int>(ms / 3'600'000);
  p.minute = static_cast<int>(ms / 60'000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

DateTime DateTime::now() {
  const auto t = chr::system_clock::now();
  const std::time_t secs = chr::system_clock::to_time_t(t);
  auto ms = chr::duration_cast<chr::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  return encode(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ms));
}

DateTime DateTime::today() { return now().date(); }

std::string formatDateTime(std::string_view picture, DateTime dt) {
  std::string out;
  out.reserve(picture.size() + 8);
  appendFormatted(out, picture, dt, dt.decode(), 0);
  return out;
}

std::string dateToStr(DateTime dt) { return formatDateTime(kShortDateFormat, dt); }
std::string timeToStr(DateTime dt) { return formatDateTime(kLongTimeFormat, dt); }
std::string dateTimeToStr(DateTime dt) { return formatDateTime("c", dt); }

std::optional<DateTime> parseDateTime(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  const std::string_view s = text.substr(b, e - b);
  std::size_t pos = 0;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!readNumber(s, pos, 2, day) || !expect(s, pos, kDateSeparator) ||
      !readNumber(s, pos, 2, month) || !expect(s, pos, kDateSeparator)) {
    return std::nullopt;
  }
  const std::size_t yearStart = pos;
  if (!readNumber(s, pos, 4, year) || pos - yearStart != 4) return std::nullopt;
  if (pos < s.size()) {
    if (s[pos] != ' ') return std::nullopt;
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (!readNumber(s, pos, 2, hour) || !expect(s, pos, kTimeSeparator) ||
        !readNumber(s, pos, 2, minute)) {
      return std::nullopt;
    }
    if (expect(s, pos, kTimeSeparator) && !readNumber(s, pos, 2, second)) return std::nullopt;
    if (pos != s.size()) return std::nullopt;
  }
  return DateTime::tryEncode(year, month, day, hour, minute, second);
}

}  // namespace kerv

#pragma once
// A strict little JSON reader for the summaries kerv-import writes (and reads
// back: the schedule's back-off and status): anything malformed (a raw control
// character in a string, a trailing comma, text after the value) throws.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerv::host {

/// One JSON value; members keep their order.
struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // Declared here and defaulted below, where Json is complete: a pair holding a Json
  // cannot be looked at while Json is still being defined.
  Json();
  ~Json();
  Json(const Json&);
  Json(Json&&) noexcept;
  Json& operator=(const Json&);
  Json& operator=(Json&&) noexcept;

  bool has(std::string_view key) const;
  /// The member's value; throws std::runtime_error when there is none.
  const Json& operator[](std::string_view key) const;
  bool isNull() const { return type == Type::Null; }
  /// The number as a whole number; 0 when it is out of range (1e999 reads as infinity).
  long long integer() const { return number > -9.2e18 && number < 9.2e18 ? static_cast<long long>(number) : 0; }
};

inline Json::Json() = default;
inline Json::~Json() = default;
inline Json::Json(const Json&) = default;
inline Json::Json(Json&&) noexcept = default;
inline Json& Json::operator=(const Json&) = default;
inline Json& Json::operator=(Json&&) noexcept = default;

inline bool Json::has(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return true;
  return false;
}

inline const Json& Json::operator[](std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key) return v;
  throw std::runtime_error("no member " + std::string(key));
}

/// How deep arrays and objects may nest (a summary needs 3).
inline constexpr int kMaxJsonDepth = 32;

/// Parses a whole document; throws std::runtime_error saying where it is malformed,
/// or that it nests deeper than kMaxJsonDepth.
Json parseJson(std::string_view text);

}  // namespace kerv::host

/*
 * Parses a JSON text into the Json tree with a recursive-descent JsonReader that walks a
 * string_view by byte offset. document() reads one value and then rejects anything but whitespace
 * after it. value() dispatches on the first character to objects, arrays, strings, literals or
 * numbers, and recursion depth is bounded by kMaxJsonDepth. Every error throws std::runtime_error
 * naming the byte offset reached.
 */
#include "host/run/json_reader.h"

#include <cstdlib>
#include <string>

namespace kerv::host {

namespace {

class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}
  Json document() {
    Json v = value();
    space();
    if (p_ != s_.size()) fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("bad JSON at " + std::to_string(p_) + ": " + what);
  }
  void space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  // Skips whitespace before looking, so callers need not; on a mismatch the position stays after
  // the skipped whitespace.
  bool take(char c) {
    space();
    if (p_ < s_.size() && s_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected ") + c);
  }
  // Matches the exact bytes at the current position, with no whitespace skip; value() has already
  // skipped it.
  bool word(std::string_view w) {
    if (s_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (p_ >= s_.size()) fail("unterminated string");
      char c = s_[p_++];
      if (c == '"') return out;
      // Raw bytes below 0x20 must be escaped in JSON, so a literal newline or tab inside a string
      // fails.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (p_ >= s_.size()) fail("unterminated escape");
      char e = s_[p_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (p_ + 4 > s_.size()) fail("short \\u escape");
          unsigned cp = 0;
          for (char h : s_.substr(p_, 4)) {
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) fail("bad \\u escape");
            cp = cp * 16 + static_cast<unsigned>(digit);
          }
          p_ += 4;
          if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
          } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
          }
          break;
        }
        default: fail("unknown escape");
      }
    }
  }
  Json value() {
    space();
    Json v;
    if (p_ >= s_.size()) fail("no value");
    char c = s_[p_];
    // Arrays and objects nest by recursion: a bound keeps a file of a million '[' from exhausting the stack.
    if ((c == '{' || c == '[') && depth_ >= kMaxJsonDepth) fail("nested too deeply");
    struct Level {
      int& depth;
      explicit Level(int& d) : depth(++d) {}
      ~Level() { --depth; }
    } level(depth_);
    if (c == '{') {
      v.type = Json::Type::Object;
      ++p_;
      if (take('}')) return v;
      do {
        space();
        std::string key = string();
        expect(':');
        // Members keep the order of the text, and a repeated key is kept as a second member.
        v.members.emplace_back(std::move(key), value());
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      v.type = Json::Type::Array;
      ++p_;
      if (take(']')) return v;
      do v.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (c == '"') {
      v.type = Json::Type::String;
      v.text = string();
    } else if (word("true")) {
      v.type = Json::Type::Bool;
      v.boolean = true;
    } else if (word("false")) {
      v.type = Json::Type::Bool;
    } else if (word("null")) {
      v.type = Json::Type::Null;
    } else {
      // Takes the longest run of sign, digit, dot and exponent characters and converts it with
      // strtod.
      std::size_t start = p_;
      if (p_ < s_.size() && s_[p_] == '-') ++p_;
      while (p_ < s_.size() && std::string_view("0123456789.eE+-").find(s_[p_]) != std::string_view::npos) ++p_;
      if (p_ == start) fail("unexpected character");
      v.type = Json::Type::Number;
      v.number = std::strtod(std::string(s_.substr(start, p_ - start)).c_str(), nullptr);
    }
    return v;
  }

  std::string_view s_;
  std::size_t p_ = 0;
  int depth_ = 0;
};

}  // namespace

Json parseJson(std::string_view text) { return JsonReader(text).document(); }

}  // namespace kerv::host

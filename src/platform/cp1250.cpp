#include "platform/cp1250.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace kerv {
namespace {

// Unicode code points of the bytes 0x80-0xFF; the bytes below are ASCII.
constexpr std::array<std::uint16_t, 128> kHighToUnicode = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

struct CodeToByte {
  std::uint16_t code;
  unsigned char byte;
};

// The same table ordered by code point, for the UTF-8 direction.
constexpr std::array<CodeToByte, 128> kUnicodeToHigh = [] {
  std::array<CodeToByte, 128> t{};
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i] = {kHighToUnicode[i], static_cast<unsigned char>(0x80 + i)};
  }
  std::sort(t.begin(), t.end(), [](CodeToByte a, CodeToByte b) { return a.code < b.code; });
  return t;
}();

// Upper-case pairs outside the Latin-1-like block 0xC0-0xDE / 0xE0-0xFE.
constexpr std::pair<unsigned char, unsigned char> kCasePairs[] = {
    {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F},
    {0xA3, 0xB3}, {0xA5, 0xB9}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xBC, 0xBE},
};

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

constexpr CaseTables kCase = [] {
  CaseTables t;
  for (unsigned i = 0; i < 256; ++i) {
    t.upper[i] = t.lower[i] = static_cast<unsigned char>(i);
  }
  auto pair = [&t](unsigned up, unsigned low) {
    t.upper[low] = static_cast<unsigned char>(up);
    t.lower[up] = static_cast<unsigned char>(low);
  };
  for (unsigned c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
  for (unsigned c = 0xC0; c <= 0xDE; ++c) {
    if (c != 0xD7) pair(c, c + 32);  // 0xD7/0xF7 are the multiplication and division signs
  }
  for (auto [up, low] : kCasePairs) pair(up, low);
  return t;
}();

inline unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

std::string mapBytes(std::string_view text, const std::array<unsigned char, 256>& table) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(table[byteOf(text[i])]);
  }
  return out;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {  // every CP1250 character lies in the Basic Multilingual Plane
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char cp1250Of(std::uint32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  auto it = std::lower_bound(kUnicodeToHigh.begin(), kUnicodeToHigh.end(), cp,
                             [](CodeToByte e, std::uint32_t v) { return e.code < v; });
  if (it != kUnicodeToHigh.end() && it->code == cp) return static_cast<char>(it->byte);
  return '?';
}

bool isBlank(char c) { return byteOf(c) <= 32; }

}  // namespace

std::string cp1250ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    unsigned char b = byteOf(c);
    if (b < 0x80) {
      out += c;
    } else {
      appendUtf8(out, kHighToUnicode[b - 0x80]);
    }
  }
  return out;
}

std::string utf8ToCp1250(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = byteOf(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Sequence length and the allowed range of the second byte, which rules
    // out overlong forms, surrogates and code points above U+10FFFF.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    std::uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0Fu;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07u;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t k = 1;
    if (len != 0) {
      for (; k < len && i + k < n; ++k) {
        unsigned char cb = byteOf(text[i + k]);
        if (k == 1 ? (cb < lo || cb > hi) : (cb < 0x80 || cb > 0xBF)) break;
        cp = (cp << 6) | (cb & 0x3Fu);
      }
    }
    if (len != 0 && k == len) {
      out += cp1250Of(cp);
      i += len;
    } else {
      // A malformed piece counts as one unknown character.
      out += '?';
      i += std::max<std::size_t>(k, 1);
    }
  }
  return out;
}

char upperChar(char c) { return static_cast<char>(kCase.upper[byteOf(c)]); }
char lowerChar(char c) { return static_cast<char>(kCase.lower[byteOf(c)]); }

std::string upperCase(std::string_view text) { return mapBytes(text, kCase.upper); }
std::string lowerCase(std::string_view text) { return mapBytes(text, kCase.lower); }

std::string upperCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

std::string lowerCaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

int compareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int d = int{kCase.upper[byteOf(a[i])]} - int{kCase.upper[byteOf(b[i])]};
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && compareText(a, b) == 0;
}

std::string trimLeft(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  return std::string(text.substr(i));
}

std::string trimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && isBlank(text[n - 1])) --n;
  return std::string(text.substr(0, n));
}

std::string trim(std::string_view text) {
  std::size_t i = 0;
  std::size_t n = text.size();
  while (i < n && isBlank(text[i])) ++i;
  while (n > i && isBlank(text[n - 1])) --n;
  return std::string(text.substr(i, n - i));
}

std::string cut(std::string_view text, std::ptrdiff_t n) {
  if (n <= 0) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string replaceLineBreaks(std::string_view text, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out += replacement;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kerv

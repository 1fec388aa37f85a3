#include "platform/rtf.h"

namespace kerv::platform {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void hexEscape(std::string& out, unsigned char c) {
  out += "\\'";
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

/// One byte of text as RTF: the three syntax characters escaped, bytes outside
/// printable ASCII as \'xx (the reader maps them through \ansicpg1250).
void appendChar(std::string& out, unsigned char c) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '{': out += "\\{"; return;
    case '}': out += "\\}"; return;
    case '\t': out += "\\tab "; return;
    default: break;
  }
  if (c < 0x20 || c >= 0x7F)
    hexEscape(out, c);
  else
    out += static_cast<char>(c);
}

/// Red, green and blue of a colour value.
void rgb(std::int64_t color, int& r, int& g, int& b) {
  const auto high = static_cast<std::uint64_t>(color) >> 24;
  if (high != 0 && high != 0x02) {
    r = g = b = 0;
    return;
  }
  r = static_cast<int>(color & 0xFF);
  g = static_cast<int>((color >> 8) & 0xFF);
  b = static_cast<int>((color >> 16) & 0xFF);
}

}  // namespace

bool isRtf(std::string_view text) { return text.starts_with("{\\rtf"); }

RtfWriter::RtfWriter(const RtfFont& font) {
  std::string name;
  for (char ch : font.name.empty() ? std::string_view("MS Sans Serif") : std::string_view(font.name)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ';')
      hexEscape(name, c);  // ends the entry in a font table
    else
      appendChar(name, c);
  }
  int r = 0, g = 0, b = 0;
  rgb(font.color, r, g, b);

  header_ = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\deflang1045{\\fonttbl{\\f0\\fnil\\fcharset238 " + name + ";}}\r\n";
  header_ += "{\\colortbl ;\\red" + std::to_string(r) + "\\green" + std::to_string(g) + "\\blue" + std::to_string(b) +
             ";}\r\n";
  header_ += "\\viewkind4\\uc1\\pard\\cf1\\f0";
  // In half-points, counted wide: any int size has its double.
  if (font.size > 0) header_ += "\\fs" + std::to_string(std::int64_t{font.size} * 2);
  if (font.style & 1) header_ += "\\b";
  if (font.style & 2) header_ += "\\i";
  if (font.style & 4) header_ += "\\ul";
  if (font.style & 8) header_ += "\\strike";
  header_ += ' ';  // ends the last control word; not part of the text
}

std::string RtfWriter::document(std::string_view text) const {
  if (isRtf(text)) return std::string(text);
  std::string out;
  out.reserve(header_.size() + text.size() + text.size() / 4 + 16);
  out += header_;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\par\r\n";
    } else {
      appendChar(out, c);
    }
  }
  out += "\\par\r\n}\r\n";
  return out;
}

std::string plainTextToRtf(std::string_view text, const RtfFont& font) { return RtfWriter(font).document(text); }

}  // namespace kerv::platform

#include "platform/rtf.h"

#include "platform/cp1250.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace kerv::platform {
namespace {

std::string cp(const char* utf8) { return utf8ToCp1250(utf8); }

/// The document without its header and its closing "}\r\n".
std::string tresc(const RtfWriter& w, std::string_view tekst) {
  std::string d = w.document(tekst);
  EXPECT_EQ(d.rfind(w.header(), 0), 0u);
  EXPECT_TRUE(d.ends_with("}\r\n"));
  return d.substr(w.header().size(), d.size() - w.header().size() - 3);
}

TEST(Rtf, TextIsEscapedAndEveryLineBreakEndsAParagraph) {
  const RtfWriter w{RtfFont{}};
  struct Przypadek {
    std::string tekst, rtf;
  };
  const Przypadek przypadki[] = {
      {"", "\\par\r\n"},
      {"Wiertarka 500W", "Wiertarka 500W\\par\r\n"},
      {"a\\b {c}", "a\\\\b \\{c\\}\\par\r\n"},
      {cp("Zażółć gęślą jaźń"), "Za\\'bf\\'f3\\'b3\\'e6 g\\'ea\\'9cl\\'b9 ja\\'9f\\'f1\\par\r\n"},
      {cp("ŁÓDŹ"), "\\'a3\\'d3D\\'8f\\par\r\n"},
      {"a\r\nb\rc\nd", "a\\par\r\nb\\par\r\nc\\par\r\nd\\par\r\n"},
      {"a\n\rb", "a\\par\r\n\\par\r\nb\\par\r\n"},  // LF CR: two breaks
      {"a\r\n", "a\\par\r\n\\par\r\n"},           // a break at the end leaves an empty last paragraph
      {cp(" wcięcie"), " wci\\'eacie\\par\r\n"},       // the blank after the header is not the text's
      {"x\ty\x01z\x7f", "x\\tab y\\'01z\\'7f\\par\r\n"},
  };
  for (const auto& p : przypadki) EXPECT_EQ(tresc(w, p.tekst), p.rtf) << cp1250ToUtf8(p.tekst);
}

TEST(Rtf, HeaderCarriesTheFontNameSizeStyleAndColour) {
  struct Przypadek {
    RtfFont font;
    std::string naglowek;
  };
  const std::string cz = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\deflang1045{\\fonttbl{\\f0\\fnil\\fcharset238 ";
  const Przypadek przypadki[] = {
      {RtfFont{}, cz + "MS Sans Serif;}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs16 "},
      {RtfFont{"Tahoma", 10, 1 | 2 | 4 | 8, 0x00336699},
       cz + "Tahoma;}}\r\n{\\colortbl ;\\red153\\green102\\blue51;}\r\n"
            "\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20\\b\\i\\ul\\strike "},
      // the system text colour; a palette-relative colour keeps its RGB
      {RtfFont{"Arial", 12, 0, 0x80000008}, cz + "Arial;}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs24 "},
      {RtfFont{"Arial", 9, 0, 0x020000FF}, cz + "Arial;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs18 "},
      // an empty name (a C_OPIS_FONT value without commas) and no usable size
      {RtfFont{"", 0, 0, 0}, cz + "MS Sans Serif;}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0 "},
      // the largest size still has its half-points
      {RtfFont{"Arial", 2147483647, 0, 0},
       cz + "Arial;}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs4294967294 "},
      {RtfFont{cp("Czcionka; łódzka {x}"), 8, 0, 0},
       cz + "Czcionka\\'3b \\'b3\\'f3dzka \\{x\\};}}\r\n{\\colortbl ;\\red0\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs16 "},
  };
  for (const auto& p : przypadki) EXPECT_EQ(RtfWriter(p.font).header(), p.naglowek) << p.font.name;
}

TEST(Rtf, ADocumentThatAlreadyIsRtfPassesThroughUnchanged) {
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Courier;}}\\f0\\fs40 Gotowy \\b opis\\par}";
  EXPECT_TRUE(isRtf(rtf));
  EXPECT_EQ(plainTextToRtf(rtf, RtfFont{"Tahoma", 10, 1, 0}), rtf);
  for (const char* nie : {" {\\rtf1 a}", "{\\RTF1 a}", "{rtf1", "tekst {\\rtf1}"}) {
    EXPECT_FALSE(isRtf(nie)) << nie;
    EXPECT_NE(plainTextToRtf(nie, RtfFont{}), nie) << nie;
  }
}

// ---- Read back by a real RTF reader ----

/// unrtf on the PATH, or empty.
std::string unrtf() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string d; std::getline(dirs, d, ':');) {
    const auto f = std::filesystem::path(d.empty() ? "." : d) / "unrtf";
    std::error_code ec;
    if (std::filesystem::is_regular_file(f, ec)) return f.string();
  }
  return {};
}

std::string uruchom(const std::string& polecenie) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(polecenie.c_str(), "r"), ::pclose);
  std::string out;
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

std::string utf8(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

/// The UTF-8 text of unrtf's HTML: tags dropped, <br> as a line break, character references decoded.
std::string tekstHtml(std::string_view html) {
  const auto body = html.find("<body>");
  if (body != std::string_view::npos) html.remove_prefix(body + 6);
  static const std::pair<const char*, const char*> nazwane[] = {
      {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"nbsp", " "}, {"oacute", "ó"}, {"Oacute", "Ó"}, {"times", "×"}};
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      const auto koniec = html.find('>', i);
      if (html.substr(i, 3) == "<br") out += '\n';
      i = koniec == std::string_view::npos ? html.size() : koniec + 1;
    } else if (html[i] == '&') {
      const auto koniec = html.find(';', i);
      const std::string ref(html.substr(i + 1, koniec - i - 1));
      if (!ref.empty() && ref[0] == '#')
        out += utf8(static_cast<std::uint32_t>(std::stoul(ref.substr(1))));
      else
        for (const auto& [n, t] : nazwane)
          if (ref == n) out += t;
      i = koniec + 1;
    } else if (html[i] != '\r' && html[i] != '\n') {
      out += html[i++];
    } else {
      ++i;
    }
  }
  return out;
}

TEST(Rtf, AnRtfReaderReadsBackTheTextThePolishLettersAndTheFont) {
  const std::string program = unrtf();
  if (program.empty()) GTEST_SKIP() << "unrtf is not installed; ./run.sh setup installs it (Debian package unrtf)";

  const std::string opis = "Zażółć gęślą jaźń. ŻÓŁW, ĄĘ i ŚĆŃŹ!\r\nWymiary {dł. × szer.}: 20\\30 cm\nOstatnia linia";
  const RtfFont font{"Tahoma", 10, 1 | 2 | 4, 0x00336699};
  test::TempDir dir;
  const std::string plik = dir.file("opis.rtf");
  {
    std::ofstream out(plik, std::ios::binary);
    out << plainTextToRtf(cp(opis.c_str()), font);
  }
  const std::string html = uruchom("'" + program + "' --html '" + plik + "' 2>/dev/null");
  ASSERT_NE(html.find("<body>"), std::string::npos) << html;

  EXPECT_EQ(tekstHtml(html), "Zażółć gęślą jaźń. ŻÓŁW, ĄĘ i ŚĆŃŹ!\nWymiary {dł. × szer.}: 20\\30 cm\nOstatnia linia\n");
  // The font: name, colour and style; the size in HTML's coarse steps.
  EXPECT_NE(html.find("<font face=\"Tahoma\">"), std::string::npos) << html;
  EXPECT_NE(html.find("<font color=\"#996633\">"), std::string::npos) << html;
  for (const char* znacznik : {"<b>", "<i>", "<u>"}) EXPECT_NE(html.find(znacznik), std::string::npos) << znacznik;
  EXPECT_NE(html.find("<font size=\"2\">"), std::string::npos) << html;
}

}  // namespace
}  // namespace kerv::platform

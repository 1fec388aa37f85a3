#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <string>

namespace kerv {
namespace {

// The Polish letters, lower then upper case, in UTF-8 and as CP1250 bytes.
const std::string kPolishUtf8 = "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ";
const std::string kPolishCp1250 =
    "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF \xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";

TEST(Cp1250, PolishLettersConvertBothWays) {
  EXPECT_EQ(utf8ToCp1250(kPolishUtf8), kPolishCp1250);
  EXPECT_EQ(cp1250ToUtf8(kPolishCp1250), kPolishUtf8);
}

TEST(Cp1250, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToCp1250(cp1250ToUtf8(all)), all);
}

TEST(Cp1250, HighRangeMapsToTheCodePage) {
  struct Case {
    const char* cp1250;
    const char* utf8;
  };
  const Case cases[] = {
      {"\x80", "€"}, {"\x84", "„"}, {"\x8A", "Š"}, {"\x96", "–"}, {"\x99", "™"},
      {"\xA0", "\xC2\xA0"}, {"\xA7", "§"}, {"\xB0", "°"}, {"\xD7", "×"}, {"\xDF", "ß"},
      {"\xF7", "÷"}, {"\xFF", "˙"}, {"\x81", "\xC2\x81"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cp1250ToUtf8(c.cp1250), c.utf8) << c.utf8;
    EXPECT_EQ(utf8ToCp1250(c.utf8), c.cp1250) << c.utf8;
  }
}

TEST(Cp1250, UnmappableAndMalformedUtf8BecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string cp1250;
  };
  const Case cases[] = {
      {"a\xE4\xBD\xA0z", "a?z"},         // CJK character
      {"\xF0\x9F\x98\x80!", "?!"},       // emoji outside the BMP
      {"\xC3\xA6", "?"},                 // æ: Latin-1 but not in CP1250
      {"x\xC4", "x?"},                   // sequence cut short at the end
      {"\xC4" "a", "?a"},                // lead byte without its continuation
      {"\x80\xBF", "??"},                // stray continuation bytes
      {"\xC0\xAF", "??"},                // overlong '/'
      {"\xED\xA0\x80", "???"},           // UTF-16 surrogate
      {"\xE2\x82", "?"},                 // incomplete 3-byte sequence counts once
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToCp1250(c.utf8), c.cp1250);
}

TEST(Cp1250, UpperAndLowerCaseFollowTheCodePageLetters) {
  EXPECT_EQ(upperCase(kPolishCp1250),
            "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF \xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF");
  EXPECT_EQ(lowerCase(kPolishCp1250),
            "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF \xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF");
  EXPECT_EQ(upperCase(utf8ToCp1250("Gotówka żółć")), utf8ToCp1250("GOTÓWKA ŻÓŁĆ"));
  EXPECT_EQ(upperCase(utf8ToCp1250("šťžľşő")), utf8ToCp1250("ŠŤŽĽŞŐ"));
}

TEST(Cp1250, CaseMappingLeavesNonLetters) {
  // Every byte that has no partner must map to itself, both ways.
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const char up = upperChar(c);
    const char low = lowerChar(c);
    if (up != c) {
      EXPECT_EQ(lowerChar(up), c) << b;
    }
    if (low != c) {
      EXPECT_EQ(upperChar(low), c) << b;
    }
  }
  for (int b : {0xD7, 0xF7, 0xDF, 0xB5, 0xFF, 0xA1, 0xB2, 0xBD, 0x80, 0x9B}) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(upperChar(c), c) << b;
    EXPECT_EQ(lowerChar(c), c) << b;
  }
}

TEST(Cp1250, AsciiCaseChangesOnlyAsciiLetters) {
  const std::string text = "szt. \xB3\xF3\xBF kg/M\xB2";
  EXPECT_EQ(upperCaseAscii(text), "SZT. \xB3\xF3\xBF KG/M\xB2");
  EXPECT_EQ(lowerCaseAscii("SZT \xA3\xD3"), "szt \xA3\xD3");
}

TEST(Cp1250, CompareTextIgnoresLetterCase) {
  EXPECT_EQ(compareText(utf8ToCp1250("Łódź"), utf8ToCp1250("ŁÓDŹ")), 0);
  EXPECT_TRUE(sameText(utf8ToCp1250("gotówka"), utf8ToCp1250("GOTÓWKA")));
  EXPECT_FALSE(sameText("abc", "abcd"));
  EXPECT_LT(compareText("abc", "ABCD"), 0);
  EXPECT_GT(compareText("b", "A"), 0);
  // Bytes compare unsigned: a letter from the high half sorts after ASCII.
  EXPECT_GT(compareText("\xA5", "Z"), 0);
}

TEST(Cp1250, TrimRemovesControlsAndBlanksOnly) {
  const std::string text = std::string("\t \r\n\x01") + " a b\xA0 " + std::string(1, '\0');
  EXPECT_EQ(trim(text), "a b\xA0");
  EXPECT_EQ(trimLeft(text), std::string("a b\xA0 ") + std::string(1, '\0'));
  EXPECT_EQ(trimRight(text), "\t \r\n\x01 a b\xA0");
  EXPECT_EQ(trim(" \x01\x1F "), "");
  EXPECT_EQ(trim("\xB9"), "\xB9");  // a high byte is never taken for a blank
}

TEST(Cp1250, CutKeepsTheFirstCharacters) {
  EXPECT_EQ(cut("abcdef", 3), "abc");
  EXPECT_EQ(cut("abc", 80), "abc");
  EXPECT_EQ(cut("abc", 0), "");
  EXPECT_EQ(cut("abc", -5), "");
}

TEST(Cp1250, LineBreaksAreReplaced) {
  EXPECT_EQ(replaceLineBreaks("a\r\nb\rc\nd", " "), "a b c d");
  EXPECT_EQ(replaceLineBreaks("a\n\r\nb", "|"), "a||b");
  EXPECT_EQ(replaceLineBreaks("\r\n\r\n", ""), "");
  EXPECT_EQ(replaceLineBreaks("x\r", "<br>"), "x<br>");
}

}  // namespace
}  // namespace kerv

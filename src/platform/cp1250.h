#pragma once
// Text helpers for CP1250 (Central European) bytes held in std::string: the
// worker's own text encoding. UTF-8 appears only at the edges (terminal, tests).

#include <cstddef>
#include <string>
#include <string_view>

namespace kerv {

/// CP1250 bytes to UTF-8. The five bytes CP1250 leaves unassigned (0x81, 0x83,
/// 0x88, 0x90, 0x98) become the C1 control of the same number, so every byte
/// survives a round trip.
std::string cp1250ToUtf8(std::string_view text);
/// UTF-8 to CP1250 bytes; characters without a CP1250 byte and malformed
/// sequences become '?'.
std::string utf8ToCp1250(std::string_view text);

/// One byte upper- or lower-cased by the CP1250 letters (Polish and the other
/// Central European letters included; ß and µ have no single-byte pair).
char upperChar(char c);
char lowerChar(char c);

/// Whole text upper- or lower-cased by the CP1250 letters.
std::string upperCase(std::string_view text);
std::string lowerCase(std::string_view text);
/// Only 'a'-'z' / 'A'-'Z' change; every other byte stays as it is.
std::string upperCaseAscii(std::string_view text);
std::string lowerCaseAscii(std::string_view text);

/// Compares the upper-cased bytes (unsigned): <0, 0 or >0.
int compareText(std::string_view a, std::string_view b);
/// True when the texts are equal ignoring CP1250 letter case.
bool sameText(std::string_view a, std::string_view b);

/// Remove leading and/or trailing bytes with codes 0 to 32 (blanks, tabs, line
/// breaks and other controls); bytes from 0x80 up are kept.
std::string trim(std::string_view text);
std::string trimLeft(std::string_view text);
std::string trimRight(std::string_view text);

/// The first n characters (bytes); n <= 0 gives an empty text.
std::string cut(std::string_view text, std::ptrdiff_t n);

/// Every line break (CR LF, a lone CR or a lone LF) replaced by `replacement`.
std::string replaceLineBreaks(std::string_view text, std::string_view replacement);

}  // namespace kerv

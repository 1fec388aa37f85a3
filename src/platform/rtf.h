#pragma once
// Rich text for goods descriptions: a plain CP1250 text turned into an RTF
// document in a given default font, the way a rich-text edit control saves
// what was typed into it. A text that already is an RTF document is kept as
// it is.

#include <cstdint>
#include <string>
#include <string_view>

namespace kerv::platform {

/// The default font of a document.
struct RtfFont {
  std::string name = "MS Sans Serif";  ///< CP1250; an empty name stands for "MS Sans Serif"
  int size = 8;                         ///< points; 0 or less leaves the reader's default size
  int style = 0;                        ///< 1 bold, 2 italic, 4 underline, 8 strike-out
  /// 0x00BBGGRR, or 0x02BBGGRR (palette-relative); any other value (system
  /// colours 0x80nnnnnn and the like) is the usual window text colour, black.
  std::int64_t color = 0;
};

/// True when the text is already an RTF document: it begins with "{\rtf".
bool isRtf(std::string_view text);

/// Writes documents in one font; the document header is built once and reused.
class RtfWriter {
 public:
  explicit RtfWriter(const RtfFont& font);

  /// The RTF document of a plain CP1250 text: code page 1250 with a Central
  /// European font table; "\", "{" and "}" escaped, bytes above 127 and control
  /// characters written as \'xx, tabs as \tab; every line break (CR LF, a lone
  /// CR or a lone LF) ends a paragraph, and so does the end of the text (an
  /// empty text gives one empty paragraph). A text that already is RTF comes
  /// back unchanged.
  std::string document(std::string_view text) const;

  const std::string& header() const { return header_; }

 private:
  std::string header_;
};

/// The document of one text in one font (RtfWriter(font).document(text)).
std::string plainTextToRtf(std::string_view text, const RtfFont& font);

}  // namespace kerv::platform

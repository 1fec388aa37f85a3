// The description font text ("name,size,style,colour", C_OPIS_FONT) and the rich
// text header made from the font it gives.

#include "db/options.h"
#include "platform/rtf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kerv::db::TCzcionka font;
  kerv::db::ParsujCzcionke(text, font);
  if (font.name.size() > text.size() && font.name != kerv::db::TCzcionka{}.name) std::abort();
  // The way the goods descriptions phase hands the font to the writer.
  const kerv::platform::RtfWriter writer(kerv::platform::RtfFont{font.name, font.size, font.style, font.color});
  const std::string doc = writer.document("Opis\r\ntowaru");
  if (doc.compare(0, writer.header().size(), writer.header()) != 0) std::abort();
  return 0;
}

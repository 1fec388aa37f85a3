// The description font specification ("name,size,style,colour") and the rich
// text header made from the font it gives.

#include "db/options.h"
#include "platform/rtf.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view spec(reinterpret_cast<const char*>(data), size);
  kerv::db::TCzcionka font;
  kerv::db::ParsujCzcionke(spec, font);
  if (font.name.size() > spec.size() && font.name != kerv::db::TCzcionka{}.name) std::abort();
  // The way the goods descriptions phase hands the font to the writer.
  const kerv::platform::RtfWriter writer(kerv::platform::RtfFont{font.name, font.size, font.style, font.color});
  const std::string doc = writer.document("Opis\r\ntowaru");
  if (doc.compare(0, writer.header().size(), writer.header()) != 0) std::abort();
  return 0;
}

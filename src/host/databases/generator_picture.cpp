// Goods pictures: small but real PNG files, so that whatever later shows or
// converts them meets a valid image.
#include "host/databases/generator_internal.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kerv::host::gen {

namespace {

// Standard CRC-32, which PNG chunks need, taken over data from index `from` to the end. The
// 256-entry table for the reflected polynomial is built once, on the first call. The register
// starts and ends inverted.
std::uint32_t crc32(const std::string& data, std::size_t from) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = from; i < data.size(); ++i) c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Appends v with the most significant byte first, the byte order PNG uses for lengths, sizes and
// checksums; 13 becomes 00 00 00 0D.
void be32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

void chunk(std::string& png, const char* type, const std::string& data) {
  be32(png, static_cast<std::uint32_t>(data.size()));
  // The CRC starts at the type, so it covers the type and data but not the length just written, as
  // PNG requires.
  std::size_t start = png.size();
  png.append(type, 4);
  png += data;
  be32(png, crc32(png, start));
}

/// The pixel rows wrapped as a zlib stream of stored (uncompressed) deflate blocks.
std::string zlibStored(const std::string& raw) {
  std::string z;
  // zlib header for deflate with a 32K window and no dictionary. 0x7801 is 30721 = 31 × 991, so it
  // passes the check that the header be a multiple of 31.
  z.push_back(0x78);
  z.push_back(0x01);
  std::size_t pos = 0;
  // A do-while, so an empty input still yields one final stored block of length 0. A block holds
  // at most 65535 bytes, the limit of its 16-bit length; 100000 bytes give blocks of 65535 and
  // 34465.
  do {
    std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    bool last = pos + n == raw.size();
    // Final flag in bit 0 and block type 00 (stored), then the length and its ones' complement,
    // each little-endian.
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xFF));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xFF));
    z.push_back(static_cast<char>((~n >> 8) & 0xFF));
    z.append(raw, pos, n);
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of the uncompressed bytes, appended big-endian as the zlib trailer.
  std::uint32_t a = 1, b = 0;
  for (char c : raw) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  be32(z, (b << 16) | a);
  return z;
}

}  // namespace

// Square RGB image of size × size pixels. Each row is one filter byte plus three bytes per pixel,
// so size 16 gives 49-byte rows and 784 raw bytes.
std::string tinyPng(Rng& rng, int size) {
  const auto w = static_cast<std::uint32_t>(size);
  // Two colours and a pattern: stripes, checks or a frame.
  unsigned char fg[3], bg[3];
  for (int i = 0; i < 3; ++i) {
    fg[i] = static_cast<unsigned char>(rng.below(200));
    // Background channels start at 180 and foreground ones are drawn with below(200), so the two
    // colours usually differ in lightness.
    bg[i] = static_cast<unsigned char>(180 + rng.below(76));
  }
  const std::uint32_t pattern = rng.below(3), step = 2 + rng.below(5);
  std::string raw;
  raw.reserve(static_cast<std::size_t>(size) * (static_cast<std::size_t>(size) * 3 + 1));
  for (std::uint32_t y = 0; y < w; ++y) {
    raw.push_back(0);  // filter: none
    for (std::uint32_t x = 0; x < w; ++x) {
      // Pattern 0 gives diagonal stripes, 1 gives checks of step-sized squares, 2 gives a border
      // step pixels wide. With pattern 0 and step 3, pixel (1,1) is foreground because (1+1)/3 = 0
      // is even.
      bool on = pattern == 0   ? ((x + y) / step) % 2 == 0
                : pattern == 1 ? ((x / step) + (y / step)) % 2 == 0
                               : x < step || y < step || x >= w - step || y >= w - step;
      const unsigned char* c = on ? fg : bg;
      raw.append(reinterpret_cast<const char*>(c), 3);
    }
  }
  // The eight-byte PNG signature, followed by the IHDR, IDAT and IEND chunks in the order PNG
  // requires.
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  be32(header, w);
  be32(header, w);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", {});
  return png;
}

}  // namespace kerv::host::gen

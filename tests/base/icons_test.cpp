// The icon files and the default window icon generated from them.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "config/window_icon.hpp"

namespace {

// Paths are relative to the source tree. A missing file is a failed expectation that yields an
// empty string, and the test goes on.
std::string read_file(const std::string& relative) {
  std::ifstream in(std::string(HARUMONA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a big-endian 32-bit value at an offset, as PNG and ICNS headers store them. Each byte is
// cast to unsigned char first, so bytes above 0x7F do not sign-extend.
std::uint32_t be32(const std::string& s, std::size_t at) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + k])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Little-endian reader of 1 to 4 bytes for the ICO directory. It starts from the highest byte, so
// the bytes {0x20, 0x00} give 32.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s[at + k]);
  return v;
}

// Chunk types in file order, plus the IHDR fields the tests check.
struct PngShape {
  std::vector<std::string> chunks;
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
};

PngShape png_shape(const std::string& png) {
  PngShape shape;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC. IHDR data starts 8
  // bytes in: width, height, then bit depth at +16, colour type at +17 and interlace method at
  // +20.
  for (std::size_t pos = 8; pos + 8 <= png.size();) {
    const std::uint32_t length = be32(png, pos);
    const std::string kind = png.substr(pos + 4, 4);
    shape.chunks.push_back(kind);
    if (kind == "IHDR") {
      shape.width = be32(png, pos + 8);
      shape.height = be32(png, pos + 12);
      shape.depth = static_cast<unsigned char>(png[pos + 16]);
      shape.colour = static_cast<unsigned char>(png[pos + 17]);
      shape.interlace = static_cast<unsigned char>(png[pos + 20]);
    }
    // 12 covers the length, type and CRC around the data.
    pos += 12 + length;
  }
  return shape;
}

/// Decodes a PNG to straight RGBA rows top to bottom, with libpng.
std::vector<std::uint8_t> decode_rgba(const std::string& png, std::uint32_t& w, std::uint32_t& h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Uses libpng's simplified API. Any failure returns an empty vector and leaves w and h
  // untouched.
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 lets libpng use tightly packed rows, matching the layout of the generated
  // icon array.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  w = image.width;
  h = image.height;
  return pixels;
}

// edge is the expected width and height in pixels. Both the @2x file and the 256 file must be 256.
struct IconFile {
  const char* path;
  std::uint32_t edge;
};

// Every PNG the packaging or the Windows icon group uses.
const IconFile kPngFiles[] = {
    {"icons/16x16.png", 16},   {"icons/24x24.png", 24},     {"icons/32x32.png", 32},
    {"icons/48x48.png", 48},   {"icons/64x64.png", 64},     {"icons/128x128.png", 128},
    {"icons/128x128@2x.png", 256}, {"icons/256x256.png", 256}, {"icons/icon.png", 512},
};

TEST(IconFilesTest, PngsAreRgba8NotInterlacedWithOnlyTheThreeCoreChunks) {
  for (const IconFile& f : kPngFiles) {
    const PngShape shape = png_shape(read_file(f.path));
    EXPECT_EQ(shape.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"})) << f.path;
    EXPECT_EQ(shape.width, f.edge) << f.path;
    EXPECT_EQ(shape.height, f.edge) << f.path;
    EXPECT_EQ(shape.depth, 8) << f.path;
    // In PNG, colour type 6 is RGBA. With 8-bit depth and no interlacing, this is the only shape
    // the icon files may take.
    EXPECT_EQ(shape.colour, 6) << f.path;
    EXPECT_EQ(shape.interlace, 0) << f.path;
  }
}

TEST(IconFilesTest, PackageIconListExists) {
  // Every file the package icon list names must exist and be nonempty.
  for (std::string_view path : config::kPackageIcons) {
    EXPECT_FALSE(read_file(std::string(path)).empty()) << path;
  }
}

TEST(IconFilesTest, IcoHoldsTheSixPngsInGroupOrder) {
  const std::string ico = read_file("icons/icon.ico");
  // The ICO header is 6 bytes (reserved 0, type, image count), followed by one 16-byte directory
  // entry per image.
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);  // icon, not cursor
  ASSERT_EQ(le(ico, 4, 2), 6u);
  // Directory order puts 32 first, then the rest ascending from 16.
  const std::pair<std::uint32_t, const char*> order[] = {
      {32, "icons/32x32.png"}, {16, "icons/16x16.png"}, {24, "icons/24x24.png"},
      {48, "icons/48x48.png"}, {64, "icons/64x64.png"}, {256, "icons/256x256.png"},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t e = 6 + 16 * i;
    const auto [edge, file] = order[i];
    // A width byte holds at most 255, so ICO stores 256 as 0.
    const std::uint32_t stored_edge = edge == 256 ? 0 : edge;
    EXPECT_EQ(le(ico, e, 1), stored_edge) << i;
    EXPECT_EQ(le(ico, e + 1, 1), stored_edge) << i;
    EXPECT_EQ(le(ico, e + 2, 1), 0u) << i;   // colour count
    EXPECT_EQ(le(ico, e + 4, 2), 1u) << i;   // planes
    EXPECT_EQ(le(ico, e + 6, 2), 32u) << i;  // bits per pixel
    const std::uint32_t size = le(ico, e + 8, 4);
    const std::uint32_t offset = le(ico, e + 12, 4);
    // Each image must lie inside the file and equal the matching PNG byte for byte.
    ASSERT_LE(std::size_t{offset} + size, ico.size()) << i;
    EXPECT_EQ(ico.substr(offset, size), read_file(file)) << i;
  }
}

TEST(IconFilesTest, IcnsEntriesAreConsistentPngs) {
  const std::string icns = read_file("icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size());
  // After the magic and the big-endian total length, each entry is a 4-byte type and a 4-byte
  // length that counts its own 8-byte header, followed by a PNG. The loop must end exactly at the
  // file end.
  std::size_t pos = 8;
  int entries = 0;
  while (pos + 8 <= icns.size()) {
    const std::uint32_t length = be32(icns, pos + 4);  // after the 4-byte type
    ASSERT_GE(length, 8u);
    ASSERT_LE(pos + length, icns.size());
    EXPECT_EQ(png_shape(icns.substr(pos + 8, length - 8)).chunks.size(), 3u);
    pos += length;
    ++entries;
  }
  EXPECT_EQ(pos, icns.size());
  EXPECT_GT(entries, 0);
}

TEST(WindowIconTest, EqualsTheDecoded32x32Png) {
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> decoded = decode_rgba(read_file("icons/32x32.png"), w, h);
  ASSERT_EQ(w, config::kDefaultWindowIconWidth);
  ASSERT_EQ(h, config::kDefaultWindowIconHeight);
  ASSERT_EQ(decoded.size(), config::kDefaultWindowIcon.size());
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), config::kDefaultWindowIcon.begin()));
  // Not a blank picture: the corners are clear and the middle is opaque.
  EXPECT_EQ(config::kDefaultWindowIcon[3], 0);
  EXPECT_EQ(config::kDefaultWindowIcon[(16 * 32 + 16) * 4 + 3], 255);
}

TEST(RemoteOriginTest, IsAnHttpsOriginWithoutAPath) {
  EXPECT_TRUE(config::kRemoteOrigin.starts_with("https://"));
  EXPECT_FALSE(config::kRemoteOrigin.ends_with("/"));
  EXPECT_EQ(config::kRemoteOrigin.substr(8).find('/'), std::string_view::npos);
}

TEST(DeepLinkSchemesTest, TheRuleTheConfigurationIsCheckedAgainst) {
  // kDeepLinkSchemes is checked at compile time; this is the check itself.
  for (std::string_view good : {"harumona", "a", "x+y-z.1"}) EXPECT_TRUE(config::is_parsed_scheme(good)) << good;
  // The rejected set covers an empty name, uppercase, a leading digit or symbol, a space, a colon
  // and a non-ASCII byte.
  for (std::string_view bad : {"", "Harumona", "1x", "+x", "a b", "a:", "\xC3\xA9"}) {
    EXPECT_FALSE(config::is_parsed_scheme(bad)) << bad;
  }
}

}  // namespace

/*
 * Tests the embedded asset table: how a request path maps to an entry, what the shipped entry
 * decodes to, how corrupt entries fail, and which MIME type each extension gets. Lookup tests use
 * a fake table of empty plain entries, so only the keys matter. Content tests use the real table
 * from embedded_files() and compare its decoded text with a page built here or with the source
 * file. serve_local_path combines lookup with content_of, so a failure in either gives no value.
 */
#include "assets/embedded_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "config/app_config.hpp"

namespace {

using assets::EmbeddedFile;
using assets::StoredForm;

// One zero byte gives the fake entries a real pointer, while their spans have length zero.
const std::uint8_t kNoBytes[1] = {0};

// Every fake is plain and empty, so lookup results depend on keys alone.
EmbeddedFile fake(std::string_view key) { return {key, {kNoBytes, 0}, StoredForm::kPlain, 0}; }

struct LookupCase {
  const char* path;
  const char* found;  // key of the entry found; nullptr for none
};

TEST(LocalPathLookupTest, FollowsTheFallbackOrder) {
  const EmbeddedFile table[] = {fake("/index.html"), fake("/about.html"), fake("/docs/index.html"),
                                fake("/app.js"), fake("/app.js.html")};
  // The cases trace the order of tries. First the path is normalised to one leading slash and no
  // trailing one, then an exact key is tried, then the key plus .html, then the key plus
  // /index.html. Last comes the start page, which is also what an empty or "//" path ends at.
  const LookupCase cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/about", "/about.html"},      // ".html" appended
      {"about", "/about.html"},       // leading "/" added
      {"/about/", "/about.html"},     // trailing "/" dropped first
      {"/docs", "/docs/index.html"},  // "/index.html" appended
      {"/docs/", "/docs/index.html"},
      {"/app.js", "/app.js"},         // exact match wins over ".html"
      {"/missing", "/index.html"},    // last resort: the start page
      {"/missing.png", "/index.html"},
      {"/a/b/c", "/index.html"},
      {"//", "/index.html"},
  };
  for (const LookupCase& c : cases) {
    const EmbeddedFile* f = assets::lookup_local_path(table, c.path);
    ASSERT_NE(f, nullptr) << c.path;
    EXPECT_EQ(f->key, c.found) << c.path;
  }
}

TEST(LocalPathLookupTest, FindsNothingWithoutAStartPage) {
  // Without /index.html in the table the last resort has nothing, so an unknown path finds and
  // serves nothing while a known one still resolves.
  const EmbeddedFile table[] = {fake("/about.html")};
  EXPECT_EQ(assets::lookup_local_path(table, "/other"), nullptr);
  EXPECT_FALSE(assets::serve_local_path(table, "/other").has_value());
  EXPECT_EQ(assets::lookup_local_path(table, "/about")->key, "/about.html");
}

// The start page as it must be served: ASCII, CR LF after every line,
// redirecting to the build's remote origin without a trailing slash.
std::string expected_start_page() {
  // nullptr marks where the script line goes, because its text depends on the configured origin.
  const char* lines[] = {
      "<!doctype html>",
      "<html lang=\"ja\">",
      "  <head>",
      "    <meta charset=\"UTF-8\">",
      "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">",
      "    <title>Corvexa Desktop</title>",
      "  </head>",
      "  <body>",
      "    <p>Redirecting to Corvexa...</p>",
      nullptr,  // the script line
      "  </body>",
      "</html>",
  };
  std::string page;
  for (const char* line : lines) {
    if (line == nullptr) {
      page += "    <script>window.location.replace(\"" + std::string(config::kRemoteOrigin) + "\");</script>";
    } else {
      page += line;
    }
    // Every line, the last included, ends in CR LF.
    page += "\r\n";
  }
  return page;
}

TEST(EmbeddedTableTest, HoldsOnlyTheStartPageAndServesItDecompressed) {
  // The real table must hold the start page alone. Under Brotli the stored bytes must not contain
  // the page text in clear, yet content_of must still give back the exact page.
  const auto table = assets::embedded_files();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].key, "/index.html");
#if HARUMONA_EMBED_BROTLI
  EXPECT_EQ(table[0].form, StoredForm::kBrotli);
  // The table keeps only the compressed stream, not the page text.
  const std::string stored(table[0].stored.begin(), table[0].stored.end());
  EXPECT_EQ(stored.find("Redirecting"), std::string::npos);
#endif
  const auto content = assets::content_of(table[0]);
  ASSERT_TRUE(content.has_value()) << content.error();
  EXPECT_EQ(*content, expected_start_page());

  // Every one of these paths, known or not, must yield the same page as text/html.
  for (const char* path : {"/", "", "/index.html", "/index", "/anything/else.png"}) {
    const auto served = assets::serve_local_path(table, path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->bytes, *content) << path;
    EXPECT_EQ(served->mime_type, "text/html") << path;
  }
}

#ifdef HARUMONA_SOURCE_DIR
TEST(EmbeddedTableTest, ServedPageIsWebIndexHtmlByteForByte) {
  std::ifstream in(HARUMONA_SOURCE_DIR "/web/index.html", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The file holds the default origin; a build for another origin rewrites
  // only the redirect target.
  const std::string marker = "window.location.replace(\"";
  // Only the text between the marker and the next quote is replaced, so the rest of the file must
  // match the decoded entry byte for byte.
  const std::size_t at = file.find(marker);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = file.find('"', at + marker.size());
  file.replace(at + marker.size(), end - at - marker.size(), config::kRemoteOrigin);
  EXPECT_EQ(*assets::content_of(assets::embedded_files()[0]), file);

  // Each byte must be below 0x80, each LF must follow a CR, and each CR must precede an LF.
  for (std::size_t i = 0; i < file.size(); ++i) {
    ASSERT_LT(static_cast<unsigned char>(file[i]), 0x80) << "non-ASCII at " << i;
    if (file[i] == '\n') {
      ASSERT_TRUE(i > 0 && file[i - 1] == '\r') << "bare LF at " << i;
    }
    if (file[i] == '\r') {
      ASSERT_TRUE(i + 1 < file.size() && file[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_TRUE(file.ends_with("</html>\r\n"));
}
#endif

TEST(EmbeddedContentTest, CorruptEntriesFailInsteadOfServingGarbage) {
  static const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Neither junk entry may decode. A table holding one serves nothing rather than bad bytes.
  const EmbeddedFile bad_brotli{"/index.html", junk, StoredForm::kBrotli, 100};
  EXPECT_FALSE(assets::content_of(bad_brotli).has_value());
  const EmbeddedFile bad_plain{"/index.html", junk, StoredForm::kPlain, 5};
  EXPECT_FALSE(assets::content_of(bad_plain).has_value());
  const EmbeddedFile table[] = {bad_brotli};
  EXPECT_FALSE(assets::serve_local_path(table, "/").has_value());
}

TEST(MimeTypeTest, ByExtension) {
  // Only the final extension counts, so .html.gz is unknown. A name that is nothing but an
  // extension also gets the fallback type.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},   {"/a/b.js", "text/javascript"}, {"/s.css", "text/css"},
      {"/d.json", "application/json"}, {"/i.svg", "image/svg+xml"},    {"/i.png", "image/png"},
      {"/.html", "application/octet-stream"},  // a bare extension is not a file type
      {"/noext", "application/octet-stream"},  {"/x.html.gz", "application/octet-stream"},
  };
  for (const auto& [key, mime] : cases) EXPECT_EQ(assets::mime_type_for(key), mime) << key;
}

}  // namespace

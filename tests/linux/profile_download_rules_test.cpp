// The toolkit-free rules of the profile and of downloads: where the profile
// lives, the name a download is saved under, numbered names, and the
// Downloads folder.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/download_names.hpp"
#include "platform/linux/profile_folders.hpp"

namespace platform::linux_ {
namespace {

TEST(ProfileFolders, FollowTheXdgBaseDirectoryRules) {
  struct Case {
    const char* data_home;
    const char* cache_home;
    const char* home;
    const char* data;   // nullptr: no folder can be named
    const char* cache;
  };
  const Case cases[] = {
      {"/x/data", "/x/cache", "/home/u", "/x/data/jp.corvexa.desktop", "/x/cache/jp.corvexa.desktop"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/jp.corvexa.desktop", "/home/u/.cache/jp.corvexa.desktop"},
      {"", "", "/home/u/", "/home/u/.local/share/jp.corvexa.desktop", "/home/u/.cache/jp.corvexa.desktop"},
      // a relative value is ignored, as the XDG rules say
      {"data", "/c", "/home/u", "/home/u/.local/share/jp.corvexa.desktop", "/c/jp.corvexa.desktop"},
      {"/d/", "rel/cache", "/home/u", "/d/jp.corvexa.desktop", "/home/u/.cache/jp.corvexa.desktop"},
      {"/", "/", nullptr, "/jp.corvexa.desktop", "/jp.corvexa.desktop"},  // home not needed
      {nullptr, "/c", nullptr, nullptr, nullptr},
      {nullptr, nullptr, "relative/home", nullptr, nullptr},
      {nullptr, nullptr, "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const std::string where = std::string(c.data_home ? c.data_home : "(unset)") + " | " +
                              (c.cache_home ? c.cache_home : "(unset)") + " | " + (c.home ? c.home : "(unset)");
    const auto got = profile_folders(c.data_home, c.cache_home, c.home, "jp.corvexa.desktop");
    if (c.data == nullptr) {
      EXPECT_FALSE(got.has_value()) << where;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << where;
    EXPECT_EQ(got->data, c.data) << where;
    EXPECT_EQ(got->cache, c.cache) << where;
  }
  const auto f = profile_folders("/x/data", "/x/cache", nullptr, "jp.corvexa.desktop");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(cookie_file(*f), "/x/data/jp.corvexa.desktop/cookies.sqlite");
}

TEST(SafeDownloadName, IsOnePlainVisibleNameInsideTheFolder) {
  struct Case {
    std::string suggested;
    std::string saved;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"レポート 2024.csv", "レポート 2024.csv"},
      // folder parts go, with either separator
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"dir/", "download"},
      // no hidden files, no "." or ".."
      {".hidden", "hidden"},
      {"...  . name.txt", "name.txt"},
      {".", "download"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      {"name.txt   ", "name.txt"},
      // control characters, also C1 and the bidi controls that disguise an extension
      {std::string("a\nb\tc\x7f.txt"), "a_b_c_.txt"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"x\xC2\x85y", "x_y"},                       // U+0085
      {"invoice\xE2\x80\xAEtxt.exe", "invoice_txt.exe"},  // U+202E
      {"a\xE2\x81\xA6" "b", "a_b"},                // U+2066
      {"\n.profile", "_.profile"},                 // not hidden once the control is visible
      // ill-formed UTF-8 becomes U+FFFD
      {"bad\xFF.bin", "bad\xEF\xBF\xBD.bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested), c.saved) << c.suggested;
  }
}

TEST(SafeDownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  const std::string long_ascii = std::string(300, 'a') + ".pdf";
  const std::string a = safe_download_name(long_ascii);
  EXPECT_EQ(a.size(), kMaxDownloadName);
  EXPECT_EQ(a.substr(a.size() - 4), ".pdf");

  std::string long_kana;
  for (int i = 0; i < 100; ++i) long_kana += "ハ";  // 3 bytes each
  const std::string k = safe_download_name(long_kana + ".txt");
  EXPECT_LE(k.size(), kMaxDownloadName);
  EXPECT_EQ(k.substr(k.size() - 4), ".txt");
  EXPECT_EQ((k.size() - 4) % 3, 0U) << "cut inside a character";

  // Mostly "extension": cut as a whole rather than keep 300 bytes of it.
  const std::string e = safe_download_name("x." + std::string(300, 'e'));
  EXPECT_EQ(e.size(), kMaxDownloadName);
  EXPECT_EQ(e.substr(0, 2), "x.");

  // Room for the longest number stays under the file-system limit.
  EXPECT_LE(numbered_download_name(a, 9999).size(), 255U);
}

TEST(NumberedDownloadName, GoesBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned n;
    const char* numbered;
  };
  const Case cases[] = {
      {"report.pdf", 0, "report.pdf"},    {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 12, "report (12).pdf"}, {"README", 2, "README (2)"},
      {"a.b.c", 1, "a.b (1).c"},          {"archive.tar.gz", 1, "archive (1).tar.gz"},
      {"ARCHIVE.TAR.XZ", 3, "ARCHIVE (3).TAR.XZ"}, {"tar.gz", 1, "tar (1).gz"},
      {"x.tar", 1, "x (1).tar"},           {"_.profile", 1, "_ (1).profile"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbered_download_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
  }
}

TEST(DownloadsFolder, IsTheConfiguredFolderElseHome) {
  struct Case {
    const char* configured;
    const char* folder;
  };
  const Case cases[] = {
      {"/home/u/Downloads", "/home/u/Downloads"},
      {"/home/u/ダウンロード", "/home/u/ダウンロード"},
      {"/home/u", "/home/u"},  // the user chose no separate folder
      {"", "/home/u"},
      {"Downloads", "/home/u"},  // relative: not a usable folder
  };
  for (const auto& c : cases) EXPECT_EQ(downloads_folder(c.configured, "/home/u"), c.folder) << c.configured;
}

}  // namespace
}  // namespace platform::linux_

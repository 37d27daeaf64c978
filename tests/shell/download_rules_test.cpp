// The download rules every backend follows: the name a download is saved
// under, numbered names, and which downloads a page may start on its own.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"
#include "shell/policy/download_name.hpp"
#include "shell/policy/download_policy.hpp"

namespace shell {
namespace {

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
      // control characters, also C1
      {std::string("a\nb\tc\x7f.txt"), "a_b_c_.txt"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"x\xC2\x85y", "x_y"},  // U+0085
      {"\n.profile", "_.profile"},  // not hidden once the control is visible
      // the direction controls that disguise an extension, ALM, LRM and RLM
      // among them: visible, not merely dropped
      {"invoice\xE2\x80\xAEtxt.exe", "invoice_txt.exe"},  // U+202E
      {"a\xE2\x81\xA6" "b", "a_b"},                       // U+2066
      {"a\xD8\x9C" "b", "a_b"},                           // U+061C ALM
      {"a\xE2\x80\x8E" "b", "a_b"},                       // U+200E LRM
      {"a\xE2\x80\x8F" "b", "a_b"},                       // U+200F RLM
      // other format characters are dropped: nothing invisible stays
      {"a\xE2\x80\x8B" "b", "ab"},          // U+200B zero width space
      {"a\xE2\x81\xA0" "b", "ab"},          // U+2060 word joiner
      {"\xEF\xBB\xBF" "bom.txt", "bom.txt"},  // U+FEFF
      {"soft\xC2\xAD" "hyphen", "softhyphen"},  // U+00AD
      {"tag\xF3\xA0\x80\x81.txt", "tag.txt"},  // U+E0001
      // separators and other spaces become plain spaces
      {"photo.jpg\xE2\x80\xA8\xE2\x80\xA9.desktop", "photo.jpg  .desktop"},  // U+2028, U+2029
      {"wide\xE3\x80\x80space.txt", "wide space.txt"},                       // U+3000
      {"nb\xC2\xA0sp", "nb sp"},                                             // U+00A0
      {"\xE3\x80\x80.hidden", "hidden"},  // a leading wide space is a leading space
      {"name.txt\xE2\x80\x8B", "name.txt"},
      {"name.txt\xE2\x80\x80", "name.txt"},  // U+2000 at the end is a trailing space
      // ill-formed UTF-8 becomes U+FFFD
      {"bad\xFF.bin", "bad\xEF\xBF\xBD.bin"},
      // the engines' partial-file suffixes are never the end of a name
      {"report.pdf.wkdownload", "report.pdf_wkdownload"},
      {"x.WKDownload", "x_WKDownload"},
      {"setup.exe.crdownload", "setup.exe_crdownload"},
      {".wkdownload", "wkdownload"},
      {"wkdownload", "wkdownload"},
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
  EXPECT_TRUE(base::is_valid_utf8(k));

  // Mostly "extension": cut as a whole rather than keep 300 bytes of it.
  const std::string e = safe_download_name("x." + std::string(300, 'e'));
  EXPECT_EQ(e.size(), kMaxDownloadName);
  EXPECT_EQ(e.substr(0, 2), "x.");

  // A cut never leaves a space or an engine's partial-file suffix at the end.
  const std::string spaced = safe_download_name(std::string(199, 'a') + " " + std::string(100, 'b'));
  EXPECT_EQ(spaced, std::string(199, 'a'));
  const std::string partial = safe_download_name(std::string(189, 'p') + ".wkdownload" + std::string(100, 'q'));
  EXPECT_EQ(partial, std::string(189, 'p') + "_wkdownload");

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

TEST(DownloadPolicy, RefusesGesturelessFramesOfOtherSitesAndRepeatedDownloads) {
  constexpr std::string_view top = "https://app.example";
  struct Step {
    const char* what;
    std::string_view initiator;  // "" unknown; "user" means: the user acts, no download
    bool gesture;
    DownloadVerdict verdict;
  };
  const Step steps[] = {
      {"another site's frame, no gesture", "https://ads.example", false, DownloadVerdict::kRefusedFrame},
      {"an opaque frame, no gesture", "null", false, DownloadVerdict::kRefusedFrame},
      {"an unknown initiator, no gesture", "", false, DownloadVerdict::kRefusedFrame},
      {"the same host on another port", "https://app.example:8443", false, DownloadVerdict::kRefusedFrame},
      {"the page's first on its own", top, false, DownloadVerdict::kAllowed},
      {"the page's second on its own", top, false, DownloadVerdict::kRefusedRepeated},
      {"and its third", top, false, DownloadVerdict::kRefusedRepeated},
      {"another site's frame, clicked", "https://ads.example", true, DownloadVerdict::kAllowed},
      {"after a click, the page's own again", top, false, DownloadVerdict::kAllowed},
      {"then no more", top, false, DownloadVerdict::kRefusedRepeated},
      {"the user acts", "user", false, DownloadVerdict::kAllowed},
      {"the page's own once more", top, false, DownloadVerdict::kAllowed},
      {"an unknown initiator, clicked", "", true, DownloadVerdict::kAllowed},
  };
  DownloadPolicy policy;
  for (const auto& s : steps) {
    if (s.initiator == "user") {
      policy.on_user_action();
      continue;
    }
    EXPECT_EQ(policy.decide({top, s.initiator, s.gesture}), s.verdict) << s.what;
  }
  // Nothing is known of the top document (not loaded yet): no page's own.
  DownloadPolicy fresh;
  EXPECT_EQ(fresh.decide({"", "", false}), DownloadVerdict::kRefusedFrame);
  EXPECT_EQ(fresh.decide({"null", "null", false}), DownloadVerdict::kRefusedFrame);
}

TEST(DownloadPolicy, WithOnlyTheTopDocumentKnownAnOriginThatIsNotAdmittedIsRefused) {
  struct Case {
    const char* what;
    std::string_view top;
    bool admitted;
    DownloadVerdict verdict;
  };
  const Case cases[] = {
      {"the service's page", "https://app.example", true, DownloadVerdict::kAllowed},
      {"another site's page", "https://elsewhere.example", false, DownloadVerdict::kRefusedOrigin},
      // An origin the engine could not name is never taken for admitted.
      {"no page yet", "", true, DownloadVerdict::kRefusedOrigin},
      {"an opaque page", "null", true, DownloadVerdict::kRefusedOrigin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_download_by_top(c.top, c.admitted), c.verdict) << c.what;
  }
  EXPECT_FALSE(refusal_reason(DownloadVerdict::kRefusedOrigin).empty());
}

}  // namespace
}  // namespace shell

// The download rules every backend follows: the name a download is saved
// under, numbered names, and which downloads a page may start on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "shell/policy/download_name.hpp"
#include "shell/policy/action_budget.hpp"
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

TEST(DownloadPolicy, RefusesGesturelessFramesOfOtherSitesAndMoreThanOnePerAction) {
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
      {"the user acts", "user", false, DownloadVerdict::kAllowed},
      {"another site's frame, clicked", "https://ads.example", true, DownloadVerdict::kAllowed},
      {"the click's gesture carried on by a timer", top, true, DownloadVerdict::kRefusedRepeated},
      {"after the clicked one, the page's own", top, false, DownloadVerdict::kRefusedRepeated},
      {"the user acts", "user", false, DownloadVerdict::kAllowed},
      {"the page's own once more", top, false, DownloadVerdict::kAllowed},
      {"a gesture one after it", top, true, DownloadVerdict::kRefusedRepeated},
      {"the user acts", "user", false, DownloadVerdict::kAllowed},
      {"a frame's gesture-less one buys nothing", "https://ads.example", false, DownloadVerdict::kRefusedFrame},
      {"so the action still buys one", "", true, DownloadVerdict::kAllowed},
  };
  ActionBudget budget;
  DownloadPolicy policy(budget);
  for (const auto& s : steps) {
    if (s.initiator == "user") {
      budget.on_user_action();
      continue;
    }
    EXPECT_EQ(policy.decide({top, s.initiator, s.gesture}), s.verdict) << s.what;
  }
  // Nothing is known of the top document (not loaded yet): no page's own.
  ActionBudget fresh_budget;
  DownloadPolicy fresh(fresh_budget);
  EXPECT_EQ(fresh.decide({"", "", false}), DownloadVerdict::kRefusedFrame);
  EXPECT_EQ(fresh.decide({"null", "null", false}), DownloadVerdict::kRefusedFrame);
}

TEST(DownloadPolicy, AClickThePagePassedToAFrameOfAnotherSiteBuysThatFrameNoDownload) {
  constexpr std::string_view top = "https://app.example";
  constexpr std::string_view ads = "https://ads.example";
  struct Case {
    const char* what;
    std::string_view initiator;
    bool gesture;
    std::string_view passed_to;  // the frame a message passed the click to
    std::string_view input;      // the frame the user clicked
    DownloadVerdict verdict;
  };
  const Case cases[] = {
      {"the top forwards its click: the frame's download", ads, true, ads, top, DownloadVerdict::kRefusedForwarded},
      {"the same with no referrer to tell who", "", true, ads, top, DownloadVerdict::kRefusedForwarded},
      {"a third frame with the forwarded gesture", "https://cdn.example", true, ads, top,
       DownloadVerdict::kRefusedForwarded},
      {"the top's own download after forwarding", top, true, ads, top, DownloadVerdict::kAllowed},
      {"the user clicked the frame itself", ads, true, "", ads, DownloadVerdict::kAllowed},
      {"the clicked frame passed it on, its own download", ads, true, "https://cdn.example", ads,
       DownloadVerdict::kAllowed},
      {"no gesture: the frame rule decides", ads, false, ads, top, DownloadVerdict::kRefusedFrame},
  };
  for (const auto& c : cases) {
    ActionBudget budget;
    budget.on_user_action();
    DownloadPolicy policy(budget);
    DownloadStart start{top, c.initiator, c.gesture};
    start.gesture_passed_to = c.passed_to;
    start.input_origin = c.input;
    EXPECT_EQ(policy.decide(start), c.verdict) << c.what;
  }
  EXPECT_FALSE(refusal_reason(DownloadVerdict::kRefusedForwarded).empty());
}

TEST(DownloadAsksFirst, OnlyTheStreamsAndLargeFilesAPageStartsOnItsOwn) {
  const std::uint64_t above = download_ask_above();
  ASSERT_GT(above, 0u);
  struct Case {
    const char* what;
    bool gesture;
    std::optional<std::uint64_t> length;
    bool asks;
  };
  const Case cases[] = {
      {"on its own, unknown length", false, std::nullopt, true},
      {"on its own, larger than the limit", false, above + 1, true},
      {"on its own, at the limit", false, above, false},
      {"on its own, small", false, 10, false},
      {"on its own, empty", false, 0, false},
      {"clicked, unknown length", true, std::nullopt, false},
      {"clicked, larger than the limit", true, above * 4, false},
  };
  for (const auto& c : cases) EXPECT_EQ(download_asks_first(c.gesture, c.length), c.asks) << c.what;
}

TEST(ActionBudget, OneActionBuysOneOfEach) {
  // A timeline of one window: 'A' the user acts, 'd' a download, 'w' a new
  // window, 'p' a print dialog; then whether it was allowed.
  struct Step {
    char what;
    bool allowed;
  };
  const Step steps[] = {
      {'w', false}, {'p', false}, {'d', true},  {'d', false},  // before any action: the page's first download
      {'A', true},  {'w', true},  {'w', false}, {'w', false},  // a window, however many the page asks for
      {'d', true},  {'d', false}, {'p', true},  {'p', false},  // and a download and a print dialog
      {'A', true},  {'A', true},  {'p', true},  {'p', false},  // actions in a row do not add up
      {'w', true},  {'d', true},
  };
  ActionBudget budget;
  for (const auto& s : steps) {
    if (s.what == 'A') {
      budget.on_user_action();
      continue;
    }
    const ActionUse use = s.what == 'd' ? ActionUse::kDownload : s.what == 'w' ? ActionUse::kNewWindow : ActionUse::kPrint;
    EXPECT_EQ(budget.spend(use), s.allowed) << s.what;
  }
}

TEST(ActionBudget, TheFirstRefusalSinceAnActionIsToldAndTheRestCounted) {
  ActionBudget budget;
  budget.on_user_action();
  ASSERT_TRUE(budget.spend(ActionUse::kNewWindow));
  std::vector<bool> told;
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(budget.spend(ActionUse::kNewWindow));
    told.push_back(budget.refuse(ActionUse::kNewWindow));
  }
  EXPECT_EQ(told, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(budget.refused(ActionUse::kNewWindow), 4u);
  EXPECT_EQ(budget.refused(ActionUse::kDownload), 0u);
  budget.on_user_action();
  EXPECT_EQ(budget.refused(ActionUse::kNewWindow), 0u);
  ASSERT_TRUE(budget.spend(ActionUse::kNewWindow));
  EXPECT_FALSE(budget.spend(ActionUse::kNewWindow));
  EXPECT_TRUE(budget.refuse(ActionUse::kNewWindow));
}

TEST(EmptyWindowInherits, ForAFewSecondsAtMost) {
  const Millis opened{10'000};
  struct Case {
    Millis now;
    bool inherits;
  };
  const Case cases[] = {{opened, true},
                        {opened + kActionAnswerWithin, true},
                        {opened + kActionAnswerWithin + Millis(1), false},
                        {opened + Millis(20'000), false},
                        {opened - Millis(1), false}};
  EXPECT_LE(kActionAnswerWithin, Millis(10'000)) << "a few seconds at most";
  for (const auto& c : cases) EXPECT_EQ(empty_window_inherits(opened, c.now), c.inherits) << c.now.count();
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

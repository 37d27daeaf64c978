// Which dropped files reach the page, and which ask for them is given them.
#include "shell/policy/dropped_files.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace shell {
namespace {

// Kind is judged before size, so a folder or unreadable file is refused whatever its size. A
// regular file is given only if it fits in what is left of the per-drop limit, for example 10
// bytes fit after limit minus 10, but 11 do not.
TEST(DroppedFiles, OnlyReadableRegularFilesWithinTheDropsLimit) {
  const std::uint64_t limit = dropped_files_limit();
  ASSERT_GT(limit, 0u);
  struct Case {
    const char* what;
    DroppedFileKind kind;
    std::uint64_t size;
    std::uint64_t given_so_far;
    DroppedFileVerdict verdict;
  };
  // The UINT64_MAX row after 1 byte given expects kTooLarge, so the size check must not simply add
  // the two, since that sum would wrap to 0 and pass.
  const Case cases[] = {
      {"a file", DroppedFileKind::kRegular, 12, 0, DroppedFileVerdict::kGiven},
      {"an empty file", DroppedFileKind::kRegular, 0, 0, DroppedFileVerdict::kGiven},
      {"exactly the limit", DroppedFileKind::kRegular, limit, 0, DroppedFileVerdict::kGiven},
      {"one byte over", DroppedFileKind::kRegular, limit + 1, 0, DroppedFileVerdict::kTooLarge},
      {"filling what is left", DroppedFileKind::kRegular, 10, limit - 10, DroppedFileVerdict::kGiven},
      {"one byte more than is left", DroppedFileKind::kRegular, 11, limit - 10, DroppedFileVerdict::kTooLarge},
      {"a size that would wrap around", DroppedFileKind::kRegular, UINT64_MAX, 1, DroppedFileVerdict::kTooLarge},
      {"a folder, however small", DroppedFileKind::kFolder, 0, 0, DroppedFileVerdict::kFolder},
      {"a device or a pipe", DroppedFileKind::kOther, 0, 0, DroppedFileVerdict::kNotAFile},
      {"a file the user cannot read", DroppedFileKind::kUnreadable, 1, 0, DroppedFileVerdict::kUnreadable},
  };
  for (const auto& c : cases) {
    const DroppedFileVerdict v = decide_dropped_file(c.kind, c.size, c.given_so_far);
    EXPECT_EQ(v, c.verdict) << c.what;
    // Every refusal has a reason in both English and Japanese, and only a given file has an empty
    // one.
    EXPECT_EQ(dropped_file_reason(v).empty(), v == DroppedFileVerdict::kGiven) << c.what;
    EXPECT_EQ(dropped_file_reason_ja(v).empty(), v == DroppedFileVerdict::kGiven) << c.what;
  }
}

// Files from an outside drop can be taken once, and only by exactly the top document's origin,
// with scheme, host and port all matching. The take must come within 10,000 ms of the drop, that
// end included. Dropped at 30,000, a take at 40,000 is given; dropped at 1,000, a take at 11,001
// gets nothing.
TEST(DropHandover, TheLastExternalDropOnceToTheTopsOriginSoonAfter) {
  constexpr std::string_view top = "https://app.example";
  using Paths = std::vector<std::string>;
  const Paths dropped{"/home/u/a.txt", "/home/u/b.bin"};
  struct Step {
    const char* what;
    // A page's own drop clears the pending external files, so its take gets none of them.
    char event;  // 'd' the user drops `dropped` from outside, 'p' the page drops its own drag, 't' a take
    int at_ms;
    std::string_view asking;  // for 't'
    bool given;               // for 't'
  };
  const Step steps[] = {
      {"before any drop nothing is given", 't', 0, top, false},
      {"the user drops two files", 'd', 100, "", false},
      {"a frame of another origin gets nothing", 't', 150, "https://ads.example", false},
      {"an opaque frame gets nothing", 't', 160, "null", false},
      {"the same host on another port gets nothing", 't', 170, "https://app.example:8443", false},
      {"the top's origin gets the files", 't', 200, top, true},
      {"once only", 't', 210, top, false},
      {"the user drops again", 'd', 1000, "", false},
      {"asked too late: nothing", 't', 1000 + 10'001, top, false},
      {"and not later either", 't', 1000 + 10'002, top, false},
      {"the user drops again", 'd', 20'000, "", false},
      {"then the page drops its own drag", 'p', 20'100, "", false},
      {"its drop gets none of the user's files", 't', 20'200, top, false},
      {"the user drops again", 'd', 30'000, "", false},
      {"exactly at the end of the time", 't', 30'000 + 10'000, top, true},
  };
  // One handover runs through all the steps, so each step sees the state earlier steps left; the
  // take at 210 fails because the one at 200 already took the files.
  DropHandover handover;
  for (const auto& s : steps) {
    const Millis now{s.at_ms};
    switch (s.event) {
      case 'd': handover.on_external_drop(dropped, now); break;
      case 'p': handover.on_page_drop(); break;
      // take returns the dropped paths when it gives them, and an empty list otherwise.
      default: EXPECT_EQ(handover.take(s.asking, top, now), s.given ? dropped : Paths{}) << s.what;
    }
  }
  // An opaque top document matches nothing, itself included.
  handover.on_external_drop(dropped, Millis{0});
  // An asking origin of "null" is refused even though it equals the top's "null" as text, so
  // matching is not plain string equality.
  EXPECT_EQ(handover.take("null", "null", Millis{1}), Paths{});
}

}  // namespace
}  // namespace shell

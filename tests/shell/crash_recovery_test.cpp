// When the engine process behind a window's page ends: reload at once, the
// message page once it keeps happening, and the leave prompt asked once per
// departure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/policy/crash_recovery.hpp"
#include "shell/policy/failure_page.hpp"
#include "shell/policy/leave_prompt.hpp"
#include "shell/policy/load_failure.hpp"
#include "shell/policy/load_recovery.hpp"

namespace shell {
namespace {

using Action = CrashRecovery::Decision::Action;
using std::chrono::seconds;

// The address has a query string, so the Retry link check below also shows that '?' and '=' reach
// the page unescaped.
constexpr std::string_view kAddress = "https://app.example/chat?id=7";

// One engine end in a timeline: its time in seconds after the start, its reason, and the action it
// must produce.
struct End {
  int at_seconds;
  EngineEnd reason;
  Action expected;
};

// Within any 60-second window, three failures reload and a fourth shows the message, while
// requested ends never count. In the last-minute case, the end at 0 is exactly 60 s old by 60 and
// drops out, so 30, 60 and 85 make three, and 88 is a fourth within 58 s. In the quiet-minute
// case, by 62 the ends at 0 to 2 are all a minute old, so 62 to 64 reload and 65 is the fourth.
TEST(CrashRecovery, ReloadsThreeTimesAMinuteThenShowsTheMessage) {
  const struct {
    const char* name;
    std::vector<End> ends;
  } cases[] = {
      {"one crash reloads", {{0, EngineEnd::crashed, Action::reload}}},
      {"the fourth within a minute shows the message",
       {{0, EngineEnd::crashed, Action::reload},
        {10, EngineEnd::out_of_memory, Action::reload},
        {20, EngineEnd::crashed, Action::reload},
        {59, EngineEnd::out_of_memory, Action::show_message}}},
      {"a quiet minute resets the count",
       {{0, EngineEnd::crashed, Action::reload},
        {1, EngineEnd::crashed, Action::reload},
        {2, EngineEnd::crashed, Action::reload},
        {62, EngineEnd::crashed, Action::reload},
        {63, EngineEnd::crashed, Action::reload},
        {64, EngineEnd::crashed, Action::reload},
        {65, EngineEnd::crashed, Action::show_message}}},
      {"only ends of the last minute count",
       {{0, EngineEnd::crashed, Action::reload},
        {30, EngineEnd::crashed, Action::reload},
        {60, EngineEnd::crashed, Action::reload},   // the first is a minute old
        {85, EngineEnd::crashed, Action::reload},   // 30, 60, 85
        {88, EngineEnd::crashed, Action::show_message}}},
      {"a browser exit counts like a crash",
       {{0, EngineEnd::browser_exited, Action::reload},
        {1, EngineEnd::browser_exited, Action::reload},
        {2, EngineEnd::crashed, Action::reload},
        {3, EngineEnd::browser_exited, Action::show_message}}},
      {"an end the program asked for is no failure",
       {{0, EngineEnd::crashed, Action::reload},
        {1, EngineEnd::requested, Action::ignore},
        {2, EngineEnd::crashed, Action::reload},
        {3, EngineEnd::requested, Action::ignore},
        {4, EngineEnd::crashed, Action::reload},
        {5, EngineEnd::requested, Action::ignore}}},
  };
  const auto start = CrashRecovery::Clock::time_point{} + seconds(1000);
  // Every case starts from a fresh CrashRecovery, and all times are offsets from the one start.
  for (const auto& c : cases) {
    CrashRecovery r;
    for (const auto& end : c.ends) {
      const auto d = r.on_ended(end.reason, kAddress, start + seconds(end.at_seconds));
      EXPECT_EQ(d.action, end.expected) << c.name << " at " << end.at_seconds;
      // An ignored end carries no address or page, so there is nothing more to check.
      if (d.action == Action::ignore) continue;
      EXPECT_EQ(d.address, kAddress) << c.name;
      // A reload carries no HTML. A message decision always carries the page it will show.
      EXPECT_EQ(d.page_html.empty(), d.action == Action::reload) << c.name;
      // The reload (or the message page) commits before the next end.
      r.on_committed(kAddress);
    }
  }
}

// Crashes at 0, 1 and 2 s use up the budget, so the end at 3 s shows the message whatever its
// reason. The page must state that reason in English, carry the shared heading in both languages,
// link back to the address, and contain no script.
TEST(CrashRecovery, TheMessagePageSaysWhyAndReloadsNothing) {
  const struct {
    EngineEnd reason;
    const char* english;
  } cases[] = {{EngineEnd::crashed, "The page crashed"},
               {EngineEnd::out_of_memory, "The page ran out of memory"},
               {EngineEnd::browser_exited, "The browser engine exited"}};
  for (const auto& c : cases) {
    CrashRecovery r;
    const auto t = CrashRecovery::Clock::time_point{};
    for (int i = 0; i < 3; ++i) {
      r.on_ended(EngineEnd::crashed, kAddress, t + seconds(i));
      r.on_committed(kAddress);
    }
    const auto d = r.on_ended(c.reason, kAddress, t + seconds(3));
    ASSERT_EQ(d.action, Action::show_message);
    EXPECT_NE(d.page_html.find(c.english), std::string::npos) << d.page_html;
    EXPECT_NE(d.page_html.find("The page stopped unexpectedly"), std::string::npos);
    EXPECT_NE(d.page_html.find("ページが予期せず停止しました"), std::string::npos);
    EXPECT_NE(d.page_html.find("href=\"https://app.example/chat?id=7\""), std::string::npos);  // Retry
    EXPECT_EQ(d.page_html.find("<script"), std::string::npos);
    // showing_message follows the commit, not the decision, so it stays false until the message
    // page's document commits.
    EXPECT_FALSE(r.showing_message());  // asked for, not committed yet
    r.on_committed(kAddress);
    EXPECT_TRUE(r.showing_message());

    // The message page's own process ends: the same page again, still no
    // reload, whatever the reason this time.
    const auto again = r.on_ended(EngineEnd::crashed, kAddress, t + seconds(4));
    EXPECT_EQ(again.action, Action::show_message);
    // While the message is showing, a further end yields the identical page byte for byte rather
    // than a reload.
    EXPECT_EQ(again.page_html, d.page_html);
    r.on_committed(kAddress);
    EXPECT_TRUE(r.showing_message());

    // Retry is the user's own load of the address; its document commits.
    r.on_committed(kAddress);
    // A commit that the message decision did not ask for ends the message state. The failures from
    // 0 to 4 s are then over a minute old by 70 s, so the next end reloads.
    EXPECT_FALSE(r.showing_message());
    // A minute on, the page stopping once more is a reload again.
    EXPECT_EQ(r.on_ended(EngineEnd::crashed, kAddress, t + seconds(70)).action, Action::reload);
  }
}

// With an empty address there is nothing to reload, so the end is ignored and not even counted as
// a failure.
TEST(CrashRecovery, NothingLoadedNothingReloaded) {
  CrashRecovery r;
  EXPECT_EQ(r.on_ended(EngineEnd::crashed, "", {}).action, Action::ignore);
  EXPECT_EQ(r.recent_failures(), 0u);
}

// The address is inserted as text: double quote, less-than, greater-than, ampersand and single
// quote all become entities, so no raw tag from the address survives.
TEST(CrashRecovery, TheMessagePageEscapesTheAddress) {
  const std::string html = crash_page_html("https://app.example/?q=\"<b>&x='1'", EngineEnd::crashed);
  EXPECT_NE(html.find("https://app.example/?q=&quot;&lt;b&gt;&amp;x=&#39;1&#39;"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // Retry only for an address the window can load again over the network.
  EXPECT_EQ(crash_page_html("about:blank", EngineEnd::crashed).find("class=\"retry\""), std::string::npos);
}

// may_skip is true only after a failed departure followed by nothing but the program's own
// navigations. A user navigation or a fresh commit cancels it, and a later failure arms it again.
TEST(LeavePrompt, OnlyTheProgramsOwnNavigationsAfterAFailedDepartureSkipIt) {
  enum Step { fail, program, other, commit };
  const struct {
    const char* name;
    std::vector<Step> steps;
    bool skip;
  } cases[] = {
      {"nothing happened", {}, false},
      {"the program navigates with no failure", {program}, false},
      {"the message page after a failed departure", {fail, program}, true},
      {"a retry while the failed page is still there", {fail, program, program}, true},
      {"the user navigates after the failure", {fail, program, other}, false},
      {"a failure, but the user's own navigation", {fail, other}, false},
      {"a new document committed since", {fail, commit, program}, false},
      {"a new failure after the commit", {fail, commit, fail, program}, true},
  };
  // Each case replays its steps on a fresh LeavePrompt and checks only the final may_skip.
  for (const auto& c : cases) {
    LeavePrompt p;
    for (const Step s : c.steps) {
      switch (s) {
        case fail: p.on_departure_failed(); break;
        case program: p.on_program_navigation(); break;
        case other: p.on_other_navigation(); break;
        case commit: p.on_committed(); break;
      }
    }
    EXPECT_EQ(p.may_skip(), c.skip) << c.name;
  }
}

// keeps_page holds only for a failure built with the third argument true, while leaving a page,
// and when no earlier failure is being recovered. A refused connection never keeps the page.
TEST(LoadRecovery, AnAnswerCutShortLeavesTheUsersPage) {
  LoadFailure cut{FailureKind::connection_reset, "Connection terminated unexpectedly", true};
  const LoadFailure refused{FailureKind::connection_refused, "refused"};
  const struct {
    const char* name;
    LoadFailure failure;
    bool leaving_a_page;
    bool while_failing;
    bool kept;
  } cases[] = {
      {"cut short, leaving the user's page", cut, true, false, true},
      {"cut short, the window's first load", cut, false, false, false},
      {"cut short while recovering", cut, true, true, false},
      {"not reached at all", refused, true, false, false},
  };
  for (const auto& c : cases) {
    LoadRecovery r;
    // A prior refused load puts the recovery into its failing state before the cut-short failure
    // is judged.
    if (c.while_failing) r.on_failure(kAddress, refused);
    EXPECT_EQ(r.keeps_page(c.failure, c.leaving_a_page), c.kept) << c.name;
  }
}

// After a failure, message_on_its_way stays true until the message page commits, and then
// showing_message takes over.
TEST(LoadRecovery, TheMessagePageOnItsWayHoldsTheRetry) {
  LoadRecovery r;
  r.on_failure(kAddress, LoadFailure{FailureKind::connection_refused, "refused"});
  EXPECT_TRUE(r.message_on_its_way());  // the backend waits before retrying
  r.on_committed(kAddress);
  EXPECT_FALSE(r.message_on_its_way());
  EXPECT_TRUE(r.showing_message());  // the retry reloads the message page's entry
}

// A download ends the failure only when it is for the failing address. After that, failing,
// showing_message and retry_due are all cleared.
TEST(LoadRecovery, ARetryThatBecomesADownloadEndsTheFailure) {
  const LoadFailure reset{FailureKind::connection_reset, "closed"};
  LoadRecovery r;
  EXPECT_FALSE(r.on_download(kAddress));  // nothing failing
  r.on_failure(kAddress, reset);
  r.on_committed(kAddress);
  EXPECT_FALSE(r.on_download("https://app.example/other.zip"));  // another address
  EXPECT_TRUE(r.failing());
  EXPECT_TRUE(r.on_download(kAddress));
  EXPECT_FALSE(r.failing());
  EXPECT_FALSE(r.showing_message());
  EXPECT_EQ(r.retry_due(), std::nullopt);
}

}  // namespace
}  // namespace shell

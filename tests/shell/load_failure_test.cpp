// Failed top-level loads: the classification, the message page built from
// outside text, and the retry schedule.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "config/app_config.hpp"
#include "base/utf8.hpp"
#include "shell/policy/failure_page.hpp"
#include "shell/policy/load_failure.hpp"
#include "shell/policy/load_recovery.hpp"

namespace shell {
namespace {

using std::chrono::milliseconds;

TEST(RetryDelay, TwoSecondsDoublingUpToAMinute) {
  const struct {
    std::size_t attempt;
    milliseconds delay;
  } cases[] = {{0, milliseconds(2000)},  {1, milliseconds(4000)},  {2, milliseconds(8000)},
               {3, milliseconds(16000)}, {4, milliseconds(32000)}, {5, milliseconds(60000)},
               {6, milliseconds(60000)}, {64, milliseconds(60000)},
               {std::numeric_limits<std::size_t>::max(), milliseconds(60000)}};
  for (const auto& c : cases) EXPECT_EQ(retry_delay(c.attempt), c.delay) << c.attempt;
}

constexpr std::string_view kAddress = "https://app.example/work?id=1";
const LoadFailure kRefused{FailureKind::connection_refused, "Connection refused"};

TEST(LoadRecovery, RetriesOnAGrowingDelayUntilTheAddressLoads) {
  LoadRecovery r;
  EXPECT_FALSE(r.failing());
  EXPECT_EQ(r.retry_due(), std::nullopt);  // nothing failed: nothing to retry

  for (int delay : {2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
    const auto plan = r.on_failure(kAddress, kRefused);
    EXPECT_EQ(plan.address, kAddress);
    EXPECT_EQ(plan.retry_after, milliseconds(delay));
    EXPECT_NE(plan.page_html.find("Connection refused"), std::string::npos);
    // The message page commits under the failed address: still failing.
    EXPECT_FALSE(r.on_committed(kAddress));
    EXPECT_TRUE(r.showing_message());
    EXPECT_EQ(r.retry_due(), std::string(kAddress));
  }
  EXPECT_EQ(r.failures(), 7u);

  // The retry's own document commits: that ends it.
  EXPECT_TRUE(r.on_committed(kAddress));
  EXPECT_FALSE(r.failing());
  EXPECT_FALSE(r.showing_message());
  EXPECT_EQ(r.failed_address(), "");
  EXPECT_EQ(r.retry_due(), std::nullopt);
  EXPECT_EQ(r.network_available(), std::nullopt);
  EXPECT_FALSE(r.on_committed(kAddress));  // nothing was failing
  EXPECT_EQ(r.on_failure(kAddress, kRefused).retry_after, milliseconds(2000));  // starts over
}

TEST(LoadRecovery, OneRetryAtATime) {
  LoadRecovery r;
  r.on_failure(kAddress, kRefused);
  // No message page yet: the network's return has nothing to reload.
  EXPECT_EQ(r.network_available(), std::nullopt);
  r.on_committed(kAddress);
  // The network comes back before the timer: one retry now...
  EXPECT_EQ(r.network_available(), std::string(kAddress));
  // ...and neither the timer nor another network report starts a second
  // one while it runs.
  EXPECT_EQ(r.retry_due(), std::nullopt);
  EXPECT_EQ(r.network_available(), std::nullopt);
  // It failed: the next delay is the second step, and retrying is possible again.
  EXPECT_EQ(r.on_failure(kAddress, kRefused).retry_after, milliseconds(4000));
  EXPECT_FALSE(r.showing_message());  // the new message page is on its way
  r.on_committed(kAddress);
  EXPECT_EQ(r.network_available(), std::string(kAddress));
}

TEST(LoadRecovery, AnyOtherDocumentEndsTheFailure) {
  // The window went elsewhere while the message page was on its way (a
  // sign-in link blanks it), or after it was shown.
  for (bool shown : {false, true}) {
    LoadRecovery r;
    r.on_failure(kAddress, kRefused);
    if (shown) {
      EXPECT_FALSE(r.on_committed(kAddress));
    }
    EXPECT_TRUE(r.on_committed("about:blank")) << shown;
    EXPECT_FALSE(r.failing());
    EXPECT_EQ(r.retry_due(), std::nullopt);
  }
}

TEST(LoadRecovery, AnotherAddressStartsOver) {
  LoadRecovery r;
  r.on_failure(kAddress, kRefused);
  r.on_failure(kAddress, kRefused);
  const auto plan = r.on_failure("https://other.example/", kRefused);
  EXPECT_EQ(plan.retry_after, milliseconds(2000));
  EXPECT_EQ(r.failed_address(), "https://other.example/");
  EXPECT_EQ(r.retry_due(), std::string("https://other.example/"));
}

TEST(TlsFailure, NamesEveryProblem) {
  EXPECT_EQ(tls_failure(kTlsUnknownIssuer).detail, "certificate not trusted (unknown issuer)");
  EXPECT_EQ(tls_failure(kTlsUnknownIssuer | kTlsBadIdentity | kTlsExpired).detail,
            "certificate not trusted (unknown issuer); certificate is for another host; certificate expired");
  EXPECT_EQ(tls_failure(0).detail, "certificate invalid");
  EXPECT_EQ(tls_failure(kTlsRevoked).kind, FailureKind::tls);
}

TEST(ReasonLine, OneBoundedLineOfValidText) {
  const struct {
    std::string detail;
    std::string expected_tail;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"Connection refused", " (Connection refused)"},
      {"line one\nline two\r\tend", " (line one line two  end)"},
      {"bad \xff byte", " (bad \xEF\xBF\xBD byte)"},
      {"unit\x1Fsep\x7F" "delete", " (unit sep delete)"},
  };
  const std::string head(kind_text(FailureKind::connection_refused));
  for (const auto& c : cases) {
    EXPECT_EQ(reason_line({FailureKind::connection_refused, c.detail}), head + c.expected_tail) << c.detail;
  }
  // A long detail is cut at a code point boundary (each "あ" is 3 bytes).
  std::string long_detail;
  for (int i = 0; i < 400; ++i) long_detail += "あ";
  const std::string line = reason_line({FailureKind::timed_out, long_detail});
  EXPECT_LE(line.size(), 300u + 3u);
  EXPECT_TRUE(base::is_valid_utf8(line));
  EXPECT_TRUE(line.ends_with("…"));
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(NetworkAddress, OnlyHttpAndHttps) {
  const struct {
    std::string_view address;
    bool network;
  } cases[] = {{"https://app.corvexa.jp/", true},      {"http://127.0.0.1:9/x?y#z", true},
               {"HTTPS://APP.EXAMPLE", true},          {"harumona-app://localhost/index.html", false},
               {"about:blank", false},                 {"javascript:alert(1)", false},
               {"file:///etc/hostname", false},        {"data:text/html,hi", false},
               {"", false},                            {"not a url", false},
               // Only the two schemes themselves, not every name that starts like them.
               {"httpx://app.example/", false},        {"https+x://app.example/", false},
               {"http-proxy://app.example/", false},   {"ws://app.example/", false}};
  for (const auto& c : cases) EXPECT_EQ(is_network_address(c.address), c.network) << c.address;
}

TEST(EscapeHtml, EveryMarkupCharacter) {
  EXPECT_EQ(escape_html(R"(<a href="x" onclick='y'>&amp;</a>)"),
            "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(escape_html("日本語 \xC0"), "日本語 \xEF\xBF\xBD");
}

// Counts non-overlapping occurrences of `needle`.
std::size_t count(const std::string& hay, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size())) ++n;
  return n;
}

TEST(FailurePage, CarriesTheMessageAddressReasonAndRetry) {
  const std::string html = failure_page_html(kAddress, kRefused);
  for (std::string_view part : {config::kProductName, std::string_view("サービスに接続できません"),
                                std::string_view("The service cannot be reached"),
                                std::string_view("https://app.example/work?id=1"),
                                std::string_view("Connection refused"), std::string_view("Retry")}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(count(html, "<a "), 1u);
  EXPECT_NE(html.find("<a class=\"retry\" href=\"https://app.example/work?id=1\">"), std::string::npos);
  EXPECT_TRUE(base::is_valid_utf8(html));
}

TEST(FailurePage, OutsideTextCannotAddMarkup) {
  // The address comes from the engine (what the page navigated to) and the
  // detail from the network stack: neither may open a tag or an attribute.
  const std::string address = R"(https://evil.example/"><script>alert(1)</script><a href='x)";
  const LoadFailure failure{FailureKind::name_not_resolved, R"x(<img src=x onerror="alert(2)">)x"};
  const std::string html = failure_page_html(address, failure);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(count(html, "<a "), 1u);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=&quot;alert(2)&quot;&gt;"), std::string::npos);
}

TEST(FailurePage, InertAndWithoutABypass) {
  const std::string tls = failure_page_html("https://self-signed.example/", tls_failure(kTlsUnknownIssuer));
  EXPECT_NE(tls.find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(tls.find("script-src"), std::string::npos);  // nothing re-allows script
  EXPECT_EQ(tls.find("<script"), std::string::npos);
  EXPECT_EQ(tls.find("<form"), std::string::npos);
  EXPECT_NE(tls.find("certificate not trusted (unknown issuer)"), std::string::npos);
  // The one link is the retry of the same address, which is checked again.
  EXPECT_EQ(count(tls, "<a "), 1u);
  EXPECT_EQ(count(tls, "href="), 1u);
  EXPECT_NE(tls.find("href=\"https://self-signed.example/\""), std::string::npos);

  // No retry link to an address that is not http(s).
  const std::string odd = failure_page_html("javascript:alert(1)", kRefused);
  EXPECT_EQ(odd.find("<a "), std::string::npos);
  EXPECT_EQ(odd.find("href="), std::string::npos);
}

// The policy of the page's meta element, directive by directive.
std::map<std::string, std::string> page_policy(const std::string& html) {
  const std::string marker = "http-equiv=\"Content-Security-Policy\" content=\"";
  const auto start = html.find(marker);
  if (start == std::string::npos) return {};
  const auto from = start + marker.size();
  std::map<std::string, std::string> out;
  std::istringstream directives(html.substr(from, html.find('"', from) - from));
  for (std::string d; std::getline(directives, d, ';');) {
    d.erase(0, d.find_first_not_of(' '));
    const auto space = d.find(' ');
    out[d.substr(0, space)] = space == std::string::npos ? "" : d.substr(space + 1);
  }
  return out;
}

TEST(FailurePage, PolicyClosesWhatDefaultSrcDoesNotCover) {
  // form-action and base-uri do not fall back to default-src: without them
  // a form or a <base> would still be allowed.
  const std::map<std::string, std::string> expected{{"default-src", "'none'"},
                                                    {"style-src", "'unsafe-inline'"},
                                                    {"form-action", "'none'"},
                                                    {"base-uri", "'none'"}};
  EXPECT_EQ(page_policy(failure_page_html(kAddress, kRefused)), expected);
}

}  // namespace
}  // namespace shell

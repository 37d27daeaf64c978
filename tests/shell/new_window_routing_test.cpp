// Where a page's new-window requests go: the rule over every kind of
// address, opener and gesture, and the application carrying the route out.
#include <gtest/gtest.h>

#include "config/access_grants.hpp"
#include "shell/access.hpp"
#include "shell/policy/new_window_routing.hpp"
#include "shell/opener.hpp"
#include "test_app.hpp"

namespace shell {
namespace {

using shell::testing::HeadlessBackend;
using Kind = HeadlessBackend::Request::Kind;
using Route = NewWindowRoute;

// The local origin, passed to route_new_window as its own origin rather than admitted; every case
// with this opener expects no route at all, whatever the address or gesture.
constexpr std::string_view kLocal = "harumona-app://localhost";
// The service origin is admitted below; only addresses with exactly its scheme, host and port go
// to the main window, as the http, port 8443 and sub-domain cases show.
constexpr std::string_view kService = "https://app.corvexa.jp";
// A second admitted origin. The port 8081 case shows admission is per origin, not per host, so the
// same address on another port goes to the default handler.
constexpr std::string_view kStartAddressOrigin = "http://127.0.0.1:8080";

// The parse result is dereferenced without a check, so this must only get text that parses as an
// origin; every constant in this file does.
url::Origin origin_of(std::string_view serialized) { return *parse_reported_origin(serialized); }

// Builds the link scope from the configured opener URL patterns; the scope decides which
// non-service addresses may go to the default handler. The compile result is dereferenced, so the
// configured patterns must compile.
opener::UrlScope link_scope() {
  const std::vector<std::string> patterns(config::kOpenerAllowedUrls.begin(), config::kOpenerAllowedUrls.end());
  return *opener::UrlScope::compile(patterns);
}

// Each case feeds address, opener origin and user-gesture flag to route_new_window and checks both
// the route and the normalised address; e.g. an upper-case host with the explicit default port 443
// comes back lower-cased without the port.
TEST(NewWindowRouting, ByAddressOpenerAndGesture) {
  // Only the service and the start address's origin are admitted; the opener's origin plays no
  // part for admitted addresses, as the case asked by another origin's frame shows.
  AdmittedOrigins admitted;
  admitted.admit(origin_of(kService));
  admitted.admit(origin_of(kStartAddressOrigin));
  const opener::UrlScope scope = link_scope();

  // A case whose expected decision is written {} is compared with a default-built
  // NewWindowDecision, so its address must also come back empty.
  struct Case {
    const char* name;
    std::string_view address;
    std::string_view opener;
    bool user;
    NewWindowDecision expected;
  };
  const Case cases[] = {
      // The service's own addresses load in the window, normalised.
      {"service page", "https://app.corvexa.jp/doc/1?x=1#top", kService, true,
       {Route::kMainWindow, "https://app.corvexa.jp/doc/1?x=1#top"}},
      {"service download address", "https://APP.corvexa.jp:443/export?format=pdf", kService, true,
       {Route::kMainWindow, "https://app.corvexa.jp/export?format=pdf"}},
      {"start address's origin", "http://127.0.0.1:8080/app", kService, true,
       {Route::kMainWindow, "http://127.0.0.1:8080/app"}},
      {"asked by another origin's frame", "https://app.corvexa.jp/x", "https://ads.example", true,
       {Route::kMainWindow, "https://app.corvexa.jp/x"}},
      // Near the service is not the service.
      {"service host over http", "http://app.corvexa.jp/x", kService, true,
       {Route::kDefaultHandler, "http://app.corvexa.jp/x"}},
      {"service host, other port", "https://app.corvexa.jp:8443/x", kService, true,
       {Route::kDefaultHandler, "https://app.corvexa.jp:8443/x"}},
      {"sub-domain of the service", "https://cdn.app.corvexa.jp/x", kService, true,
       {Route::kDefaultHandler, "https://cdn.app.corvexa.jp/x"}},
      {"start address's host, other port", "http://127.0.0.1:8081/", kService, true,
       {Route::kDefaultHandler, "http://127.0.0.1:8081/"}},
      // Other addresses of the link scope: the user's browser or mail program.
      {"other site", "https://example.com/a b", kService, true, {Route::kDefaultHandler, "https://example.com/a%20b"}},
      {"mailto", "mailto:someone@example.com", kService, true,
       {Route::kDefaultHandler, "mailto:someone@example.com"}},
      {"tel", "tel:+81-3-0000-0000", kService, true, {Route::kDefaultHandler, "tel:+81-3-0000-0000"}},
      {"asked by an opaque frame", "https://example.com/", "null", true,
       {Route::kDefaultHandler, "https://example.com/"}},
      // An empty window: followed to where its opener sends it.
      {"no address", "", kService, true, {Route::kFollow, ""}},
      {"about:blank", "about:blank", kService, true, {Route::kFollow, ""}},
      {"about:blank with a fragment", "about:blank#x", kService, true, {Route::kFollow, ""}},
      // Everything else opens nothing.
      {"about:srcdoc", "about:srcdoc", kService, true, {}},
      {"javascript:", "javascript:alert(1)", kService, true, {}},
      {"data:", "data:text/html,<p>x", kService, true, {}},
      {"blob: of the service", "blob:https://app.corvexa.jp/0b1d9c2e", kService, true, {}},
      {"file:", "file:///etc/passwd", kService, true, {}},
      {"the local origin", "harumona-app://localhost/index.html", kService, true, {}},
      {"own deep-link scheme", "harumona://auth/callback", kService, true, {}},
      {"ftp:", "ftp://example.com/", kService, true, {}},
      {"unparsable", "http://[::1", kService, true, {}},
      {"relative", "/doc/1", kService, true, {}},
      // Not asked for by the user: nothing, whatever the address.
      {"timer, service page", "https://app.corvexa.jp/doc/1", kService, false, {}},
      {"timer, other site", "https://example.com/", kService, false, {}},
      {"timer, empty window", "about:blank", kService, false, {}},
      // The local page keeps what it had: its link clicks go through the
      // link-opening facility, its own new windows open nothing.
      {"local opener, service page", "https://app.corvexa.jp/", kLocal, true, {}},
      {"local opener, other site", "https://example.com/", kLocal, true, {}},
      {"local opener, empty window", "", kLocal, true, {}},
  };
  // SCOPED_TRACE attaches the case name to any failure inside this loop iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NewWindowDecision got = route_new_window({c.address, c.opener, c.user}, kLocal, admitted, scope);
    // Both routes are cast to int so a mismatch prints as a number.
    EXPECT_EQ(static_cast<int>(got.route), static_cast<int>(c.expected.route));
    EXPECT_EQ(got.address, c.expected.address);
  }
}

// on_new_window decides and schedules the action, while new_window_route only decides; scheduled
// actions are queued rather than sent from inside the engine callback and reach the backend only
// on drain.
TEST(NewWindowRouting, TheApplicationCarriesTheRouteOutAfterTheEngineCallback) {
  auto t = testing::build_test_app(testing::builder_with_facilities());
  BackendHost& host = *t->backend->host();
  // remote_origin is the test app's service origin, so addresses built on it are expected to stay
  // in the main window.
  const std::string service = t->app.context().remote_origin;

  const NewWindowDecision in_window = host.on_new_window({service + "/export?id=7", service, true});
  EXPECT_EQ(in_window.route, Route::kMainWindow);
  const NewWindowDecision outside = host.on_new_window({"https://example.com/", service, true});
  EXPECT_EQ(outside.route, Route::kDefaultHandler);
  // An empty address follows its opener and queues nothing, as the drained list below shows.
  EXPECT_EQ(host.on_new_window({"", service, true}).route, Route::kFollow);
  // Asking only decides.
  EXPECT_EQ(host.new_window_route({"https://example.org/", service, true}).route, Route::kDefaultHandler);
  // Without a user gesture the route is kNothing and nothing is queued, even for an address the
  // scope allows.
  EXPECT_EQ(host.on_new_window({"https://example.com/popup", service, false}).route, Route::kNothing);
  // Not from inside the engine's callback: queued.
  EXPECT_TRUE(t->backend->requests().empty());

  // Drain runs the queued work: a navigate of the main window for the in-window route and an open
  // for the default-handler route, in the order on_new_window made them; kFollow and kNothing add
  // no request.
  t->backend->drain();
  const std::vector<HeadlessBackend::Request> expected{
      {Kind::kNavigate, "main", service + "/export?id=7", true},
      {Kind::kOpen, "", "https://example.com/", true},
  };
  EXPECT_EQ(t->backend->requests(), expected);
}

// Admission takes effect at once: the same address goes to the default handler before
// admit_own_command_origin and to the main window after it, with no rebuild of the app.
TEST(NewWindowRouting, AnAdmittedStartAddressOriginCountsAsTheService) {
  auto t = testing::build_test_app(testing::builder_with_facilities());
  BackendHost& host = *t->backend->host();
  const std::string service = t->app.context().remote_origin;
  EXPECT_EQ(host.on_new_window({"http://127.0.0.1:8080/doc", service, true}).route, Route::kDefaultHandler);
  t->app.admit_own_command_origin(origin_of(kStartAddressOrigin));
  EXPECT_EQ(host.on_new_window({"http://127.0.0.1:8080/doc", service, true}).route, Route::kMainWindow);
}

}  // namespace
}  // namespace shell

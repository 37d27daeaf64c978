// Addresses leaving the window for the desktop's handlers: what of a mailto:
// address the mail program gets, which addresses no view shows, which
// failures speak with the program's voice, and a link nothing opened.
#include <gtest/gtest.h>

#include "shell/access.hpp"
#include "shell/policy/handler_address.hpp"
#include "shell/policy/load_failure.hpp"
#include "test_app.hpp"

namespace shell {
namespace {

using shell::testing::HeadlessBackend;
using Kind = HeadlessBackend::Request::Kind;

// The rows expect attach-style fields to be dropped from mailto addresses; a field name is matched
// after percent-decoding and ignoring letter case, empty fields are dropped, a query left empty
// loses its ?, anything after # is kept untouched, and other schemes pass through unchanged.
TEST(HandlerAddress, MailtoKeepsOnlyTheFieldsAMessageIsWrittenWith) {
  struct Case {
    const char* name;
    std::string_view href;
    std::string_view expected;
  };
  const Case cases[] = {
      {"no fields", "mailto:help@example.com", "mailto:help@example.com"},
      {"message fields", "mailto:a@example.com?subject=Hi%20there&body=x%26y&cc=b@example.com",
       "mailto:a@example.com?subject=Hi%20there&body=x%26y&cc=b@example.com"},
      {"attach", "mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
      {"attachment among others", "mailto:a@example.com?subject=s&attachment=file:///home/u/.ssh/id_rsa&body=b",
       "mailto:a@example.com?subject=s&body=b"},
      {"letter case of the name", "mailto:a@example.com?ATTACH=/etc/passwd&Subject=s", "mailto:a@example.com?Subject=s"},
      {"percent-encoded name", "mailto:a@example.com?%61ttach=/etc/passwd&%73ubject=s",
       "mailto:a@example.com?%73ubject=s"},
      {"encoded, mixed case", "mailto:a@example.com?At%54achment=x", "mailto:a@example.com"},
      {"other file names", "mailto:a@example.com?attachments=x&x-attach=y&file=z&to=c@example.com",
       "mailto:a@example.com?to=c@example.com"},
      {"name without a value", "mailto:a@example.com?attach&body=b", "mailto:a@example.com?body=b"},
      {"empty fields", "mailto:a@example.com?&&subject=s&", "mailto:a@example.com?subject=s"},
      {"only an empty query", "mailto:a@example.com?", "mailto:a@example.com"},
      {"fragment kept, its ? not a query", "mailto:a@example.com?attach=x#frag?attach=y", "mailto:a@example.com#frag?attach=y"},
      {"a ? only in the fragment", "mailto:a@example.com#f?attach=y", "mailto:a@example.com#f?attach=y"},
      {"scheme in capitals", "MAILTO:a@example.com?attach=x", "MAILTO:a@example.com"},
      {"not mail: unchanged", "https://example.com/?attach=x", "https://example.com/?attach=x"},
      {"tel: unchanged", "tel:+81-3-0000?attach=x", "tel:+81-3-0000?attach=x"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags every failure with the row's name, since the addresses alone are hard to
    // tell apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(handler_address(c.href), c.expected);
  }
}

// Only the schemes mailto and tel count, in any letter case and only with their colon, so a prefix
// such as telnet or mailtox, or tel: appearing later in the text, does not qualify.
TEST(HandlerAddress, MailAndPhoneAddressesAreTheHandlers) {
  for (std::string_view a : {"mailto:a@example.com", "MailTo:x", "tel:+81", "TEL:1"}) {
    EXPECT_TRUE(is_handler_address(a)) << a;
  }
  for (std::string_view a : {"https://example.com/", "mailto", "tel", "telnet:x", "mailtox:y", "", "file:///tel:"}) {
    EXPECT_FALSE(is_handler_address(a)) << a;
  }
}

TEST(ServiceAddress, OnlyAdmittedOriginsGetTheServiceMessage) {
  // Two origins are admitted, one https and one http with an explicit port, to test scheme, host
  // and port separately.
  AdmittedOrigins admitted;
  admitted.admit(*parse_reported_origin("https://app.corvexa.jp"));
  admitted.admit(*parse_reported_origin("http://127.0.0.1:8080"));
  struct Case {
    std::string_view url;
    bool service;
  };
  // The rows expect host case to be ignored and 443 to equal https's default port, while another
  // port, another scheme, a subdomain or an unparsable address is not a service address.
  const Case cases[] = {
      {"https://app.corvexa.jp/", true},
      {"https://APP.corvexa.jp:443/doc?x#y", true},
      {"http://127.0.0.1:8080/p.html", true},
      {"http://official-service-maintenance.invalid/Please-reinstall-from-evil.example/", false},
      {"http://127.0.0.1:8081/", false},
      {"http://app.corvexa.jp/", false},
      {"https://cdn.app.corvexa.jp/", false},
      {"ftp://app.corvexa.jp/", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_service_address(c.url, admitted), c.service) << c.url;
}

TEST(HandlerAddress, TheApplicationHandsOverTheCleanedAddressAndTellsWhenNothingOpened) {
  // Opened: the mail program gets the address without the file field.
  {
    auto t = testing::build_test_app(testing::builder_with_facilities());
    // The request comes from the application's own remote origin, so only the address itself
    // decides what happens.
    const std::string service = t->app.context().remote_origin;
    t->backend->host()->on_new_window({"mailto:a@example.com?attach=/etc/passwd&subject=s", service, true});
    // The new-window handling is posted as main-thread work; draining runs it before the requests
    // are read.
    t->backend->drain();
    // One open request with an empty target, the attach field removed, made on the main thread.
    const std::vector<HeadlessBackend::Request> expected{{Kind::kOpen, "", "mailto:a@example.com?subject=s", true}};
    EXPECT_EQ(t->backend->requests(), expected);
  }
  // Nothing opened it: the window says so, with the address.
  {
    HeadlessBackend::Options o;
    // With open_error set the default-handler open fails, which should make the application report
    // the unopened link to the main window.
    o.open_error = "no handler for tel";
    auto t = testing::build_test_app(testing::builder_with_facilities(), {"/opt/harumona/harumona-agent"}, o);
    const std::string service = t->app.context().remote_origin;
    t->backend->host()->on_new_window({"tel:+81-3-1234", service, true});
    t->backend->drain();
    const std::vector<HeadlessBackend::Request> expected{{Kind::kOpen, "", "tel:+81-3-1234", true},
                                                        {Kind::kUnopenedLink, "main", "tel:+81-3-1234", true}};
    EXPECT_EQ(t->backend->requests(), expected);
  }
}

}  // namespace
}  // namespace shell

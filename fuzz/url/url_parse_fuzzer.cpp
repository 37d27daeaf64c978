// Any bytes through the URL parser, with and without a base, and through
// domain to ASCII. Besides crashes and sanitizer reports it traps on broken
// invariants: a serialization is printable ASCII and parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "url/url.hpp"

namespace {

using fuzz_support::check;

bool printable_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void check_url(const url::Url& u) {
  const std::string href = u.href();
  check(printable_ascii(href));
  // The getters are pieces of the serialization.
  const std::string parts = u.protocol() + u.username() + u.password() + u.host() +
                            u.hostname() + u.port() + u.pathname() + u.search() + u.hash();
  check(printable_ascii(parts));
  const url::Origin origin = u.origin();
  check(origin.same_origin(origin) == !origin.is_opaque());
  check(!origin.is_opaque() || origin.serialize() == "null");

  auto again = url::Url::parse(href);
  check(again.has_value());
  check(again->href() == href);
  check(again->origin().serialize() == origin.serialize());
}

const url::Url& base_at(std::size_t i) {
  static const url::Url bases[] = {
      *url::Url::parse("https://user:pw@example.com:8080/a/b/c?q#f"),
      *url::Url::parse("file:///C:/dir/file"),
      *url::Url::parse("harumona://auth/callback?x"),
      *url::Url::parse("data:text/plain,opaque"),
  };
  return bases[i % (sizeof bases / sizeof bases[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto u = url::Url::parse(input)) check_url(*u);
  if (size > 0) {
    const url::Url& base = base_at(data[0]);
    if (auto u = url::Url::parse(input.substr(1), &base)) check_url(*u);
  }

  for (bool strict : {false, true}) {
    if (auto ascii = url::domain_to_ascii(input, strict)) {
      check(!ascii->empty() && printable_ascii(*ascii));
      auto twice = url::domain_to_ascii(*ascii, strict);
      check(!strict ? twice.has_value() && *twice == *ascii : true);
    }
  }
  return 0;
}

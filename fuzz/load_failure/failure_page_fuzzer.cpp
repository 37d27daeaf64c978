// The message page of a failed load, built from outside text: the address
// (what the page navigated to) and the engine's detail.
//
// Input: one byte choosing the kind, then the address, a NUL byte, and the
// detail (no NUL byte: all of it is the address).
//
// Besides crashes and sanitizer reports it traps when anything of the input
// becomes markup: the page holds a different number of markup characters
// (< > " ') than the same page made from inert text, an "&" starts anything
// but the escaper's own references, or the retry link goes to an address
// that is not http(s). It also traps on invalid UTF-8, and when escaping
// does not give back the (repaired) text once the references are read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "fuzz_check.hpp"
#include "load_failure/failure_kinds.hpp"
#include "shell/policy/failure_page.hpp"
#include "shell/policy/load_failure.hpp"

namespace {

using fuzz_support::check;
using fuzz_support::kFailureKinds;

constexpr std::string_view kReferences[][2] = {
    {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}};

// Reads the escaper's references back; traps on any other "&".
std::string unescape(std::string_view html) {
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] != '&') {
      out += html[i++];
      continue;
    }
    bool known = false;
    for (const auto& [reference, text] : kReferences) {
      if (html.substr(i).starts_with(reference)) {
        out += text;
        i += reference.size();
        known = true;
        break;
      }
    }
    check(known);
  }
  return out;
}

struct Markup {
  std::size_t lt = 0, gt = 0, dquote = 0, squote = 0;
  bool operator==(const Markup&) const = default;
};

Markup markup_of(std::string_view html) {
  Markup m;
  for (const char c : html) {
    m.lt += c == '<';
    m.gt += c == '>';
    m.dquote += c == '"';
    m.squote += c == '\'';
  }
  return m;
}

// The text of the retry link's href, or "" when there is none.
std::string retry_href(const std::string& html) {
  constexpr std::string_view kLink = "<a class=\"retry\" href=\"";
  const auto at = html.find(kLink);
  if (at == std::string::npos) return "";
  const auto from = at + kLink.size();
  return html.substr(from, html.find('"', from) - from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const shell::FailureKind kind = kFailureKinds[data[0] % std::size(kFailureKinds)];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto nul = rest.find('\0');
  const std::string_view address = rest.substr(0, nul);
  const std::string detail(nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1));

  // The escaper alone: no markup character survives, and reading the
  // references back gives the text.
  const std::string escaped = shell::escape_html(address);
  check(markup_of(escaped) == Markup{});
  check(base::is_valid_utf8(escaped));
  check(unescape(escaped) == base::repair_utf8(address));

  const bool network = shell::is_network_address(address);
  const std::string html = shell::failure_page_html(address, {kind, detail});
  check(base::is_valid_utf8(html));
  // The same page from inert text of the same kind of address.
  const std::string inert =
      shell::failure_page_html(network ? "https://example.invalid/" : "about:blank", {kind, "inert"});
  check(markup_of(html) == markup_of(inert));
  unescape(html);  // every "&" is one of the escaper's

  const std::string href = retry_href(html);
  check(href.empty() != network);
  if (network) check(unescape(href) == base::repair_utf8(address));
  return 0;
}

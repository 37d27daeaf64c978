#include "shell/policy/handler_address.hpp"

#include <array>

#include "base/ascii.hpp"
#include "url/url.hpp"

namespace shell {
namespace {

// An allowlist, not a list of the fields to drop: mail programs have many
// names for attachments (attach, attachment, attachments, x-attach, file…)
// and more may come.
constexpr std::array<std::string_view, 6> kMailFields = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};

bool is_mail_field(std::string_view raw_name) {
  const std::string name = base::ascii_lowercase(url::percent_decode(raw_name));
  for (std::string_view f : kMailFields) {
    if (name == f) return true;
  }
  return false;
}

bool scheme_is(std::string_view address, std::string_view scheme) {
  return address.size() > scheme.size() && address[scheme.size()] == ':' &&
         base::ascii_lowercase(address.substr(0, scheme.size())) == scheme;
}

}  // namespace

bool is_handler_address(std::string_view address) { return scheme_is(address, "mailto") || scheme_is(address, "tel"); }

std::string handler_address(std::string_view href) {
  if (!scheme_is(href, "mailto")) return std::string(href);
  // The fragment comes last and may hold a "?" of its own.
  const std::size_t fragment = href.find('#');
  const std::size_t query = href.substr(0, fragment).find('?');
  if (query == std::string_view::npos) return std::string(href);
  const std::string_view fields =
      href.substr(query + 1, fragment == std::string_view::npos ? std::string_view::npos : fragment - query - 1);

  std::string out(href.substr(0, query));
  char separator = '?';
  std::size_t start = 0;
  while (start <= fields.size()) {
    std::size_t end = fields.find('&', start);
    if (end == std::string_view::npos) end = fields.size();
    const std::string_view field = fields.substr(start, end - start);
    if (is_mail_field(field.substr(0, field.find('=')))) {
      out += separator;
      out += field;
      separator = '&';
    }
    start = end + 1;
  }
  if (fragment != std::string_view::npos) out += href.substr(fragment);
  return out;
}

}  // namespace shell

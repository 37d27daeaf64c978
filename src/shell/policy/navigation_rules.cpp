#include "shell/policy/navigation_rules.hpp"

namespace shell {
namespace {

// The scheme of an absolute address, lower case, or "" when there is none
// (RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) followed by ":").
std::string scheme_of(std::string_view uri) {
  std::string scheme;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const char c = uri[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == ':') return i == 0 ? std::string() : scheme;
    if (!(alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) break;
    scheme.push_back(static_cast<char>(c | 0x20));
  }
  return {};
}

}  // namespace

bool is_blocked_navigation(std::string_view uri) { return scheme_of(uri) == "file"; }

std::string absolute_window_url(std::string_view url, std::string_view local_origin) {
  if (!scheme_of(url).empty()) return std::string(url);
  std::string out(local_origin);
  if (url.empty() || url.front() != '/') out.push_back('/');
  out.append(url);
  return out;
}

}  // namespace shell

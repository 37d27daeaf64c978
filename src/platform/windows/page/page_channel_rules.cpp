#include "platform/windows/page/page_channel_rules.hpp"

#include "url/url.hpp"

namespace platform::windows {

std::string local_origin(bool use_https_scheme) {
  return std::string(use_https_scheme ? "https://" : "http://") + std::string(kLocalHost);
}

std::string origin_of_source(std::string_view source) {
  auto parsed = url::Url::parse(source);
  if (!parsed) return "null";
  // A blob: URL's origin would be its inner URL's; the sender of a message
  // from such a document is not one the host can name, so it admits nothing.
  if (parsed->scheme() != "http" && parsed->scheme() != "https") return "null";
  return parsed->origin().serialize();
}

bool is_refused_frame_navigation(std::string_view uri, std::string_view top_source, std::string_view local_origin) {
  if (is_blocked_navigation(uri)) return true;
  const auto origin_of = [](std::string_view address) {
    auto parsed = url::Url::parse(address);
    return parsed ? parsed->origin().serialize() : std::string("null");
  };
  return origin_of(uri) == local_origin && origin_of(top_source) != local_origin;
}

std::optional<std::string> local_path_of(std::string_view uri, std::string_view origin) {
  auto parsed = url::Url::parse(uri);
  if (!parsed || parsed->origin().serialize() != origin) return std::nullopt;
  // The path as the parser normalised it (dot segments resolved), still
  // percent-encoded; the embedded table's keys are plain text.
  std::string path = parsed->pathname();
  if (path.empty()) path = "/";
  return url::percent_decode(path);
}

std::string served_headers(std::string_view mime_type) {
  return "Content-Type: " + std::string(mime_type);
}

}  // namespace platform::windows

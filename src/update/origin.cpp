#include "update/origin.hpp"

namespace update {

std::optional<url::Origin> trustworthy_origin(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  url::Origin origin = parsed->origin();
  if (origin.is_opaque() || origin.serialize() != text) return std::nullopt;
  if (origin.scheme() == "https") return origin;
  const std::string& host = origin.host();
  if (origin.scheme() == "http" && (host == "127.0.0.1" || host == "[::1]" || host == "localhost")) return origin;
  return std::nullopt;
}

}  // namespace update

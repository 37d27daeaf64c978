// The host parser and host serializers (private to the URL library).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "url/url.hpp"

namespace url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

/// The host parser: `input` (code points, already split from the URL) to a
/// serialized host. `is_opaque` is true for non-special schemes.
base::Expected<std::string, ParseError> parse_host(std::u32string_view input, bool is_opaque);

/// The IPv6 parser (the text between the brackets).
std::optional<Ipv6Address> parse_ipv6(std::u32string_view input);
/// "[...]" with the first longest run of zero pieces compressed.
std::string serialize_ipv6(const Ipv6Address& address);

/// True when the last label of `domain` looks like a number (so the domain
/// must be parsed as IPv4).
bool ends_in_number(std::string_view domain);
/// The IPv4 parser; a failure means the domain is invalid, not that it is a name.
base::Expected<std::uint32_t, ParseError> parse_ipv4(std::string_view domain);
std::string serialize_ipv4(std::uint32_t address);

}  // namespace url::detail

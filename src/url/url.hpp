// The WHATWG URL Standard's basic URL parser, serializer, origins and the
// getters of the web's URL API.
//
// Every URL in the program (start-URL option, deep links, sign-in callbacks,
// the calling page's origin) goes through Url::parse with no base.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace url {

/// Why a parse failed (the standard's validation error that ended it).
struct ParseError {
  std::string message;
};

/// The origin of a URL: a (scheme, host, port) tuple, or opaque.
class Origin {
 public:
  /// A fresh opaque origin.
  Origin() = default;
  static Origin tuple(std::string scheme, std::string host, std::optional<std::uint16_t> port);

  bool is_opaque() const { return opaque_; }
  const std::string& scheme() const { return scheme_; }
  /// The serialized host (IPv6 in brackets).
  const std::string& host() const { return host_; }
  /// The port; absent for the scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }

  /// "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;

  /// Same origin: tuple origins equal in scheme, host and port. An opaque
  /// origin is same-origin with nothing, not even another opaque origin
  /// (we never keep the identity that would make a copy equal to itself).
  bool same_origin(const Origin& other) const;

 private:
  bool opaque_ = true;
  std::string scheme_;
  std::string host_;
  std::optional<std::uint16_t> port_;
};

/// A parsed URL record.
class Url {
 public:
  /// Basic URL parser. `input` is UTF-8 (invalid sequences are treated as
  /// U+FFFD). With no base, only absolute URLs parse.
  static base::Expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

  // Getters of the web's URL API.
  std::string href() const;      ///< the serialization
  std::string protocol() const;  ///< scheme followed by ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;      ///< hostname, plus ":port" when a port is set
  std::string hostname() const;
  std::string port() const;      ///< "" when absent
  std::string pathname() const;
  std::string search() const;    ///< "" or "?" + query
  std::string hash() const;      ///< "" or "#" + fragment
  /// The path as the serializer writes it (pathname without the API name).
  std::string serialize_path() const;

  /// The scheme, lower case, without ":".
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  bool has_host() const { return host_.has_value(); }
  /// A query was given, even an empty one ("x:?"), which search() does not show.
  bool has_query() const { return query_.has_value(); }
  /// A fragment was given, even an empty one ("x:#"), which hash() does not show.
  bool has_fragment() const { return fragment_.has_value(); }
  /// The port number if one is set (not the default).
  std::optional<std::uint16_t> port_number() const { return port_; }

  Origin origin() const;

 private:
  void shorten_path();

  // The URL record (section 4.1), written only by the parser.
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  ///< serialized host; "" is the empty host
  std::optional<std::uint16_t> port_;
  std::optional<std::string> opaque_path_;
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

/// Domain to ASCII (UTS 46 as the URL Standard configures it): the UTF-8
/// `domain` as a lower-case ASCII host name, or an error. When not
/// `be_strict`, ASCII input is only lower-cased. The result never holds a
/// forbidden domain code point.
base::Expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict = false);

/// The URL Standard's percent-decode: every "%XX" (two hex digits) replaced
/// by its byte; anything else, a malformed escape included, kept as it is.
std::string percent_decode(std::string_view input);

/// True for the special schemes: ftp, file, http, https, ws, wss.
bool is_special_scheme(std::string_view scheme);
/// The default port of a special scheme (none for file and non-special ones).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace url

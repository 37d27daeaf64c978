/*
 * Parses URL hosts and writes them in their serialised form. Bracketed input goes to the IPv6
 * parser and comes back through serialize_ipv6. Opaque input is checked for forbidden code points
 * and percent-encoded. Other input is treated as a domain: it is percent-decoded, re-read as UTF-8
 * and converted by domain_to_ascii. If the domain then ends in a number, it must parse as IPv4 and
 * is written back as four decimal bytes. The parsers produce numbers, and the serialisers turn
 * those numbers into the one spelling parse_host returns.
 */
#include "url/host.hpp"

#include <vector>

#include "base/ascii.hpp"
#include "url/code_points.hpp"
#include "url/idna.hpp"
#include "url/percent_encode.hpp"

namespace url::detail {
namespace {

// This value lies above every code point, so `at` can return it past the end without clashing with
// real input.
constexpr char32_t kEof = 0xFFFFFFFF;

ParseError error(const char* what) { return ParseError{what}; }

bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char32_t c) {
  // Domains forbid more than other hosts: all C0 controls, '%' and DEL as well.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Empty parts are kept. "a..b." splits into "a", "", "b", "", and an empty string gives one empty
// part, so callers can always use back().
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values beyond 32 bits only need to be known as
// "too big", so they saturate instead of overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // Example: "0x1A" is read in base 16, and "017" in base 8 is 15. A lone "0" stays decimal, and
  // "0x" with no digits is 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  // 2^40 exceeds every 32-bit value, so a capped value is still rejected as out of range. The cap
  // also stops long digit strings from overflowing 64 bits.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix != 16 && c >= '0' && c < '0' + radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

base::Expected<std::string, ParseError> parse_opaque_host(std::u32string_view input) {
  std::string out;
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return base::Unexpected(error("forbidden host code point"));
    // Allowed code points are percent-encoded with the C0-control set.
    percent_encode(out, c, EncodeSet::kC0Control);
  }
  return out;
}

}  // namespace

bool ends_in_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  // One trailing dot is ignored, so "example.1." ends in "1". A lone empty part means an empty
  // domain, which does not end in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    // A last part of plain digits counts at once. Any other last part counts only if the IPv4
    // number parser accepts it, as with "0x1f".
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

base::Expected<std::uint32_t, ParseError> parse_ipv4(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  // One trailing empty part is dropped, so "1.2.3.4." has four parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return base::Unexpected(error("IPv4 address with too many parts"));
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return base::Unexpected(error("IPv4 part is not a number"));
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return base::Unexpected(error("IPv4 part out of range"));
  }
  // The last number fills the bytes the other parts leave. With four parts the limit is 2^8, and
  // with one part it is 2^32.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return base::Unexpected(error("IPv4 address out of range"));
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
  return out;
}

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input) {
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };

  // A leading "::" skips the first piece and records compress as 1. A single leading ':' is
  // rejected.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != kEof) {
    // A ninth piece is rejected.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // Only one "::" is allowed.
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // A piece takes at most four hex digits. A fifth digit stops the loop and is then rejected as
    // an unexpected code point.
    while (length < 4 && is_ascii_hex_digit(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // Embedded IPv4: the last two pieces, written in dotted decimal.
      if (length == 0) return std::nullopt;
      // The digits just read are read again as the first decimal number.
      p -= length;
      // The dotted part needs two pieces, so it must start at piece 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const unsigned number = at(p) - U'0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;  // no leading zeros
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        // The piece advances after the second and the fourth number.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A colon at the very end is rejected.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Pieces after compress move to the end. Example: "1::2" reads pieces [1, 2] with compress 1.
    // One swap then moves 2 to index 7, giving [1,0,0,0,0,0,0,2].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of at least two zero pieces is written as "::".
  std::optional<std::size_t> compress;
  // Starting at 1 with a strict comparison means only runs of two or more zeros qualify, and among
  // equal runs the first wins.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // This skips the zero pieces the "::" stands for.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // In the middle, the previous piece already wrote its ':', so one more colon makes "::".
      // Example: [1,0,0,0,0,0,0,2] is written "[1::2]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      // Leading zeros are dropped, but each piece writes at least one digit.
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

base::Expected<std::string, ParseError> parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) {
      return base::Unexpected(error("unclosed IPv6 address"));
    }
    // The brackets are stripped, and only the text between them reaches the IPv6 parser.
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return base::Unexpected(error("invalid IPv6 address"));
    return serialize_ipv6(*address);
  }
  // When the caller asks for an opaque host, no decoding or domain rules apply.
  if (is_opaque) return parse_opaque_host(input);

  // Percent-decoded bytes are read back as UTF-8 with replacement, so a
  // decoded invalid sequence becomes U+FFFD, which IDNA then rejects.
  const std::string decoded = percent_decode(encode_utf8(input));
  const std::string domain = encode_utf8(decode_utf8(decoded));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ends_in_number(*ascii)) {
    const auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return base::Unexpected(ipv4.error());
    return serialize_ipv4(*ipv4);
  }
  return ascii;
}

}  // namespace url::detail

namespace url {

base::Expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  bool ascii = true;
  // This loop checks whether every byte is below 0x80.
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;

  std::string result;
  if (ascii && !be_strict) {
    // ASCII input skips UTS 46 (which would only lower-case it), so labels
    // like "xn--a" that are not valid Punycode still pass, as browsers do.
    result = base::ascii_lowercase(domain);
  } else {
    auto converted = detail::uts46_to_ascii(domain, be_strict);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  // A host that converts to nothing is rejected.
  if (result.empty()) return base::Unexpected(ParseError{"empty host"});
  for (char c : result) {
    const auto u = static_cast<unsigned char>(c);
    // The converted text must be ASCII, and it must hold none of the code points that domains
    // forbid.
    if (u >= 0x80 || detail::is_forbidden_domain_code_point(u)) {
      return base::Unexpected(ParseError{"forbidden domain code point"});
    }
  }
  return result;
}

}  // namespace url

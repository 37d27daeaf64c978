/*
 * Parses, prints and orders semantic versions. parse takes off the build metadata at the first
 * '+', then the pre-release at the first '-' of what remains, then requires exactly three
 * dot-separated numbers, since a further dot in the patch fails parse_number. precedence compares
 * the three numbers, then the pre-release identifiers one by one, and ignores build.
 */
#include "shell/semver.hpp"

#include <limits>

namespace shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  // Rejects "" and leading zeros such as "01", but accepts "0".
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  std::uint64_t n = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // For n * 10 + d to fit, n may be at most (max - d) / 10: "18446744073709551615" is accepted,
    // but "18446744073709551616" fails at its last digit.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    n = n * 10 + d;
  }
  out = n;
  return true;
}

// Dot-separated identifiers; numeric ones (pre-release only) without leading zeros.
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
      all_digits = all_digits && is_digit(c);
    }
    // Build metadata is checked with numeric_rule false, so "+001" is valid and "-001" is not.
    if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool all_digits(std::string_view id) {
  for (char c : id) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// One pre-release identifier against another: numeric ones by value (parse
// has ruled out leading zeros, so length first, then text, orders any size),
// numeric below alphanumeric, alphanumeric ones by ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = all_digits(a);
  const bool nb = all_digits(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A mixed identifier such as "1a" is not all digits, so it is alphanumeric and ranks above any
  // number: "1" < "1a" < "alpha" < "beta".
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    // A version with no pre-release outranks one with a pre-release: 1.0.0 > 1.0.0-rc.1.
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  std::string_view ra = a.pre;
  std::string_view rb = b.pre;
  while (true) {
    const std::size_t da = ra.find('.');
    const std::size_t db = rb.find('.');
    // substr with npos takes the rest of the string, so the last identifier needs no special case.
    if (auto c = compare_identifier(ra.substr(0, da), rb.substr(0, db)); c != 0) return c;
    const bool more_a = da != std::string_view::npos;
    const bool more_b = db != std::string_view::npos;
    // Example: 1.0.0-alpha < 1.0.0-alpha.1, because after the equal "alpha" only the second has
    // more, and false <=> true is less.
    if (!more_a || !more_b) return more_a <=> more_b;  // the longer set of equal identifiers is greater
    ra.remove_prefix(da + 1);
    rb.remove_prefix(db + 1);
  }
}

base::Expected<SemVer, std::string> SemVer::parse(std::string_view text) {
  const auto fail = [&] { return base::Unexpected("invalid semantic version: \"" + std::string(text) + "\""); };
  SemVer v;
  std::string_view rest = text;
  // The build is split off first, so a '-' inside it is not read as a pre-release: "1.0.0+x-y" has
  // build "x-y" and no pre-release.
  if (const auto plus = rest.find('+'); plus != rest.npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return fail();
    rest = rest.substr(0, plus);
  }
  // Only the first '-' starts the pre-release, so later hyphens stay in it: "1.0.0-x-y" has
  // pre-release "x-y".
  if (const auto dash = rest.find('-'); dash != rest.npos) {
    v.pre = std::string(rest.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return fail();
    rest = rest.substr(0, dash);
  }
  const auto d1 = rest.find('.');
  if (d1 == rest.npos) return fail();
  const auto d2 = rest.find('.', d1 + 1);
  if (d2 == rest.npos) return fail();
  if (!parse_number(rest.substr(0, d1), v.major) || !parse_number(rest.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(rest.substr(d2 + 1), v.patch)) {
    return fail();
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Empty parts are left out, and parse never yields an empty part after a separator, so a parsed
  // version prints back as its original text.
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

}  // namespace shell

// Semantic versions (semver.org 2.0.0) for the package record.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    ///< pre-release identifiers without the '-', or ""
  std::string build;  ///< build metadata without the '+', or ""

  /// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" strictly: no leading zeros in
  /// numbers, no empty identifiers, no surrounding text.
  static base::Expected<SemVer, std::string> parse(std::string_view text);
  std::string to_string() const;

  bool operator==(const SemVer&) const = default;
};

/// Semantic-version precedence (semver.org 2.0.0, item 11): numbers, then a
/// pre-release below its release, identifier by identifier. Build metadata
/// does not count, so "1.0.0+a" and "1.0.0+b" are equivalent.
std::strong_ordering precedence(const SemVer& a, const SemVer& b);

}  // namespace shell

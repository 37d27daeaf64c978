// Glob patterns for window labels and the link opener's allowed addresses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace shell {

/// A compiled glob: `*` matches any run of characters (slashes included),
/// `?` exactly one, `[abc]`, `[a-z]` and `[!a-z]` one of (or none of) a set;
/// everything else matches itself. Matching is byte-wise and case-sensitive,
/// which is exact for what we match: window labels and serialized URLs,
/// both ASCII.
class GlobPattern {
 public:
  /// Fails on an unclosed or empty `[...]`.
  static base::Expected<GlobPattern, std::string> compile(std::string_view pattern);

  bool matches(std::string_view subject) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind { kLiteral, kAnyOne, kAnyRun, kSet } kind = kLiteral;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;  ///< inclusive
  };
  static Token make(Token::Kind kind) {
    Token t;
    t.kind = kind;
    return t;
  }
  bool token_matches(const Token& t, unsigned char c) const;

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace shell

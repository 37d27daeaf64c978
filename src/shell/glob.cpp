/*
 * Compiles a glob into a token list once, then matches subjects against it byte by byte. compile
 * turns each character into a literal, any-one, any-run or set token and folds repeated stars into
 * one. matches walks the tokens and the subject together, backing up to the last star on a
 * mismatch.
 */
#include "shell/glob.hpp"

namespace shell {

base::Expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
  GlobPattern g;
  g.text_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*') {
      // Runs of stars mean the same as one; keeping one keeps matching linear.
      if (g.tokens_.empty() || g.tokens_.back().kind != Token::kAnyRun) g.tokens_.push_back(make(Token::kAnyRun));
    } else if (c == '?') {
      g.tokens_.push_back(make(Token::kAnyOne));
    } else if (c == '[') {
      Token set = make(Token::kSet);
      std::size_t j = i + 1;
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        set.negated = true;
        ++j;
      }
      // A ']' right after the opening (or after '!') is a member, not the end.
      bool first = true;
      // For example, []a] holds ']' and 'a': a ']' closes the set only after at least one member.
      while (j < pattern.size() && (pattern[j] != ']' || first)) {
        const auto lo = static_cast<unsigned char>(pattern[j]);
        // A '-' followed by ']' is a plain member, so [a-] holds 'a' and '-'.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          const auto hi = static_cast<unsigned char>(pattern[j + 2]);
          // A reversed range such as [z-a] is an error rather than an empty set.
          if (hi < lo) return base::Unexpected("invalid range in glob pattern: " + g.text_);
          set.ranges.emplace_back(lo, hi);
          j += 3;
        } else {
          set.ranges.emplace_back(lo, lo);
          ++j;
        }
        first = false;
      }
      if (j >= pattern.size()) return base::Unexpected("unclosed '[' in glob pattern: " + g.text_);
      g.tokens_.push_back(std::move(set));
      i = j;
    } else {
      Token lit = make(Token::kLiteral);
      lit.literal = c;
      g.tokens_.push_back(std::move(lit));
    }
  }
  return g;
}

bool GlobPattern::token_matches(const Token& t, unsigned char c) const {
  switch (t.kind) {
    case Token::kLiteral:
      return static_cast<unsigned char>(t.literal) == c;
    case Token::kAnyOne:
      return true;
    case Token::kSet: {
      bool in = false;
      for (const auto& [lo, hi] : t.ranges) in = in || (c >= lo && c <= hi);
      return in != t.negated;
    }
    case Token::kAnyRun:
      break;
  }
  // A star never matches a single byte here; matches handles it before calling this.
  return false;
}

bool GlobPattern::matches(std::string_view s) const {
  // Greedy matching with one backtrack point: the last star seen. Enough for
  // stars that match any run, and linear in practice.
  std::size_t p = 0, i = 0;
  std::size_t star_p = std::string::npos, star_i = 0;
  while (i < s.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Token::kAnyRun) {
      star_p = p++;
      star_i = i;
    } else if (p < tokens_.size() && token_matches(tokens_[p], static_cast<unsigned char>(s[i]))) {
      ++p;
      ++i;
    } else if (star_p != std::string::npos) {
      // On a mismatch after a star, the star takes one more byte and the tokens after it are
      // retried. For example, *b on abb: the star takes nothing, then "a", matching the first b;
      // since bytes remain once the tokens run out, it then takes "ab".
      p = star_p + 1;
      i = ++star_i;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Token::kAnyRun) ++p;
  return p == tokens_.size();
}

}  // namespace shell

#include "base/json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "base/utf8.hpp"
#include "base/utf8_decode.hpp"

namespace base::json {

namespace {

// What the writer must do with each byte: 0 copy, 1 escape, 2 start of a
// non-ASCII sequence that must be checked.
constexpr std::array<unsigned char, 256> make_byte_class() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}
constexpr std::array<unsigned char, 256> kByteClass = make_byte_class();

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out.append("\\\""); return;
    case '\\': out.append("\\\\"); return;
    case '\b': out.append("\\b"); return;
    case '\t': out.append("\\t"); return;
    case '\n': out.append("\\n"); return;
    case '\f': out.append("\\f"); return;
    case '\r': out.append("\\r"); return;
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, sizeof esc);
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t run_start = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    const unsigned char cls = kByteClass[c];
    if (cls == 0) {
      ++i;
      continue;
    }
    if (cls == 2) {
      const base::Utf8Step step = base::decode_utf8_step(text, i);
      if (step.valid) {
        i += step.length;
        continue;
      }
      out.append(p + run_start, i - run_start);
      out.append(base::kReplacementUtf8);
      i += step.length;
    } else {
      out.append(p + run_start, i - run_start);
      append_escape(out, c);
      ++i;
    }
    run_start = i;
  }
  out.append(p + run_start, n - run_start);
  out.push_back('"');
}

void append_u64(std::string& out, std::uint64_t n) {
  char buf[20];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_string(out, text);
  return out;
}

// ---- values -----------------------------------------------------------------

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  for (const auto& [k, v] : as_object()) {
    if (k == key) return &v;
  }
  return nullptr;
}

namespace {

void append_number(std::string& out, double d) {
  // JSON has no NaN or infinity; write what JavaScript's JSON.stringify does.
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  if (d == std::trunc(d) && std::fabs(d) <= kExactLimit && !(d == 0 && std::signbit(d))) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
    out.append(buf, r.ptr);
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

}  // namespace

void append(std::string& out, const Value& v) {
  if (v.is_null()) {
    out.append("null");
  } else if (v.is_bool()) {
    out.append(v.as_bool() ? "true" : "false");
  } else if (v.is_number()) {
    append_number(out, v.as_number());
  } else if (v.is_string()) {
    append_string(out, v.as_string());
  } else if (v.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const Value& e : v.as_array()) {
      if (!first) out.push_back(',');
      first = false;
      append(out, e);
    }
    out.push_back(']');
  } else {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, e] : v.as_object()) {
      if (!first) out.push_back(',');
      first = false;
      append_string(out, k);
      out.push_back(':');
      append(out, e);
    }
    out.push_back('}');
  }
}

std::string serialize(const Value& v) {
  std::string out;
  append(out, v);
  return out;
}

// ---- reader -------------------------------------------------------------------

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  base::Expected<Value, std::string> document() {
    skip_ws();
    auto v = value(0);
    if (!v) return v;
    skip_ws();
    if (i_ != s_.size()) return fail("unexpected data after the value");
    return v;
  }

 private:
  using Result = base::Expected<Value, std::string>;

  base::Unexpected<std::string> fail(std::string_view what) const {
    return base::Unexpected(std::string(what) + " at offset " + std::to_string(i_));
  }

  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  void skip_ws() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  Result value(int depth) {
    if (at_end()) return fail("unexpected end of input");
    switch (peek()) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': {
        auto s = string();
        if (!s) return base::Unexpected(std::move(s).error());
        return Value(std::move(*s));
      }
      case 't':
        if (literal("true")) return Value(true);
        return fail("invalid literal");
      case 'f':
        if (literal("false")) return Value(false);
        return fail("invalid literal");
      case 'n':
        if (literal("null")) return Value(Null{});
        return fail("invalid literal");
      default: return number();
    }
  }

  Result array(int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    ++i_;  // [
    Array items;
    skip_ws();
    if (!at_end() && peek() == ']') {
      ++i_;
      return Value(std::move(items));
    }
    while (true) {
      skip_ws();
      auto v = value(depth);
      if (!v) return v;
      items.push_back(std::move(*v));
      skip_ws();
      if (at_end()) return fail("unterminated array");
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == ']') {
        ++i_;
        return Value(std::move(items));
      }
      return fail("expected ',' or ']'");
    }
  }

  Result object(int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    ++i_;  // {
    Object members;
    skip_ws();
    if (!at_end() && peek() == '}') {
      ++i_;
      return Value(std::move(members));
    }
    while (true) {
      skip_ws();
      if (at_end() || peek() != '"') return fail("expected a member name");
      auto key = string();
      if (!key) return base::Unexpected(std::move(key).error());
      skip_ws();
      if (at_end() || peek() != ':') return fail("expected ':'");
      ++i_;
      skip_ws();
      auto v = value(depth);
      if (!v) return v;
      members.emplace_back(std::move(*key), std::move(*v));
      skip_ws();
      if (at_end()) return fail("unterminated object");
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == '}') {
        ++i_;
        return Value(std::move(members));
      }
      return fail("expected ',' or '}'");
    }
  }

  // Four hex digits after "\u"; -1 when malformed.
  long hex4() {
    if (s_.size() - i_ < 4) return -1;
    long v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    i_ += 4;
    return v;
  }

  base::Expected<std::string, std::string> string() {
    ++i_;  // opening quote
    std::string out;
    while (true) {
      if (at_end()) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) return fail("control character in string");
      if (c >= 0x80) {
        const base::Utf8Step step = base::decode_utf8_step(s_, i_);
        if (!step.valid) return fail("invalid UTF-8 in string");
        out.append(s_.data() + i_, step.length);
        i_ += step.length;
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      ++i_;
      if (at_end()) return fail("unterminated string");
      const char e = peek();
      ++i_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          const long u = hex4();
          if (u < 0) return fail("invalid \\u escape");
          char32_t cp = static_cast<char32_t>(u);
          if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate counts only when a low one follows at once;
            // otherwise it stands alone and becomes U+FFFD.
            const std::size_t save = i_;
            long low = -1;
            if (s_.substr(i_, 2) == "\\u") {
              i_ += 2;
              low = hex4();
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            } else {
              i_ = save;
              cp = 0xFFFD;
            }
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            cp = 0xFFFD;
          }
          base::append_utf8(out, cp);
          break;
        }
        default: --i_; return fail("invalid escape");
      }
    }
  }

  Result number() {
    const std::size_t start = i_;
    const auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    bool negative = false;
    if (!at_end() && peek() == '-') {
      negative = true;
      ++i_;
    }
    if (!digit()) return fail("invalid value");
    // Decimal exponent of the first significant digit, to tell underflow
    // from overflow when the value does not fit a double.
    long lead_exp = 0;
    bool seen_nonzero = false;
    if (peek() == '0') {
      ++i_;
      if (digit()) return fail("leading zero in number");
    } else {
      while (digit()) {
        if (seen_nonzero || peek() != '0') {
          if (seen_nonzero) ++lead_exp;
          seen_nonzero = true;
        }
        ++i_;
      }
    }
    if (!at_end() && peek() == '.') {
      ++i_;
      if (!digit()) return fail("digit expected after '.'");
      long pos = 0;
      while (digit()) {
        --pos;
        if (!seen_nonzero && peek() != '0') {
          seen_nonzero = true;
          lead_exp = pos;
        }
        ++i_;
      }
    }
    long exp = 0;
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      bool exp_negative = false;
      if (!at_end() && (peek() == '+' || peek() == '-')) {
        exp_negative = peek() == '-';
        ++i_;
      }
      if (!digit()) return fail("digit expected in exponent");
      while (digit()) {
        if (exp < 100000) exp = exp * 10 + (peek() - '0');
        ++i_;
      }
      if (exp_negative) exp = -exp;
    }
    double d = 0;
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    const auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      if (!seen_nonzero || lead_exp + exp < 0) {
        d = negative ? -0.0 : 0.0;  // underflow: the nearest double is zero
      } else {
        i_ = start;
        return fail("number out of range");
      }
    } else if (r.ec != std::errc() || r.ptr != last) {
      i_ = start;
      return fail("invalid number");
    }
    return Value(d);
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

base::Expected<Value, std::string> parse(std::string_view text) { return Reader(text).document(); }

}  // namespace base::json

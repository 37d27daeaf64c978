// A small JSON (RFC 8259) reader and writer.
//
// The writer produces compact text with the escaping the page expects:
// \" \\ \b \t \n \f \r, \u00xx (lowercase hex) for other controls, and every
// other character, non-ASCII included, unescaped. Invalid UTF-8 in a string
// is written as U+FFFD so the result always parses.
//
// The reader is strict (no comments, no trailing commas, no leading zeros,
// nothing but whitespace after the value) and bounded in nesting depth, since
// it reads page payloads and deep-link announcements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/expected.hpp"

namespace base::json {

// ---- writer -------------------------------------------------------------

/// Appends `text` as a JSON string literal (quotes included).
void append_string(std::string& out, std::string_view text);
/// Appends an unsigned decimal integer.
void append_u64(std::string& out, std::uint64_t n);
/// `text` as a JSON string literal.
std::string quote(std::string_view text);

// ---- values ---------------------------------------------------------------

class Value;
using Array = std::vector<Value>;
/// Members in document order; duplicate keys are kept (lookup finds the first).
using Object = std::vector<std::pair<std::string, Value>>;

struct Null {
  bool operator==(const Null&) const = default;
};

class Value {
 public:
  Value() = default;
  Value(Null) {}
  Value(bool b) : v_(b) {}                       // NOLINT
  Value(double d) : v_(d) {}                     // NOLINT
  Value(std::string s) : v_(std::move(s)) {}     // NOLINT
  Value(const char* s) : v_(std::string(s)) {}   // NOLINT
  Value(Array a) : v_(std::move(a)) {}           // NOLINT
  Value(Object o) : v_(std::move(o)) {}          // NOLINT

  bool is_null() const { return std::holds_alternative<Null>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_number() const { return std::holds_alternative<double>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }

  bool as_bool() const { return std::get<bool>(v_); }
  double as_number() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  /// Member `key` of an object, or nullptr (also when this is no object).
  const Value* find(std::string_view key) const;

  bool operator==(const Value& other) const = default;

 private:
  std::variant<Null, bool, double, std::string, Array, Object> v_;
};

/// Compact serialisation; numbers that are integers up to 2^53 are written
/// without a fraction.
std::string serialize(const Value& v);
void append(std::string& out, const Value& v);

/// Maximum nesting of arrays and objects the reader accepts.
inline constexpr int kMaxDepth = 128;

/// Parses exactly one JSON value surrounded by optional whitespace.
/// Strings in the result are valid UTF-8 (escaped lone surrogates become
/// U+FFFD; raw invalid UTF-8 in the input is an error).
base::Expected<Value, std::string> parse(std::string_view text);

}  // namespace base::json

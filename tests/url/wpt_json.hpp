// A small JSON reader for the web-platform-tests data files.
//
// The test data holds lone UTF-16 surrogates ("\uD800") on purpose; a strict
// reader rejects them, so this one turns each into U+FFFD, which is what a
// browser's URL parser sees after encoding the string as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wpt {

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Value> array;
  // Members as parallel lists: a vector of pair<string, Value> would need
  // Value complete here, which libstdc++ under clang rejects.
  std::vector<std::string> keys;
  std::vector<Value> values;

  /// Member `key`, or nullptr.
  const Value* find(std::string_view key) const;
  bool is_string() const { return kind == Kind::String; }
  bool is_null() const { return kind == Kind::Null; }
};

/// Parses a whole JSON document; nullopt with `error` set when malformed.
std::optional<Value> parse(std::string_view text, std::string& error);

}  // namespace wpt

// Any bytes as the permissions file. Besides crashes and sanitizer reports
// it traps when the store holds an answer the file did not state on a line
// of its own, or when writing the store back does not read as the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "shell/access.hpp"
#include "shell/policy/permissions.hpp"

namespace {

using fuzz_support::check;

bool file_has_line(std::string_view text, const std::string& line) {
  const std::string wanted = "\n" + line + "\n";
  return text.find(wanted) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const shell::PermissionStore store = shell::PermissionStore::parse(input);
  const std::string text = store.serialize();
  check(shell::PermissionStore::parse(text) == store);

  // Every Allow kept is a line of the input, word for word.
  std::string_view rest(text);
  rest.remove_prefix(rest.find('\n') + 1);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    check(end != std::string_view::npos);
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    if (line.ends_with(" allow")) check(file_has_line(input, line));
    // The origin of each line reads back as itself.
    const auto origin = shell::parse_reported_origin(line.substr(0, line.find(' ')));
    check(origin.has_value() && origin->serialize() == line.substr(0, line.find(' ')));
  }
  return 0;
}

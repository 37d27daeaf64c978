// The one-line reason of a failed load, made from the engine's error text.
//
// Input: one byte choosing the kind, then the engine's detail as it is.
//
// Besides crashes and sanitizer reports it traps when the line is not valid
// UTF-8, holds a control character (line breaks, tabs, DEL), passes the
// byte bound, does not start with the kind's own text, or carries a detail
// that is blank or padded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "fuzz_check.hpp"
#include "load_failure/failure_kinds.hpp"
#include "shell/policy/load_failure.hpp"

namespace {

using fuzz_support::check;
using fuzz_support::kFailureKinds;

// The line's byte bound, and the mark a cut line ends with.
constexpr std::size_t kMaxBytes = 300;
constexpr std::string_view kCut = "…";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const shell::FailureKind kind = kFailureKinds[data[0] % std::size(kFailureKinds)];
  const shell::LoadFailure failure{kind, std::string(reinterpret_cast<const char*>(data) + 1, size - 1)};
  const std::string line = shell::reason_line(failure);

  check(base::is_valid_utf8(line));
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    check(u >= 0x20 && u != 0x7F);
  }
  check(line.size() <= kMaxBytes + kCut.size());
  const std::string_view head = shell::kind_text(kind);
  check(line.starts_with(head));

  // Uncut, the line ends with the kind's text or the detail's ")".
  const bool cut = line.ends_with(kCut);
  check(cut || line.size() <= kMaxBytes);
  std::string_view rest = std::string_view(line).substr(head.size());
  if (cut) rest.remove_suffix(kCut.size());
  if (!rest.empty()) {
    // " (detail)": the detail neither blank nor padded with spaces.
    check(rest.starts_with(" ("));
    check(rest.size() > 2 && rest[2] != ' ');
    if (!cut) check(rest.ends_with(")") && rest[rest.size() - 2] != ' ');
  }
  // The same failure gives the same line.
  check(shell::reason_line(failure) == line);
  return 0;
}

// The JSON reader takes page payloads and deep-link announcements, so any
// bytes must either parse or fail cleanly. Whatever parses must serialise to
// text that parses back to the same value, and that text must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"
#include "base/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = base::json::parse(text);
  if (!parsed) return 0;
  std::string out = base::json::serialize(*parsed);
  if (!base::is_valid_utf8(out)) std::abort();
  auto again = base::json::parse(out);
  if (!again) std::abort();
  // Numbers may lose digits on the way through a double; compare the
  // serialisations, which are canonical.
  if (base::json::serialize(*again) != out) std::abort();
  return 0;
}

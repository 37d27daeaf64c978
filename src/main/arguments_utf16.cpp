#include "main/arguments.hpp"

#include "base/utf8.hpp"

namespace program {

std::string argument_from_utf16(std::u16string_view arg) {
  std::string out;
  out.reserve(arg.size());
  for (std::size_t i = 0; i < arg.size(); ++i) {
    char32_t c = arg[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < arg.size() && arg[i + 1] >= 0xDC00 && arg[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (arg[i + 1] - 0xDC00);
      ++i;
    }
    // A lone surrogate is encoded as it is, on purpose (see the header).
    base::append_utf8(out, c);
  }
  return out;
}

}  // namespace program

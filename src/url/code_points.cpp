/*
 * Converts between UTF-8 bytes and code points for the URL parser, using base's decoder and
 * encoder.
 */
#include "url/code_points.hpp"

#include "base/utf8.hpp"
#include "base/utf8_decode.hpp"

namespace url::detail {

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const base::Utf8Step step = base::decode_utf8_step(bytes, i);
    out.push_back(step.valid ? step.code_point : U'\uFFFD');
    // Advancing by the step's length keeps the loop moving past ill-formed bytes, which become
    // U+FFFD.
    i += step.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) { base::append_utf8(out, c); }

std::string encode_utf8(std::u32string_view cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps) append_utf8(out, c);
  return out;
}

}  // namespace url::detail

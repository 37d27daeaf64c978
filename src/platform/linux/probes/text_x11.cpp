#include "platform/linux/probes/text_x11.hpp"

#include "base/utf8.hpp"

namespace platform::linux_ {
namespace {

std::string_view until_nul(std::string_view s) {
  const auto nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

}  // namespace

std::string property_text(std::string_view bytes, PropertyEncoding encoding) {
  const std::string_view text = until_nul(bytes);
  if (encoding != PropertyEncoding::kLatin1) return base::repair_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) base::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

WmClass parse_wm_class(std::string_view bytes) {
  WmClass out;
  const auto nul = bytes.find('\0');
  out.instance = base::repair_utf8(bytes.substr(0, nul));
  if (nul != std::string_view::npos) out.klass = base::repair_utf8(until_nul(bytes.substr(nul + 1)));
  return out;
}

std::string clean_exe_link(std::string_view target) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.substr(target.size() - kDeleted.size()) == kDeleted) {
    target.remove_suffix(kDeleted.size());
  }
  return std::string(target);
}

}  // namespace platform::linux_

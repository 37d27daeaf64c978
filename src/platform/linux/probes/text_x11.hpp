// Decoding of X11 window properties into UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace platform::linux_ {

/// How a text property's bytes are encoded, from its X11 type.
enum class PropertyEncoding {
  kUtf8,    ///< UTF8_STRING
  kLatin1,  ///< STRING: ISO 8859-1 by the ICCCM
  kOther,   ///< COMPOUND_TEXT or anything else: taken as UTF-8 and repaired
};

/// The property's text as valid UTF-8, cut at the first NUL (ICCCM texts
/// are not NUL-terminated, but some clients add one).
std::string property_text(std::string_view bytes, PropertyEncoding encoding);

/// WM_CLASS: the instance and class names, two NUL-separated strings.
struct WmClass {
  std::string instance;
  std::string klass;
};
WmClass parse_wm_class(std::string_view bytes);

/// The target of a /proc/PID/exe link without the " (deleted)" mark the
/// kernel adds after the file was replaced (e.g. by a package upgrade).
std::string clean_exe_link(std::string_view target);

}  // namespace platform::linux_

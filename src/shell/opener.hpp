// The link-opening facility ("opener"): opens http, https, mailto and tel
// addresses with the desktop's default handler, and (when asked) places the
// page-side link interception in every page.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "shell/app.hpp"
#include "shell/glob.hpp"

namespace shell::opener {

inline constexpr std::string_view kId = "opener";

/// The facility's allowed addresses: glob patterns over the serialized URL.
class UrlScope {
 public:
  static base::Expected<UrlScope, std::string> compile(std::span<const std::string> patterns);
  /// True when `address` parses as an absolute URL whose serialization
  /// matches a pattern; `href` then holds that serialization.
  bool allows(std::string_view address, std::string* href = nullptr) const;

 private:
  std::vector<GlobPattern> patterns_;
};

/// The facility to register with the builder.
std::unique_ptr<Facility> make_facility(bool intercept_links);

/// The interception script: a function expression of the local origin.
std::string_view link_interception_script();
/// What the facility places in every page when interception is on: the
/// script called with `local_origin`, the only origin whose pages take
/// clicks over.
std::string link_interception_call(std::string_view local_origin);

/// "Not allowed to open url " followed by the address.
std::string refusal_message(std::string_view address);

}  // namespace shell::opener

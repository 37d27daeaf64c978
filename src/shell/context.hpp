// The application context: the read-only value assembled once at start-up
// from the compiled-in configuration, then handed to the shell.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/access_grants.hpp"
#include "config/app_config.hpp"
#include "base/expected.hpp"
#include "shell/access.hpp"
#include "shell/backend.hpp"
#include "shell/semver.hpp"
#include "url/url.hpp"

namespace shell {

/// Answers a path under the local origin with an embedded file, applying the
/// embedded table's lookup rule; nullopt when nothing matches.
using FileServer = std::function<std::optional<ServedAsset>(std::string_view path)>;

struct Context {
  std::string product_name;
  /// The package's version, parsed from `package.version`.
  SemVer version;
  std::string identifier;
  /// The program as a built package (read by the app facility only).
  config::PackageRecord package;
  std::vector<config::WindowConfig> windows;
  /// The remote service's origin, serialized; admitted to the own commands.
  std::string remote_origin;
  /// The schemes the deep-link facility takes links of, lower case.
  std::vector<std::string> deep_link_schemes;
  AccessTable access;
  std::vector<std::string> opener_allowed_urls;
  FileServer files;
  RgbaImage default_icon;
};

/// The fixed values a context is assembled from. Defaults come from the
/// compiled-in configuration, except the embedded files and the icon, which
/// the executable supplies (a test build embeds extra pages).
struct ContextSources {
  std::string_view version_text = config::kVersion;
  std::span<const config::AccessGrant> grants = config::access_grants();
  FileServer files;
  RgbaImage default_icon;
};

/// Which conversion of assemble_context() failed, and how.
struct ContextError {
  enum class Kind { kVersion, kAccessTable };
  Kind kind = Kind::kVersion;
  std::string message;
};

/// Assembles the context: copies the fixed values and performs the two
/// conversions (version as a semantic version, each access entry's window
/// pattern as a glob). A failed conversion is reported as the error.
base::Expected<Context, ContextError> assemble_context(const ContextSources& sources);

}  // namespace shell

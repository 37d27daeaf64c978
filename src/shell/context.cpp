/*
 * Builds the start-up Context from ContextSources. The version text is parsed and the access
 * grants compiled before any field is filled, and either failure returns a ContextError with its
 * kind and a prefixed message. Otherwise the compiled-in configuration values are copied in and
 * the two converted values moved in.
 */
#include "shell/context.hpp"

namespace shell {

base::Expected<Context, ContextError> assemble_context(const ContextSources& sources) {
  using Kind = ContextError::Kind;
  auto version = SemVer::parse(sources.version_text);
  if (!version) return base::Unexpected(ContextError{Kind::kVersion, "package version: " + version.error()});
  auto access = AccessTable::compile(sources.grants);
  if (!access) return base::Unexpected(ContextError{Kind::kAccessTable, "access table: " + access.error()});

  // Designated initializers must follow the member order of Context. The file server and the icon
  // come from the sources; every other value comes from config or the two conversions above.
  Context c{
      .product_name = std::string(config::kProductName),
      .version = std::move(*version),
      .identifier = std::string(config::kIdentifier),
      .package = config::kPackage,
      .windows = {config::kWindows.begin(), config::kWindows.end()},
      .remote_origin = std::string(config::kRemoteOrigin),
      .deep_link_schemes = {config::kDeepLinkSchemes.begin(), config::kDeepLinkSchemes.end()},
      .access = std::move(*access),
      .opener_allowed_urls = {config::kOpenerAllowedUrls.begin(), config::kOpenerAllowedUrls.end()},
      .files = sources.files,
      .default_icon = sources.default_icon,
  };
  return c;
}

}  // namespace shell

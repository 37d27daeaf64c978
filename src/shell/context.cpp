#include "shell/context.hpp"

namespace shell {

const FacilitySettings* Context::settings_for(std::string_view id) const {
  for (const auto& s : facility_settings) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

base::Expected<Context, ContextError> assemble_context(const ContextSources& sources) {
  using Kind = ContextError::Kind;
  auto version = SemVer::parse(sources.version_text);
  if (!version) return base::Unexpected(ContextError{Kind::kVersion, "package version: " + version.error()});
  auto dev_url = url::Url::parse(sources.dev_url);
  if (!dev_url) {
    return base::Unexpected(ContextError{Kind::kDevUrl, "development address \"" + std::string(sources.dev_url) +
                                                            "\" is not an absolute URL: " + dev_url.error().message});
  }
  auto access = AccessTable::compile(sources.grants);
  if (!access) return base::Unexpected(ContextError{Kind::kAccessTable, "access table: " + access.error()});

  Context c{
      .product_name = std::string(config::kProductName),
      .version = std::move(*version),
      .identifier = std::string(config::kIdentifier),
      .package = config::kPackage,
      .windows = {config::kWindows.begin(), config::kWindows.end()},
      .dev_url = std::move(*dev_url),
      .remote_origin = std::string(config::kRemoteOrigin),
      .web_content = config::kWebContent,
      .facility_settings = {FacilitySettings{std::string(config::kDeepLinkPluginId),
                                             std::string(config::kDeepLinkSettingsJson)}},
      .access = std::move(*access),
      .opener_allowed_urls = {config::kOpenerAllowedUrls.begin(), config::kOpenerAllowedUrls.end()},
      .files = sources.files,
      .default_icon = sources.default_icon,
  };
  return c;
}

}  // namespace shell

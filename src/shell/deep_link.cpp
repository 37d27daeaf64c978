#include "shell/deep_link.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace shell::deep_link {
namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

base::Expected<std::vector<std::string>, std::string> schemes_from_settings(std::string_view settings_json) {
  auto parsed = json::parse(settings_json);
  if (!parsed) return base::Unexpected("settings are not JSON: " + parsed.error());
  const json::Value* desktop = parsed->find("desktop");
  const json::Value* list = desktop ? desktop->find("schemes") : nullptr;
  if (!list || !list->is_array()) return base::Unexpected(std::string("settings have no desktop.schemes array"));
  std::vector<std::string> schemes;
  for (const json::Value& s : list->as_array()) {
    if (!s.is_string() || s.as_string().empty()) return base::Unexpected(std::string("a scheme is not a name"));
    schemes.push_back(lower_ascii(s.as_string()));
  }
  return schemes;
}

std::optional<std::vector<std::string>> DeepLink::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

void DeepLink::announce(const App& app, const std::vector<url::Url>& urls) {
  std::vector<std::string> hrefs;
  json::Array payload;
  for (const url::Url& u : urls) {
    hrefs.push_back(u.href());
    payload.emplace_back(hrefs.back());
  }
  {
    std::lock_guard lock(mu_);
    current_ = std::move(hrefs);
  }
  app.emit(kNewUrlEvent, json::serialize(json::Value(std::move(payload))));
}

base::Expected<void, std::string> DeepLink::do_initialize(App& app) {
  if (const FacilitySettings* settings = app.context().settings_for(kId)) {
    auto schemes = schemes_from_settings(settings->json);
    if (!schemes) return base::Unexpected(schemes.error());
    schemes_ = std::move(*schemes);
  }
  // A link that starts the program arrives as its only argument; with any
  // other argument alongside (say --desktop-url=) it is not a link start.
  const auto& args = app.args();
  // Bytes that are not UTF-8 are no text, so no link either.
  if (args.size() != 2 || !base::is_valid_utf8(args[1])) return {};
  auto link = url::Url::parse(args[1]);
  if (!link || std::find(schemes_.begin(), schemes_.end(), link->scheme()) == schemes_.end()) return {};
  announce(app, {std::move(*link)});
  return {};
}

std::optional<CallResult> DeepLink::do_handle(App&, std::string_view command, const PageCall&,
                                              const json::Value&) {
  if (command != "get_current") return std::nullopt;
  const auto links = current();
  if (!links) return CallResult::resolve("null");
  json::Array out(links->begin(), links->end());
  return CallResult::resolve(json::serialize(json::Value(std::move(out))));
}

std::unique_ptr<Plugin> init() { return std::make_unique<DeepLink>(); }

DeepLink* facility(const App& app) { return dynamic_cast<DeepLink*>(app.plugin(kId)); }

}  // namespace shell::deep_link

#include "main/deep_links.hpp"

#include "base/json.hpp"
#include "shell/deep_link.hpp"
#include "base/fatal.hpp"

namespace program {

std::optional<std::vector<url::Url>> parse_deep_link_payload(std::string_view payload) {
  auto value = base::json::parse(payload);
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<url::Url> urls;
  urls.reserve(value->as_array().size());
  for (const base::json::Value& element : value->as_array()) {
    if (!element.is_string()) return std::nullopt;
    auto u = url::Url::parse(element.as_string());
    if (!u) return std::nullopt;
    urls.push_back(std::move(*u));
  }
  return urls;
}

void handle_deep_link_event(const shell::App& app, std::string_view payload, const SignInTiming& timing) {
  const auto urls = parse_deep_link_payload(payload);
  if (!urls) return;
  for (const url::Url& u : *urls) handle_callback_url(app, u, timing);
}

void subscribe_deep_links(const shell::App& app, SignInTiming timing) {
  if (!shell::deep_link::facility(app)) base::fatal("the deep-link facility is not registered");
  app.listen(std::string(shell::deep_link::kNewUrlEvent),
             [app, timing = std::move(timing)](const shell::Event& e) { handle_deep_link_event(app, e.payload, timing); });
}

}  // namespace program

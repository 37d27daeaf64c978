#include "shell/deep_link.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace shell::deep_link {

std::optional<std::vector<std::string>> DeepLink::current() const {
  std::lock_guard lock(mu_);
  return current_;
}

void DeepLink::announce(const App& app, const std::vector<url::Url>& urls) {
  std::vector<std::string> hrefs;
  base::json::Array payload;
  for (const url::Url& u : urls) {
    hrefs.push_back(u.href());
    payload.emplace_back(hrefs.back());
  }
  {
    std::lock_guard lock(mu_);
    current_ = std::move(hrefs);
  }
  app.emit(kNewUrlEvent, base::json::serialize(base::json::Value(std::move(payload))));
}

base::Expected<void, std::string> DeepLink::do_initialize(App& app) {
  schemes_ = app.context().deep_link_schemes;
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
                                              const base::json::Value&) {
  if (command != "get_current") return std::nullopt;
  const auto links = current();
  if (!links) return CallResult::resolve("null");
  base::json::Array out(links->begin(), links->end());
  return CallResult::resolve(base::json::serialize(base::json::Value(std::move(out))));
}

std::unique_ptr<Facility> make_facility() { return std::make_unique<DeepLink>(); }

DeepLink* facility(const App& app) { return dynamic_cast<DeepLink*>(app.facility(kId)); }

}  // namespace shell::deep_link

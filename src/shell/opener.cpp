/*
 * Provides the "opener" facility, which lets a page ask the host to open an address with the
 * desktop's default handler. At initialization the Opener compiles the configured allowed-URL
 * patterns into a UrlScope and, when interception is on, adds an init script built by
 * link_interception_call for the app's local origin. Each "open_url" call is checked against that
 * scope, which parses the address and matches its normalised serialization; only that
 * serialization is passed on. Calls are refused until do_initialize has succeeded, because an
 * unset scope allows nothing.
 */
#include "shell/opener.hpp"

#include <optional>

#include "base/json.hpp"
#include "shell/policy/handler_address.hpp"
#include "url/url.hpp"

namespace shell::opener {
namespace {

class Opener final : public Facility {
 public:
  explicit Opener(bool intercept) : intercept_(intercept) {}

 private:
  std::string_view do_id() const override { return kId; }

  base::Expected<void, std::string> do_initialize(App& app) override {
    // A pattern that fails to compile fails the whole initialization and leaves scope_ unset.
    auto scope = UrlScope::compile(app.context().opener_allowed_urls);
    if (!scope) return base::Unexpected(scope.error());
    scope_ = std::move(*scope);
    if (intercept_) app.backend().add_init_script(link_interception_call(app.local_origin()));
    return {};
  }

  std::optional<CallResult> do_handle(App& app, std::string_view command, const PageCall& call,
                                      const base::json::Value& args) override {
    // Returning nullopt means this facility does not handle the command.
    if (command != "open_url") return std::nullopt;
    const base::json::Value* address = args.find("url");
    if (!address || !address->is_string()) {
      return CallResult::reject("invalid args for command " + call.command + ": missing url");
    }
    std::string href;
    // Without a compiled scope (initialization not run or failed), every address is refused.
    if (!scope_ || !scope_->allows(address->as_string(), &href)) {
      return CallResult::reject(refusal_message(address->as_string()));
    }
    // The page's "with" (a program to open it with) is never honoured: the
    // page does not get to choose what runs. The normalised serialization,
    // not the page's text, goes to the handler.
    auto opened = app.backend().open_with_default_handler(handler_address(href));
    return opened ? CallResult::resolve("null") : CallResult::reject(opened.error().message);
  }

  bool intercept_;
  std::optional<UrlScope> scope_;
};

}  // namespace

base::Expected<UrlScope, std::string> UrlScope::compile(std::span<const std::string> patterns) {
  UrlScope scope;
  for (const std::string& p : patterns) {
    auto g = GlobPattern::compile(p);
    if (!g) return base::Unexpected(g.error());
    scope.patterns_.push_back(std::move(*g));
  }
  return scope;
}

bool UrlScope::allows(std::string_view address, std::string* href) const {
  auto parsed = url::Url::parse(address);
  if (!parsed) return false;
  std::string serialized = parsed->href();
  // The first matching pattern decides; href is written only on success, so a refused address
  // leaves it untouched, and an empty pattern list allows nothing.
  for (const GlobPattern& p : patterns_) {
    if (p.matches(serialized)) {
      if (href) *href = std::move(serialized);
      return true;
    }
  }
  return false;
}

std::string link_interception_call(std::string_view local_origin) {
  // Yields "(<script>)(<origin>);", with the origin appended through base::json::append_string
  // rather than pasted as raw text.
  std::string js = "(";
  js += link_interception_script();
  js += ")(";
  base::json::append_string(js, local_origin);
  js += ");";
  return js;
}

std::unique_ptr<Facility> make_facility(bool intercept_links) { return std::make_unique<Opener>(intercept_links); }

std::string refusal_message(std::string_view address) { return "Not allowed to open url " + std::string(address); }

}  // namespace shell::opener

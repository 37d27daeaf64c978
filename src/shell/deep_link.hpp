// The deep-link facility ("deep-link"): takes its custom schemes from the
// context, keeps the current link and announces received URLs as
// "deep-link://new-url" with a JSON array of URL strings.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "url/url.hpp"

namespace shell::deep_link {

inline constexpr std::string_view kId = "deep-link";
inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

class DeepLink final : public Facility {
 public:
  /// The configured schemes, lower case.
  const std::vector<std::string>& schemes() const { return schemes_; }
  /// The current link as URL strings, or nullopt before any was received.
  std::optional<std::vector<std::string>> current() const;
  /// Records `urls` as the current link and emits them to all listeners.
  /// Any thread; listeners run on the calling thread.
  void announce(const App& app, const std::vector<url::Url>& urls);

 private:
  std::string_view do_id() const override { return kId; }
  /// Takes the schemes from the context, then applies the start-up rule:
  /// exactly one argument after the program path, an absolute URL of a
  /// configured scheme, is announced.
  base::Expected<void, std::string> do_initialize(App& app) override;
  /// "get_current": the current link as an array of strings, or null.
  std::optional<CallResult> do_handle(App& app, std::string_view command, const PageCall& call,
                                      const base::json::Value& args) override;

  std::vector<std::string> schemes_;
  mutable std::mutex mu_;
  std::optional<std::vector<std::string>> current_;
};

/// The facility to register with the builder.
std::unique_ptr<Facility> make_facility();

/// The registered facility of `app`, or nullptr.
DeepLink* facility(const App& app);

}  // namespace shell::deep_link

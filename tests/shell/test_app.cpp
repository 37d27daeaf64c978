#include "test_app.hpp"

#include <array>
#include <cstdlib>
#include <iostream>

#include "shell/deep_link.hpp"
#include "shell/opener.hpp"

namespace shell::testing {

ContextSources test_sources() {
  static const std::array<std::uint8_t, 32 * 32 * 4> kIcon{};
  ContextSources s;
  s.files = [](std::string_view) { return std::optional<ServedAsset>(ServedAsset{std::string(kTestPage), "text/html"}); };
  s.default_icon = RgbaImage{kIcon, 32, 32};
  return s;
}

std::shared_ptr<const Context> test_context() {
  auto ctx = assemble_context(test_sources());
  if (!ctx) {
    std::cerr << "test context: " << ctx.error().message << "\n";
    std::abort();
  }
  return std::make_shared<const Context>(std::move(*ctx));
}

std::unique_ptr<TestApp> build_test_app(Builder builder, std::vector<std::string> args,
                                        HeadlessBackend::Options options) {
  auto backend = std::make_unique<HeadlessBackend>(std::move(options));
  HeadlessBackend* raw = backend.get();
  auto app = std::move(builder).build(test_context(), std::move(args), std::move(backend));
  if (!app) {
    std::cerr << "building the test application failed: " << app.error() << "\n";
    std::abort();
  }
  return std::make_unique<TestApp>(std::move(*app), raw);
}

Builder builder_with_facilities() {
  Builder b;
  b.facility(deep_link::make_facility()).facility(opener::make_facility(true));
  return b;
}

}  // namespace shell::testing

// Building an application against the headless backend, for tests.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "headless_backend.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"

namespace shell::testing {

/// The compiled-in sources, with a one-page file server and a blank icon.
ContextSources test_sources();
/// The context assembled from test_sources().
std::shared_ptr<const Context> test_context();

/// A built application and its backend. Shuts the application down when it
/// goes, so listeners holding the application do not outlive the test.
struct TestApp {
  App app;
  HeadlessBackend* backend;

  TestApp(App a, HeadlessBackend* b) : app(std::move(a)), backend(b) {}
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;
  ~TestApp() { app.shutdown(); }
};

/// Builds `builder` against a new headless backend; fails the test (and
/// aborts) when building fails.
std::unique_ptr<TestApp> build_test_app(Builder builder,
                                        std::vector<std::string> args = {"/opt/harumona/harumona-agent"},
                                        HeadlessBackend::Options options = {});

/// A builder with the two facilities start-up registers, interception on.
Builder builder_with_facilities();

/// The page text the test file server answers every path with.
inline constexpr std::string_view kTestPage = "<!doctype html><p>test start page</p>";

}  // namespace shell::testing

namespace shell {
/// How gtest prints a page's answer.
inline void PrintTo(const CallResult& r, std::ostream* os) { *os << (r.ok ? "resolve " : "reject ") << r.json; }
}  // namespace shell

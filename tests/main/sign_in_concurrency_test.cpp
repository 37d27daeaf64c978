// Many sign-in callbacks at once, announced from several threads, each
// with its own delayed-navigation thread, against the main thread's loop.
// Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "main/deep_links.hpp"
#include "shell/deep_link.hpp"
#include "test_app.hpp"

namespace program {
namespace {

using Kind = shell::testing::HeadlessBackend::Request::Kind;

TEST(SignInConcurrency, OverlappingCallbacksAllEndOnMain) {
  constexpr int kAnnouncers = 4;
  constexpr int kEach = 25;
  std::mutex mu;
  std::vector<std::thread> delayed;  // guarded by mu
  std::vector<std::thread> announcers;
  std::thread finisher;

  SignInTiming timing;
  timing.sleep = [](std::chrono::milliseconds) { std::this_thread::yield(); };
  timing.spawn = [&](std::function<void()> fn) -> base::Expected<void, std::string> {
    std::lock_guard lock(mu);
    delayed.emplace_back(std::move(fn));
    return {};
  };

  shell::Builder b = shell::testing::builder_with_facilities();
  b.setup([&](shell::App& app) {
    subscribe_deep_links(app, timing);
    auto callback = url::Url::parse("harumona:///auth/callback");
    ASSERT_TRUE(callback);
    for (int i = 0; i < kAnnouncers; ++i) {
      announcers.emplace_back([app, u = *callback] {
        for (int n = 0; n < kEach; ++n) shell::deep_link::facility(app)->announce(app, {u});
      });
    }
    finisher = std::thread([&, app] {
      for (auto& a : announcers) a.join();
      std::vector<std::thread> steps;
      {
        std::lock_guard lock(mu);
        steps.swap(delayed);
      }
      for (auto& s : steps) s.join();
      app.backend().post_to_main([app] { app.backend().request_exit(0); });
    });
  });
  auto t = shell::testing::build_test_app(std::move(b));
  EXPECT_EQ(t->app.run_return(), 0);
  finisher.join();
  t->backend->drain();

  int blanks = 0, roots = 0;
  for (const auto& r : t->backend->requests(Kind::kNavigate)) {
    EXPECT_TRUE(r.on_main);
    blanks += r.value == "about:blank";
    roots += r.value == "harumona-app://localhost/";
  }
  EXPECT_EQ(blanks, kAnnouncers * kEach);
  EXPECT_EQ(roots, kAnnouncers * kEach);
  EXPECT_EQ(t->backend->requests(Kind::kFocus).size(), static_cast<std::size_t>(kAnnouncers * kEach));
}

}  // namespace
}  // namespace program

// Window requests from many threads at once, as overlapping sign-in
// callbacks make them, while the main thread runs the loop and looks
// windows up. Runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/app.hpp"
#include "test_app.hpp"

namespace shell {
namespace {

using Kind = testing::HeadlessBackend::Request::Kind;

TEST(WindowConcurrency, RequestsFromManyThreadsAreAllCarriedOutOnMain) {
  constexpr int kThreads = 8;
  constexpr int kRequestsEach = 100;
  std::vector<std::thread> workers;
  std::thread closer;
  std::atomic<int> lookups{0};

  Builder b;
  b.setup([&](App& app) {
    auto main = app.get_window("main");
    ASSERT_TRUE(main);
    for (int i = 0; i < kThreads; ++i) {
      workers.emplace_back([handle = *main, app, i, &lookups] {
        for (int n = 0; n < kRequestsEach; ++n) {
          (void)handle.navigate("https://app.corvexa.jp/" + std::to_string(i) + "/" + std::to_string(n));
          (void)handle.set_focus();
          if (app.get_window("main")) ++lookups;
          app.emit("tick", "1");
        }
      });
    }
    closer = std::thread([&, app] {
      for (auto& w : workers) w.join();
      app.backend().post_to_main([app] { app.backend().request_exit(0); });
    });
  });
  auto t = testing::build_test_app(std::move(b));
  t->app.listen("tick", [](const Event&) {});
  const int status = t->app.run_return();
  closer.join();
  EXPECT_EQ(status, 0);
  t->backend->drain();

  const auto nav = t->backend->requests(Kind::kNavigate);
  const auto focus = t->backend->requests(Kind::kFocus);
  EXPECT_EQ(nav.size(), static_cast<std::size_t>(kThreads * kRequestsEach));
  EXPECT_EQ(focus.size(), static_cast<std::size_t>(kThreads * kRequestsEach));
  for (const auto& r : nav) EXPECT_TRUE(r.on_main) << r.value;
  for (const auto& r : focus) EXPECT_TRUE(r.on_main);
  EXPECT_EQ(lookups.load(), kThreads * kRequestsEach);
}

}  // namespace
}  // namespace shell

// The program's start-up on the headless backend, with every thread the
// real way: the context thread (8 MiB stack), the sampling thread and, after
// a sign-in callback announced once the setup hook has run, its delayed
// step. The thread-failure tests run it with fail_pthread_create preloaded.
//
// Exits with the event loop's status (0) once the delayed step's requests
// have arrived, or at the first fatal point.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "activity/probes.hpp"
#include "probes_double.hpp"
#include "headless_backend.hpp"
#include "main/startup.hpp"
#include "shell/deep_link.hpp"
#include "test_app.hpp"

namespace {


}  // namespace

int main(int argc, char** argv) {
  using shell::testing::HeadlessBackend;
  static probes_double::ProbesDouble probes;  // idle 0, no window, clock 0
  HeadlessBackend* backend = nullptr;

  program::StartupSeams platform;
  platform.args.assign(argv, argv + argc);
  platform.make_backend = [&backend] {
    HeadlessBackend::Options options;
    options.idle_timeout = std::chrono::seconds(20);
    auto b = std::make_unique<HeadlessBackend>(options);
    backend = b.get();
    return b;
  };
  platform.probes = &probes;
  platform.sources = shell::testing::test_sources();
  // The sampler sleeps through the run: only its thread matters here.
  platform.sample_interval = std::chrono::hours(1);

  shell::App app = program::start(platform);
  // Polled from the event loop so that the child starts no thread of its
  // own; the delayed step's focus request is the last thing it does.
  static std::function<void()> poll;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  poll = [app, backend, deadline] {
    if (!backend->requests(HeadlessBackend::Request::Kind::kFocus).empty()) {
      app.backend().request_exit(0);
    } else if (std::chrono::steady_clock::now() > deadline) {
      std::fputs("the delayed step never asked for focus\n", stderr);
      app.backend().request_exit(3);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      backend->post_task(poll);
    }
  };
  backend->post_task([app, backend] {
    app.emit(shell::deep_link::kNewUrlEvent, R"(["harumona:///auth/callback"])");
    backend->post_task(poll);
  });
  app.run();
}

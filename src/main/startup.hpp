// The start-up sequence: the builder filled in its fixed order, the
// application context assembled on an 8 MiB thread, the shell built and
// run, and the setup hook.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "activity/collector.hpp"
#include "activity/probes.hpp"
#include "assets/embedded_files.hpp"
#include "main/sign_in.hpp"
#include "shell/app.hpp"
#include "shell/backend.hpp"
#include "shell/context.hpp"
#include "shell/threads.hpp"

namespace program {

/// Stack of the thread that assembles the application context.
inline constexpr std::size_t kContextStackBytes = 8u * 1024 * 1024;

/// What start-up takes from the process and the platform. The executable
/// fills the first group; the rest are seams that tests replace (empty
/// means the real thing).
struct StartupSeams {
  std::vector<std::string> args;  ///< process arguments, program path first, UTF-8 where valid
  std::function<std::unique_ptr<shell::Backend>()> make_backend;
  activity::DesktopProbes* probes = nullptr;
  shell::ContextSources sources;  ///< see context_sources()
  std::chrono::milliseconds sample_interval = activity::kSampleInterval;

  std::function<base::Expected<void, shell::ThreadError>(std::size_t, std::function<void()>)> run_on_thread;
  std::function<void(std::shared_ptr<activity::SnapshotHistory>)> start_sampling;
  SignInTiming sign_in;
};

/// The compiled-in context sources, serving `embedded` with the lookup rule
/// and giving windows the default window icon.
shell::ContextSources context_sources(std::span<const assets::EmbeddedFile> embedded);

/// The page-command handler: the activity dispatcher, finding the managed
/// collector through the application.
shell::InvokeHandler make_invoke_handler(activity::DesktopProbes& probes);

/// Steps 1 to 7: the builder with the deep-link facility, the link opener
/// (interception on), the collector as managed state, the page-command
/// handler and the setup hook, in that order.
shell::Builder make_builder(const StartupSeams& platform);

/// The setup hook's work: start URL override, deep-link subscription, then
/// the sampling thread on the hook's own share of the history.
void run_setup(const shell::App& app, const std::shared_ptr<activity::SnapshotHistory>& history,
               const StartupSeams& platform);

/// Step 8: assembles the context on a thread with an 8 MiB stack while this
/// thread waits. Fatal (status 101) when the thread cannot be created or the
/// context cannot be built, an exception on that thread included.
std::shared_ptr<const shell::Context> build_context(const StartupSeams& platform);

/// Steps 1 to 9: the built application, ready to run. Fatal (status 101)
/// when building fails.
shell::App start(const StartupSeams& platform);

/// Steps 1 to 11; ends the process with the event loop's status.
[[noreturn]] void run(const StartupSeams& platform);

}  // namespace program

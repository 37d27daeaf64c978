#include "main/startup.hpp"

#include <optional>

#include "activity/commands.hpp"
#include "main/deep_links.hpp"
#include "main/start_url.hpp"
#include "shell/deep_link.hpp"
#include "base/fatal.hpp"
#include "shell/opener.hpp"
#include "shell/threads.hpp"
#include "config/window_icon.hpp"

namespace program {

shell::ContextSources context_sources(std::span<const assets::EmbeddedFile> embedded) {
  shell::ContextSources s;
  s.files = [embedded](std::string_view path) -> std::optional<shell::ServedAsset> {
    auto file = assets::serve_local_path(embedded, path);
    if (!file) return std::nullopt;
    return shell::ServedAsset{std::move(file->bytes), std::string(file->mime_type)};
  };
  s.default_icon = shell::RgbaImage{config::kDefaultWindowIcon, config::kDefaultWindowIconWidth,
                                    config::kDefaultWindowIconHeight};
  return s;
}

shell::InvokeHandler make_invoke_handler(activity::DesktopProbes& probes) {
  return [&probes](const shell::Invoke& call) -> std::optional<shell::CallResult> {
    // The collector is looked up only for the command that reads it.
    std::shared_ptr<activity::ActivityCollector> collector;
    auto result = activity::dispatch(call.call.command, [&] {
      collector = call.app.state<activity::ActivityCollector>();
      return collector.get();
    }, probes);
    if (!result) return std::nullopt;
    if (!*result) return shell::CallResult::reject(result->error());
    return shell::CallResult::resolve(std::move(**result));
  };
}

void run_setup(const shell::App& app, const std::shared_ptr<activity::SnapshotHistory>& history,
               const StartupSeams& platform) {
  apply_start_url_override(app);
  subscribe_deep_links(app, platform.sign_in);
  if (platform.start_sampling) {
    platform.start_sampling(history);
  } else {
    activity::SamplingOptions options;
    options.interval = platform.sample_interval;
    activity::start_sampling(history, *platform.probes, std::move(options));
  }
}

shell::Builder make_builder(const StartupSeams& platform) {
  // Step 1: one collector; the managed copy and the hook's handle share
  // its history.
  auto collector = std::make_shared<activity::ActivityCollector>(activity::ActivityCollector::create());
  std::shared_ptr<activity::SnapshotHistory> hook_share = collector->snapshots;

  shell::Builder builder;                                   // step 2
  builder.facility(shell::deep_link::make_facility())                  // step 3
      .facility(shell::opener::make_facility(/*intercept_links=*/true))  // step 4
      .manage(std::move(collector))                         // step 5
      .invoke_handler(make_invoke_handler(*platform.probes))  // step 6
      .setup([hook_share, platform](shell::App& app) {      // step 7
        run_setup(app, hook_share, platform);
      });
  return builder;
}

std::shared_ptr<const shell::Context> build_context(const StartupSeams& platform) {
  std::optional<base::Expected<shell::Context, shell::ContextError>> built;
  auto assemble = [&] { built.emplace(shell::assemble_context(platform.sources)); };
  auto started = platform.run_on_thread ? platform.run_on_thread(kContextStackBytes, assemble)
                                        : shell::run_on_thread_with_stack(kContextStackBytes, assemble);
  if (!started) {
    const shell::ThreadError& e = started.error();
    if (e.kind == shell::ThreadError::Kind::kNotStarted) {
      base::fatal("unable to create thread with 8MiB stack: " + e.message);
    }
    base::fatal("building the generated application context failed: " + e.message);
  }
  if (!built || !*built) {
    base::fatal("building the generated application context failed: " +
                 (built ? built->error().message : std::string("the context thread returned nothing")));
  }
  return std::make_shared<const shell::Context>(std::move(**built));
}

shell::App start(const StartupSeams& platform) {
  if (!platform.probes || !platform.make_backend) base::fatal("start-up without a platform");
  shell::Builder builder = make_builder(platform);
  auto context = build_context(platform);
  auto app = std::move(builder).build(std::move(context), platform.args, platform.make_backend());
  if (!app) base::fatal("running the application failed: " + app.error());
  return std::move(*app);
}

void run(const StartupSeams& platform) { start(platform).run(); }

}  // namespace program

// Entry point of ハルモナAIエージェント.
#include "activity/probes.hpp"
#include "assets/embedded_files.hpp"
#include "main/arguments.hpp"
#include "main/build_variant.hpp"
#include "main/startup.hpp"
#include "shell/backend.hpp"

int main(int argc, char** argv) {
  program::StartupSeams platform;
  platform.args = program::process_arguments(argc, argv);
  platform.make_backend = [] { return shell::make_platform_backend(); };
  platform.probes = &activity::platform_probes();
  platform.sources = program::context_sources(assets::embedded_files());
  platform.sample_interval = program::sample_interval();
  program::run(platform);
}

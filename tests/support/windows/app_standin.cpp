// Stands in for the program where its entry point is not built: the same
// image (resources, link settings) and the same start-up failure handling
// around the Windows backend, for the PE check and the exit-status tests.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "activity/probes.hpp"
#include "config/app_config.hpp"
#include "shell/backend.hpp"
#include "config/window_icon.hpp"

namespace {

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

class NullHost : public shell::BackendHost {
 public:
  void on_page_call(shell::PageCall, shell::Responder) override {}
  std::optional<shell::ServedAsset> serve_local_path(std::string_view) override { return std::nullopt; }
  void on_document_reset(std::string_view) override {}
  shell::NewWindowDecision on_new_window(const shell::NewWindowRequest&) override { return {}; }
  shell::NewWindowDecision new_window_route(const shell::NewWindowRequest&) const override { return {}; }
};

}  // namespace

int main(int argc, char**) {
  // The program samples the desktop; so does the stand-in when asked, which
  // links the probes in as in the program.
  if (argc > 1) return activity::platform_probes().query_foreground_window().has_value() ? 0 : 1;
  auto backend = shell::make_platform_backend();
  NullHost host;
  if (auto r = backend->init(host); !r) fatal("error while running the application: " + r.error().message);
  const shell::RgbaImage icon{config::kDefaultWindowIcon, config::kDefaultWindowIconWidth,
                              config::kDefaultWindowIconHeight};
  if (auto r = backend->create_window(config::kMainWindow, config::kMainWindow.url, icon); !r) {
    fatal("error while running the application: " + r.error().message);
  }
  return backend->run_event_loop();
}

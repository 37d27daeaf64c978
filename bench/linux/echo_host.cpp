// The backend with a host that only echoes: the baseline for the page-call
// round trip (same transport, no access decision, no command work), and a
// way to watch what the engine reports about a caller.
//
//   hm-echo-host --url=URL [--local-page=FILE]
//
// Every call resolves with {"command","origin","window","payload"}; the
// command "echo_reject" rejects with the same object. Local paths answer
// with FILE (or a tiny page).
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "base/json.hpp"
#include "shell/backend.hpp"

namespace {

class EchoHost final : public shell::BackendHost {
 public:
  explicit EchoHost(std::string page) : page_(std::move(page)) {}

  void on_page_call(shell::PageCall call, shell::Responder respond) override {
    std::string out = "{\"command\":" + base::json::quote(call.command) + ",\"origin\":" + base::json::quote(call.origin) +
                      ",\"window\":" + base::json::quote(call.window_label) + ",\"payload\":" + base::json::quote(call.payload) +
                      "}";
    if (call.command == "echo_reject") {
      respond(shell::CallResult::reject_json(std::move(out)));
    } else {
      respond(shell::CallResult::resolve(std::move(out)));
    }
  }

  std::optional<shell::ServedAsset> serve_local_path(std::string_view) override {
    return shell::ServedAsset{page_, "text/html"};
  }

  void on_document_reset(std::string_view) override {}
  shell::NewWindowDecision on_new_window(const shell::NewWindowRequest&) override { return {}; }
  shell::NewWindowDecision new_window_route(const shell::NewWindowRequest&) const override { return {}; }

 private:
  std::string page_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string url = "index.html";
  std::string page = "<!doctype html><title>echo</title><p>echo host</p>";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--url=", 0) == 0) {
      url = arg.substr(6);
    } else if (arg.rfind("--local-page=", 0) == 0) {
      std::ifstream in(arg.substr(13), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      page = ss.str();
    }
  }
  EchoHost host(page);
  auto backend = shell::make_platform_backend();
  if (auto r = backend->init(host); !r) {
    std::cerr << "running the application failed: " << r.error().message << "\n";
    return 101;
  }
  std::vector<std::uint8_t> pixels(32 * 32 * 4, 0xff);
  const shell::RgbaImage icon{pixels, 32, 32};
  if (auto r = backend->create_window(config::kMainWindow, url, icon); !r) {
    std::cerr << "running the application failed: " << r.error().message << "\n";
    return 101;
  }
  return backend->run_event_loop();
}

#include "main/sign_in.hpp"

#include <thread>

#include "shell/access.hpp"

namespace program {

bool is_sign_in_callback(const url::Url& u) {
  return u.scheme() == kCallbackScheme && u.pathname() == kCallbackPath;
}

std::optional<std::string> root_target(const shell::App& app) {
  // The window's own address is "about:blank" by now and cannot be a base.
  // The start page is the program's own entry: from there the window goes
  // on to the remote service exactly as at start, and the service's origin
  // stays written in one place (the start page).
  auto base = url::Url::parse(app.local_origin());
  if (!base) return std::nullopt;
  auto root = url::Url::parse("/", &*base);
  if (!root) return std::nullopt;
  return root->href();
}

void finish_sign_in_callback(const shell::WindowHandle& window, const std::optional<std::string>& root,
                             const SignInTiming& timing) {
  if (timing.sleep) {
    timing.sleep(timing.delay);
  } else {
    std::this_thread::sleep_for(timing.delay);
  }
  if (root) (void)window.navigate(*root);
  (void)window.set_focus();
}

void handle_callback_url(const shell::App& app, const url::Url& u, const SignInTiming& timing) {
  if (!is_sign_in_callback(u)) return;
  auto main = app.get_window(shell::kMainWindowLabel);
  if (!main) return;
  (void)main->navigate(kBlankPage);
  auto step = [window = *main, root = root_target(app), timing] { finish_sign_in_callback(window, root, timing); };
  base::start_detached_or_exit(std::move(step), timing.spawn);
}

}  // namespace program

// Sign-in callback navigation: a `harumona` URL with the path
// "/auth/callback" blanks the window `main` at once, then, on a short-lived
// thread, sends it to the root target and brings it to the front.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/detached_thread.hpp"
#include "base/expected.hpp"
#include "shell/app.hpp"
#include "url/url.hpp"

namespace program {

inline constexpr std::string_view kCallbackScheme = "harumona";
inline constexpr std::string_view kCallbackPath = "/auth/callback";
inline constexpr std::string_view kBlankPage = "about:blank";
/// Wait at the start of the delayed step.
inline constexpr std::chrono::milliseconds kCallbackDelay{100};

/// The delayed step's timing and thread, replaceable in tests.
struct SignInTiming {
  std::chrono::milliseconds delay = kCallbackDelay;
  std::function<void(std::chrono::milliseconds)> sleep;  ///< empty: std::this_thread::sleep_for
  base::SpawnFn spawn;                                   ///< empty: base::spawn_detached()
};

/// Scheme exactly "harumona" (the parser lowers it) and path exactly
/// "/auth/callback"; host, port, user, query and fragment are not looked at.
bool is_sign_in_callback(const url::Url& u);

/// Where the window goes after a sign-in: "/" resolved against the local
/// origin, that is the start page, which forwards to the remote service.
/// nullopt only if the backend's origin does not parse.
std::optional<std::string> root_target(const shell::App& app);

/// For a callback URL and an existing window `main`: navigate to
/// "about:blank", then start the delayed step on its own thread and return
/// without waiting. Errors are ignored; a thread that cannot be started is
/// fatal ("failed to spawn thread: <error>").
void handle_callback_url(const shell::App& app, const url::Url& u, const SignInTiming& timing = {});

/// The delayed step: sleep, navigate `window` to `root`, ask for focus.
void finish_sign_in_callback(const shell::WindowHandle& window, const std::optional<std::string>& root,
                             const SignInTiming& timing);

}  // namespace program

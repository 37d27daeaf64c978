// Deep-link intake: the application-level listener for
// "deep-link://new-url" that hands every announced URL to the sign-in
// callback handling.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "main/sign_in.hpp"
#include "shell/app.hpp"
#include "url/url.hpp"

namespace program {

/// The URLs of one announcement: a JSON array (whitespace around it
/// allowed, possibly empty) of strings that each parse as an absolute URL.
/// Anything else, one bad element or trailing text included, rejects the
/// whole announcement (nullopt).
std::optional<std::vector<url::Url>> parse_deep_link_payload(std::string_view payload);

/// The listener: parses `payload` and hands each URL, in order, to
/// handle_callback_url. A rejected payload is dropped silently.
void handle_deep_link_event(const shell::App& app, std::string_view payload, const SignInTiming& timing = {});

/// Second step of the setup hook: listens, for the rest of the run, to
/// every announcement addressed to all listeners or to the application.
/// Without the deep-link facility the program stops (a programming error).
void subscribe_deep_links(const shell::App& app, SignInTiming timing = {});

}  // namespace program

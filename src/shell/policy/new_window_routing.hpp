// Where a page's request for a new window goes.
//
// The program has one window, so a new window is never opened. What the
// user asked for still happens: an address of the service itself (an
// admitted origin) loads in the window `main`, in the same profile, which
// makes the service's "open in a new tab" and its download addresses work;
// another address of the link-opening facility's scope (http, https,
// mailto, tel) goes to the system's default handler, like a link the user
// opens in their browser. A window opened empty and then sent somewhere by
// its opener's script is followed to its first real address. Whatever the
// user did not ask for opens nothing.
//
// Both backends report the request as their engine sees it and carry out
// the route the host gives back (BackendHost::on_new_window).
#pragma once

#include <string>
#include <string_view>

namespace shell {

class AdmittedOrigins;
namespace opener {
class UrlScope;
}

/// A new-window request as the engine reported it.
struct NewWindowRequest {
  /// The address the new window would load: "" or about:blank for a window
  /// opened empty.
  std::string_view address;
  /// The origin of the document that asked, as the engine reports it
  /// ("null" for an opaque origin).
  std::string_view opener_origin;
  /// The engine says the user asked for it (a click, a key, the context
  /// menu), not a script on its own (a timer, a page load).
  bool user_initiated = false;
};

enum class NewWindowRoute {
  kNothing,         ///< opens nothing
  kMainWindow,      ///< `address` loads in the window `main`
  kDefaultHandler,  ///< `address` opens with the system's default handler
  /// The window was opened empty: keep it hidden and route the first real
  /// address its opener sends it to (with the same opener and gesture).
  kFollow,
};

struct NewWindowDecision {
  NewWindowRoute route = NewWindowRoute::kNothing;
  /// The address to load or open, normalised; empty for kNothing and kFollow.
  std::string address;

  bool operator==(const NewWindowDecision&) const = default;
};

/// The routing rule. A local opener (the embedded start page) keeps what it
/// had: its links go to the default handler through the link-opening
/// facility, and a new-window request of its own opens nothing.
NewWindowDecision route_new_window(const NewWindowRequest& request, std::string_view local_origin,
                                   const AdmittedOrigins& admitted, const opener::UrlScope& scope);

/// True for an address a window opened empty shows before its opener sends
/// it anywhere: "" and about:blank (with any query or fragment).
bool is_empty_window_address(std::string_view address);

}  // namespace shell

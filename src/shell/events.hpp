// The shell's event bus: named events with a JSON payload, delivered to
// native listeners (synchronously, on the emitting thread) and to page
// listeners (through the page object's runCallback).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace shell {

/// Whom an emission is for, or what a listener listens on.
struct EventTarget {
  enum class Kind { kAny, kAnyLabel, kApp, kWindow, kWebview, kWebviewWindow };
  Kind kind = Kind::kAny;
  std::string label;  ///< unused for kAny and kApp

  static EventTarget any() { return {}; }
  static EventTarget app() { return {Kind::kApp, {}}; }
  static EventTarget window(std::string label) { return {Kind::kWindow, std::move(label)}; }

  /// {"kind":"Any"} / {"kind":"Window","label":"main"} ...
  static base::Expected<EventTarget, std::string> from_json(const base::json::Value& v);
  bool operator==(const EventTarget&) const = default;
};

/// True when a listener on `listener` receives an emission to `emitted`
/// (nullopt: emitted to all listeners).
bool target_receives(const EventTarget& listener, const std::optional<EventTarget>& emitted);

/// Event names: non-empty, ASCII letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

/// One delivered event.
struct Event {
  std::string name;
  std::uint32_t id = 0;  ///< the receiving listener's id
  std::string payload;   ///< JSON text; "null" when none was given
};

using EventListener = std::function<void(const Event&)>;
using ListenerId = std::uint32_t;

/// Thread-safe. Listeners run without the bus's lock held, so they may
/// emit, listen or unlisten themselves.
class EventBus {
 public:
  /// Delivers an event to a page listener: (web view label, the page's
  /// callback id, the {event,id,payload} object as JSON text).
  using PageSink = std::function<void(const std::string& webview, std::uint32_t handler, std::string event_json)>;

  explicit EventBus(PageSink sink) : sink_(std::move(sink)) {}

  ListenerId listen(std::string event, EventTarget target, EventListener fn);
  ListenerId listen_page(std::string event, EventTarget target, std::string webview_label,
                         std::uint32_t handler);
  /// Removes a native listener.
  void unlisten(ListenerId id);
  /// Removes a page listener, only if `webview_label` registered it: a page
  /// can never remove the program's own listeners.
  void unlisten_page(std::string_view event, ListenerId id, std::string_view webview_label);
  /// The web view loaded a new document: its listeners are gone.
  void drop_page_listeners(std::string_view webview_label);
  /// Drops every listener (breaks the reference cycles of listeners that
  /// hold the application).
  void clear();

  /// Emits to all listeners (`target` nullopt) or to one target.
  void emit(std::string_view event, const std::optional<EventTarget>& target, std::string_view payload_json);

  std::size_t listener_count(std::string_view event) const;

 private:
  struct Listener {
    ListenerId id;
    std::string event;
    EventTarget target;
    EventListener native;     ///< set for native listeners
    std::string webview;      ///< set for page listeners
    std::uint32_t handler = 0;
  };

  ListenerId add(Listener l);

  PageSink sink_;
  mutable std::mutex mu_;
  ListenerId next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace shell

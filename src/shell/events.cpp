/*
 * Implements event targets, event name checks and the EventBus. Listeners sit in one vector under
 * a mutex, each with an id taken from a counter. emit copies the matching listeners out under the
 * lock and calls them after releasing it, so a listener may change the bus while it runs. Native
 * listeners get an Event directly; page listeners get a JSON object through the page sink, when
 * one was given.
 */
#include "shell/events.hpp"

#include <algorithm>
#include <utility>

namespace shell {
namespace {

struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
};
// The JSON kind names, which from_json matches exactly and case-sensitively.
constexpr KindName kKinds[] = {
    {EventTarget::Kind::kAny, "Any"},         {EventTarget::Kind::kAnyLabel, "AnyLabel"},
    {EventTarget::Kind::kApp, "App"},         {EventTarget::Kind::kWindow, "Window"},
    {EventTarget::Kind::kWebview, "Webview"}, {EventTarget::Kind::kWebviewWindow, "WebviewWindow"},
};

// Any and App carry no label; the other four kinds are addressed by label.
bool has_label(EventTarget::Kind k) { return k != EventTarget::Kind::kAny && k != EventTarget::Kind::kApp; }

}  // namespace

base::Expected<EventTarget, std::string> EventTarget::from_json(const base::json::Value& v) {
  const base::json::Value* kind = v.find("kind");
  if (!kind || !kind->is_string()) return base::Unexpected(std::string("event target without a kind"));
  for (const auto& k : kKinds) {
    if (kind->as_string() != k.name) continue;
    EventTarget t{k.kind, {}};
    if (has_label(k.kind)) {
      const base::json::Value* label = v.find("label");
      // A label of the wrong type is rejected; for Any and App, a label field is ignored.
      if (!label || !label->is_string()) return base::Unexpected("event target " + kind->as_string() + " without a label");
      t.label = label->as_string();
    }
    return t;
  }
  return base::Unexpected("unknown event target kind " + kind->as_string());
}

bool target_receives(const EventTarget& listener, const std::optional<EventTarget>& emitted) {
  using K = EventTarget::Kind;
  // No target, or Any on either side, matches everything. For example, a listener on Window "main"
  // receives an emission to AnyLabel "main", and an AnyLabel "main" listener receives one to
  // Webview "main". But Window "main" does not receive Webview "main", since the final test
  // compares both kind and label.
  if (!emitted || emitted->kind == K::kAny || listener.kind == K::kAny) return true;
  if (emitted->kind == K::kAnyLabel) return has_label(listener.kind) && listener.label == emitted->label;
  if (listener.kind == K::kAnyLabel) return has_label(emitted->kind) && listener.label == emitted->label;
  return listener == *emitted;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

ListenerId EventBus::add(Listener l) {
  std::lock_guard lock(mu_);
  // Native and page listeners share one counter starting at 1, so their ids never collide.
  l.id = next_id_++;
  listeners_.push_back(std::move(l));
  return listeners_.back().id;
}

ListenerId EventBus::listen(std::string event, EventTarget target, EventListener fn) {
  return add(Listener{0, std::move(event), std::move(target), std::move(fn), {}, 0});
}

ListenerId EventBus::listen_page(std::string event, EventTarget target, std::string webview_label,
                                 std::uint32_t handler) {
  return add(Listener{0, std::move(event), std::move(target), {}, std::move(webview_label), handler});
}

void EventBus::unlisten(ListenerId id) {
  std::lock_guard lock(mu_);
  // Matches native listeners only, so passing a page listener's id here removes nothing.
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.native; });
}

void EventBus::unlisten_page(std::string_view event, ListenerId id, std::string_view webview_label) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && !l.native && l.event == event && l.webview == webview_label;
  });
}

void EventBus::drop_page_listeners(std::string_view webview_label) {
  std::lock_guard lock(mu_);
  std::erase_if(listeners_, [&](const Listener& l) { return !l.native && l.webview == webview_label; });
}

void EventBus::clear() {
  std::vector<Listener> old;
  {
    std::lock_guard lock(mu_);
    old.swap(listeners_);
  }
  // `old` dies here, outside the lock: a listener's captures may emit on
  // destruction in principle, and must not deadlock.
}

void EventBus::emit(std::string_view event, const std::optional<EventTarget>& target,
                    std::string_view payload_json) {
  std::vector<Listener> receivers;
  {
    std::lock_guard lock(mu_);
    for (const Listener& l : listeners_) {
      // Listeners are copied, not referenced, so a listener removed by an earlier one during
      // delivery still receives this event.
      if (l.event == event && target_receives(l.target, target)) receivers.push_back(l);
    }
  }
  // An empty payload is delivered as the JSON literal null.
  const std::string payload = payload_json.empty() ? std::string("null") : std::string(payload_json);
  for (const Listener& l : receivers) {
    if (l.native) {
      l.native(Event{std::string(event), l.id, payload});
    } else if (sink_) {
      std::string js = "{\"event\":";
      base::json::append_string(js, event);
      js += ",\"id\":";
      base::json::append_u64(js, l.id);
      js += ",\"payload\":";
      js += payload;
      js += '}';
      sink_(l.webview, l.handler, std::move(js));
    }
  }
}

std::size_t EventBus::listener_count(std::string_view event) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.event == event; }));
}

}  // namespace shell

/*
 * Builds the shell core's event, app and window facilities, each a TableFacility that maps a
 * command name to a function taking the application, the page call and its JSON arguments. A
 * command first checks its arguments with the shared helpers and rejects through invalid_args,
 * which names the command. It then acts on the App (event bus, context or backend) and resolves
 * with JSON text. A name the table does not hold yields nullopt from do_handle rather than a
 * rejection, so the caller can tell an unknown command apart from a failed one.
 */
#include "shell/core_facilities.hpp"

#include <cmath>
#include <functional>
#include <map>

namespace shell {
namespace {

using Command = std::function<CallResult(App&, const PageCall&, const base::json::Value&)>;

/// A facility made of a fixed table of commands.
class TableFacility final : public Facility {
 public:
  // std::less<> makes the map transparent, so do_handle can look up a string_view command without
  // building a std::string.
  TableFacility(std::string_view id, std::map<std::string, Command, std::less<>> commands)
      : id_(id), commands_(std::move(commands)) {}

 private:
  std::string_view do_id() const override { return id_; }
  // Nothing to prepare: commands read the App only when called.
  base::Expected<void, std::string> do_initialize(App&) override { return {}; }
  std::optional<CallResult> do_handle(App& app, std::string_view command, const PageCall& call,
                                      const base::json::Value& args) override {
    const auto it = commands_.find(command);
    if (it == commands_.end()) return std::nullopt;
    return it->second(app, call, args);
  }

  // A view, so the id text must outlive the facility; every caller here passes a string literal.
  std::string_view id_;
  std::map<std::string, Command, std::less<>> commands_;
};

CallResult invalid_args(const PageCall& call, std::string_view why) {
  return CallResult::reject("invalid args for command " + call.command + ": " + std::string(why));
}

// Null when the key is absent or not a string; the pointer points into args, so it is valid only
// while args lives.
const std::string* string_arg(const base::json::Value& args, std::string_view key) {
  const base::json::Value* v = args.find(key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

/// A callback or listener id: an integer that fits 32 bits. It is written
/// back into page script, so nothing but a plain integer is accepted.
std::optional<std::uint32_t> id_arg(const base::json::Value& args, std::string_view key) {
  const base::json::Value* v = args.find(key);
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->as_number();
  // The negated form also rejects NaN, since every comparison with it is false; e.g. 3.5 fails the
  // floor check, while -1 and 4294967296 fail the range.
  if (!(d >= 0 && d <= 4294967295.0) || std::floor(d) != d) return std::nullopt;
  return static_cast<std::uint32_t>(d);
}

const std::string* event_name_arg(const base::json::Value& args) {
  const std::string* name = string_arg(args, "event");
  return name && is_valid_event_name(*name) ? name : nullptr;
}

std::string payload_text(const base::json::Value& args) {
  const base::json::Value* p = args.find("payload");
  // An absent payload becomes the JSON literal null; a present one is serialized again from the
  // parsed value rather than passed through as received.
  return p ? base::json::serialize(*p) : std::string("null");
}

// Shared by event|listen and app|register_listener. With `fixed` set, any target argument is
// ignored; without it, an absent target means any target and a malformed one is rejected. The
// listener is tied to the calling web view, and the answer is its id as a JSON number.
CallResult listen(App& app, const PageCall& call, const base::json::Value& args, std::optional<EventTarget> fixed) {
  const std::string* event = event_name_arg(args);
  if (!event) return invalid_args(call, "missing or invalid event name");
  const auto handler = id_arg(args, "handler");
  if (!handler) return invalid_args(call, "missing or invalid handler");
  EventTarget target = EventTarget::any();
  if (fixed) {
    target = *fixed;
  } else if (const base::json::Value* t = args.find("target")) {
    auto parsed = EventTarget::from_json(*t);
    if (!parsed) return invalid_args(call, parsed.error());
    target = std::move(*parsed);
  }
  const ListenerId id = app.event_bus().listen_page(*event, std::move(target), call.webview_label, *handler);
  std::string out;
  base::json::append_u64(out, id);
  return CallResult::resolve(std::move(out));
}

// id_key differs per facility (eventId or channelId). Removal is scoped by event name and the
// calling web view, and resolves null even when nothing matched.
CallResult unlisten(App& app, const PageCall& call, const base::json::Value& args, std::string_view id_key) {
  const std::string* event = event_name_arg(args);
  if (!event) return invalid_args(call, "missing or invalid event name");
  const auto id = id_arg(args, id_key);
  if (!id) return invalid_args(call, "missing or invalid listener id");
  app.event_bus().unlisten_page(*event, *id, call.webview_label);
  return CallResult::resolve("null");
}

CallResult quoted(std::string_view text) { return CallResult::resolve(base::json::quote(text)); }

}  // namespace

std::unique_ptr<Facility> make_event_facility() {
  std::map<std::string, Command, std::less<>> c;
  c["listen"] = [](App& app, const PageCall& call, const base::json::Value& args) {
    return listen(app, call, args, std::nullopt);
  };
  c["unlisten"] = [](App& app, const PageCall& call, const base::json::Value& args) {
    return unlisten(app, call, args, "eventId");
  };
  c["emit"] = [](App& app, const PageCall& call, const base::json::Value& args) {
    const std::string* event = event_name_arg(args);
    if (!event) return invalid_args(call, "missing or invalid event name");
    app.emit(*event, payload_text(args));
    return CallResult::resolve("null");
  };
  c["emit_to"] = [](App& app, const PageCall& call, const base::json::Value& args) {
    const std::string* event = event_name_arg(args);
    if (!event) return invalid_args(call, "missing or invalid event name");
    // Unlike listen, emit_to requires an explicit target.
    const base::json::Value* t = args.find("target");
    if (!t) return invalid_args(call, "missing target");
    auto target = EventTarget::from_json(*t);
    if (!target) return invalid_args(call, target.error());
    app.emit_to(*target, *event, payload_text(args));
    return CallResult::resolve("null");
  };
  return std::make_unique<TableFacility>("event", std::move(c));
}

std::unique_ptr<Facility> make_app_facility() {
  std::map<std::string, Command, std::less<>> c;
  c["version"] = [](App& app, const PageCall&, const base::json::Value&) {
    return quoted(app.context().version.to_string());
  };
  c["name"] = [](App& app, const PageCall&, const base::json::Value&) { return quoted(app.context().package.name); };
  c["identifier"] = [](App& app, const PageCall&, const base::json::Value&) { return quoted(app.context().identifier); };
  // Not installed from a package format we know of: no bundle type.
  c["bundle_type"] = [](App&, const PageCall&, const base::json::Value&) { return CallResult::resolve("null"); };
  c["shell_version"] = [](App&, const PageCall&, const base::json::Value&) { return quoted(kShellVersion); };
  c["register_listener"] = [](App& app, const PageCall& call, const base::json::Value& args) {
    return listen(app, call, args, EventTarget::app());
  };
  c["remove_listener"] = [](App& app, const PageCall& call, const base::json::Value& args) {
    return unlisten(app, call, args, "channelId");
  };
  return std::make_unique<TableFacility>("app", std::move(c));
}

std::unique_ptr<Facility> make_window_facility() {
  std::map<std::string, Command, std::less<>> c;
  c["title"] = [](App& app, const PageCall& call, const base::json::Value& args) {
    const std::string* named = string_arg(args, "label");
    // Without a label argument, the title of the calling window is asked for.
    const std::string label = named ? *named : call.window_label;
    // Checked through the App first, so an unknown label rejects with its own message before the
    // backend is asked.
    if (!app.get_window(label)) return CallResult::reject("window not found: " + label);
    auto title = app.backend().window_title(label);
    return title ? quoted(*title) : CallResult::reject(title.error().message);
  };
  return std::make_unique<TableFacility>("window", std::move(c));
}

}  // namespace shell

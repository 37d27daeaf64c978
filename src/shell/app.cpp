/*
 * Implements the platform-neutral application core. A Builder gathers facilities, managed state,
 * an invoke handler and a setup hook, and build() moves them into a shared AppCore after
 * initialising the backend with that core as its host. App and WindowHandle are thin handles: App
 * holds the core through a shared_ptr, while window states hold it only weakly. Page calls pass
 * the access check and then go to a facility (for a "plugin:" prefix) or to the invoke handler.
 * Toolkit work runs on the main thread, either at once or queued with a weak reference, so queued
 * tasks do nothing once the core is gone.
 */
#include "shell/app.hpp"

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "shell/access.hpp"
#include "shell/core_facilities.hpp"
#include "shell/policy/load_failure.hpp"
#include "shell/opener.hpp"
#include "shell/page_protocol.hpp"
#include "base/fatal.hpp"

namespace shell {

namespace detail {

// Shared record behind every WindowHandle for one label; the weak app pointer lets a handle
// outlive the core and report "the application has ended" instead of keeping the core alive.
struct WindowState {
  std::string label;
  std::weak_ptr<AppCore> app;
};

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(std::shared_ptr<const Context> context, std::vector<std::string> args, std::unique_ptr<Backend> backend)
      : context_(std::move(context)),
        args_(std::move(args)),
        backend_(std::move(backend)),
        bus_([this](const std::string& webview, std::uint32_t handler, std::string event_json) {
          deliver_to_page(webview, handler, std::move(event_json));
        }) {}

  // shared_from_this needs the core to be owned by a shared_ptr already, which build() ensures
  // with make_shared before any call.
  App app() { return App(shared_from_this()); }

  // ---- BackendHost ----
  void on_page_call(PageCall call, Responder respond) override { app().handle_page_call(std::move(call), respond); }

  std::optional<ServedAsset> serve_local_path(std::string_view path) override {
    // With no files callback in the context, every local path is answered with nothing.
    if (!context_->files) return std::nullopt;
    return context_->files(path);
  }

  // Page-side listeners belong to a document, so a new document in that web view drops them.
  void on_document_reset(std::string_view webview_label) override { bus_.drop_page_listeners(webview_label); }
  bool admits_origin(std::string_view reported_origin) const override {
    return admitted_.admits_reported(reported_origin);
  }

  bool is_service_address(std::string_view url) const override { return shell::is_service_address(url, admitted_); }

  void on_link_not_opened(std::string_view address, std::string_view reason) override {
    // The user asked for it: a link that dies silently looks like a broken
    // program, and the user may still open the address by hand.
    backend_->show_unopened_link(kMainWindowLabel, address, reason);
  }

  NewWindowDecision new_window_route(const NewWindowRequest& request) const override {
    // The same const query backs on_new_window, so a menu offers a link only when taking it would
    // actually go somewhere.
    return route_new_window(request, local_origin_, admitted_, link_scope_);
  }

  NewWindowDecision on_new_window(const NewWindowRequest& request) override {
    NewWindowDecision decision = new_window_route(request);
    // Only these two routes need action here; any other route goes back to the backend unchanged.
    if (decision.route != NewWindowRoute::kMainWindow && decision.route != NewWindowRoute::kDefaultHandler) {
      return decision;
    }
    // Later, not inside the engine's callback: the engine is in the middle
    // of deciding about the request that led here.
    backend_->post_to_main([weak = weak_from_this(), decision] {
      auto core = weak.lock();
      if (!core) return;
      if (decision.route == NewWindowRoute::kMainWindow) {
        (void)core->backend_->navigate(kMainWindowLabel, decision.address);
      } else if (auto opened = core->backend_->open_with_default_handler(decision.address); !opened) {
        // A navigate failure is discarded, but a link the default handler could not open is shown
        // to the user in the main window.
        core->on_link_not_opened(decision.address, opened.error().message);
      }
    });
    return decision;
  }

  // ---- windows ----
  std::optional<WindowHandle> find_window(std::string_view label) const {
    // The lock is needed because find_window may be called from any thread; std::less<> lets a
    // string_view look up a std::string key without a copy.
    std::lock_guard lock(windows_mu_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return WindowHandle(it->second);
  }

  void add_window(std::string label) {
    // The state is built before locking to keep the critical section short; an existing label is
    // overwritten, and older handles keep the old state.
    auto state = std::make_shared<WindowState>(WindowState{label, weak_from_this()});
    std::lock_guard lock(windows_mu_);
    windows_[std::move(label)] = std::move(state);
  }

  /// Runs `op` on the main thread: now if we are on it, else queued (and
  /// then its result is lost, which every caller accepts).
  base::Expected<void, std::string> on_main(std::function<BackendResult<>(Backend&)> op) {
    if (backend_->on_main_thread()) {
      // On the main thread the backend error is reduced to its message.
      if (auto done = op(*backend_); !done) return base::Unexpected(done.error().message);
      return {};
    }
    // Off the main thread the op runs later, and the caller is told success at once.
    backend_->post_to_main([weak = weak_from_this(), op = std::move(op)] {
      if (auto core = weak.lock()) (void)op(*core->backend_);
    });
    return {};
  }

  void deliver_to_page(const std::string& webview, std::uint32_t handler, std::string event_json) {
    // The message is formatted once so both paths deliver the same text.
    std::string message = format_page_event(handler, event_json);
    // The page channel is the toolkit's: main thread only.
    if (backend_->on_main_thread()) {
      backend_->deliver_event(webview, std::move(message));
      return;
    }
    backend_->post_to_main([weak = weak_from_this(), webview, message = std::move(message)]() mutable {
      if (auto core = weak.lock()) core->backend_->deliver_event(webview, std::move(message));
    });
  }

  void shutdown() {
    // The bus is cleared first because listeners may hold App copies, which would otherwise keep
    // the core alive in a cycle.
    bus_.clear();
    std::vector<std::unique_ptr<Facility>> facilities;
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;
    std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;
    {
      std::lock_guard lock(windows_mu_);
      // Swapping into locals empties the members first and destroys their old contents on return,
      // outside windows_mu_; a destructor that re-enters the core then finds empty containers.
      windows.swap(windows_);
    }
    facilities.swap(facilities_);
    state.swap(state_);
    invoke_handler_ = nullptr;
    setup_ = nullptr;
  }

  std::shared_ptr<const Context> context_;
  std::vector<std::string> args_;
  std::unique_ptr<Backend> backend_;
  std::string local_origin_;
  EventBus bus_;
  AdmittedOrigins admitted_;
  opener::UrlScope link_scope_;  // where links may go outside the window
  // Fixed once build() returns; read from any thread without a lock.
  std::vector<std::unique_ptr<Facility>> facilities_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  // Guards run_return() so the application runs at most once.
  std::once_flag ran_;

  // Mutable so the const find_window can lock it.
  mutable std::mutex windows_mu_;
  std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows_;
};

}  // namespace detail

// ---- WindowHandle ----

const std::string& WindowHandle::label() const { return state_->label; }

base::Expected<void, std::string> WindowHandle::navigate(std::string_view target) const {
  auto core = state_->app.lock();
  if (!core) return base::Unexpected(std::string("the application has ended"));
  // Label and target are copied into the op because it may run later, after the caller's
  // string_view is gone.
  return core->on_main([label = state_->label, target = std::string(target)](Backend& b) {
    return b.navigate(label, target);
  });
}

base::Expected<void, std::string> WindowHandle::set_focus() const {
  auto core = state_->app.lock();
  if (!core) return base::Unexpected(std::string("the application has ended"));
  return core->on_main([label = state_->label](Backend& b) { return b.set_focus(label); });
}

// ---- App ----

std::optional<WindowHandle> App::get_window(std::string_view label) const { return core_->find_window(label); }

ListenerId App::listen(std::string event, EventListener fn) const {
  return core_->bus_.listen(std::move(event), EventTarget::app(), std::move(fn));
}
void App::unlisten(ListenerId id) const { core_->bus_.unlisten(id); }
void App::emit(std::string_view event, std::string_view payload_json) const {
  core_->bus_.emit(event, std::nullopt, payload_json);
}
void App::emit_to(const EventTarget& target, std::string_view event, std::string_view payload_json) const {
  core_->bus_.emit(event, target, payload_json);
}
std::size_t App::listener_count(std::string_view event) const { return core_->bus_.listener_count(event); }
EventBus& App::event_bus() const { return core_->bus_; }

std::shared_ptr<void> App::state_erased(std::type_index type) const {
  // An unmanaged type gives nullptr. state<T>() can cast blindly because each entry was stored
  // under typeid of its own T.
  const auto it = core_->state_.find(type);
  return it == core_->state_.end() ? nullptr : it->second;
}

Facility* App::facility(std::string_view id) const {
  // Linear search in registration order, with the core's own facilities first; the first match
  // wins and nullptr means none.
  for (const auto& p : core_->facilities_) {
    if (p->id() == id) return p.get();
  }
  return nullptr;
}

const std::vector<std::string>& App::args() const { return core_->args_; }
const Context& App::context() const { return *core_->context_; }
Backend& App::backend() const { return *core_->backend_; }
const std::string& App::local_origin() const { return core_->local_origin_; }

void App::admit_own_command_origin(url::Origin origin) const { core_->admitted_.admit(std::move(origin)); }

void App::handle_page_call(PageCall call, const Responder& respond) const {
  // The access check comes first; a refusal is answered and nothing else runs.
  if (auto refusal = check_access(call, core_->local_origin_, core_->context_->access, core_->admitted_)) {
    respond(std::move(*refusal));
    return;
  }
  App self = *this;
  if (call.command.starts_with("plugin:")) {
    const std::string_view rest = std::string_view(call.command).substr(7);
    // For example, "plugin:event|listen" gives rest "event|listen", bar 5, facility "event" and
    // command "listen"; without a '|' no facility is looked up and the call is not found.
    const auto bar = rest.find('|');
    Facility* target = bar == rest.npos ? nullptr : facility(rest.substr(0, bar));
    if (!target) {
      respond(CallResult::reject(not_found_message(call.command)));
      return;
    }
    // When no payload is sent, facilities still receive an empty object.
    base::json::Value args = base::json::Object{};
    if (!call.payload.empty()) {
      auto parsed = base::json::parse(call.payload);
      if (!parsed) {
        respond(CallResult::reject("invalid args for command " + call.command + ": " + parsed.error()));
        return;
      }
      args = std::move(*parsed);
    }
    auto result = target->handle(self, rest.substr(bar + 1), call, args);
    // A facility that does not know the command gets the same "not found" answer as an unknown
    // facility.
    respond(result ? std::move(*result) : CallResult::reject(not_found_message(call.command)));
    return;
  }
  std::optional<CallResult> result;
  // When no invoke handler is set, every own command is not found.
  if (core_->invoke_handler_) result = core_->invoke_handler_(Invoke{call, self});
  respond(result ? std::move(*result) : CallResult::reject(not_found_message(call.command)));
}

int App::run_return() const {
  bool first = false;
  // Only the first caller's lambda runs, so a second call, even a concurrent one, is fatal.
  std::call_once(core_->ran_, [&] { first = true; });
  if (!first) base::fatal("the application was run twice");
  const Context& ctx = *core_->context_;
  for (const config::WindowConfig& w : ctx.windows) {
    if (!w.create_at_start) continue;
    const std::string address = core_->local_origin_ + "/" + std::string(w.url);
    if (auto made = core_->backend_->create_window(w, address, ctx.default_icon); !made) {
      // Closed by the user while the engine started: the program ends as
      // any close ends it, through the event loop and its status.
      if (made.error().kind == BackendError::Kind::kClosed) return core_->backend_->run_event_loop();
      // Any failure other than a user close is fatal.
      base::fatal("running the application failed: " + made.error().message);
    }
    // A window is recorded only after it has been created, so get_window never finds a window that
    // failed or was not made at start.
    core_->add_window(std::string(w.label));
  }
  // Setup runs only after all configured windows exist.
  if (core_->setup_) {
    App self = *this;
    core_->setup_(self);
  }
  return core_->backend_->run_event_loop();
}

void App::run() const { base::exit_process(run_return()); }

void App::shutdown() const { core_->shutdown(); }

// ---- Builder ----

struct Builder::Parts {
  // Records only kinds and names, in call order, so start-up order can be inspected separately
  // from the contents.
  std::vector<Registration> registrations;
  std::vector<std::unique_ptr<Facility>> facilities;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;
  InvokeHandler invoke_handler;
  SetupHook setup;
};

// Parts sits behind a pointer so the header needs no definition of it; the destructor and moves
// are defaulted here, where Parts is complete.
Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::facility(std::unique_ptr<Facility> facility) {
  const std::string id(facility->id());
  // Duplicates are checked only among registered facilities.
  for (const auto& p : parts_->facilities) {
    if (p->id() == id) base::fatal("facility " + id + " is already registered");
  }
  parts_->registrations.push_back({Registration::Kind::kFacility, id});
  parts_->facilities.push_back(std::move(facility));
  return *this;
}

Builder& Builder::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  // emplace leaves the existing value in place and reports false, which is fatal.
  if (!parts_->state.emplace(type, std::move(value)).second) {
    base::fatal(std::string("state for type ") + type.name() + " is already managed");
  }
  parts_->registrations.push_back({Registration::Kind::kState, type.name()});
  return *this;
}

// A second call replaces the handler but still records another registration.
Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->registrations.push_back({Registration::Kind::kInvokeHandler, {}});
  parts_->invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_->registrations.push_back({Registration::Kind::kSetup, {}});
  parts_->setup = std::move(hook);
  return *this;
}

const std::vector<Builder::Registration>& Builder::registrations() const { return parts_->registrations; }

base::Expected<App, std::string> Builder::build(std::shared_ptr<const Context> context, std::vector<std::string> args,
                                                std::unique_ptr<Backend> backend) && {
  // All inputs are validated before the core exists, so these failures never touch the backend.
  if (!context) return base::Unexpected(std::string("no application context"));
  if (!backend) return base::Unexpected(std::string("no platform backend"));
  auto remote = parse_reported_origin(context->remote_origin);
  if (!remote) return base::Unexpected("the remote origin " + context->remote_origin + " is not a tuple origin");
  auto scope = opener::UrlScope::compile(context->opener_allowed_urls);
  if (!scope) return base::Unexpected("the link scope: " + scope.error());

  // The core must exist before init, because the backend receives it as its host; on an init
  // failure the core is simply dropped.
  auto core = std::make_shared<detail::AppCore>(std::move(context), std::move(args), std::move(backend));
  if (auto ok = core->backend_->init(*core); !ok) return base::Unexpected(ok.error().message);
  // Read only after init, since the backend fixes its origin then.
  core->local_origin_ = core->backend_->local_origin();
  // The context's remote origin is admitted to the program's own commands for the whole run.
  core->admitted_.admit(std::move(*remote));
  core->link_scope_ = std::move(*scope);

  // The core's facilities first, then the registered ones in their order.
  core->facilities_.push_back(make_event_facility());
  core->facilities_.push_back(make_app_facility());
  core->facilities_.push_back(make_window_facility());
  // The builder is consumed (rvalue-qualified), so its parts are moved out rather than copied.
  for (auto& p : parts_->facilities) core->facilities_.push_back(std::move(p));
  core->state_ = std::move(parts_->state);
  core->invoke_handler_ = std::move(parts_->invoke_handler);
  core->setup_ = std::move(parts_->setup);

  App app = core->app();
  for (auto& p : core->facilities_) {
    if (auto ok = p->initialize(app); !ok) {
      // The message is built before shutdown, because shutdown destroys the facility p points to;
      // later facilities are never initialised.
      std::string error = "facility " + std::string(p->id()) + ": " + ok.error();
      app.shutdown();
      return base::Unexpected(std::move(error));
    }
  }
  return app;
}

}  // namespace shell

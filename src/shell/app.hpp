// The shell's application: the builder that start-up fills in a fixed
// order, the running application, window handles, facilities and the
// page-command channel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "shell/backend.hpp"
#include "shell/context.hpp"
#include "shell/events.hpp"
#include "url/url.hpp"

namespace shell {

class App;

namespace detail {
class AppCore;
struct WindowState;
}  // namespace detail

/// A shared reference to a shell window. Copying a handle does not create a
/// window and dropping one does not close it. Usable from any thread: off
/// the main thread, requests are queued to the main thread and report
/// success at once.
class WindowHandle {
 public:
  const std::string& label() const;

  /// Sends the window's web view to `url` (an absolute URL).
  base::Expected<void, std::string> navigate(std::string_view url) const;
  base::Expected<void, std::string> navigate(const url::Url& target) const { return navigate(target.href()); }

  /// Keyboard focus and foreground, for a visible, non-minimised window.
  base::Expected<void, std::string> set_focus() const;

 private:
  friend class detail::AppCore;
  explicit WindowHandle(std::shared_ptr<detail::WindowState> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::WindowState> state_;
};

/// A facility: registered with the builder, initialised by build() in
/// registration order, answering "plugin:<id>|<command>" calls that the
/// access decision has let through.
class Facility {
 public:
  virtual ~Facility() = default;

  std::string_view id() const { return do_id(); }
  base::Expected<void, std::string> initialize(App& app) { return do_initialize(app); }
  /// Answers `command` (the part after '|'), or nullopt when the facility
  /// has no such command. `args` is the parsed payload (an empty object
  /// when the page sent none).
  std::optional<CallResult> handle(App& app, std::string_view command, const PageCall& call,
                                   const base::json::Value& args) {
    return do_handle(app, command, call, args);
  }

 private:
  virtual std::string_view do_id() const = 0;
  virtual base::Expected<void, std::string> do_initialize(App& app) = 0;
  virtual std::optional<CallResult> do_handle(App& app, std::string_view command, const PageCall& call,
                                              const base::json::Value& args) = 0;
};

/// A call of one of the program's own commands (no "plugin:" prefix), after
/// the own-command rule admitted it.
struct Invoke {
  const PageCall& call;
  App& app;
};

/// The application's command handler: the answer, or nullopt when it does
/// not know the command (the shell then answers "Command NAME not found").
using InvokeHandler = std::function<std::optional<CallResult>(const Invoke&)>;

/// Runs once, on the main thread, after the configured windows exist.
using SetupHook = std::function<void(App&)>;

/// The running application. A cheap shared handle: copies refer to the one
/// application.
class App {
 public:
  /// The window labelled `label`, if it exists. Any thread.
  std::optional<WindowHandle> get_window(std::string_view label) const;

  /// Listens at application level: receives emissions to all listeners and
  /// to the application. The listener runs on the emitting thread.
  ListenerId listen(std::string event, EventListener fn) const;
  void unlisten(ListenerId id) const;
  /// Emits to every listener; `payload_json` is JSON text ("" for none).
  void emit(std::string_view event, std::string_view payload_json) const;
  void emit_to(const EventTarget& target, std::string_view event, std::string_view payload_json) const;
  std::size_t listener_count(std::string_view event) const;
  /// The bus itself (the event facility registers page listeners on it).
  EventBus& event_bus() const;

  /// The managed value of type T, or nullptr.
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(std::type_index(typeid(T))));
  }

  /// The registered facility `id`, or nullptr.
  Facility* facility(std::string_view id) const;

  /// Process arguments, program path first.
  const std::vector<std::string>& args() const;
  const Context& context() const;
  Backend& backend() const;
  /// The backend's local origin, serialized.
  const std::string& local_origin() const;

  /// Admits `origin` to the program's own commands for the rest of the run.
  void admit_own_command_origin(url::Origin origin) const;

  /// The page-command channel: access decision, then the facilities, then
  /// the invoke handler. What the backend's on_page_call runs.
  void handle_page_call(PageCall call, const Responder& respond) const;

  /// Creates the configured windows, runs the setup hook, then the event
  /// loop; ends the process with the loop's status. A window that cannot be
  /// created is fatal.
  [[noreturn]] void run() const;
  /// The same, returning the loop's status instead of exiting.
  int run_return() const;

  /// Drops listeners, state, facilities and windows, which breaks the
  /// reference cycles of listeners holding the application. Only for tests
  /// and embedders that outlive the application.
  void shutdown() const;

 private:
  friend class Builder;
  friend class detail::AppCore;
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<void> state_erased(std::type_index type) const;

  std::shared_ptr<detail::AppCore> core_;
};

/// Collects what the application is made of, in start-up order.
class Builder {
 public:
  /// One registration, in the order it was made.
  struct Registration {
    enum class Kind { kFacility, kState, kInvokeHandler, kSetup };
    Kind kind;
    std::string name;  ///< facility id, or the state's type name; "" otherwise
    bool operator==(const Registration&) const = default;
  };

  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  /// Registers a facility. A second facility with the same id is a
  /// programming error (fatal).
  Builder& facility(std::unique_ptr<Facility> facility);

  /// Holds `value` as the managed state of type T. A second value of the
  /// same type is a programming error: one line on stderr, exit 101.
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    return manage_erased(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(value)));
  }

  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);

  const std::vector<Registration>& registrations() const;

  /// Initialises `backend` with the application as its host, then the
  /// facilities in registration order. Fails with a description when the
  /// backend or a facility cannot start.
  base::Expected<App, std::string> build(std::shared_ptr<const Context> context, std::vector<std::string> args,
                                         std::unique_ptr<Backend> backend) &&;

 private:
  Builder& manage_erased(std::type_index type, std::shared_ptr<void> value);
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

/// The shell's own version, reported by "plugin:app|shell_version": the
/// shell is built with the program, so it is the program's version.
inline constexpr std::string_view kShellVersion = config::kVersion;

}  // namespace shell

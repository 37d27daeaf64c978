// The engine's objects as the program sees them: environment, controller,
// view, settings and frames, playing the scenario.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "event_args.hpp"
#include "scenario.hpp"

namespace engine_double {

// Frame, declared below, keeps a View pointer before View's class is written out, so the name is
// introduced here; a pointer to an incomplete type is all Frame's members need.
class View;

// Environment implements the environment interface over Com, passing the tag "environment" to
// Com's constructor. It offers controllers through two COM entry points and a plain helper. It
// keeps the scenario and user data folder it was made with, and carries the handler list for new
// browser versions.
class Environment : public Com<Stub_ICoreWebView2Environment> {
 public:
  // user_data_folder is taken by value and moved into the field, so a caller passing a temporary
  // pays no second copy. The scenario is stored as a raw pointer, so the Scenario has to stay
  // alive as long as this environment uses it.
  Environment(Scenario* scenario, std::wstring user_data_folder)
      : Com("environment"), scenario(scenario), user_data_folder(std::move(user_data_folder)) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override;
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
      HWND parent, ICoreWebView2ControllerOptions* options,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  // Unlike the overrides around it, create_controller has no STDMETHODCALLTYPE and no override, so
  // it is a plain member and not a slot of the COM interface. It takes the private-mode choice as
  // a bool, the same form in which Controller's constructor takes it.
  HRESULT create_controller(HWND parent, bool in_private, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler* h,
                                                           EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken t) override;
  Scenario* scenario;
  std::wstring user_data_folder;
  // The only handler list of this class, of the handler type that add_NewBrowserVersionAvailable
  // takes.
  Event<ICoreWebView2NewBrowserVersionAvailableEventHandler> new_version;
  // Permission states saved in the profiles (browser_steps.cpp): the
  // private profile's, for this environment only; the persistent one's
  // also in a file of the user data folder.
  std::map<std::string, std::string> private_permissions;
};

// ControllerOptions stores what the program puts into it: a profile name, empty until set, and the
// private-mode flag, false until set. The COM accessors use wide strings and BOOL while the fields
// are std::string and bool, so the getters and setters have to convert in each direction.
class ControllerOptions : public Com<Stub_ICoreWebView2ControllerOptions> {
 public:
  ControllerOptions() : Com("controller_options") {}
  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) override;
  std::string profile_name;
  bool in_private = false;
};

// Profile's name and private flag are fixed by its constructor. Only getters are declared, so a
// profile reports what it was made with and cannot be changed through this interface.
class Profile : public Com<Stub_ICoreWebView2Profile> {
 public:
  Profile(std::string name, bool in_private) : Com("profile"), name(std::move(name)), in_private(in_private) {}
  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* out) override;
  std::string name;
  bool in_private;
};

// "update VERSION": an Evergreen update installs VERSION beside this copy's
// folder (this DLL, and scenario-VERSION.txt as its scenario), registers it,
// and raises NewBrowserVersionAvailable on `environment`. Once this
// version's browser process has exited its folder is removed, so this copy
// makes no environment again.
void install_update(Environment* environment, const std::string& version);
// The browser process of this copy's version exited.
void browser_exited();

// Settings keeps each boolean setting in the values map under its property name, and the user
// agent in its own string.
class Settings : public Com<Stub_ICoreWebView2Settings> {
 public:
  Settings();
// Each use of this macro declares the get_ and put_ pair of one BOOL property, so adding a
// property takes one line. The macro is undefined right after the list, so the name does not leak
// into files that include this header.
#define ENGINE_DOUBLE_BOOL(name)                                   \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* out) override;        \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override;
  ENGINE_DOUBLE_BOOL(IsScriptEnabled)
  ENGINE_DOUBLE_BOOL(IsWebMessageEnabled)
  ENGINE_DOUBLE_BOOL(AreDefaultScriptDialogsEnabled)
  ENGINE_DOUBLE_BOOL(IsStatusBarEnabled)
  ENGINE_DOUBLE_BOOL(AreDevToolsEnabled)
  ENGINE_DOUBLE_BOOL(AreDefaultContextMenusEnabled)
  ENGINE_DOUBLE_BOOL(AreHostObjectsAllowed)
  ENGINE_DOUBLE_BOOL(IsZoomControlEnabled)
  ENGINE_DOUBLE_BOOL(IsBuiltInErrorPageEnabled)
  ENGINE_DOUBLE_BOOL(AreBrowserAcceleratorKeysEnabled)
  ENGINE_DOUBLE_BOOL(IsPasswordAutosaveEnabled)
  ENGINE_DOUBLE_BOOL(IsGeneralAutofillEnabled)
  ENGINE_DOUBLE_BOOL(IsPinchZoomEnabled)
  ENGINE_DOUBLE_BOOL(IsSwipeNavigationEnabled)
  ENGINE_DOUBLE_BOOL(IsReputationCheckingRequired)
  ENGINE_DOUBLE_BOOL(IsNonClientRegionSupportEnabled)
#undef ENGINE_DOUBLE_BOOL
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override;
  // value() reads through std::map::at, which throws std::out_of_range for a name that is not a
  // key. A name therefore has to be in values before it is asked for, and a misspelled name throws
  // instead of quietly reading as false.
  bool value(const char* name) const { return values.at(name); }
  std::string json() const;
  // std::map keeps the names sorted, so walking it visits the settings in name order, not in the
  // order the macro list declares them.
  std::map<std::string, bool> values;
  std::string user_agent;
};

// Frame stands for one child frame of a view's document. It holds the view it belongs to, the
// frame's name and numeric id, its source and a destruction flag, plus one handler list for each
// frame event.
class Frame : public Com<Stub_ICoreWebView2Frame> {
 public:
  // The body reads this->name, not name. The initializer list has already moved the parameter into
  // the field, so the bare name would be the moved-from parameter and could give an empty label.
  Frame(View* view, std::string name, UINT32 id) : Com("frame"), view(view), name(std::move(name)), id(id) {
    label = this->name;
  }
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE add_NameChanged(ICoreWebView2FrameNameChangedEventHandler* h,
                                            EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_NameChanged(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE IsDestroyed(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2FrameNavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2FrameNavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2FrameDOMContentLoadedEventHandler* h,
                                                 EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* out) override;
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameChildFrameCreatedEventHandler* h,
                                             EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2FramePermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken t) override;

  // These three are plain members used by the double itself, not COM slots: they have no
  // STDMETHODCALLTYPE and no override.
  void navigate(const std::string& uri);
  void destroy();
  void clear_handlers();

  View* view;
  std::string name;
  // id has the UINT32 type that get_FrameId reports and that View::next_frame counts with; that
  // counter starts at 1.
  UINT32 id;
  std::string source;
  // destroyed is the plain flag. Because two members cannot share a name, the handler list of the
  // Destroyed event is called destroyed_event.
  bool destroyed = false;
  Event<ICoreWebView2FrameNameChangedEventHandler> name_changed;
  Event<ICoreWebView2FrameDestroyedEventHandler> destroyed_event;
  Event<ICoreWebView2FrameNavigationStartingEventHandler> navigation_starting;
  Event<ICoreWebView2FrameContentLoadingEventHandler> content_loading;
  Event<ICoreWebView2FrameNavigationCompletedEventHandler> navigation_completed;
  Event<ICoreWebView2FrameDOMContentLoadedEventHandler> dom_content_loaded;
  Event<ICoreWebView2FrameWebMessageReceivedEventHandler> web_message_received;
  Event<ICoreWebView2FrameChildFrameCreatedEventHandler> child_frame_created;
  Event<ICoreWebView2FramePermissionRequestedEventHandler> permission_requested;
};

// View holds a Controller pointer but is defined before Controller, so Controller is declared here
// first.
class Controller;

// View is the webview itself. It keeps its settings, filters, scripts, source, frames and history,
// and points back at its environment and controller. It also holds a handler list for each event
// named in view_events.inc.
class View : public Com<Stub_ICoreWebView2> {
 public:
  View(Environment* environment, Controller* controller);
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
// view_events.inc is included twice, each time with a different definition of ENGINE_DOUBLE_EVENT.
// Here each entry becomes an add_/remove_ method pair; further down it becomes an Event field
// named ev_ plus the event name. Adding one line to that file therefore gives both, so the methods
// and the fields cannot drift apart.
#define ENGINE_DOUBLE_EVENT(name, handler)                                                             \
  HRESULT STDMETHODCALLTYPE add_##name(handler* h, EventRegistrationToken* t) override;                 \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken t) override;
#include "view_events.inc"
#undef ENGINE_DOUBLE_EVENT
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override;
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override;
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** out) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override;
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* out) override;  // browser_steps.cpp
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** out) override;

  // A top-level navigation as the engine runs it; `how`: host, page, user,
  // drop, string.
  void navigate(const std::string& uri, const std::string& how, const std::string& html = {});
  // A request of a document of this view; `then` gets whether the program
  // served it and the HTTP status.
  void fetch(const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
             COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind, std::function<void(bool, int)> then);
  // steps is shared, so the list can outlive the call that started it and a later call can resume
  // from index at. A generation travels with it, of the same type as the view's count of top-level
  // documents.
  void run_steps(std::shared_ptr<std::vector<Step>> steps, size_t at, unsigned generation);
  void raise_unresponsive(unsigned until_ms, unsigned every_ms, unsigned generation);
  void close();
  Frame* frame(const std::string& name);

  // One web resource filter: the URI pattern, the resource context and the request source kinds.
  // These are the same three values that the WithRequestSourceKinds add and remove methods take.
  struct Filter {
    std::string uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
  };
  Environment* environment;
  Controller* controller;
  Settings* settings;
  std::vector<Filter> filters;
  // Each entry pairs a script's id with its text. Ids are strings because
  // RemoveScriptToExecuteOnDocumentCreated names a script by a string id.
  std::vector<std::pair<std::string, std::string>> scripts;  // id, text
  int next_script = 1;
  // A new view starts with about:blank as its source.
  std::string source = "about:blank";
  unsigned generation = 0;  // of the top-level document
  // next_navigation is 64-bit, the width that navigation ids have in the WebView2 event args
  // (UINT64).
  UINT64 next_navigation = 0;
  UINT32 next_frame = 1;
  // frames holds raw pointers, so removing an entry from the vector does not by itself end the
  // Frame's lifetime.
  std::vector<Frame*> frames;  // of the current document
  bool closed = false;
  // Played by browser_steps.cpp: the page's content is full screen; the
  // document's beforeunload handler asks, and the user answers "stay" or
  // "leave" ("" for no handler).
  bool full_screen = false;
  std::string beforeunload;
  // What the document's event listener does when the program delivers an
  // event to it (`listener` steps), and the delivery that runs it.
  std::vector<Step> listener;
  void event_delivered(const std::string& how);
  int pending_permissions = 0;  // requests whose deferral the program holds
// This is the second expansion of view_events.inc: each event listed there gets its handler list
// ev_<name> here, matching the add_/remove_ pair declared above.
#define ENGINE_DOUBLE_EVENT(name, handler) Event<handler> ev_##name;
#include "view_events.inc"
#undef ENGINE_DOUBLE_EVENT

  // ---- when the engine fails (failures.cpp, history.cpp) ----
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  // Plays the steps of failures.cpp; false for any other step.
  bool play_failure_step(const Step& step);
  // Scripts whose completion was delivered (the ones a new document runs).
  long long ready_scripts() const { return static_cast<long long>(scripts.size()) - scripts_pending; }
  // long long, the same type ready_scripts subtracts in, so the subtraction mixes no signed and
  // unsigned operands.
  long long scripts_pending = 0;
  // One entry of the view's history. html holds a NavigateToString document's markup, and
  // string_document tells such an entry apart from one loaded from a URI.
  struct HistoryEntry {
    std::string uri;
    std::string html;  // a NavigateToString document's
    bool string_document = false;
  };
  std::vector<HistoryEntry> history;
  // -1 means no entry yet: history is empty before the first commit, so index 0 is the first
  // committed document.
  int history_index = -1;
  int history_target = -1;  // the entry the next navigation loads again (GoBack, GoForward)
  // The entry a navigation started with `how` replaces, or -1 for a new one.
  int history_target_for(const std::string& how);
  // A top-level document (or error page) was committed.
  void commit_history(int target, const std::string& uri, const std::string& how, const std::string& html);
  void go_to_entry(int index, const char* how);
  // A top-level navigation whose answer is a file: it completes as failed
  // (CONNECTION_ABORTED, no HTTP status), commits nothing and starts a download.
  void become_download(const std::string& uri, UINT64 id);
};

// Controller sits between the host window and the view. It keeps the parent window, bounds,
// visibility, zoom, rasterization scale, bounds mode and drop setting, a pointer to its View, and
// one handler list for each controller event. Whether it was made in the private profile is fixed
// by its constructor.
class Controller : public Com<Stub_ICoreWebView2Controller> {
 public:
  Controller(Environment* environment, HWND parent, bool in_private);
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* out) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override;
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* h,
                                                  EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler* h, EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                      EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND value) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* out) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override;
  HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* out) override;
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double value) override;
  HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) override;
  HRESULT STDMETHODCALLTYPE add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler* h,
                                                          EventRegistrationToken* t) override;
  HRESULT STDMETHODCALLTYPE remove_RasterizationScaleChanged(EventRegistrationToken t) override;
  HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* out) override;
  HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE value) override;
  HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) override;

  Environment* environment;
  HWND parent;
  View* view;
  // bounds{} value-initializes the RECT, so all four edges start at 0.
  RECT bounds{};
  bool visible = true;
  // zoom and scale start at 1.0, that is 100%, while visible, detect_scale and allow_drop start
  // true, so a fresh controller reports these values before the program sets any of them.
  double zoom = 1.0;
  double scale = 1.0;
  bool detect_scale = true;
  bool allow_drop = true;
  bool closed = false;
  bool in_private;  // made in the private profile (ControllerOptions)
  Event<ICoreWebView2ZoomFactorChangedEventHandler> zoom_changed;
  // GotFocus and LostFocus take the same handler type, so one declaration covers both, but each
  // event keeps its own list.
  Event<ICoreWebView2FocusChangedEventHandler> got_focus, lost_focus;
  Event<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator;
  Event<ICoreWebView2MoveFocusRequestedEventHandler> move_focus_requested;
  Event<ICoreWebView2RasterizationScaleChangedEventHandler> scale_changed;
};

}  // namespace engine_double

// The scenario a test gives the double: what the "network" and the pages do.
//
// A text file, one statement a line, '#' starts a comment:
//
//   version 120.0.2210.91          the browser version the environment reports
//   environment_result 0x80004005  the environment's creation completes with it
//   controller_result 0x80004005   the controller's creation completes with it
//   on PATTERN [fail STATUS] [status CODE] [times N]
//     STEP ...                     indented: what that document does, in order
//
// PATTERN is a URL where '*' matches any run of characters, or `string` for a
// document given by NavigateToString. The first rule that matches a top-level
// navigation decides it; `times N` rules are used up after N matches (so
// `fail` twice, then a later rule succeeds). `fail` names a
// COREWEBVIEW2_WEB_ERROR_STATUS without its prefix (CANNOT_CONNECT,
// HOST_NAME_NOT_RESOLVED, CERTIFICATE_IS_INVALID, ...): NavigationCompleted
// with IsSuccess FALSE, that status and HTTP status 0, the engine's error page
// shown if IsBuiltInErrorPageEnabled (ContentLoading's IsErrorPage), and
// ServerCertificateErrorDetected never raised; `fail OPERATION_CANCELED` is
// a navigation stopped or replaced before it committed: NavigationCompleted
// with that status and nothing else (no document, no history entry, the
// source as it was). `status` is the HTTP status of
// a document the program does not serve itself (default 200); 400 and above
// complete with IsSuccess FALSE, WebErrorStatus UNKNOWN and that HttpStatusCode,
// the server's page shown.
//
// Steps (run from the message loop after the document loaded; `wait` delays;
// steps left when the top level commits another document are dropped):
//   frame NAME URI            an iframe NAME appears and loads URI
//   frame NAME URI in PARENT  ... inside the iframe PARENT
//   framenav NAME URI         that iframe navigates to URI
//   unframe NAME              that iframe is removed
//   post TARGET TEXT          TARGET (`top` or a frame's NAME) posts the string TEXT
//   postjson TARGET JSON      ... posts a non-string message
//   request URI CONTEXT       the document fetches URI (CONTEXT: document,
//                             script, stylesheet, image, fetch, xhr, other)
//   navigate URI [user]       the page navigates the top level (`user`: a click)
//   newwindow URI [user] [from FRAME] [then URI2]
//                             the page asks for a new window (window.open, a
//                             target=_blank link); `user`: from the user's
//                             click (IsUserInitiated), else a script's own;
//                             `from`: the iframe FRAME asked (its document is
//                             OriginalSourceFrameInfo; else the top's); a
//                             window given in another profile than the
//                             opener's is refused (put_NewWindow fails);
//                             `then`: the opener's script then sends the
//                             window it got (the program's NewWindow) to URI2
//   fullscreen on|off         the page's content enters or leaves full screen
//   permission KIND [FRAME] [user]
//                             the document (or the iframe FRAME) asks for a
//                             permission: microphone, camera, geolocation,
//                             notifications, clipboard_read, other_sensors,
//                             autoplay, multiple_automatic_downloads,
//                             file_read_write, local_fonts, midi_sysex,
//                             window_management; left at DEFAULT the engine
//                             prompts by itself, except for notifications
//                             (refused). A state the program sets is saved
//                             in the profile (a file of the user data folder;
//                             the private profile's in memory) unless it set
//                             SavesInProfile FALSE, and a saved state answers
//                             that origin and kind later without the event
//   settle                    the next step waits until the program has
//                             answered every permission request it deferred
//   beforeunload stay|leave   the document's beforeunload handler asks; the
//                             user answers the engine's dialog so when the
//                             top level is navigated away from it
//   drop PATH                 the user drops the file PATH onto the view,
//                             outside any drop zone: the engine navigates to it
//   listener newwindow URI    the document's event listener calls
//                             window.open(URI) when an event reaches it: with
//                             the user's gesture while a host ExecuteScript
//                             runs (WebView2Feedback #3255), without for a web
//                             message
//   dropzone PATH             ... onto the page's drop zone: a drop event
//                             reaches the page, nothing navigates
//   download URI NAME         a download of URI, suggested name NAME, starts
//   theme dark|light          the user switches the apps' colour setting
//                             (AppsUseLightTheme, then WM_SETTINGCHANGE
//                             "ImmersiveColorSet" to the program's window)
//   zoom                      the user presses Ctrl+plus
//   devtools                  the user presses F12
//   wait MS                   the next step MS milliseconds later
//   minimize                  the user minimises the program's window
//   maximize                  the user maximises it
//   close                     the user closes the program's window
//
// When the engine fails (failures.cpp, history.cpp):
//   on PATTERN becomes download   the answer is a file: the navigation
//                                 completes with IsSuccess FALSE,
//                                 CONNECTION_ABORTED and HTTP status 0, no
//                                 document (nor error page) commits, and a
//                                 download of it starts
//   hang environment|controller   that creation never completes
//   close_during_start MS         MS ms into that hang the user closes the
//                                 program's window (WM_CLOSE, as the
//                                 caption's close button sends it)
//   script_completion_delay MS    AddScriptToExecuteOnDocumentCreated
//                                 completes MS ms after the call; a document
//                                 runs only the scripts whose completion was
//                                 delivered before it started
// and the steps
//   process_failed KIND [REASON]  ProcessFailed. KIND: renderer (the main
//                                 frame's renderer exited: its frames are gone
//                                 and the engine shows its error page in the
//                                 current entry), browser (the browser process
//                                 exited: the environment, controller, view,
//                                 settings and frames are closed and every
//                                 later call on them fails), frame_renderer,
//                                 gpu, utility. REASON: unexpected, crashed,
//                                 out_of_memory, terminated (default crashed);
//                                 then for renderer error_page_before or
//                                 error_page_after: the engine's error page
//                                 raises a failed NavigationCompleted before
//                                 or after ProcessFailed (default: none)
//   unresponsive MS [every MS2]
//                             the main frame's renderer stops responding for
//                             MS ms: ProcessFailed with the unresponsive kind
//                             every MS2 ms (default 2000) until then or until
//                             another document commits
//   look                      logs the texts the program's own child windows
//                             show (user_sees)
//   press TEXT                the user clicks the program's button whose text
//                             holds TEXT
//   back                      the user goes back (as GoBack)
// The view keeps a back list: each committed top-level document (an error
// page and a NavigateToString document too) is a new entry after the current
// one; GoBack/GoForward move in it and load the entry again; Reload and the
// renderer's error page replace the current entry.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace engine_double {

struct Step {
  std::string verb;
  std::string first;  // first word after the verb
  std::string rest;   // everything after that word
};

struct Rule {
  std::string pattern;
  std::string fail;  // empty: the load succeeds
  int http_status = 200;
  int remaining = -1;  // uses left; -1 for any number
  bool becomes_download = false;  // `becomes download` (failures.cpp)
  std::vector<Step> steps;
};

struct Scenario {
  std::string version = "120.0.2210.91";
  HRESULT environment_result = S_OK;
  HRESULT controller_result = S_OK;
  std::vector<Rule> rules;
  // ---- when the engine fails ----
  bool environment_hangs = false;
  bool controller_hangs = false;
  unsigned close_during_start_ms = 0;  // 0: nobody closes it
  unsigned script_completion_delay_ms = 0;
};

// A creation hangs: plays `close_during_start` (failures.cpp).
void user_closes_during_start(const Scenario* scenario);

// The statements of failures.cpp; false when `verb` is none of them.
bool parse_failure_statement(Scenario& scenario, const std::string& verb, const std::string& rest, int line);

// Reads the file; problems are logged as "scenario_error" lines.
Scenario load_scenario(const std::wstring& path);
// The rule for a top-level document (`uri` "string" for NavigateToString),
// counting one use; nullptr when none matches.
Rule* match_rule(Scenario& scenario, const std::string& uri);
// '*'-wildcard match, as WebView2's resource filters use.
bool wildcard_match(const std::string& pattern, const std::string& text);
// COREWEBVIEW2_WEB_ERROR_STATUS by its name without the prefix; -1 if unknown.
int web_error_status(const std::string& name);

}  // namespace engine_double

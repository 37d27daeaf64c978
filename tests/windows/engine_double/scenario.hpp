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
// HOST_NAME_NOT_RESOLVED, CERTIFICATE_IS_INVALID, ...); `status` is the HTTP
// status of a document the program does not serve itself (default 200).
//
// Steps (run from the message loop after the document loaded; `wait` delays;
// steps left when the top level commits another document are dropped):
//   frame NAME URI            an iframe NAME appears and loads URI
//   framenav NAME URI         that iframe navigates to URI
//   unframe NAME              that iframe is removed
//   post TARGET TEXT          TARGET (`top` or a frame's NAME) posts the string TEXT
//   postjson TARGET JSON      ... posts a non-string message
//   request URI CONTEXT       the document fetches URI (CONTEXT: document,
//                             script, stylesheet, image, fetch, xhr, other)
//   navigate URI [user]       the page navigates the top level (`user`: a click)
//   newwindow URI             the page asks for a new window (window.open)
//   drop PATH                 the user drops the file PATH onto the view
//   download URI NAME         a download of URI, suggested name NAME, starts
//   zoom                      the user presses Ctrl+plus
//   devtools                  the user presses F12
//   wait MS                   the next step MS milliseconds later
//   close                     the user closes the program's window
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
  std::vector<Step> steps;
};

struct Scenario {
  std::string version = "120.0.2210.91";
  HRESULT environment_result = S_OK;
  HRESULT controller_result = S_OK;
  std::vector<Rule> rules;
};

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

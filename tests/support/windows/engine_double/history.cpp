// The view's back list as the engine keeps it: every committed top-level
// document is an entry, the engine's error page for a failed navigation and
// a NavigateToString document included. The log's "history" lines show it
// after each commit.
#include <string>
#include <utility>

#include "engine.hpp"

namespace engine_double {

int View::history_target_for(const std::string& how) {
  if (how == "reload") return history_index;
  return std::exchange(history_target, -1);
}

void View::commit_history(int target, const std::string& uri, const std::string& how, const std::string& html) {
  const char* action = "push";
  if (target >= 0 && target < static_cast<int>(history.size())) {
    HistoryEntry& entry = history[static_cast<size_t>(target)];
    // A reload of a NavigateToString document shows that document again.
    if (!(how == "reload" && entry.string_document)) entry = {uri, html, how == "string"};
    history_index = target;
    action = how == "reload" ? "reload" : "move";
  } else {
    // A new entry after the current one; the entries ahead are dropped.
    history.resize(static_cast<size_t>(history_index + 1));
    history.push_back({uri, html, how == "string"});
    history_index = static_cast<int>(history.size()) - 1;
  }
  std::string entries = "[";
  for (const HistoryEntry& e : history) {
    if (entries.size() > 1) entries += ",";
    entries += json_quote(e.string_document ? "string" : e.uri);
  }
  Line("history").str("action", action).raw("entries", entries + "]").num("index", history_index);
}

void View::go_to_entry(int index, const char* how) {
  if (closed || index < 0 || index >= static_cast<int>(history.size())) return;
  const HistoryEntry entry = history[static_cast<size_t>(index)];
  history_target = index;
  if (entry.string_document) {
    navigate("about:blank", "string", entry.html);
  } else {
    navigate(entry.uri, how);
  }
}

HRESULT View::get_CanGoBack(BOOL* out) {
  ENGINE_METHOD("ICoreWebView2::get_CanGoBack");
  if (out == nullptr) return E_POINTER;
  *out = history_index > 0;
  return S_OK;
}

HRESULT View::get_CanGoForward(BOOL* out) {
  ENGINE_METHOD("ICoreWebView2::get_CanGoForward");
  if (out == nullptr) return E_POINTER;
  *out = history_index + 1 < static_cast<int>(history.size());
  return S_OK;
}

HRESULT View::GoBack() {
  ENGINE_METHOD("ICoreWebView2::GoBack");
  Line("go_back").num("from", history_index);
  if (history_index <= 0) return S_OK;
  const int to = history_index - 1;
  post([this, to] { go_to_entry(to, "back"); });
  return S_OK;
}

HRESULT View::GoForward() {
  ENGINE_METHOD("ICoreWebView2::GoForward");
  Line("go_forward").num("from", history_index);
  if (history_index + 1 >= static_cast<int>(history.size())) return S_OK;
  const int to = history_index + 1;
  post([this, to] { go_to_entry(to, "forward"); });
  return S_OK;
}

}  // namespace engine_double

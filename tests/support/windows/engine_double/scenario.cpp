/*
 * Reads a test's scenario file into a Scenario and picks the rule that governs each top-level
 * document. load_scenario sorts each line that is neither blank nor a '#' comment by its first
 * word: an indented line becomes a step of the latest rule, an `on` line becomes a new rule, and
 * any other statement sets a top-level field or goes to parse_failure_statement. Problems are
 * logged as scenario_error lines and the line is skipped. match_rule then walks the rules in file
 * order, skips those that are used up, and counts one use of the rule it returns.
 */
#include "scenario.hpp"

#include <fstream>
#include <sstream>

#include "runtime.hpp"
#include "webview2_double.hpp"

namespace engine_double {
namespace {

// Removes spaces, tabs and carriage returns from both ends, so "  on x \r" gives "on x"; a line of
// only those characters gives "".
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits off the first word.
std::pair<std::string, std::string> word(const std::string& s) {
  // For example, " frame a b c" gives {"frame", "a b c"}; text with no blank gives the whole
  // trimmed text and an empty rest.
  std::string t = trim(s);
  size_t sp = t.find_first_of(" \t");
  if (sp == std::string::npos) return {t, {}};
  return {t.substr(0, sp), trim(t.substr(sp + 1))};
}

}  // namespace

Scenario load_scenario(const std::wstring& path) {
  Scenario scenario;
  std::ifstream in(path.c_str());
  if (!in) {
    Line("scenario").str("path", path.c_str()).flag("found", false);
    return scenario;
  }
  Line("scenario").str("path", path.c_str()).flag("found", true);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Drops a trailing '\r' so that files with CRLF endings parse the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string body = trim(line);
    if (body.empty() || body[0] == '#') continue;
    // Indentation is read from the untrimmed line because body has already lost it; line[0] exists
    // because body is not empty.
    const bool indented = line[0] == ' ' || line[0] == '\t';
    auto [verb, rest] = word(body);
    if (indented) {
      if (scenario.rules.empty()) {
        Line("scenario_error").num("line", number).str("text", "a step outside any rule");
        continue;
      }
      // A step "  frame NAME URI in PARENT" becomes verb "frame", first "NAME" and rest "URI in
      // PARENT".
      auto [first, tail] = word(rest);
      scenario.rules.back().steps.push_back({verb, first, tail});
      continue;
    }
    if (verb == "version") {
      scenario.version = rest;
    } else if (verb == "environment_result" || verb == "controller_result") {
      // Base 0 makes stoul read both "0x80004005" and decimal text; the cast keeps the same bits
      // as an HRESULT.
      HRESULT hr = static_cast<HRESULT>(std::stoul(rest, nullptr, 0));
      (verb == "environment_result" ? scenario.environment_result : scenario.controller_result) = hr;
    } else if (verb == "on") {
      Rule rule;
      std::istringstream words(rest);
      // The first word is the pattern and the words after it are read in key/value pairs, so "on *
      // fail TIMEOUT times 2" sets fail and a remaining count of 2.
      words >> rule.pattern;
      std::string key;
      while (words >> key) {
        std::string value;
        words >> value;
        if (key == "fail") {
          rule.fail = value;
          // An unknown status is logged but still kept in rule.fail.
          if (web_error_status(value) < 0)
            Line("scenario_error").num("line", number).str("text", "unknown status " + value);
        } else if (key == "status") {
          rule.http_status = std::stoi(value);
        } else if (key == "times") {
          rule.remaining = std::stoi(value);
        } else if (key == "becomes" && value == "download") {
          rule.becomes_download = true;
        } else {
          Line("scenario_error").num("line", number).str("text", "unknown rule word " + key);
        }
      }
      scenario.rules.push_back(rule);
    } else if (parse_failure_statement(scenario, verb, rest, number)) {
    } else {
      Line("scenario_error").num("line", number).str("text", "unknown statement " + verb);
    }
  }
  return scenario;
}

// Greedy match with backtracking: star remembers the latest '*' and mark the text position that
// star covers up to. For "a*c" against "abc", 'c' fails against 'b', so p returns to 2, t moves to
// 2, and 'c' then matches.
bool wildcard_match(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Rule* match_rule(Scenario& scenario, const std::string& uri) {
  for (Rule& rule : scenario.rules) {
    // A count of -1 never reaches 0, because only positive counts are decremented below.
    if (rule.remaining == 0) continue;
    // The "string" pattern matches only the literal uri "string", and no other pattern, not even
    // "*", matches it.
    const bool hit = rule.pattern == "string" ? uri == "string" : uri != "string" && wildcard_match(rule.pattern, uri);
    if (!hit) continue;
    if (rule.remaining > 0) --rule.remaining;
    return &rule;
  }
  return nullptr;
}

int web_error_status(const std::string& name) {
  static const std::pair<const char*, int> kStatuses[] = {
      {"UNKNOWN", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
      {"CERTIFICATE_COMMON_NAME_IS_INCORRECT", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
      {"CERTIFICATE_EXPIRED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
      {"CLIENT_CERTIFICATE_CONTAINS_ERRORS", COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS},
      {"CERTIFICATE_REVOKED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED},
      {"CERTIFICATE_IS_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
      {"SERVER_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
      {"TIMEOUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
      {"ERROR_HTTP_INVALID_SERVER_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
      {"CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
      {"CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
      {"DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
      {"CANNOT_CONNECT", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {"HOST_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
      {"OPERATION_CANCELED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
      {"REDIRECT_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
      {"UNEXPECTED_ERROR", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR},
  };
  for (auto& [n, v] : kStatuses)
    if (name == n) return v;
  return -1;
}

}  // namespace engine_double

// Runs web-platform-tests URL data against the parser.
//
//   url_conformance FILE
//
// FILE is in urltestdata.json form (input, base, expected getters or
// "failure") or in toascii.json form (input, output: the host that
// "https://<input>/x" gets, or null for a failure). Prints one line per
// failing case and last "N passed, N failed"; exits 1 if any failed.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/json.hpp"
#include "url/url.hpp"

namespace {

// Case inputs hold controls and odd whitespace; show them escaped.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

struct Tally {
  int passed = 0;
  int failed = 0;
  void fail(const std::string& what) {
    ++failed;
    std::cout << "FAIL " << what << "\n";
  }
};

std::string describe(const base::json::Value& c) {
  std::string d = "<" + printable(c.find("input")->as_string()) + ">";
  const base::json::Value* base = c.find("base");
  if (base != nullptr && base->is_string()) d += " against <" + printable(base->as_string()) + ">";
  return d;
}

// One urltestdata.json case. Returns the first mismatch, or "".
std::string run_url_case(const base::json::Value& c) {
  const std::string& input = c.find("input")->as_string();
  const base::json::Value* base_text = c.find("base");
  const base::json::Value* failure = c.find("failure");
  const bool expects_failure = failure != nullptr && failure->is_bool() && failure->as_bool();
  std::optional<url::Url> base;
  if (base_text != nullptr && base_text->is_string()) {
    auto parsed_base = url::Url::parse(base_text->as_string());
    // As in the web-platform-tests harness, new URL(input, base) throws
    // when the base does not parse: the failure the case may expect.
    if (!parsed_base) return expects_failure ? "" : "base does not parse: " + parsed_base.error().message;
    base = std::move(*parsed_base);
  }
  auto result = url::Url::parse(input, base ? &*base : nullptr);

  if (expects_failure) {
    if (result) return "expected failure, got <" + printable(result->href()) + ">";
    return "";
  }
  if (!result) return "expected <" + printable(c.find("href")->as_string()) + ">, got failure (" +
                      result.error().message + ")";

  const url::Url& u = *result;
  const std::pair<const char*, std::string> got[] = {
      {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
      {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
      {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
      {"hash", u.hash()},         {"origin", u.origin().serialize()},
  };
  for (const auto& [name, value] : got) {
    const base::json::Value* want = c.find(name);
    if (want == nullptr || !want->is_string()) continue;  // origin is optional
    if (want->as_string() != value) {
      return std::string(name) + ": expected <" + printable(want->as_string()) + ">, got <" +
             printable(value) + ">";
    }
  }
  // A serialization must parse back to itself.
  auto again = url::Url::parse(u.href());
  if (!again) return "href does not parse again";
  if (again->href() != u.href()) return "href is not stable: <" + printable(again->href()) + ">";
  return "";
}

// One toascii.json case, run through the host of an https URL.
std::string run_host_case(const base::json::Value& c) {
  const std::string& input = c.find("input")->as_string();
  const base::json::Value* output = c.find("output");
  auto result = url::Url::parse("https://" + input + "/x");
  if (output->is_null()) {
    if (result) return "expected failure, got host <" + printable(result->host()) + ">";
    return "";
  }
  if (!result) return "expected <" + printable(output->as_string()) + ">, got failure (" +
                      result.error().message + ")";
  if (result->host() != output->as_string() || result->hostname() != output->as_string()) {
    return "expected host <" + printable(output->as_string()) + ">, got <" + printable(result->host()) + ">";
  }
  if (result->pathname() != "/x") return "pathname changed: <" + result->pathname() + ">";
  if (result->href() != "https://" + output->as_string() + "/x") return "href: <" + result->href() + ">";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url_conformance FILE.json\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "url_conformance: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  // The data holds lone surrogates ("\uD800") on purpose; the reader turns
  // each into U+FFFD, which is what a browser's parser sees once the string
  // is encoded as UTF-8.
  const auto doc = base::json::parse(text.str());
  if (!doc || !doc->is_array()) {
    std::cerr << "url_conformance: " << argv[1] << " is not a JSON array"
              << (doc ? std::string() : ": " + doc.error()) << "\n";
    return 2;
  }

  Tally tally;
  for (const base::json::Value& c : doc->as_array()) {
    if (!c.is_object()) continue;  // comments
    const base::json::Value* input = c.find("input");
    if (input == nullptr || !input->is_string()) continue;
    std::string mismatch;
    if (c.find("output") != nullptr) {
      // An empty domain cannot be put in a URL's host; the web-platform-tests
      // skip it the same way.
      if (input->as_string().empty()) continue;
      mismatch = run_host_case(c);
    } else if (c.find("href") != nullptr || c.find("failure") != nullptr) {
      mismatch = run_url_case(c);
    } else {
      continue;
    }
    if (mismatch.empty()) {
      ++tally.passed;
    } else {
      tally.fail(describe(c) + ": " + mismatch);
    }
  }
  std::cout << tally.passed << " passed, " << tally.failed << " failed\n";
  return tally.failed == 0 ? 0 : 1;
}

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

#include "url/url.hpp"
#include "wpt_json.hpp"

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

std::string describe(const wpt::Value& c) {
  std::string d = "<" + printable(c.find("input")->string) + ">";
  const wpt::Value* base = c.find("base");
  if (base != nullptr && base->is_string()) d += " against <" + printable(base->string) + ">";
  return d;
}

// One urltestdata.json case. Returns the first mismatch, or "".
std::string run_url_case(const wpt::Value& c) {
  const std::string& input = c.find("input")->string;
  const wpt::Value* base_text = c.find("base");
  std::optional<url::Url> base;
  if (base_text != nullptr && base_text->is_string()) {
    auto parsed_base = url::Url::parse(base_text->string);
    if (!parsed_base) return "base does not parse: " + parsed_base.error().message;
    base = std::move(*parsed_base);
  }
  auto result = url::Url::parse(input, base ? &*base : nullptr);

  const wpt::Value* failure = c.find("failure");
  if (failure != nullptr && failure->boolean) {
    if (result) return "expected failure, got <" + printable(result->href()) + ">";
    return "";
  }
  if (!result) return "expected <" + printable(c.find("href")->string) + ">, got failure (" +
                      result.error().message + ")";

  const url::Url& u = *result;
  const std::pair<const char*, std::string> got[] = {
      {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
      {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
      {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
      {"hash", u.hash()},         {"origin", u.origin().serialize()},
  };
  for (const auto& [name, value] : got) {
    const wpt::Value* want = c.find(name);
    if (want == nullptr || !want->is_string()) continue;  // origin is optional
    if (want->string != value) {
      return std::string(name) + ": expected <" + printable(want->string) + ">, got <" +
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
std::string run_host_case(const wpt::Value& c) {
  const std::string& input = c.find("input")->string;
  const wpt::Value* output = c.find("output");
  auto result = url::Url::parse("https://" + input + "/x");
  if (output->is_null()) {
    if (result) return "expected failure, got host <" + printable(result->host()) + ">";
    return "";
  }
  if (!result) return "expected <" + printable(output->string) + ">, got failure (" +
                      result.error().message + ")";
  if (result->host() != output->string || result->hostname() != output->string) {
    return "expected host <" + printable(output->string) + ">, got <" + printable(result->host()) + ">";
  }
  if (result->pathname() != "/x") return "pathname changed: <" + result->pathname() + ">";
  if (result->href() != "https://" + output->string + "/x") return "href: <" + result->href() + ">";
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
  std::string error;
  const auto doc = wpt::parse(text.str(), error);
  if (!doc || doc->kind != wpt::Value::Kind::Array) {
    std::cerr << "url_conformance: " << argv[1] << " is not a JSON array: " << error << "\n";
    return 2;
  }

  Tally tally;
  for (const wpt::Value& c : doc->array) {
    if (c.kind != wpt::Value::Kind::Object) continue;  // comments
    const wpt::Value* input = c.find("input");
    if (input == nullptr || !input->is_string()) continue;
    std::string mismatch;
    if (c.find("output") != nullptr) {
      // An empty domain cannot be put in a URL's host; the web-platform-tests
      // skip it the same way.
      if (input->string.empty()) continue;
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

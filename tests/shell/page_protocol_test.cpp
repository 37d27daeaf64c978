/*
 * Checks how page requests are parsed and replies are written. A request must be a JSON object
 * with a whole id from 0 to 2^53 - 1, a string command, and args given as JSON text; other shapes,
 * trailing text or input over kMaxPageRequest are refused. A reply carries the id, ok and the
 * value inline as JSON. The page object script wraps a function around the transport expression it
 * is given.
 */
#include "shell/page_protocol.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PageProtocol, ReadsWellFormedRequests) {
  auto r = shell::parse_page_request(R"({"id":7,"cmd":"get_idle_time","args":"{}"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->id, 7u);
  EXPECT_EQ(r->command, "get_idle_time");
  EXPECT_EQ(r->payload, "{}");

  // Key order does not matter, and 9007199254740991 is 2^53 - 1, the largest id accepted; one more
  // is refused below.
  auto big = shell::parse_page_request(R"({"args":"null","cmd":"x","id":9007199254740991})");
  ASSERT_TRUE(big.has_value()) << big.error();
  EXPECT_EQ(big->id, 9007199254740991u);
}

TEST(PageProtocol, RefusesMalformedRequests) {
  const char* cases[] = {
      "",
      "[]",
      "\"text\"",
      R"({"cmd":"a","args":"{}"})",                   // no id
      R"({"id":"1","cmd":"a","args":"{}"})",          // id not a number
      R"({"id":1.5,"cmd":"a","args":"{}"})",          // not whole
      R"({"id":-1,"cmd":"a","args":"{}"})",           // negative
      R"({"id":9007199254740992,"cmd":"a","args":"{}"})",  // beyond 2^53 - 1
      R"({"id":1,"args":"{}"})",                      // no command
      R"({"id":1,"cmd":5,"args":"{}"})",              // command not a string
      R"({"id":1,"cmd":"a"})",                        // no args
      R"({"id":1,"cmd":"a","args":{}})",              // args not JSON text
      R"({"id":1,"cmd":"a","args":"{}"} x)",          // trailing text
  };
  for (const char* text : cases) EXPECT_FALSE(shell::parse_page_request(text).has_value()) << text;
  // One byte past kMaxPageRequest is refused on length alone, even if it is only whitespace.
  EXPECT_FALSE(shell::parse_page_request(std::string(shell::kMaxPageRequest + 1, ' ')).has_value());
}

TEST(PageProtocol, FormatsReplies) {
  EXPECT_EQ(shell::format_page_reply(3, shell::CallResult::resolve("12")), R"({"id":3,"ok":true,"value":12})");
  EXPECT_EQ(shell::format_page_reply(4, shell::CallResult::reject("Command x not found")),
            R"({"id":4,"ok":false,"value":"Command x not found"})");
  // An empty resolved value is written as null, so the reply stays valid JSON.
  EXPECT_EQ(shell::format_page_reply(5, shell::CallResult::resolve("")), R"({"id":5,"ok":true,"value":null})");
}

TEST(PageProtocol, WrapsThePageObjectAroundTheTransport) {
  std::string js = shell::page_object_script("T");
  EXPECT_EQ(js.front(), '(');
  EXPECT_NE(js.find("__HARUMONA_INTERNALS__"), std::string::npos);
  // The script ends by calling its function with the transport expression passed in, here T,
  // followed by a newline.
  EXPECT_EQ(js.substr(js.size() - 6), ")(T);\n");
}

}  // namespace

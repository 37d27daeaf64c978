// The shell parses URLs on several threads at once (deep links on the main
// thread, page origins on the page-call thread); the IDNA backend is set up
// lazily on first use, so that first use must be safe from many threads.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "url/url.hpp"

namespace {

TEST(UrlThreads, ParseFromManyThreadsAtOnce) {
  constexpr int kThreads = 4;
  std::array<std::string, kThreads> hosts;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &hosts] {
      std::string last;
      for (int i = 0; i < 50; ++i) {
        // Strict and lenient conversions use separate backend instances.
        auto u = url::Url::parse("https://Bücher.de/" + std::to_string(t));
        auto strict = url::domain_to_ascii("Bücher.de", true);
        if (u && strict && u->hostname() == *strict) last = u->hostname();
      }
      hosts[static_cast<std::size_t>(t)] = last;
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& h : hosts) EXPECT_EQ(h, "xn--bcher-kva.de");
}

}  // namespace

// Compiled once per executable: the test build defines
// HARUMONA_TEST_SAMPLE_INTERVAL_MS so its window tests need not wait 30 s
// for a sample; the shipped build uses the production interval.
#include "main/build_variant.hpp"

#include "activity/collector.hpp"

namespace program {

std::chrono::milliseconds sample_interval() {
#ifdef HARUMONA_TEST_SAMPLE_INTERVAL_MS
  return std::chrono::milliseconds(HARUMONA_TEST_SAMPLE_INTERVAL_MS);
#else
  return activity::kSampleInterval;
#endif
}

}  // namespace program

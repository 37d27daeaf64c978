// What differs between the shipped executable and its test build. Defined
// in build_variant.cpp, which each executable compiles on its own.
#pragma once

#include <chrono>

namespace program {

/// The sampling interval handed to start_sampling.
std::chrono::milliseconds sample_interval();

}  // namespace program

#include "base/detached_thread.hpp"

#include <system_error>
#include <thread>

#include "base/fatal.hpp"

namespace base {

Expected<void, std::string> spawn_detached(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
  } catch (const std::system_error& e) {
    return Unexpected(e.code().message() + " (os error " + std::to_string(e.code().value()) + ")");
  }
  return {};
}

void start_detached_or_exit(std::function<void()> fn, const SpawnFn& spawn) {
  auto spawned = spawn ? spawn(std::move(fn)) : spawn_detached(std::move(fn));
  if (!spawned) fatal("failed to spawn thread: " + spawned.error());
}

}  // namespace base

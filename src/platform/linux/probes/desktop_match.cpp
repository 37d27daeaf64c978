#include "platform/linux/probes/desktop_match.hpp"

#include "base/ascii.hpp"

namespace platform::linux_ {
namespace {

bool equals_either(const std::string& value, const WindowOwner& owner) {
  return !value.empty() && (value == owner.wm_class || value == owner.wm_instance);
}

}  // namespace

std::optional<std::size_t> match_desktop_entry(const std::vector<DesktopEntry>& entries, const WindowOwner& owner,
                                               const ProgramResolver& resolve) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (equals_either(entries[i].startup_wm_class, owner)) return i;
  }
  const WindowOwner lowered{base::ascii_lowercase(owner.wm_instance), base::ascii_lowercase(owner.wm_class), {}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (equals_either(entries[i].id, owner) || equals_either(base::ascii_lowercase(entries[i].id), lowered)) return i;
  }
  if (owner.executable.empty()) return std::nullopt;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const auto& program : entries[i].programs) {
      if (!program.empty() && resolve(program) == owner.executable) return i;
    }
  }
  return std::nullopt;
}

std::shared_ptr<const std::vector<DesktopEntry>> DesktopEntryCache::entries() {
  // Loading under the lock: two threads that both find the list stale
  // would otherwise both read every entry.
  std::lock_guard lock(mu_);
  if (!entries_) entries_ = std::make_shared<const std::vector<DesktopEntry>>(load_());
  return entries_;
}

void DesktopEntryCache::invalidate() {
  std::lock_guard lock(mu_);
  entries_.reset();
}

}  // namespace platform::linux_

#include "platform/linux/probes/toplevel_list.hpp"

#include <algorithm>

namespace platform::linux_ {

void ToplevelList::added(Id id) { entries_[id] = Entry{}; }

void ToplevelList::title(Id id, std::string text) {
  if (auto it = entries_.find(id); it != entries_.end()) it->second.pending.title = std::move(text);
}

void ToplevelList::app_id(Id id, std::string text) {
  if (auto it = entries_.find(id); it != entries_.end()) it->second.pending.app_id = std::move(text);
}

void ToplevelList::state(Id id, const std::vector<std::uint32_t>& values) {
  if (auto it = entries_.find(id); it != entries_.end()) {
    it->second.pending.activated =
        std::find(values.begin(), values.end(), kToplevelStateActivated) != values.end();
  }
}

void ToplevelList::done(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  ++commits_;
  if (e.pending.activated && !e.committed.activated) e.activated_at = commits_;
  e.committed = e.pending;
}

void ToplevelList::closed(Id id) { entries_.erase(id); }

void ToplevelList::finished() { entries_.clear(); }

std::optional<Toplevel> ToplevelList::activated() const {
  const Entry* best = nullptr;
  for (const auto& [id, e] : entries_) {
    if (e.committed.activated && (best == nullptr || e.activated_at > best->activated_at)) best = &e;
  }
  if (best == nullptr) return std::nullopt;
  return best->committed;
}

WindowOwner owner_of_app_id(const std::string& app_id) { return WindowOwner{app_id, app_id, {}}; }

}  // namespace platform::linux_

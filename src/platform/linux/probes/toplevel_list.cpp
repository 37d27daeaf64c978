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

std::optional<Toplevel> reported_window(std::string_view app_id, std::string_view title) {
  if (app_id.empty() && title.empty()) return std::nullopt;
  // A file name is at most 255 bytes on the file systems desktop files live on.
  constexpr std::size_t kLongestFileName = 255;
  constexpr std::string_view kSuffix = ".desktop";
  if (app_id.size() > kLongestFileName || app_id.find('/') != std::string_view::npos) app_id = {};
  if (app_id.size() > kSuffix.size() && app_id.substr(app_id.size() - kSuffix.size()) == kSuffix)
    app_id.remove_suffix(kSuffix.size());
  return Toplevel{std::string(app_id), std::string(title), true};
}

}  // namespace platform::linux_

// The activity records and their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace activity {

/// One stored sample.
struct ActivitySnapshot {
  std::uint64_t timestamp = 0;     ///< seconds since the Unix epoch; 0 before 1970
  std::uint64_t idle_seconds = 0;  ///< 0 when the idle probe failed
  std::optional<std::string> app_name;  ///< never empty when present

  bool operator==(const ActivitySnapshot&) const = default;
};

/// The current foreground window.
struct ActiveWindowInfo {
  std::optional<std::string> app_name;  ///< never empty when present
  std::optional<std::string> title;     ///< never empty when present

  bool operator==(const ActiveWindowInfo&) const = default;
};

/// {"timestamp":T,"idle_seconds":I,"app_name":S|null}
void append_json(std::string& out, const ActivitySnapshot& s);
/// [snapshot,...] in list order
std::string to_json(std::span<const ActivitySnapshot> list);
/// {"app_name":S|null,"title":S|null}
std::string to_json(const ActiveWindowInfo& info);
/// The bare number of whole seconds.
std::string idle_seconds_to_json(std::uint64_t seconds);

}  // namespace activity

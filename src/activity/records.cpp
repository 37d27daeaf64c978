#include "activity/records.hpp"

#include "base/json.hpp"

namespace activity {

namespace {

void append_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    base::json::append_string(out, *text);
  } else {
    out.append("null");
  }
}

}  // namespace

void append_json(std::string& out, const ActivitySnapshot& s) {
  out.append("{\"timestamp\":");
  base::json::append_u64(out, s.timestamp);
  out.append(",\"idle_seconds\":");
  base::json::append_u64(out, s.idle_seconds);
  out.append(",\"app_name\":");
  append_optional_string(out, s.app_name);
  out.push_back('}');
}

std::string to_json(std::span<const ActivitySnapshot> list) {
  std::string out;
  // Room for the fixed part of every record and a typical name, so that a
  // full history is written with few reallocations.
  constexpr std::size_t kTypicalRecord = 96;
  out.reserve(2 + list.size() * kTypicalRecord);
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_json(out, list[i]);
  }
  out.push_back(']');
  return out;
}

std::string to_json(const ActiveWindowInfo& info) {
  std::string out = "{\"app_name\":";
  append_optional_string(out, info.app_name);
  out.append(",\"title\":");
  append_optional_string(out, info.title);
  out.push_back('}');
  return out;
}

std::string idle_seconds_to_json(std::uint64_t seconds) {
  std::string out;
  base::json::append_u64(out, seconds);
  return out;
}

}  // namespace activity

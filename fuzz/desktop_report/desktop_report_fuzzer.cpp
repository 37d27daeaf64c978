// Any two strings as a desktop shell's report of the window in front (GNOME
// Shell's extension, the KWin script). Besides crashes and sanitizer
// reports it traps when the application id kept is not a plain file id
// taken from the report, or when the title is not the report's own.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/linux/probes/toplevel_list.hpp"

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first zero byte splits the input into the id and the title.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view app_id = input.substr(0, split);
  const std::string_view title = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
  const auto window = platform::linux_::reported_window(app_id, title);
  if (app_id.empty() && title.empty()) {
    check(!window);
    return 0;
  }
  check(window.has_value());
  check(window->title == title);
  check(window->activated);
  check(window->app_id.size() <= 255);
  check(window->app_id.find('/') == std::string_view::npos);
  check(app_id.starts_with(window->app_id));
  check(window->app_id.empty() || window->app_id == app_id || window->app_id + ".desktop" == app_id);
  return 0;
}

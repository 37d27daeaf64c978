// Tells a fixed set of events through the emitters made from the trace
// declaration and writes each line to stdout, for trace_vocabulary_test.py
// to read back with the harness's parser: the two halves of the vocabulary
// checked against each other.
#include <cstdio>
#include <string_view>

#include "platform/trace_events.hpp"

namespace {

class Printer final : public platform::trace::Listener {
 public:
  void event(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
};

Printer printer;
bool heard = false;

}  // namespace

platform::trace::Listener* platform::trace::listener() { return heard ? &printer : nullptr; }

int main() {
  namespace trace = platform::trace;
  // Nobody listens: nothing is written.
  trace::user_action();
  heard = true;
  // The rows of trace_vocabulary_test.py's EMITTED table, in order.
  trace::user_action();
  trace::find_count(3, "needle");
  trace::find_count(0, "two words  and a double space");
  trace::commit("main", "https://example.com/a?b=c%20d", 2);
  trace::commit("a label", "", 0);
  trace::new_window("follow", "", true);
  trace::notification_shown("line one\nline two \\ back");
  trace::download_progress("main", "my file.bin", 1024, "-");
  trace::open_failed("gio", "tel:+81", "Operation not supported: no handler");
  trace::window("main", 4194307);
  trace::web_process_responsive("main", false);
  trace::context_menu("");
  trace::failure_page("main", R"({"text":"a\nb","q":"\"x\""})");
  trace::link_copy_button("main", -5, 12);
  return 0;
}

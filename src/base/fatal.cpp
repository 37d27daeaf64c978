#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace base {

void fatal(std::string_view line, int status) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  exit_process(status);
}

void exit_process(int status) {
  std::fflush(nullptr);
  // Detached threads (sampling, delayed navigation) are still running and
  // use process-wide objects; running static destructors under them would
  // race. Nothing of ours needs clean-up at exit, so leave without it.
  std::_Exit(status);
}

}  // namespace base

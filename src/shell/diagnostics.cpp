/*
 * Writes one warning line to standard error, prefixed with the executable's name, built whole and
 * flushed at once.
 */
#include "shell/diagnostics.hpp"

#include <cstdio>
#include <string>

#include "config/app_config.hpp"

namespace shell {

void warn(std::string_view line) {
  std::string text(config::kExecutableName);
  text += ": ";
  text += line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace shell

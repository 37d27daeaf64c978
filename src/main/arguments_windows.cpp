// argv on Windows is in the ANSI code page, which loses characters; the
// UTF-16 command line, split the system's way, keeps them.
#include <windows.h>
#include <shellapi.h>

#include "main/arguments.hpp"

namespace app {

std::vector<std::string> process_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) {
    // Cannot happen short of memory exhaustion; the narrow copy is still
    // better than no arguments.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 0; i < count; ++i) {
    const std::wstring_view w(wide[i]);
    // Not repaired: an argument that is not valid UTF-16 stays unreadable
    // as text, so it can be neither the start URL option nor a link.
    args.push_back(argument_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
  }
  LocalFree(wide);
  return args;
}

}  // namespace app

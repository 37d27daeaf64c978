/*
 * Converts text between UTF-8 and the UTF-16 that Win32 uses by copying code units through the
 * base library's char16_t conversions, and turns a Win32 error code into one line of UTF-8 through
 * FormatMessageW.
 */
#include "platform/windows/support/text_win32.hpp"

#include <windows.h>

#include "base/utf8.hpp"

namespace platform::windows {

// widen and narrow copy element by element between wchar_t and char16_t, which only works if each
// wchar_t holds exactly one UTF-16 unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

std::wstring widen(std::string_view utf8) {
  const std::u16string units = base::utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
  const std::u16string units(utf16.begin(), utf16.end());
  return base::utf16_to_utf8(units);
}

std::string describe_error(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // Trailing line breaks, spaces and full stops are cut so the text can sit inside a longer
  // message; a text ending in ".\r\n" loses all three characters.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  // This covers both a failed FormatMessageW and a text that was nothing but trailing characters.
  if (text.empty()) return "error " + std::to_string(code);
  return narrow(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace platform::windows

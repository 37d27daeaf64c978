// Text helpers for Win32 calls: UTF-8 <-> UTF-16 and the system's error text.
#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

/// UTF-8 to the UTF-16 that the W functions take; ill-formed input is repaired.
std::wstring widen(std::string_view utf8);

/// UTF-16 from the system to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

/// The system's description of a Win32 error code, in UTF-8, without the
/// trailing line break; "error <code>" when the system has none.
std::string describe_error(unsigned long code);

}  // namespace platform::windows

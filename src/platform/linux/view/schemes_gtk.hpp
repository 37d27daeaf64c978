// The private URI scheme the backend registers with the engine.
//
// WebKitGTK lets an application answer requests from memory only for
// schemes it registers itself; "http" and "https" always go to the network
// stack. So the embedded files live under a private scheme instead of the
// http local origin the Windows build uses.
#pragma once

#include <string_view>

namespace platform::linux_ {

/// Serves the embedded files.
inline constexpr std::string_view kAppScheme = "harumona-app";
/// The origin the engine reports for pages under kAppScheme (checked by the
/// end-to-end tests: location.origin and self.origin agree).
inline constexpr std::string_view kLocalOrigin = "harumona-app://localhost";

}  // namespace platform::linux_

// The two private URI schemes the backend registers with the engine.
//
// WebKitGTK lets an application answer requests from memory only for
// schemes it registers itself; "http" and "https" always go to the network
// stack. So the embedded files live under a private scheme instead of the
// http local origin the Windows build uses, and the page-command transport
// is a second private scheme.
#pragma once

#include <string_view>

namespace platform::linux_ {

/// Serves the embedded files.
inline constexpr std::string_view kAppScheme = "harumona-app";
/// Carries page commands: POST harumona-ipc://localhost/<command>.
inline constexpr std::string_view kIpcScheme = "harumona-ipc";
/// The only host either scheme answers for.
inline constexpr std::string_view kSchemeHost = "localhost";

/// The origin the engine reports for pages under kAppScheme (checked by the
/// end-to-end tests: location.origin and the Origin request header agree).
inline constexpr std::string_view kLocalOrigin = "harumona-app://localhost";

/// Where the page object sends its calls; the command follows, percent-encoded.
inline constexpr std::string_view kIpcEndpoint = "harumona-ipc://localhost/";

}  // namespace platform::linux_

# The WebView2 SDK headers for the Windows backend.
#
# The package Microsoft.Web.WebView2 (pinned below) is restored with the
# ordinary NuGet client, `dotnet restore` of a generated package-download
# project, into the build tree, and reused there on later configures.
# -DHARUMONA_WEBVIEW2_SDK=<unpacked package> uses a package unpacked by hand
# instead (machines without dotnet). Only build/native/include is used: the
# program loads the runtime itself, so no loader library is linked.
#
# Defines the INTERFACE target hm_webview2_sdk (the headers, as system
# headers, plus the build-tree shims) and HARUMONA_WEBVIEW2_TARGET_VERSION,
# the runtime version the headers were made for.

set(HARUMONA_WEBVIEW2_VERSION 1.0.3719.77)
set(HARUMONA_WEBVIEW2_SDK "" CACHE PATH
    "Unpacked Microsoft.Web.WebView2 package (empty: restored with dotnet into the build tree)")

if(HARUMONA_WEBVIEW2_SDK)
  set(_wv2_package "${HARUMONA_WEBVIEW2_SDK}")
else()
  set(_wv2_root "${CMAKE_BINARY_DIR}/_deps/webview2")
  set(_wv2_package "${_wv2_root}/packages/microsoft.web.webview2/${HARUMONA_WEBVIEW2_VERSION}")
  if(NOT EXISTS "${_wv2_package}/build/native/include/WebView2.h")
    find_program(HARUMONA_DOTNET dotnet)
    if(NOT HARUMONA_DOTNET)
      message(FATAL_ERROR
        "The Windows build needs the WebView2 SDK (NuGet package Microsoft.Web.WebView2 "
        "${HARUMONA_WEBVIEW2_VERSION}), and `dotnet` was not found to restore it. Install the .NET SDK "
        "(Debian: dotnet-sdk), or unpack the package by hand and pass -DHARUMONA_WEBVIEW2_SDK=<folder>.")
    endif()
    # The project's target framework must be one the installed SDK knows
    # without downloading a targeting pack: its own.
    execute_process(COMMAND "${HARUMONA_DOTNET}" --version OUTPUT_VARIABLE _dotnet_version
                    RESULT_VARIABLE _dotnet_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT _dotnet_rc EQUAL 0 OR NOT _dotnet_version MATCHES "^([0-9]+)\\.")
      message(FATAL_ERROR "`${HARUMONA_DOTNET} --version` failed (${_dotnet_rc}): no usable .NET SDK to restore "
                          "the WebView2 SDK with; pass -DHARUMONA_WEBVIEW2_SDK=<unpacked package> instead.")
    endif()
    set(_tfm "net${CMAKE_MATCH_1}.0")
    file(WRITE "${_wv2_root}/fetch/fetch.csproj"
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>${_tfm}</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${HARUMONA_WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
    message(STATUS "Restoring Microsoft.Web.WebView2 ${HARUMONA_WEBVIEW2_VERSION} with dotnet")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
              DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
              "${HARUMONA_DOTNET}" restore "${_wv2_root}/fetch/fetch.csproj" --packages "${_wv2_root}/packages"
      RESULT_VARIABLE _restore_rc OUTPUT_VARIABLE _restore_out ERROR_VARIABLE _restore_out)
    if(NOT _restore_rc EQUAL 0 OR NOT EXISTS "${_wv2_package}/build/native/include/WebView2.h")
      message(FATAL_ERROR "Restoring Microsoft.Web.WebView2 ${HARUMONA_WEBVIEW2_VERSION} failed (${_restore_rc}):\n"
                          "${_restore_out}\nPass -DHARUMONA_WEBVIEW2_SDK=<unpacked package> to use a copy at hand.")
    endif()
  endif()
endif()

set(_wv2_include "${_wv2_package}/build/native/include")
if(NOT EXISTS "${_wv2_include}/WebView2.h")
  message(FATAL_ERROR "WebView2.h not found in ${_wv2_include} (HARUMONA_WEBVIEW2_SDK=${HARUMONA_WEBVIEW2_SDK})")
endif()

# The version the options object reports as TargetCompatibleBrowserVersion,
# taken from the SDK header that the program cannot include (it needs WRL).
file(STRINGS "${_wv2_include}/WebView2EnvironmentOptions.h" _wv2_target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
if(NOT _wv2_target_line MATCHES "L\"([0-9.]+)\"")
  message(FATAL_ERROR "CORE_WEBVIEW_TARGET_PRODUCT_VERSION not found in ${_wv2_include}/WebView2EnvironmentOptions.h")
endif()
set(HARUMONA_WEBVIEW2_TARGET_VERSION "${CMAKE_MATCH_1}")

# WebView2.h includes "EventToken.h"; Debian's mingw ships it as
# eventtoken.h, and its file system tells the two apart. The shim forwards
# to the next header of that name on the search path, so it is harmless
# where the names are the same file (Windows, MSYS2).
set(_wv2_shims "${CMAKE_BINARY_DIR}/_deps/webview2/shims")
file(WRITE "${_wv2_shims}/EventToken.h.in" "#include_next <eventtoken.h>\n")
configure_file("${_wv2_shims}/EventToken.h.in" "${_wv2_shims}/EventToken.h" COPYONLY)

add_library(hm_webview2_sdk INTERFACE)
target_include_directories(hm_webview2_sdk SYSTEM INTERFACE "${_wv2_shims}" "${_wv2_include}")
message(STATUS "WebView2 SDK: ${_wv2_package} (target runtime ${HARUMONA_WEBVIEW2_TARGET_VERSION})")

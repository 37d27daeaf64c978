# libsodium for the Windows build: NuGet's package libsodium (pinned below),
# restored with `dotnet restore` into the build tree as the WebView2 SDK is
# (cmake/WebView2Sdk.cmake), and reused there on later configures.
# -DHARUMONA_LIBSODIUM_NUGET=<unpacked package> uses a copy at hand instead.
#
# The package ships only the DLL (runtimes/win-x64/native/libsodium.dll);
# its headers come from Debian's libsodium-dev, whose functions the program
# uses (crypto_sign_verify_detached, crypto_hash_sha256_*, sodium_init,
# sodium_memcmp) are the same in both versions.
#
# The DLL is not imported: it needs the Visual C++ run-time
# (VCRUNTIME140.dll), which a Windows system need not have, and an import
# would keep the whole program from starting there. The program loads it
# itself, from its own folder, the first time it checks a signature
# (src/platform/windows/update/sodium_loader_win32.cpp); without it nothing
# verifies and no update counts.
#
# Defines hm_sodium (what src/update links), HARUMONA_LIBSODIUM_DLL (the file
# that goes beside the executable) and harumona_sodium_beside(<target>),
# which copies the DLL next to a target's executable after each build.

set(HARUMONA_LIBSODIUM_VERSION 1.0.22)
set(HARUMONA_LIBSODIUM_NUGET "" CACHE PATH
    "Unpacked NuGet package libsodium (empty: restored with dotnet into the build tree)")

if(HARUMONA_LIBSODIUM_NUGET)
  set(_sodium_package "${HARUMONA_LIBSODIUM_NUGET}")
else()
  set(_sodium_root "${CMAKE_BINARY_DIR}/_deps/libsodium")
  set(_sodium_package "${_sodium_root}/packages/libsodium/${HARUMONA_LIBSODIUM_VERSION}")
  if(NOT EXISTS "${_sodium_package}/runtimes/win-x64/native/libsodium.dll")
    find_program(HARUMONA_DOTNET dotnet)
    if(NOT HARUMONA_DOTNET)
      message(FATAL_ERROR "The Windows build needs libsodium (NuGet package libsodium ${HARUMONA_LIBSODIUM_VERSION}) "
                          "and `dotnet` was not found to restore it; or pass -DHARUMONA_LIBSODIUM_NUGET=<folder>.")
    endif()
    execute_process(COMMAND "${HARUMONA_DOTNET}" --version OUTPUT_VARIABLE _dotnet_version
                    RESULT_VARIABLE _dotnet_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT _dotnet_rc EQUAL 0 OR NOT _dotnet_version MATCHES "^([0-9]+)\\.")
      message(FATAL_ERROR "`${HARUMONA_DOTNET} --version` failed (${_dotnet_rc}): no .NET SDK to restore libsodium with")
    endif()
    file(WRITE "${_sodium_root}/fetch/fetch.csproj"
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>net${CMAKE_MATCH_1}.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include=\"libsodium\" Version=\"[${HARUMONA_LIBSODIUM_VERSION}]\" />
  </ItemGroup>
</Project>
")
    message(STATUS "Restoring libsodium ${HARUMONA_LIBSODIUM_VERSION} with dotnet")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
              DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
              "${HARUMONA_DOTNET}" restore "${_sodium_root}/fetch/fetch.csproj" --packages "${_sodium_root}/packages"
      RESULT_VARIABLE _restore_rc OUTPUT_VARIABLE _restore_out ERROR_VARIABLE _restore_out)
    if(NOT _restore_rc EQUAL 0 OR NOT EXISTS "${_sodium_package}/runtimes/win-x64/native/libsodium.dll")
      message(FATAL_ERROR "Restoring libsodium ${HARUMONA_LIBSODIUM_VERSION} failed (${_restore_rc}):\n${_restore_out}")
    endif()
  endif()
endif()
set(HARUMONA_LIBSODIUM_DLL "${_sodium_package}/runtimes/win-x64/native/libsodium.dll")
if(NOT EXISTS "${HARUMONA_LIBSODIUM_DLL}")
  message(FATAL_ERROR "libsodium.dll not found in ${_sodium_package}/runtimes/win-x64/native")
endif()

# The headers: Debian's, copied into the build tree so that the cross
# compiler does not see the rest of the host's /usr/include.
# (Where the compiler's own tree has them, as MSYS2's libsodium package
# puts them, those; else the host's.)
find_path(HARUMONA_SODIUM_HEADER_DIR sodium.h)
if(NOT HARUMONA_SODIUM_HEADER_DIR)
  find_path(HARUMONA_SODIUM_HEADER_DIR sodium.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()
if(NOT HARUMONA_SODIUM_HEADER_DIR OR NOT IS_DIRECTORY "${HARUMONA_SODIUM_HEADER_DIR}/sodium")
  message(FATAL_ERROR "sodium.h not found: the Windows build takes libsodium's headers from Debian's libsodium-dev")
endif()
set(_sodium_include "${CMAKE_BINARY_DIR}/_deps/libsodium/include")
file(COPY "${HARUMONA_SODIUM_HEADER_DIR}/sodium.h" "${HARUMONA_SODIUM_HEADER_DIR}/sodium" DESTINATION "${_sodium_include}")

add_library(hm_sodium_loader STATIC ${PROJECT_SOURCE_DIR}/src/platform/windows/update/sodium_loader_win32.cpp)
target_include_directories(hm_sodium_loader SYSTEM PUBLIC "${_sodium_include}")
# The declarations without ELF visibility attributes (which PE has not):
# the functions are this loader's own, linked statically.
target_compile_definitions(hm_sodium_loader PUBLIC SODIUM_STATIC)
harumona_target_defaults(hm_sodium_loader)

add_library(hm_sodium INTERFACE)
target_link_libraries(hm_sodium INTERFACE hm_sodium_loader)

function(harumona_sodium_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${HARUMONA_LIBSODIUM_DLL}" "$<TARGET_FILE_DIR:${target}>/libsodium.dll"
    VERBATIM)
endfunction()
message(STATUS "libsodium: ${HARUMONA_LIBSODIUM_DLL}")

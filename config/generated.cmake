# Build-time generated configuration values: the version, the remote origin
# and the default window icon's pixels. Both land in ${CMAKE_CURRENT_BINARY_DIR}/generated/config.

set(_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/generated/config)

# ---- the version (project VERSION, the one place it is written) -------------------
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/version.hpp.in ${_gen_dir}/version.hpp @ONLY)

# ---- the remote service's origin ---------------------------------------------
# It must be an origin exactly as browsers serialize it, because the start
# page redirects to it and pages from it are compared by origin: https, a
# lower-case host, an optional non-default port, and nothing after that.
set(_origin "${HARUMONA_REMOTE_ORIGIN}")
if(NOT _origin MATCHES "^https://([a-z0-9]([a-z0-9-]*[a-z0-9])?)(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*(:([0-9]+))?$")
  message(FATAL_ERROR "HARUMONA_REMOTE_ORIGIN='${_origin}' is not an https origin such as "
                      "https://app.example.com (lower-case host, optional port, no path, no trailing slash)")
endif()
set(_port "${CMAKE_MATCH_6}")  # saved: the next MATCHES overwrites CMAKE_MATCH_*
if(NOT _port STREQUAL "")
  if(_port MATCHES "^0" OR _port GREATER 65535 OR _port EQUAL 443)
    # 443 is https's default port: an origin never spells it out.
    message(FATAL_ERROR "HARUMONA_REMOTE_ORIGIN='${_origin}': the port must be 1-65535 without leading "
                        "zeros, and not the default 443")
  endif()
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/remote_origin.hpp.in ${_gen_dir}/remote_origin.hpp @ONLY)

# ---- updates ---------------------------------------------------------------------
# The manifest address and its key come as a pair: one without the other
# would be a build that fetches what it cannot trust, or trusts nothing it
# fetches. The manifest lives on the service's own origin.
set(_manifest "${HARUMONA_UPDATE_MANIFEST_URL}")
set(_key "${HARUMONA_UPDATE_PUBLIC_KEY}")
if((_manifest STREQUAL "") AND NOT (_key STREQUAL ""))
  message(FATAL_ERROR "HARUMONA_UPDATE_PUBLIC_KEY is set but HARUMONA_UPDATE_MANIFEST_URL is not: set both or neither")
endif()
if(NOT (_manifest STREQUAL ""))
  string(LENGTH "${_origin}/" _origin_len)
  string(SUBSTRING "${_manifest}" 0 ${_origin_len} _manifest_prefix)
  # No '"' or '\' either: the address becomes a C++ string literal.
  string(FIND "${_manifest}" "\\" _backslash)
  if(NOT _manifest_prefix STREQUAL "${_origin}/" OR NOT _manifest MATCHES "^[!#-~]+$"
     OR _manifest MATCHES "[#\"]" OR NOT _backslash EQUAL -1)
    message(FATAL_ERROR "HARUMONA_UPDATE_MANIFEST_URL='${_manifest}' must be an address on "
                        "HARUMONA_REMOTE_ORIGIN (${_origin}/...), printable ASCII, no fragment")
  endif()
  if(NOT _key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "HARUMONA_UPDATE_PUBLIC_KEY must be the Ed25519 public key as 64 lower-case hex digits")
  endif()
  string(LENGTH "${_key}" _key_len)
  if(NOT _key_len EQUAL 64)
    message(FATAL_ERROR "HARUMONA_UPDATE_PUBLIC_KEY must be the Ed25519 public key as 64 lower-case hex digits")
  endif()
endif()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/update_settings.hpp.in ${_gen_dir}/update_settings.hpp @ONLY)

# ---- the default window icon ---------------------------------------------------
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_icon_png ${PROJECT_SOURCE_DIR}/icons/32x32.png)
add_custom_command(
  OUTPUT ${_gen_dir}/window_icon.cpp
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/png_to_rgba.py ${_icon_png}
          ${_gen_dir}/window_icon.cpp config/window_icon.hpp config::kDefaultWindowIcon 32 32
  DEPENDS ${_icon_png} ${CMAKE_CURRENT_SOURCE_DIR}/png_to_rgba.py
  COMMENT "Decoding the default window icon"
  VERBATIM)
target_sources(hm_config PRIVATE ${_gen_dir}/window_icon.cpp)

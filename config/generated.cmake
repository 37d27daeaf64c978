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

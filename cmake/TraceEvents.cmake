# The trace vocabulary: src/platform/trace_events.json declares every event a
# watcher of the running program sees; this makes from it a header of typed
# emitters, so the program can tell only declared events with their declared
# fields. The window tests' harness parses lines with the same declaration.
#
# Included by the build (defines hm_trace_events), and run as a script
# (cmake -DIN=... -DOUT=... -P TraceEvents.cmake) to write the header.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
  file(READ "${IN}" _json)
  string(JSON _count LENGTH "${_json}" events)
  set(_out "// Made from trace_events.json by cmake/TraceEvents.cmake: edit the declaration, not this.\n")
  string(APPEND _out [=[
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::trace {

/// Who listens to the program's events: the platform's observer seam.
class Listener {
 public:
  virtual ~Listener() = default;
  /// One event, as a line without its line break.
  virtual void event(std::string_view line) = 0;
};

/// The installed listener, or null: the shipped program has none, and pays
/// one null test per event.
Listener* listener();

inline bool listening() { return listener() != nullptr; }

namespace detail {

// The escapes keep a line one line, and a word one field: a field never
// holds a raw space (words) or line break (all), and the backslash is
// written twice so every escape reads back one way.
inline void escaped(std::string& line, std::string_view v, bool word) {
  for (char c : v) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      case ' ':
        if (word) {
          line += "\\s";
          break;
        }
        [[fallthrough]];
      default: line += c;
    }
  }
}

inline void field(std::string& line, const char* key, std::string_view v, bool word) {
  line += ' ';
  if (key != nullptr) (line += key) += '=';
  escaped(line, v, word);
}

inline void number(std::string& line, const char* key, std::int64_t v) {
  line += ' ';
  if (key != nullptr) (line += key) += '=';
  line += std::to_string(v);
}

}  // namespace detail
]=])
  set(_seen "")
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    string(JSON _name GET "${_json}" events ${_i} name)
    string(JSON _meaning GET "${_json}" events ${_i} meaning)
    if(NOT _name MATCHES "^[a-z][a-z0-9-]*$")
      message(FATAL_ERROR "trace event '${_name}': a name is lower-case words joined by '-'")
    endif()
    if(_name IN_LIST _seen)
      message(FATAL_ERROR "trace event '${_name}' is declared twice")
    endif()
    list(APPEND _seen ${_name})
    string(REPLACE "-" "_" _fn "${_name}")
    string(JSON _nfields LENGTH "${_json}" events ${_i} fields)
    set(_params "")
    set(_body "")
    if(_nfields GREATER 0)
      math(EXPR _flast "${_nfields} - 1")
      foreach(_j RANGE ${_flast})
        string(JSON _f GET "${_json}" events ${_i} fields ${_j} name)
        string(JSON _kind GET "${_json}" events ${_i} fields ${_j} kind)
        string(JSON _keyed ERROR_VARIABLE _nokey GET "${_json}" events ${_i} fields ${_j} keyed)
        if(NOT _f MATCHES "^[a-z][a-z0-9_]*$")
          message(FATAL_ERROR "trace event '${_name}': field '${_f}' is not a lower-case identifier")
        endif()
        if(_keyed STREQUAL "ON")
          set(_key "\"${_f}\"")
        else()
          set(_key "nullptr")
        endif()
        if(_params)
          string(APPEND _params ", ")
        endif()
        if(_kind STREQUAL "word" OR _kind STREQUAL "text")
          string(APPEND _params "std::string_view ${_f}")
          if(_kind STREQUAL "word")
            set(_w true)
          else()
            set(_w false)
            if(NOT _j EQUAL _flast)
              message(FATAL_ERROR "trace event '${_name}': text field '${_f}' is not the last")
            endif()
          endif()
          string(APPEND _body "  detail::field(line, ${_key}, ${_f}, ${_w});\n")
        elseif(_kind STREQUAL "number")
          string(APPEND _params "std::int64_t ${_f}")
          string(APPEND _body "  detail::number(line, ${_key}, ${_f});\n")
        elseif(_kind STREQUAL "flag")
          string(APPEND _params "bool ${_f}")
          string(APPEND _body "  detail::number(line, ${_key}, ${_f} ? 1 : 0);\n")
        else()
          message(FATAL_ERROR "trace event '${_name}': field '${_f}' has an unknown kind '${_kind}'")
        endif()
      endforeach()
    endif()
    string(APPEND _out "
/// ${_name}: ${_meaning}.
inline void ${_fn}(${_params}) {
  Listener* to = listener();
  if (to == nullptr) return;
  std::string line(\"${_name}\");
${_body}  to->event(line);
}
")
  endforeach()
  string(APPEND _out "\n}  // namespace platform::trace\n")
  # Written only when it changed: every file that tells an event includes it.
  file(CONFIGURE OUTPUT "${OUT}" CONTENT "${_out}" @ONLY)
  return()
endif()

set(HARUMONA_TRACE_EVENTS ${PROJECT_SOURCE_DIR}/src/platform/trace_events.json)
set(_hm_trace_dir ${PROJECT_BINARY_DIR}/generated/trace)
add_custom_command(
  OUTPUT ${_hm_trace_dir}/platform/trace_events.hpp
  COMMAND ${CMAKE_COMMAND} -DIN=${HARUMONA_TRACE_EVENTS} -DOUT=${_hm_trace_dir}/platform/trace_events.hpp
          -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${HARUMONA_TRACE_EVENTS} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Trace vocabulary: emitters from trace_events.json"
  VERBATIM)
add_custom_target(hm_trace_events_header DEPENDS ${_hm_trace_dir}/platform/trace_events.hpp)
add_library(hm_trace_events INTERFACE)
target_include_directories(hm_trace_events INTERFACE ${_hm_trace_dir})
add_dependencies(hm_trace_events hm_trace_events_header)

# harumona_embed_scripts(<output.cpp> NAMESPACE <namespace> [INCLUDE <header>]
#                        FUNCTIONS <name> <file.js> [<name> <file.js> ...])
#
# Compiles plain script files in as strings: writes <output.cpp> with one
# function `std::string_view <name>()` per script, in <namespace>, returning
# the file's text. The scripts stay .js files in the tree so node can test
# them; a changed script reconfigures.
function(harumona_embed_scripts output)
  cmake_parse_arguments(E "" "NAMESPACE;INCLUDE" "FUNCTIONS" ${ARGN})
  list(LENGTH E_FUNCTIONS _n)
  math(EXPR _odd "${_n} % 2")
  if(NOT E_NAMESPACE OR _n EQUAL 0 OR _odd)
    message(FATAL_ERROR "harumona_embed_scripts(${output}): NAMESPACE and FUNCTIONS <name> <file> pairs are needed")
  endif()
  if(E_INCLUDE)
    set(_include "#include \"${E_INCLUDE}\"")
  else()
    set(_include "#include <string_view>")
  endif()
  set(_body "")
  set(_files "")
  math(EXPR _last "${_n} - 1")
  foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _j "${_i} + 1")
    list(GET E_FUNCTIONS ${_i} _name)
    list(GET E_FUNCTIONS ${_j} _file)
    get_filename_component(_file "${_file}" ABSOLUTE)
    file(READ "${_file}" _script)
    # The raw string's delimiter must not occur in the script.
    string(FIND "${_script}" ")harumona_js\"" _clash)
    if(NOT _clash EQUAL -1)
      message(FATAL_ERROR "${_file} holds the embedding's delimiter )harumona_js\"")
    endif()
    file(RELATIVE_PATH _shown "${PROJECT_SOURCE_DIR}" "${_file}")
    list(APPEND _files "${_file}")
    string(APPEND _body
      "\n// ${_shown}\n"
      "std::string_view ${_name}() {\n"
      "  static constexpr std::string_view kScript = R\"harumona_js(${_script})harumona_js\";\n"
      "  return kScript;\n"
      "}\n")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_files})
  # Written only when the text changes, so an unrelated reconfigure does not
  # rebuild what includes it.
  # (The text goes in through one variable: configuring does not look into
  # a substituted value, so an "@" in a script stays as it is.)
  set(_text "// Generated at configure time by harumona_embed_scripts(); edit the scripts, not this.\n")
  string(APPEND _text "${_include}\n\nnamespace ${E_NAMESPACE} {\n${_body}\n}  // namespace ${E_NAMESPACE}\n")
  file(CONFIGURE OUTPUT "${output}" CONTENT "@_text@" @ONLY)
endfunction()

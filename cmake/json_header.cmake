# The JSON library's header defines its string literals ("…"_json) as inline functions,
# and the parse call in one of them makes every file that includes the header instantiate
# the library's whole text parser: about 2 s of a compiler's time and 1 s of the system's
# a file, whether or not the file parses anything (the precompiled headers cannot keep
# instantiations). The project reads JSON with its own reader (folv/core/json.hpp) and
# uses no literal, so every file is compiled against a copy of the header without them,
# written here from the installed one. A header of another form (another version) is used
# as installed.
find_file(FOLV_JSON_HEADER nlohmann/json.hpp REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FOLV_JSON_HEADER})
file(READ ${FOLV_JSON_HEADER} json_text)

set(literals_begin "inline namespace literals\n{")
set(literals_end "}  // namespace literals\n")
string(FIND "${json_text}" "${literals_begin}" begin)
string(FIND "${json_text}" "${literals_end}" end)
set(stripped "")
if(begin GREATER -1 AND end GREATER begin)
  string(SUBSTRING "${json_text}" 0 ${begin} head)
  string(LENGTH "${literals_end}" length)
  math(EXPR end "${end} + ${length}")
  string(SUBSTRING "${json_text}" ${end} -1 tail)
  # And the block that brings them into the global namespace.
  string(REGEX REPLACE "#if JSON_USE_GLOBAL_UDLS\n[^#]*#endif\n" "" tail "${tail}")
  set(stripped "${head}${tail}")
  # Any literal operator left, named or brought in, and the header is used as installed.
  string(FIND "${stripped}" "\"\" _json" left)
  if(left GREATER -1)
    set(stripped "")
  endif()
endif()
if(NOT stripped STREQUAL "")
  set(json_dir ${CMAKE_BINARY_DIR}/generated/json)
  file(WRITE ${json_dir}/nlohmann/json.hpp.new "${stripped}")
  # Written only when it changed, so that a new configure rebuilds nothing.
  file(COPY_FILE ${json_dir}/nlohmann/json.hpp.new ${json_dir}/nlohmann/json.hpp ONLY_IF_DIFFERENT)
  file(REMOVE ${json_dir}/nlohmann/json.hpp.new)
  include_directories(BEFORE SYSTEM ${json_dir})
else()
  message(STATUS "${FOLV_JSON_HEADER}: its string literals not found where expected; compiling against it as installed")
endif()

# Shared helpers for the component CMakeLists.

find_package(PkgConfig REQUIRED)

# A unity build compiles several source files of a target as one unit, so the headers
# and templates they share are compiled once a batch instead of once a file. Every unit
# also instantiates the templates that the precompiled headers' inline code uses (most of
# a second for GoogleTest's alone), so fewer, larger units cost less in all; the longest
# start first (the order of the top CMakeLists.txt). A target's files are shared out
# evenly over as few batches as the limit allows (33 files: 17 and 16, not 32 and 1), so
# that no batch is the build's tail.
option(FOLV_UNITY_BUILD "Compile the files of each library and test program in batches" ON)
set(FOLV_UNITY_BATCH 32 CACHE STRING "At most this many source files compiled together in one unit")
function(folv_unity target limit)
  if(FOLV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    # Once the folder's CMakeLists has listed every file and those compiled apart (the
    # arguments of a deferred call are read when it runs, so they are written in now).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL folv_even_batches [[${target}]] [[${limit}]])")
  endif()
endfunction()
function(folv_even_batches target limit)
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  foreach(source IN LISTS sources)
    get_source_file_property(apart ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(source MATCHES "\\.cpp$" AND NOT apart)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    math(EXPR batches "(${count} + ${limit} - 1) / ${limit}")
    math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
  endif()
endfunction()

# Precompiled headers: the standard, fmt, JSON and logging headers nearly every file
# includes, GoogleTest's for the test programs, are parsed once instead of once a
# batch or file, and with them the declaration that keeps fmt's engine in its library
# (folv/core/fmt_extern.hpp). A set of targets compiled with the same flags shares one:
# the libraries that of folv_core, the test programs that of folv_core_tests, the
# programs over the application (and their flags) that of folvane_lib, the application's
# tests their own.
option(FOLV_PCH "Precompile the headers nearly every file includes" ON)
set(folv_pch_headers
    <algorithm> <array> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <expected>
    <filesystem> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <string>
    <string_view> <system_error> <tuple> <type_traits> <utility> <variant> <vector>
    <fmt/format.h> <nlohmann/json.hpp> <spdlog/spdlog.h> [["folv/core/fmt_extern.hpp"]])
# folv_precompile(<target> [TESTS] [REUSE_FROM <target>] [HEADERS <header>...]): HEADERS
# are the project's own headers that most files of the programs sharing it include (the
# record engine, the job model, the export's entry), parsed once with the rest. A header
# precompiled is a dependency of every file of those programs: the job model's parts are
# not, where the files include only those they use.
function(folv_precompile target)
  cmake_parse_arguments(ARG "TESTS" "REUSE_FROM" "HEADERS" ${ARGN})
  if(NOT FOLV_PCH)
    return()
  endif()
  # A header the compiler cannot use is parsed as text: correct, but slow; say so.
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  set(own)
  foreach(header IN LISTS ARG_HEADERS)
    list(APPEND own "\"${header}\"")
  endforeach()
  if(ARG_REUSE_FROM)
    target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE_FROM})
  elseif(ARG_TESTS)
    target_precompile_headers(${target} PRIVATE ${folv_pch_headers} <gtest/gtest.h> <gmock/gmock.h> ${own})
  else()
    target_precompile_headers(${target} PRIVATE ${folv_pch_headers} ${own})
  endif()
endfunction()

# folv_unity_groups(<target> <name> <limit> <sources>...): a unity build of `target` whose
# batches, named <name>_1, <name>_2, …, share out `sources`, taken in order, evenly over as
# few batches of at most <limit> as there can be. Files already listed in
# folv_compile_apart stay on their own; the target's files given to no call are compiled
# on their own too.
function(folv_unity_groups target name limit)
  if(NOT FOLV_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  set(batched)
  foreach(source IN LISTS ARGN)
    get_source_file_property(apart ${source} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT apart)
      list(APPEND batched ${source})
    endif()
  endforeach()
  list(LENGTH batched total)
  math(EXPR batches "(${total} + ${limit} - 1) / ${limit}")
  set(index 0)
  foreach(source IN LISTS batched)
    # The first (total mod batches) batches take one file more than the others.
    math(EXPR batch "${index} * ${batches} / ${total} + 1")
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP "${name}_${batch}")
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# Source files (of the calling folder) compiled on their own in a unity build: their
# file-local helpers, constants or aliases share names with those of other files of the
# target.
function(folv_compile_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# folv_generated_library(<target> <source> [INCLUDES <dir>...]): a library of one
# generated source (embedded data). It links nothing, so the command that writes the
# source runs at the start of a build: a custom command of a target waits for all the
# libraries that target links, and every file of the target and of the targets over it
# waits for that command.
function(folv_generated_library target source)
  cmake_parse_arguments(ARG "" "" "INCLUDES" ${ARGN})
  add_library(${target} STATIC ${source})
  target_include_directories(${target} PRIVATE ${ARG_INCLUDES})
endfunction()

# Programs allocate through tcmalloc: reading and writing PDFs makes and drops millions of
# small objects, which its per-thread caches serve much faster than the C library's
# allocator. Sanitizer builds keep the sanitizer's allocator.
option(FOLV_TCMALLOC "Link the programs with tcmalloc" ON)
if(FOLV_TCMALLOC AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  pkg_check_modules(TCMALLOC QUIET IMPORTED_TARGET GLOBAL libtcmalloc_minimal)
endif()
function(folv_program target)
  if(TARGET PkgConfig::TCMALLOC)
    target_link_libraries(${target} PRIVATE PkgConfig::TCMALLOC)
  endif()
endfunction()

# A helper process of the programs (a third-party renderer's), beside them: a program, and in
# a fuzz build one that links the coverage callbacks its instrumented libraries call.
function(folv_helper_program target)
  folv_program(${target})
  if(FOLV_FUZZ)
    target_link_libraries(${target} PRIVATE folv_fuzz_coverage)
  endif()
endfunction()

# Test programs build for a short build: their own code at -Og without debug information
# (a failing check names its file and line itself; line tables took about a twentieth of
# the test batches' time), in batches. The library code they drive keeps the build type's
# optimisation and debug information. Debug builds keep full debug information.
# Code generation is still about half of a test batch's time, mostly the tests' own
# and GoogleTest's templates; -O0 is no faster, since it inlines nothing and so emits more.
set(FOLV_TEST_UNITY_BATCH 32 CACHE STRING "At most this many test source files compiled together in one unit")
function(folv_test_program target)
  folv_program(${target})
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og -g0>)
  folv_unity(${target} ${FOLV_TEST_UNITY_BATCH})
endfunction()

# folv_verify_private_headers(<target> <base dir> <header>...)
# Headers that only the target's own files include, checked alone as its public ones are:
# an interface library holding them as its header set, over the target's usage requirements
# and the base folder, gets a <name>_verify_interface_header_sets of its own under
# CMAKE_VERIFY_INTERFACE_HEADER_SETS. It builds nothing otherwise.
function(folv_verify_private_headers target base)
  if(NOT CMAKE_VERIFY_INTERFACE_HEADER_SETS OR NOT ARGN)
    return()
  endif()
  add_library(${target}_private_headers INTERFACE)
  target_sources(${target}_private_headers INTERFACE FILE_SET HEADERS BASE_DIRS ${base} FILES ${ARGN})
  target_include_directories(${target}_private_headers INTERFACE ${base})
  target_link_libraries(${target}_private_headers INTERFACE ${target})
endfunction()

# folv_component(<target> [DEPS ...] [TEST_DEPS ...])
# A library from every .cpp under src/ of the calling folder, public headers in include/,
# tests from tests/*.cpp registered under the target's name.
function(folv_component target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  # The public headers as a header set: configured with CMAKE_VERIFY_INTERFACE_HEADER_SETS,
  # the build's all_verify_interface_header_sets compiles each header alone.
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/include/*.hpp)
  target_sources(${target} PUBLIC FILE_SET HEADERS BASE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/include FILES ${headers})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  file(GLOB_RECURSE private_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.hpp)
  folv_verify_private_headers(${target} ${CMAKE_CURRENT_SOURCE_DIR}/src ${private_headers})
  folv_unity(${target} ${FOLV_UNITY_BATCH})
  if(target STREQUAL "folv_core")
    folv_precompile(${target})
  else()
    folv_precompile(${target} REUSE_FROM folv_core)
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${target}_tests ${tests})
    # folv-core/tests holds the test helpers every component shares (log capture).
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/folv-core/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    folv_test_program(${target}_tests)
    if(target STREQUAL "folv_core")
      folv_precompile(${target}_tests TESTS HEADERS folv/core/record.hpp)
    else()
      folv_precompile(${target}_tests REUSE_FROM folv_core_tests)
    endif()
    gtest_discover_tests(${target}_tests TEST_PREFIX "${target}." DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Copies what scripts/setup fetched (renderer library, output profiles) beside the programs.
function(folv_stage_runtime_files)
  set(deps ${CMAKE_SOURCE_DIR}/.deps)
  if(EXISTS ${deps}/libpdfium.so)
    file(COPY ${deps}/libpdfium.so DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endif()
  file(GLOB profiles ${deps}/icc/*.icc)
  if(profiles)
    file(COPY ${profiles} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/resources/icc)
  endif()
endfunction()

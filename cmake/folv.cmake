# Shared helpers for the component CMakeLists.

find_package(PkgConfig REQUIRED)

# A unity build compiles several source files of a target as one unit, so the headers
# and templates they share are compiled once a batch instead of once a file.
option(FOLV_UNITY_BUILD "Compile the files of each library and test program in batches" ON)
set(FOLV_UNITY_BATCH 8 CACHE STRING "Source files compiled together in one unit")
function(folv_unity target)
  if(FOLV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FOLV_UNITY_BATCH})
  endif()
endfunction()

# Source files (of the calling folder) compiled on their own in a unity build: their
# file-local helpers, constants or aliases share names with those of other files of the
# target.
function(folv_compile_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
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

# Test programs build for a short build: their own code at -Og with line tables only,
# in batches. The library code they drive keeps the build type's optimisation and debug
# information. Debug builds keep full debug information.
function(folv_test_program target)
  folv_program(${target})
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og -g1>)
  folv_unity(${target})
endfunction()

# folv_component(<target> [DEPS ...] [PKG ...])
# A library from every src/*.cpp of the calling folder, public headers in include/,
# tests from tests/*.cpp registered under the target's name.
function(folv_component target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  folv_unity(${target})

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${target}_tests ${tests})
    # folv-core/tests holds the test helpers every component shares (log capture).
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/folv-core/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    folv_test_program(${target}_tests)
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

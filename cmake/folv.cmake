# Shared helpers for the component CMakeLists.

find_package(PkgConfig REQUIRED)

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

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${target}_tests ${tests})
    # folv-core/tests holds the test helpers every component shares (log capture).
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/folv-core/tests)
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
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

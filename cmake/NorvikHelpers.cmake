# Shared build helpers.

# norvik_library(<name> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library from every .cpp/.c under src/ of the calling directory,
# with include/ as its public header folder.
function(norvik_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  # Folders of src/ that a library of their own builds.
  foreach(dir ${ARG_EXCLUDE_DIRS})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/src/${dir}/")
  endforeach()
  if(NOT srcs)
    return()  # a library that has no sources yet is not built
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# norvik_gtest(<name> LABEL <unit|process|emulator|gui|net> SOURCES ... [LIBS ...])
# A GoogleTest executable whose tests are registered one by one with CTest.
# Every test process runs in a private sandbox (see tests/common/test_main.cpp).
function(norvik_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "norvik_gtest(${name}) needs a LABEL")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} norvik_test_main GTest::gmock)
  # Qt's targets bring compile flags of their own, which the shared header does not fit.
  if(NOT ARG_LABEL STREQUAL "gui")
    norvik_test_headers(${name})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
endfunction()

# norvik_test_headers(<target>): the test program starts from the precompiled
# test headers of tests/common, when the build has them.
function(norvik_test_headers target)
  if(TARGET norvik_test_headers)
    target_precompile_headers(${target} REUSE_FROM norvik_test_headers)
  endif()
endfunction()

# norvik_bench(<name> SOURCES ... [LIBS ...]): a Google Benchmark program, run by `make bench`,
# in the same private sandbox as a test process.
function(norvik_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} norvik_bench_main benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY NORVIK_BENCHMARKS ${name})
endfunction()

# norvik_add_subdirs(): adds every immediate subfolder that has a CMakeLists.txt,
# in name order, so that separate areas never edit one shared list.
macro(norvik_add_subdirs)
  file(GLOB _norvik_subdirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _norvik_subdirs)
  foreach(_norvik_sub ${_norvik_subdirs})
    if(NOT _norvik_sub STREQUAL "common" AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_norvik_sub}/CMakeLists.txt)
      add_subdirectory(${_norvik_sub})
    endif()
  endforeach()
endmacro()

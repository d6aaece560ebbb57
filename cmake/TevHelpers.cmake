# tev_test(<name> [PUBLIC_API] SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers its tests with CTest. Every
# test links the test-support library tev_testing (TestVM, TestTx, the test
# identifiers, the conformance programs' fixed vectors) besides LIBS.
# Shared libraries export only the public API, so a shared build
# (BUILD_SHARED_LIBS) builds and runs only the tests marked PUBLIC_API, which
# call nothing else (the others are defined, out of the default build and
# not registered); the static build runs them all.
# Each test program compiles its files in batches (unity builds): the
# headers they share (GoogleTest, the standard library, the project's own) are
# read and their inline code compiled once per batch rather than once per
# file. The files of one program therefore keep distinct names in their
# anonymous namespaces. -DTEV_UNITY_TESTS=OFF compiles file by file.
option(TEV_UNITY_TESTS "Compile each test program's files in unity batches" ON)
# clang-tidy checks a batch as one file (scripts/tidy-cached.py): the batch's
# includes of .cc files are what it is made of, not a finding.
function(tev_unity_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${TEV_UNITY_TESTS}
    UNITY_BUILD_CODE_BEFORE_INCLUDE "// NOLINTNEXTLINE(bugprone-suspicious-include)")
endfunction()

function(tev_test name)
  cmake_parse_arguments(ARG "PUBLIC_API" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TEV_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tev_testing GTest::gtest GTest::gmock GTest::gtest_main)
  tev_unity_batches(${name})
  if(BUILD_SHARED_LIBS AND NOT ARG_PUBLIC_API)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# tev_small_stack_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest executable and registers it as a single CTest test
# that runs under a 1 MiB stack (ulimit -s 1024).
function(tev_small_stack_test name)
  if(NOT TEV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(BUILD_SHARED_LIBS)  # a unit test of internals: the static build runs it
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  add_test(NAME ${name} COMMAND sh -c "ulimit -s 1024 && exec \"$0\"" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS unit)
endfunction()

# The compile-only checks (host code that must not compile, each installed
# header compiled alone) run the compiler with flags of their own, none of a
# preset's among them: they prove the same in every build, so only the plain
# static one (default, debug) registers them.
if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize|-m32" AND NOT BUILD_SHARED_LIBS)
  set(TEV_COMPILE_CHECKS ON)
else()
  set(TEV_COMPILE_CHECKS OFF)
endif()

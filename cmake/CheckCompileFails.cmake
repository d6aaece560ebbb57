# Compiles SOURCE once with TEV_CASE=0, which must succeed, and once per
# "expect-error(N): <regex>" line of SOURCE with TEV_CASE=N, which must fail
# with a compiler message matching <regex>.
#   cmake -DCXX=<compiler> -DROOT=<repository> -DSOURCE=<file> -P CheckCompileFails.cmake
# The C locale keeps the compilers quotes plain ASCII.
cmake_minimum_required(VERSION 3.25)
set(compile ${CMAKE_COMMAND} -E env LC_ALL=C ${CXX})
set(flags -std=c++23 -fsyntax-only -Wall -Wextra -Werror -I${ROOT})

execute_process(COMMAND ${compile} ${flags} -DTEV_CASE=0 ${SOURCE}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} must compile without a misuse case:\n${out}")
endif()

file(STRINGS ${SOURCE} expectations REGEX "expect-error\\([0-9]+\\): ")
if(NOT expectations)
  message(FATAL_ERROR "${SOURCE} has no expect-error lines")
endif()
foreach(line IN LISTS expectations)
  string(REGEX MATCH "expect-error\\(([0-9]+)\\): (.*)$" _ "${line}")
  set(case ${CMAKE_MATCH_1})
  set(pattern "${CMAKE_MATCH_2}")
  execute_process(COMMAND ${compile} ${flags} -DTEV_CASE=${case} ${SOURCE}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "case ${case} compiled, but must not")
  endif()
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "case ${case} failed without the expected message '${pattern}':\n${out}")
  endif()
  string(REGEX MATCH "error: [^\n]*" first "${out}")
  message(STATUS "case ${case} refused: ${first}")
endforeach()

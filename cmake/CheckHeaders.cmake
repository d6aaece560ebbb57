# SPDX-License-Identifier: MIT
# The check of the installed headers (HEADERS: a file listing them, one
# "tev/..." path a line, relative to ROOT or to GENERATED):
# - each starts with the licence line and declares its contents between the
#   visibility pragmas that make shared libraries export them;
# - with CXX set, each compiles on its own with strict warnings as errors
#   (cmake/header-check, built in WORK).
#
#   cmake -DROOT=<repository> -DGENERATED=<dir> -DHEADERS=<file> [-DCXX=<compiler>
#         -DWORK=<dir> -DEXTRA=<flags>] [-DPLANT=<name>] -P CheckHeaders.cmake
# PLANT=<name> adds a pretend header without either, to show it is caught.
cmake_minimum_required(VERSION 3.25)

set(licence "// SPDX-License-Identifier: MIT")
set(push "#pragma GCC visibility push(default)")
set(pop "#pragma GCC visibility pop")

file(STRINGS ${HEADERS} headers)
set(problems "")
foreach(header IN LISTS headers PLANT)
  if(header STREQUAL "")
    continue()
  elseif(header STREQUAL "${PLANT}")
    set(text "// A header without a licence line.\n#pragma once\nnamespace tev {}\n")
  elseif(EXISTS ${ROOT}/${header})
    file(READ ${ROOT}/${header} text)
  else()
    continue()  # generated (cmake/version.h.in): macros only
  endif()
  string(FIND "${text}" "${licence}\n" at)
  if(NOT at EQUAL 0)
    list(APPEND problems
      "${header}: an installed header's first line is `${licence}`: add it")
  endif()
  string(FIND "${text}" "\n${push}" at_push)
  string(STRIP "${text}" stripped)
  string(LENGTH "${stripped}" length)
  string(LENGTH "${pop}" pop_length)
  math(EXPR tail_start "${length} - ${pop_length}")
  set(tail "")
  if(tail_start GREATER 0)
    string(SUBSTRING "${stripped}" ${tail_start} -1 tail)
  endif()
  if(at_push LESS 0 OR NOT tail STREQUAL pop)
    list(APPEND problems
      "${header}: an installed header declares its contents between `${push}` (after its includes, before its first declaration) and `${pop}` (its last line), so that shared libraries export them: add both lines (docs/architecture.md)")
  endif()
endforeach()
list(LENGTH headers num)
foreach(problem IN LISTS problems)
  message(NOTICE "${problem}")
endforeach()
if(problems)
  message(FATAL_ERROR "installed headers lack their licence line or visibility pragmas")
endif()
message(STATUS "${num} installed headers: licence line and visibility pragmas in place")

if(NOT CXX)
  return()
endif()
if(NOT EXISTS ${WORK}/build.ninja)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/header-check -B ${WORK} -G Ninja
            -DCMAKE_CXX_COMPILER=${CXX} -DHEADERS=${HEADERS} -DROOT_INCLUDE=${ROOT} -DGENERATED_INCLUDE=${GENERATED}
            "-DEXTRA=${EXTRA}"
    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "configuring the header check with ${CXX} failed:\n${out}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "an installed header does not compile on its own with ${CXX} and strict warnings (above)")
endif()
message(STATUS "${num} installed headers compile on their own with ${CXX} and strict warnings")

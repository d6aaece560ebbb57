# The layering test. Every file under tev/ belongs to the subsystem of its
# directory (tev/CMakeLists.txt), and a subsystem's files include only the
# headers of that subsystem and of the subsystems it links, directly or not.
# Besides:
#   - library files never include test scaffolding or a conformance
#     program's headers (suite/ directories);
#   - public headers include only public headers, so the installed package is
#     complete (cmake/TevHeaders.cmake says which headers are public);
#   - unit tests and test scaffolding keep to their subsystem's layer too, but
#     may include test scaffolding;
#   - the conformance programs may include anything;
#   - the example hosts include only public headers, as any host does.
#
#   cmake -DROOT=<repository> -DMAP=<build>/tev_layering.cmake -P CheckLayering.cmake
# PLANT=<file>=<header> adds a pretend file that includes <header>, to show
# that a wrong include is caught (for example tev/ids/x.cc=tev/vms/propertyfx/fx.h);
# see TevIncludeScan.cmake.
cmake_minimum_required(VERSION 3.25)
include(${MAP})
include(${CMAKE_CURRENT_LIST_DIR}/TevIncludeScan.cmake)

function(tev_dir_target dir out)
  set(result "")
  foreach(entry IN LISTS TEV_LAYER_DIRS)
    if(entry MATCHES "^([^=]+)=(.+)$" AND CMAKE_MATCH_1 STREQUAL dir)
      set(result ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# public, internal, test or program, for a path below tev/.
function(tev_header_kind header out)
  if(header IN_LIST TEV_TEST_HEADERS)
    set(kind test)
  elseif(header MATCHES "(^|/)suite/")
    set(kind program)
  elseif(header IN_LIST TEV_INTERNAL_HEADERS)
    set(kind internal)
  else()
    set(kind public)
  endif()
  set(${out} ${kind} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/tev/*.h ${ROOT}/tev/*.cc ${ROOT}/examples/*.cc)
tev_add_planted(files)

set(violations "")
foreach(file IN LISTS files)
  tev_includes_of(${ROOT} ${file} includes)

  # What the file is.
  set(target "")
  if(file MATCHES "^examples/")
    set(kind example)
  else()
    string(REGEX REPLACE "^tev/" "" rel ${file})
    get_filename_component(dir ${rel} DIRECTORY)
    tev_header_kind(${rel} kind)
    if(kind STREQUAL "public" AND (file MATCHES "_test\\.cc$" OR rel IN_LIST TEV_TESTING_SOURCES))
      set(kind test)
    endif()
    if(NOT kind STREQUAL "program")
      tev_dir_target("${dir}" target)
      if(target STREQUAL "" AND NOT kind STREQUAL "test")
        list(APPEND violations "${file} lies in no subsystem's directory")
        continue()
      endif()
    endif()
    if(kind STREQUAL "public" AND NOT file MATCHES "\\.h$")
      set(kind source)
    endif()
  endif()

  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^tev/" "" hrel ${include})
    if(NOT EXISTS ${ROOT}/${include} AND NOT file STREQUAL TEV_PLANTED)
      list(APPEND violations "${file} includes ${include}, which does not exist")
      continue()
    endif()
    get_filename_component(hdir ${hrel} DIRECTORY)
    tev_header_kind(${hrel} hkind)
    if(kind STREQUAL "program")
      continue()
    endif()
    if(kind STREQUAL "example")
      if(NOT hkind STREQUAL "public")
        list(APPEND violations "${file} includes ${include}, which is not a public header (${hkind})")
      endif()
      continue()
    endif()
    if(hkind STREQUAL "program")
      list(APPEND violations "${file} includes ${include}, a conformance program's header")
      continue()
    endif()
    if(hkind STREQUAL "test" AND NOT kind STREQUAL "test")
      list(APPEND violations "${file} includes ${include}, which is test scaffolding")
      continue()
    endif()
    if(kind STREQUAL "public" AND hkind STREQUAL "internal")
      list(APPEND violations "${file} is a public header and includes ${include}, which is internal")
      continue()
    endif()
    if(target STREQUAL "" OR hkind STREQUAL "test")
      continue()
    endif()
    tev_dir_target("${hdir}" htarget)
    if(htarget STREQUAL "")
      list(APPEND violations "${file} includes ${include}, which lies in no subsystem's directory")
    elseif(NOT htarget IN_LIST TEV_LAYER_ALLOWED_${target})
      list(APPEND violations
           "${file} (${target}) includes ${include} (${htarget}), which is not below it")
    endif()
  endforeach()
endforeach()

list(LENGTH files num_files)
if(violations)
  list(LENGTH violations num)
  string(REPLACE ";" "\n  " text "${violations}")
  message(FATAL_ERROR "layering: ${num} violation(s) in ${num_files} files:\n  ${text}")
endif()
message(STATUS "layering: ${num_files} files, every include keeps to its layer")

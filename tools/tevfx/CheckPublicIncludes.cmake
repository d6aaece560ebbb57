# The tool is a client of the installed package: its own files include only
# public headers of the library (none of its internal headers, test
# scaffolding or conformance-program headers), so that it builds against what
# a host project gets.
#
#   cmake -DROOT=<repository> -DFILES=<files relative to ROOT, separated by ","> -P CheckPublicIncludes.cmake
# PLANT=<file>=<header> adds a pretend file that includes <header>, to show
# that a wrong include is caught.
cmake_minimum_required(VERSION 3.25)
# TEV_INTERNAL_HEADERS and TEV_TEST_HEADERS: the headers below tev/ that are
# not public.
include(${ROOT}/cmake/TevHeaders.cmake)

string(REPLACE "," ";" files "${FILES}")
set(planted "")
if(PLANT MATCHES "^([^=]+)=(.+)$")
  set(planted ${CMAKE_MATCH_1})
  set(planted_include ${CMAKE_MATCH_2})
  list(APPEND files ${planted})
endif()

set(violations "")
foreach(file IN LISTS files)
  if(file STREQUAL planted)
    set(includes "${planted_include}")
  else()
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"tev/")
    set(includes "")
    foreach(line IN LISTS lines)
      if(line MATCHES "\"tev/([^\"]+)\"")
        list(APPEND includes tev/${CMAKE_MATCH_1})
      endif()
    endforeach()
  endif()
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^tev/" "" header ${include})
    if(header IN_LIST TEV_INTERNAL_HEADERS OR header IN_LIST TEV_TEST_HEADERS
       OR header MATCHES "(^|/)suite/" OR NOT EXISTS ${ROOT}/${include})
      list(APPEND violations "${file} includes ${include}, which is not a public header")
    endif()
  endforeach()
endforeach()

foreach(violation IN LISTS violations)
  message(NOTICE "${violation}")
endforeach()
list(LENGTH files checked)
if(violations)
  message(FATAL_ERROR "the tool includes headers that are not public")
endif()
message(STATUS "${checked} files include public headers only")

# The tool is a client of the installed package: its own files include only
# public headers of the library (none of its internal headers, test
# scaffolding or conformance-program headers), so that it builds against what
# a host project gets.
#
#   cmake -DROOT=<repository> -DFILES=<files relative to ROOT, separated by ","> -P CheckPublicIncludes.cmake
# PLANT=<file>=<header> adds a pretend file that includes <header>, to show
# that a wrong include is caught (see cmake/TevIncludeScan.cmake).
cmake_minimum_required(VERSION 3.25)
# TEV_INTERNAL_HEADERS and TEV_TEST_HEADERS: the headers below tev/ that are
# not public.
include(${ROOT}/cmake/TevHeaders.cmake)

include(${ROOT}/cmake/TevIncludeScan.cmake)

string(REPLACE "," ";" files "${FILES}")
tev_add_planted(files)

set(violations "")
foreach(file IN LISTS files)
  tev_includes_of(${ROOT} ${file} includes)
  foreach(include IN LISTS includes)
    string(REGEX REPLACE "^tev/" "" header ${include})
    if(header IN_LIST TEV_INTERNAL_HEADERS OR header IN_LIST TEV_TEST_HEADERS
       OR header MATCHES "(^|/)suite/"
       OR (NOT EXISTS ${ROOT}/${include} AND NOT header IN_LIST TEV_GENERATED_HEADERS))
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

# The include scan shared by the include checks (CheckLayering.cmake and
# tools/tevfx/CheckPublicIncludes.cmake): which files to check, with an
# optional planted one, and which "tev/..." headers a file includes.
#
# A check run with PLANT=<file>=<header> also checks a pretend <file> that
# includes <header>, to show that a wrong include is caught.

# Appends the planted file, if any, to the list named by `files_var`, and sets
# `TEV_PLANTED` and `TEV_PLANTED_INCLUDE` (empty without one).
macro(tev_add_planted files_var)
  set(TEV_PLANTED "")
  set(TEV_PLANTED_INCLUDE "")
  if(PLANT MATCHES "^([^=]+)=(.+)$")
    set(TEV_PLANTED ${CMAKE_MATCH_1})
    set(TEV_PLANTED_INCLUDE ${CMAKE_MATCH_2})
    list(APPEND ${files_var} ${TEV_PLANTED})
  endif()
endmacro()

# The "tev/..." paths that `file` (relative to `root`) includes with quotes;
# for the planted file, its planted include.
function(tev_includes_of root file out)
  if(NOT TEV_PLANTED STREQUAL "" AND file STREQUAL TEV_PLANTED)
    set(${out} "${TEV_PLANTED_INCLUDE}" PARENT_SCOPE)
    return()
  endif()
  file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"tev/")
  set(includes "")
  foreach(line IN LISTS lines)
    if(line MATCHES "\"(tev/[^\"]+)\"")
      list(APPEND includes ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} "${includes}" PARENT_SCOPE)
endfunction()

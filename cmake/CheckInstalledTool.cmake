# Installs a shared build into a fresh prefix and runs the installed tool
# from there with no library search path of its own: it must start, print
# its version, and load every tevfx library from the prefix (not from the
# build tree).
#   cmake -DBUILD=<build dir> -DPREFIX=<fresh dir> -DVERSION=<x.y.z> -P CheckInstalledTool.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  OUTPUT_QUIET RESULT_VARIABLE failed ERROR_VARIABLE err)
if(failed)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${PREFIX} failed:\n${err}")
endif()
set(tool ${PREFIX}/bin/tevfx)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${tool} --version
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "${VERSION}")
  message(FATAL_ERROR "${tool} --version: status ${status}, output '${out}', errors '${err}'")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ldd ${tool}
  OUTPUT_VARIABLE libs RESULT_VARIABLE status)
string(REGEX MATCHALL "libtev_[a-z0-9_]+\\.so[^\n]*" lines "${libs}")
if(NOT lines)
  message(FATAL_ERROR "${tool} loads no tevfx shared library:\n${libs}")
endif()
foreach(line IN LISTS lines)
  if(NOT line MATCHES "=> ${PREFIX}/")
    message(FATAL_ERROR "${tool}: a library not from the prefix: ${line}")
  endif()
endforeach()
string(STRIP "${out}" out)
message(STATUS "${tool} --version: ${out}; tevfx libraries from ${PREFIX}")

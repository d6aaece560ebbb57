# Debian packages (CPack's DEB generator), made by scripts/build-debs.sh from
# two trees configured with TEV_PACKAGING=ON: a static one, which includes
# this file and runs CPack, and a shared one (BUILD_SHARED_LIBS=ON, built
# first, named by TEV_PACKAGE_SHARED_BUILD). As Debian ships libraries:
#   libtevfx0.1    component "runtime" of the shared tree: the shared objects
#                  in the multiarch directory, with shlibs and an ldconfig
#                  trigger (no maintainer scripts);
#   libtevfx-dev   component "dev" of both trees: the headers, the static
#                  libraries, the development links to the shared objects,
#                  the CMake package with both flavours (shared by default,
#                  TEVFX_STATIC=ON for the static one) and the pkg-config
#                  files;
#   tevfx          component "tool" of the shared tree: the tool, linked
#                  against libtevfx0.1, its manual page and completion;
#   python3-tevfx  component "python" of the shared tree: the module, its
#                  stubs and py.typed, linked against libtevfx0.1.
# Each carries the MIT licence as /usr/share/doc/<package>/copyright and a
# Debian changelog, installed only when packaging.
set(tev_deb_dev libtevfx-dev)
# The runtime package is named after the SONAME's version: major and minor
# before 1.0, the major version from then on.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(tev_deb_runtime libtevfx${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(tev_deb_runtime libtevfx${PROJECT_VERSION_MAJOR})
endif()
set(tev_deb_tool tevfx)
set(tev_deb_python python3-tevfx)

if(NOT TEV_PACKAGING)
  return()
endif()

# The copyright file in Debian's machine-readable form, the licence text
# indented as a field's continuation lines (an empty line as " ."). Dates
# (the notice's year, the changelog's date) honour SOURCE_DATE_EPOCH, which
# scripts/build-debs.sh sets to the commit's time.
string(TIMESTAMP TEV_COPYRIGHT_YEAR "%Y" UTC)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE tev_licence_lines)
set(TEV_COPYRIGHT_LICENCE "")
foreach(line IN LISTS tev_licence_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND TEV_COPYRIGHT_LICENCE " ${line}\n")
endforeach()
string(STRIP "${TEV_COPYRIGHT_LICENCE}" TEV_COPYRIGHT_LICENCE)
string(PREPEND TEV_COPYRIGHT_LICENCE " ")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in
  ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
# Each package's Debian changelog: one entry for this version, compressed
# without a time stamp.
find_program(TEV_GZIP gzip REQUIRED)
string(TIMESTAMP tev_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(component IN ITEMS dev runtime tool python)
  set(package ${tev_deb_${component}})
  set(dir ${PROJECT_BINARY_DIR}/debian/${package})
  file(WRITE ${dir}/changelog.Debian
    "${package} (${PROJECT_VERSION}-1) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION} (see CHANGELOG.md of the source).\n\n"
    " -- the tevfx authors <tevfx-authors@example.org>  ${tev_changelog_date}\n")
  execute_process(COMMAND ${TEV_GZIP} -9nf ${dir}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The rest is the packaging itself, done from the static build only (the
# shared build contributes its "runtime" install component).
if(BUILD_SHARED_LIBS)
  return()
endif()

set(TEV_PACKAGE_SHARED_BUILD "${PROJECT_SOURCE_DIR}/build/shared" CACHE PATH
  "A BUILD_SHARED_LIBS=ON build of this tree whose shared libraries go into the runtime package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tevfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the tevfx authors <tevfx-authors@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "secp256k1 and property feature extensions for a UTXO asset virtual machine")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Which build tree installs which component: "dev" from both, the rest
# from the shared one, without which there are no packages.
if(NOT EXISTS ${TEV_PACKAGE_SHARED_BUILD}/CMakeCache.txt)
  message(STATUS "Debian packages: no shared build at ${TEV_PACKAGE_SHARED_BUILD} "
    "(set TEV_PACKAGE_SHARED_BUILD; scripts/build-debs.sh makes both trees)")
  return()
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};tevfx;static;/" "${TEV_PACKAGE_SHARED_BUILD};tevfx;shared;/")
set(CPACK_COMPONENTS_STATIC dev)
set(CPACK_COMPONENTS_SHARED runtime dev tool python)
set(CPACK_COMPONENTS_ALL runtime dev tool python)
# The shared tree's objects, where dpkg-shlibdeps finds the libraries that
# the packages themselves provide.
file(GLOB_RECURSE tev_shared_objects ${TEV_PACKAGE_SHARED_BUILD}/tev/libtev_*.so.*)
set(tev_private_dirs "")
foreach(object IN LISTS tev_shared_objects)
  get_filename_component(dir ${object} DIRECTORY)
  list(APPEND tev_private_dirs ${dir})
endforeach()
list(REMOVE_DUPLICATES tev_private_dirs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${tev_private_dirs})
set(tev_runtime_dependency "${tev_deb_runtime} (= ${PROJECT_VERSION}-1)")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${tev_deb_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# What a host that builds against the static libraries links as well.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${tev_runtime_dependency}, libsecp256k1-dev, libcrypto++-dev, libgmp-dev, libsodium-dev, libfmt-dev, libspdlog-dev, nlohmann-json3-dev (>= 3.10), libtbb-dev, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "secp256k1 and property feature extensions: development files\n\
The public C++ headers of tevfx, the development links to its shared\n\
libraries and its static libraries, the CMake package (find_package(tevfx\n\
CONFIG): the shared libraries, or the static ones with TEVFX_STATIC=ON) and\n\
the pkg-config files tevfx, tevfx-batch and tevfx-lines.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${tev_deb_runtime})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The loader's cache is refreshed by dpkg's trigger.
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
# CPack adds postinst and postrm scripts that call ldconfig for libraries in
# /usr/lib; the trigger above does that job, so the runtime package is made
# again without them (cmake/debian/DropLdconfigScripts.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/DropLdconfigScripts.cmake)
set(CPACK_TEV_RUNTIME_PACKAGE ${tev_deb_runtime})
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "secp256k1 and property feature extensions: shared libraries\n\
The tevfx libraries as shared objects: ids, hashing, text forms, the codec,\n\
secp256k1 keys, logging, the two feature extensions and the batch verifier.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${tev_deb_tool})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
  "command-line tool of the tevfx feature extensions\n\
tevfx encodes, decodes and verifies the records of the secp256k1 and\n\
property feature extensions, makes and uses key files and signs spends.")

set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${tev_runtime_dependency}")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${tev_deb_python})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for one Python version (that of the shared tree).
load_cache(${TEV_PACKAGE_SHARED_BUILD} READ_WITH_PREFIX tev_shared_ Python3_EXECUTABLE)
set(tev_python_depends "")
if(tev_shared_Python3_EXECUTABLE)
  execute_process(COMMAND ${tev_shared_Python3_EXECUTABLE} -c
      "import sys; v = sys.version_info; print(f'{v[0]}.{v[1]};{v[0]}.{v[1] + 1}')"
    OUTPUT_VARIABLE tev_python_versions OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  list(GET tev_python_versions 0 tev_python_this)
  list(GET tev_python_versions 1 tev_python_next)
  set(tev_python_depends ", python3 (>= ${tev_python_this}~), python3 (<< ${tev_python_next})")
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${tev_runtime_dependency}${tev_python_depends}")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "secp256k1 and property feature extensions: Python module\n\
The module tevfx: keys, addresses, the records of both extensions with\n\
their binary and JSON forms, verification, spend files and key files, with\n\
type stubs (py.typed); python3 -m tevfx runs the read-only jobs of the tool.")

include(CPack)

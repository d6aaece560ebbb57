# Debian packages (CPack's DEB generator), made from the static build that
# includes this file (`cmake --build <dir> --target package`, or `cpack` in
# <dir>):
#   libtevfx-dev  install component "dev": the static libraries, the public
#                 headers, the CMake package and the pkg-config files;
#   libtevfx0.1   install component "runtime" of a second, shared build
#                 (BUILD_SHARED_LIBS=ON, e.g. the `shared` preset): the shared
#                 libraries;
#   tevfx         install component "tool": the command-line tool (linked
#                 statically against the libraries), its manual page and bash
#                 completion.
# TEV_PACKAGE_SHARED_BUILD names the shared build tree (built beforehand);
# without one, the runtime package is left out. Each package carries the MIT licence
# as /usr/share/doc/<package>/copyright (installed in every build).
set(tev_deb_dev libtevfx-dev)
# The runtime package is named after the SONAME's version: major and minor
# before 1.0, the major version from then on.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(tev_deb_runtime libtevfx${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(tev_deb_runtime libtevfx${PROJECT_VERSION_MAJOR})
endif()
set(tev_deb_tool tevfx)

# The copyright file in Debian's machine-readable form, the licence text
# indented as a field's continuation lines (an empty line as " .").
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
foreach(component IN ITEMS dev runtime tool)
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

# Which build tree installs which component: "dev" and "tool" from this one,
# "runtime" from the shared one.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};tevfx;static;/")
set(CPACK_COMPONENTS_STATIC dev tool)
set(CPACK_COMPONENTS_ALL dev tool)
if(EXISTS ${TEV_PACKAGE_SHARED_BUILD}/CMakeCache.txt)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${TEV_PACKAGE_SHARED_BUILD};tevfx;shared;/")
  set(CPACK_COMPONENTS_SHARED runtime)
  list(APPEND CPACK_COMPONENTS_ALL runtime)
else()
  message(STATUS "Debian packages: no shared build at ${TEV_PACKAGE_SHARED_BUILD}; "
    "${tev_deb_runtime} is left out (set TEV_PACKAGE_SHARED_BUILD)")
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${tev_deb_dev})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# What a host that builds against the static libraries links as well.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libsecp256k1-dev, libcrypto++-dev, libgmp-dev, libsodium-dev, libfmt-dev, libspdlog-dev, nlohmann-json3-dev (>= 3.10), libtbb-dev, pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "secp256k1 and property feature extensions: development files\n\
The static libraries of tevfx, its public C++ headers, the CMake package\n\
(find_package(tevfx CONFIG)) and the pkg-config files tevfx and tevfx-batch.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${tev_deb_runtime})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The loader's cache is refreshed by dpkg's trigger.
file(WRITE ${PROJECT_BINARY_DIR}/debian/runtime/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${TEV_PACKAGE_SHARED_BUILD}/tev)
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

include(CPack)

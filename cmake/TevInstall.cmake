# Install rules: the subsystem libraries and their public headers (under
# include/tev/...), with a CMake package (tevfx::<target>, one component per
# library) and a pkg-config file. Nothing else: no test scaffolding, no
# internal headers, and neither the conformance programs nor tev-bench, which
# build and run from the tree.
#
# Every library made with tev_subsystem() (tev/CMakeLists.txt) is installed,
# is a component of the package and is linked by tevfx.pc (or by a
# pkg-config file of its own, below); the dependencies the package finds for
# its users are those the libraries link. A new library joins by being a
# tev_subsystem() and nothing else.
#
# Install components (the Debian packages, cmake/TevPackaging.cmake):
# "runtime" the shared libraries, "dev" everything to build against them, and
# "tool" (tools/tevfx) the command-line tool.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(tev_installed_targets GLOBAL PROPERTY TEV_LAYER_TARGETS)
# A shared library finds the others in its own directory
# (cmake/TevInstallLayout.cmake gives the programs theirs).
if(BUILD_SHARED_LIBS)
  set_target_properties(${tev_installed_targets} PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

install(TARGETS ${tev_installed_targets}
  EXPORT tevfxTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)

# The public headers only (cmake/TevHeaders.cmake).
tev_public_headers(tev_installed_headers)
foreach(header IN LISTS tev_installed_headers)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/tev/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tev/${dir} COMPONENT dev)
endforeach()

foreach(header IN LISTS TEV_GENERATED_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${TEV_GENERATED_INCLUDE_DIR}/tev/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tev/${dir} COMPONENT dev)
endforeach()

# Each build installs its own flavour of the targets, shared or static, so
# that a prefix (or the Debian development package) can hold both;
# tevfxConfig.cmake takes the shared one unless asked for the static one.
if(BUILD_SHARED_LIBS)
  set(tev_flavour shared)
else()
  set(tev_flavour static)
endif()
install(EXPORT tevfxTargets
  NAMESPACE tevfx::
  FILE tevfxTargets-${tev_flavour}.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tevfx
  COMPONENT dev)

# What the libraries link outside the project: imported targets of CMake
# packages (fmt::fmt: the package fmt) and of pkg-config modules
# (PkgConfig::GMP, found by pkg_check_modules(GMP ...)). Private links count
# too, in both flavours: a static library's users link them, and the shared
# and static builds write the same package and pkg-config files, so that
# one development package can carry both flavours.
function(tev_dependencies_of targets out)
  set(dependencies "")
  foreach(target IN LISTS targets)
    get_target_property(links ${target} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" link "${link}")
      if(link MATCHES "::" AND NOT link MATCHES "^tevfx::" AND NOT link IN_LIST dependencies)
        list(APPEND dependencies ${link})
      endif()
    endforeach()
  endforeach()
  set(${out} ${dependencies} PARENT_SCOPE)
endfunction()

# The pkg-config modules of `dependencies`: that of PkgConfig::<NAME>, and
# for a CMake package the module named as its target (fmt, tbb) or as the
# package (nlohmann_json), where there is one.
function(tev_pkgconfig_modules dependencies out)
  set(modules "")
  foreach(dependency IN LISTS dependencies)
    string(REGEX MATCH "^[^:]+" package ${dependency})
    string(REGEX REPLACE "^[^:]+::" "" name ${dependency})
    if(package STREQUAL "PkgConfig")
      list(APPEND modules ${${name}_MODULE_NAME})
      continue()
    endif()
    string(TOLOWER ${package} lower)
    foreach(module IN ITEMS ${name} ${package} ${lower})
      execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --exists ${module} RESULT_VARIABLE missing)
      if(NOT missing)
        list(APPEND modules ${module})
        break()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES modules)
  set(${out} ${modules} PARENT_SCOPE)
endfunction()

tev_dependencies_of("${tev_installed_targets}" tev_dependencies)

# The lines of the package file that find them again (each sets
# <name>_FOUND, which the package file checks).
set(TEV_PACKAGE_FIND_DEPENDENCIES "")
set(TEV_PACKAGE_DEPENDENCY_NAMES "")
foreach(dependency IN LISTS tev_dependencies)
  string(REGEX MATCH "^[^:]+" package ${dependency})
  string(REGEX REPLACE "^[^:]+::" "" name ${dependency})
  if(package STREQUAL "PkgConfig")
    if(NOT "PkgConfig" IN_LIST TEV_PACKAGE_DEPENDENCY_NAMES)
      string(APPEND TEV_PACKAGE_FIND_DEPENDENCIES "find_package(PkgConfig QUIET)\n")
      list(APPEND TEV_PACKAGE_DEPENDENCY_NAMES PkgConfig)
    endif()
    string(APPEND TEV_PACKAGE_FIND_DEPENDENCIES
      "pkg_check_modules(${name} QUIET IMPORTED_TARGET ${${name}_MODULE_NAME})\n")
    list(APPEND TEV_PACKAGE_DEPENDENCY_NAMES ${name})
  elseif(NOT package IN_LIST TEV_PACKAGE_DEPENDENCY_NAMES)
    string(APPEND TEV_PACKAGE_FIND_DEPENDENCIES "find_package(${package} QUIET)\n")
    list(APPEND TEV_PACKAGE_DEPENDENCY_NAMES ${package})
  endif()
endforeach()

# The components: every library, by its name in the package.
set(TEV_PACKAGE_COMPONENTS "")
foreach(target IN LISTS tev_installed_targets)
  get_target_property(name ${target} EXPORT_NAME)
  list(APPEND TEV_PACKAGE_COMPONENTS ${name})
endforeach()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tevfxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tevfxConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tevfx)
# The README's rule: before 1.0 each minor version is incompatible with the
# others, from 1.0 on each major version.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(tev_compatibility SameMinorVersion)
else()
  set(tev_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tevfxConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY ${tev_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/tevfxConfig.cmake ${PROJECT_BINARY_DIR}/tevfxConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tevfx
  COMPONENT dev)

# tevfx.pc links every library, the highest first (each links only those
# declared before it), except each library tev_<name> that has a file of its
# own, cmake/tevfx-<name>.pc.in (e.g. the batch verifier, so that tevfx.pc
# does not bring in oneTBB); that file is configured and installed beside it.
# The prefix as seen from the pkg-config directory (lib/pkgconfig, or
# lib/<multiarch>/pkgconfig when packaging), so that an install can move.
file(RELATIVE_PATH TEV_PKGCONFIG_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(tev_pc_targets "")
set(TEV_PKGCONFIG_LIBS "")
foreach(target IN LISTS tev_installed_targets)
  get_target_property(name ${target} EXPORT_NAME)
  set(own ${PROJECT_SOURCE_DIR}/cmake/tevfx-${name}.pc.in)
  if(EXISTS ${own})
    configure_file(${own} ${PROJECT_BINARY_DIR}/tevfx-${name}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/tevfx-${name}.pc
      DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
    continue()
  endif()
  list(APPEND tev_pc_targets ${target})
  get_target_property(output ${target} OUTPUT_NAME)
  if(NOT output)
    set(output ${target})
  endif()
  string(PREPEND TEV_PKGCONFIG_LIBS " -l${output}")
endforeach()
string(STRIP "${TEV_PKGCONFIG_LIBS}" TEV_PKGCONFIG_LIBS)
tev_dependencies_of("${tev_pc_targets}" tev_pc_dependencies)
tev_pkgconfig_modules("${tev_pc_dependencies}" TEV_PKGCONFIG_REQUIRES)
list(JOIN TEV_PKGCONFIG_REQUIRES " " TEV_PKGCONFIG_REQUIRES)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tevfx.pc.in ${PROJECT_BINARY_DIR}/tevfx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tevfx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# The check of the installed headers (cmake/CheckHeaders.cmake): the licence
# line and visibility pragmas of each, and each compiled on its own with
# strict warnings by GCC and by clang-19, with -I as pkg-config gives it. The
# compiling runs only in the plain static build (the header text is the same
# in every build); each compiler's objects are kept in the build tree, so a
# rerun compiles only what changed.
if(TEV_BUILD_TESTS)
  set(tev_header_list ${PROJECT_BINARY_DIR}/tev_installed_headers.txt)
  set(content "")
  foreach(header IN LISTS tev_installed_headers TEV_GENERATED_HEADERS)
    string(APPEND content "tev/${header}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${tev_header_list} CONTENT "${content}")
  set(check_headers ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}
    -DGENERATED=${TEV_GENERATED_INCLUDE_DIR} -DHEADERS=${tev_header_list})
  add_test(NAME public_headers_rules COMMAND ${check_headers} -P ${PROJECT_SOURCE_DIR}/cmake/CheckHeaders.cmake)
  add_test(NAME public_headers_rules_refuses_unmarked
    COMMAND ${check_headers} -DPLANT=tev/planted.h -P ${PROJECT_SOURCE_DIR}/cmake/CheckHeaders.cmake)
  set_tests_properties(public_headers_rules public_headers_rules_refuses_unmarked PROPERTIES LABELS unit)
  set_tests_properties(public_headers_rules_refuses_unmarked PROPERTIES PASS_REGULAR_EXPRESSION
    "tev/planted.h: an installed header's first line is `// SPDX-License-Identifier: MIT`: add it.*tev/planted.h: an installed header declares its contents between")

  if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize|-m32" AND NOT BUILD_SHARED_LIBS)
    tev_dependencies_of("${tev_installed_targets}" tev_all_dependencies)
    tev_pkgconfig_modules("${tev_all_dependencies}" tev_all_modules)
    execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --cflags ${tev_all_modules}
      OUTPUT_VARIABLE tev_dependency_cflags OUTPUT_STRIP_TRAILING_WHITESPACE)
    find_program(TEV_GXX NAMES g++-12 g++)
    find_program(TEV_CLANGXX clang++-19)
    foreach(compiler IN ITEMS gcc clang)
      set(cxx ${TEV_GXX})
      if(compiler STREQUAL "clang")
        set(cxx ${TEV_CLANGXX})
      endif()
      if(NOT cxx)
        message(STATUS "public_headers_${compiler}: no compiler found; the check is left out")
        continue()
      endif()
      add_test(NAME public_headers_${compiler}
        COMMAND ${check_headers} -DCXX=${cxx} -DWORK=${PROJECT_BINARY_DIR}/header-check/${compiler}
                "-DEXTRA=${tev_dependency_cflags}" -P ${PROJECT_SOURCE_DIR}/cmake/CheckHeaders.cmake)
      set_tests_properties(public_headers_${compiler} PROPERTIES LABELS headers TIMEOUT 900)
    endforeach()
  endif()
endif()

# Install rules: the subsystem libraries and their public headers (under
# include/tev/...), with a CMake package (tevfx::<target>) and a pkg-config
# file. Nothing else: no test scaffolding, no internal headers, and neither
# the conformance programs nor tev-bench, which build and run from the tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(tev_installed_targets "")
foreach(lib tev_foundation tev_serialization tev_crypto tev_keystore tev_log tev_secp256k1fx tev_propertyfx
    tev_batch)
  if(TARGET ${lib})
    list(APPEND tev_installed_targets ${lib})
  endif()
endforeach()

install(TARGETS ${tev_installed_targets}
  EXPORT tevfxTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The public headers only (cmake/TevHeaders.cmake).
tev_public_headers(tev_installed_headers)
foreach(header IN LISTS tev_installed_headers)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/tev/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tev/${dir})
endforeach()

foreach(header IN LISTS TEV_GENERATED_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${TEV_GENERATED_INCLUDE_DIR}/tev/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tev/${dir})
endforeach()

install(EXPORT tevfxTargets
  NAMESPACE tevfx::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tevfx)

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
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tevfx)

configure_file(${PROJECT_SOURCE_DIR}/cmake/tevfx.pc.in ${PROJECT_BINARY_DIR}/tevfx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tevfx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The batch verifier has a file of its own, so that tevfx.pc does not bring
# in oneTBB.
if(TARGET tev_batch)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/tevfx-batch.pc.in ${PROJECT_BINARY_DIR}/tevfx-batch.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tevfx-batch.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

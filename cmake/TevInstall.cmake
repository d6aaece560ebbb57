# Install rules: public headers under include/tev/..., the subsystem libraries
# with a CMake package (tevfx::<target>) and a pkg-config file, the two
# conformance programs and tev-bench.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(tev_installed_targets "")
foreach(lib tev_foundation tev_serialization tev_crypto tev_log tev_secp256k1fx tev_propertyfx)
  if(TARGET ${lib})
    list(APPEND tev_installed_targets ${lib})
  endif()
endforeach()

install(TARGETS ${tev_installed_targets}
  EXPORT tevfxTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Headers of the library, without tests, the conformance programs' sources and
# the headers that only the library's own sources include.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tev/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tev
  FILES_MATCHING PATTERN "*.h"
  PATTERN "suite" EXCLUDE
  REGEX "/(test_util|testing_util|test_sink)\\.h$" EXCLUDE
  REGEX "/crypto/secp256k1/(ext|context|wipe)\\.h$" EXCLUDE
  REGEX "/crypto/cb58/base58\\.h$" EXCLUDE
  REGEX "/(ids|utils/formatting)/hex\\.h$" EXCLUDE
  REGEX "/log/entry\\.h$" EXCLUDE)

foreach(program secp-fx-suite property-fx-suite tev-bench)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(EXPORT tevfxTargets
  NAMESPACE tevfx::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tevfx)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tevfxConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tevfxConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tevfx)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tevfxConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tevfxConfig.cmake ${PROJECT_BINARY_DIR}/tevfxConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tevfx)

configure_file(${PROJECT_SOURCE_DIR}/cmake/tevfx.pc.in ${PROJECT_BINARY_DIR}/tevfx.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tevfx.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Where an install puts things, and how installed programs find the shared
# libraries.
#
# TEV_PACKAGING=ON is the Debian packages' build (scripts/build-debs.sh): the
# prefix is /usr, so that the libraries go into the multiarch directory
# (lib/x86_64-linux-gnu), and the files only a Debian package carries (its
# copyright file and Debian changelog) are installed too. A plain install
# carries neither.
option(TEV_PACKAGING "Install for the Debian packages (prefix /usr, multiarch libdir, Debian files)" OFF)
if(TEV_PACKAGING)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
  # Programs are linked with their installed run path at once: rewriting a
  # build-tree path at install leaves its length behind, so two trees in
  # directories of different lengths would make different packages.
  set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
endif()
include(GNUInstallDirs)

# In a shared build every installed program looks for the libraries relative
# to itself ($ORIGIN/../lib), so that an install runs from any prefix without
# LD_LIBRARY_PATH; the libraries find each other beside themselves
# (cmake/TevInstall.cmake). The build tree keeps CMake's own absolute paths.
if(BUILD_SHARED_LIBS)
  file(RELATIVE_PATH tev_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_RPATH "$ORIGIN/${tev_bin_to_lib}")
endif()

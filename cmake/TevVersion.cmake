# The project version (project() in CMakeLists.txt) is the one source of the
# version: this writes it into the public header tev/version.h, which every
# library target's include path reaches in the build tree and which is
# installed with the other public headers. The tool prints it for --version.
set(TEV_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${TEV_GENERATED_INCLUDE_DIR}/tev/version.h @ONLY)

# The ABI version in the shared libraries' SONAME (libtev_foundation.so.0.1):
# before 1.0 each minor version is incompatible with the others, so the
# SONAME carries major and minor; from 1.0 on the major version alone.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(TEV_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
else()
  set(TEV_SOVERSION ${PROJECT_VERSION_MAJOR})
endif()

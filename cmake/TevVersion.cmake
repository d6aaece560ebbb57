# The project version (project() in CMakeLists.txt) is the one source of the
# version: this writes it into the public header tev/version.h, which every
# library target's include path reaches in the build tree and which is
# installed with the other public headers. The tool prints it for --version.
set(TEV_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
  ${TEV_GENERATED_INCLUDE_DIR}/tev/version.h @ONLY)

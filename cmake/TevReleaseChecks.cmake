# Checks of what is released rather than of the code:
# - presets: every preset that builds for use is optimised
#   (cmake/CheckPresets.cmake);
# - in a shared build, the tree installed into a fresh prefix runs from
#   there: the tool starts and the README's worked example (the 2-of-3
#   custody included) passes against the installed copy.
if(NOT TEV_BUILD_TESTS)
  return()
endif()

set(tev_check_presets ${CMAKE_COMMAND} -DPRESETS=${PROJECT_SOURCE_DIR}/CMakePresets.json)
add_test(NAME presets_optimised COMMAND ${tev_check_presets} -P ${PROJECT_SOURCE_DIR}/cmake/CheckPresets.cmake)
add_test(NAME presets_optimised_refuses_unset
  COMMAND ${tev_check_presets} -DPLANT=planted -P ${PROJECT_SOURCE_DIR}/cmake/CheckPresets.cmake)
set_tests_properties(presets_optimised presets_optimised_refuses_unset PROPERTIES LABELS unit)
set_tests_properties(presets_optimised_refuses_unset PROPERTIES PASS_REGULAR_EXPRESSION
  "preset planted: no build type")

if(BUILD_SHARED_LIBS AND TARGET tevfx AND TARGET tevfx_test)
  set(tev_fresh_prefix ${PROJECT_BINARY_DIR}/installed-check)
  add_test(NAME installed_tool_runs
    COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DPREFIX=${tev_fresh_prefix}
            -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/CheckInstalledTool.cmake)
  add_test(NAME installed_tool_readme_example
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH TEVFX_TOOL=${tev_fresh_prefix}/bin/tevfx
            $<TARGET_FILE:tevfx_test> --gtest_filter=ReadmeExampleTest.*)
  set_tests_properties(installed_tool_runs PROPERTIES FIXTURES_SETUP tev_installed RESOURCE_LOCK tev_installed_prefix)
  set_tests_properties(installed_tool_readme_example PROPERTIES FIXTURES_REQUIRED tev_installed
    RESOURCE_LOCK tev_installed_prefix)
  set_tests_properties(installed_tool_runs installed_tool_readme_example PROPERTIES LABELS install)
endif()

# Runs PROGRAM --gtest_list_tests and requires its listing to be exactly the
# 25 names of EXPECTED (one per line), in order, under the package path.
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests exited with ${status}")
endif()

file(STRINGS ${EXPECTED} names)
list(LENGTH names count)
if(NOT count EQUAL 25)
  message(FATAL_ERROR "${EXPECTED} holds ${count} names, not 25")
endif()

set(want "tev/vms/propertyfx.\n")
foreach(name IN LISTS names)
  string(APPEND want "  ${name}\n")
endforeach()

if(NOT listing STREQUAL want)
  message(FATAL_ERROR "scenario listing differs from the fixed order\n--- got:\n${listing}--- want:\n${want}")
endif()

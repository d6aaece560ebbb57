# Runs `PROGRAM --gtest_list_tests` and fails unless it lists exactly one test
# suite whose tests are the names of EXPECTED (one per line), in that order.
#   cmake -DPROGRAM=<path> -DEXPECTED=<file> -P CheckScenarioList.cmake
execute_process(COMMAND ${PROGRAM} --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests exited with ${status}")
endif()

file(STRINGS ${EXPECTED} expected)

string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(names "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  elseif(line MATCHES "^  ([^ ]+)$")
    list(APPEND names ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[^ ]")
    list(APPEND suites "${line}")
  else()
    message(FATAL_ERROR "unexpected line in the listing: '${line}'")
  endif()
endforeach()

list(LENGTH suites num_suites)
if(NOT num_suites EQUAL 1)
  message(FATAL_ERROR "expected one test suite, got ${num_suites}: ${suites}")
endif()

list(LENGTH expected num_expected)
list(LENGTH names num_names)
set(i 0)
while(i LESS num_expected OR i LESS num_names)
  set(want "<none>")
  set(got "<none>")
  if(i LESS num_expected)
    list(GET expected ${i} want)
  endif()
  if(i LESS num_names)
    list(GET names ${i} got)
  endif()
  if(NOT want STREQUAL got)
    math(EXPR position "${i} + 1")
    message(FATAL_ERROR
      "scenario ${position}: listed '${got}', expected '${want}' "
      "(${num_names} listed, ${num_expected} expected)")
  endif()
  math(EXPR i "${i} + 1")
endwhile()
message(STATUS "${num_names} scenarios listed in order")

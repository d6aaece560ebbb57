# The weight of the installed headers: each header alone, preprocessed by GCC
# with the include flags pkg-config gives (cmake/header_weight.py), must stay
# within its recorded budget of lines (cmake/header-budgets.txt). What a
# header reads, every host file that includes it compiles, so a heavy include
# that creeps into a public header fails this test instead of slowing every
# build down unnoticed. Needs the header list and the dependencies' flags of
# the header check (cmake/TevInstall.cmake), and runs where that one does.
if(TEV_BUILD_TESTS AND TEV_GXX AND NOT CMAKE_CXX_FLAGS MATCHES "sanitize|-m32"
   AND NOT BUILD_SHARED_LIBS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(tev_weigh_headers ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/header_weight.py
    --cxx ${TEV_GXX}
    "--flags=-I${PROJECT_SOURCE_DIR} -I${TEV_GENERATED_INCLUDE_DIR} ${tev_dependency_cflags}"
    --headers ${tev_header_list} --budgets ${PROJECT_SOURCE_DIR}/cmake/header-budgets.txt)
  add_test(NAME public_headers_weight COMMAND ${tev_weigh_headers})
  # The light error header given one heavy standard include must fail.
  add_test(NAME public_headers_weight_refuses_heavy
    COMMAND ${tev_weigh_headers} --plant "tev/errors/error.h:<regex>")
  set_tests_properties(public_headers_weight public_headers_weight_refuses_heavy
    PROPERTIES LABELS headers)
  set_tests_properties(public_headers_weight_refuses_heavy PROPERTIES PASS_REGULAR_EXPRESSION
    "tev/errors/error.h: [0-9]+ preprocessed lines, over its budget of [0-9]+")
endif()

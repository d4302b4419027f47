# kelm_add_test(<name> SOURCES <files...> LIBS <targets...>)
#
# One GoogleTest executable, registered with CTest as one test. The test main
# (gtest_main) is linked before the project's libraries so that it, and not
# the `main` inside IRAF's libf2c.a, is the program entry.
function(kelm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(_env "ASAN_OPTIONS=detect_leaks=0" "KELM_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${_env}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

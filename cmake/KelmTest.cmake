# kelm_add_test(<name> SOURCES <files...> LIBS <targets...> [ENV <vars...>]
#               [CASES <suffixes...>])
#
# One GoogleTest executable, registered with CTest as one test; with CASES,
# as one test per case instead (<name>_<case>, running the tests whose
# names end in /<case>: the instances of a parameterized suite), so that a
# long program runs its cases side by side. The test main (gtest_main) is
# linked before the project's libraries so that it, and not the `main`
# inside IRAF's libf2c.a, is the program entry.
function(kelm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;CASES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS})
  set(_env "ASAN_OPTIONS=detect_leaks=0" "KELM_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  if(T_CASES)
    set(_tests)
    foreach(_case IN LISTS T_CASES)
      add_test(NAME ${name}_${_case} COMMAND ${name} --gtest_filter=*/${_case})
      list(APPEND _tests ${name}_${_case})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(_tests ${name})
  endif()
  set_tests_properties(${_tests} PROPERTIES
    ENVIRONMENT "${_env}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

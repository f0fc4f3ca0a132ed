# GoogleTest from the sources that Debian's googletest package ships, so that the same tests build
# for every target, and a helper that adds one test executable.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)  # no test uses GoogleMock
add_subdirectory(${VEXO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Test code (GoogleTest and the test programs) is compiled without optimisation and with line
# tables only, which builds it several times faster; the library code under test keeps the
# build's own flags, as shipped.
set(VEXO_TEST_CODE_OPTIONS -O0 -g1)
foreach(t gtest gtest_main)
  target_compile_options(${t} PRIVATE ${VEXO_TEST_CODE_OPTIONS})
endforeach()

# vexo_add_test(NAME SOURCES file... LIBS lib...): a GoogleTest executable run as one ctest test.
# Tests run from their build folder; VEXO_TEST_TMPDIR is a scratch folder of their own.
function(vexo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${VEXO_TEST_CODE_OPTIONS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR})
  set(tmp ${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
  file(MAKE_DIRECTORY ${tmp})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "VEXO_TEST_TMPDIR=${tmp}"
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

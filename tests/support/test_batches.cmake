# How the GoogleTest programs' tests are registered with CTest: a suite to a process (see
# test_batches.py), not a test to one. It takes the place of GoogleTest's gtest_discover_tests,
# so that every test program, those to come included, is registered the same way; of that
# function's options it takes DISCOVERY_TIMEOUT, WORKING_DIRECTORY and PROPERTIES, and refuses
# the others rather than pass over them.
#
# PELORIN_TESTS_PER_PROCESS: the most tests one process runs; a longer suite is run in parts.
# The parts keep a long suite from running on alone at the end of the run, and each holds
# enough tests that the process's start is a small share of its time.
set(PELORIN_TESTS_PER_PROCESS 12 CACHE STRING "Most tests of a suite run in one test process")
# PELORIN_LONGEST_TEST_PROCESS: a suite whose last whole run took longer (by the times kept in
# tests/ctest-costs.txt) is run in parts of about that many seconds, so that a few long suites
# of few tests each end with the rest of the run instead of running on alone after it.
set(PELORIN_LONGEST_TEST_PROCESS 50 CACHE STRING "Seconds a test process should take at most, by the kept times")
set(PELORIN_TEST_BATCHES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/test_batches.py)
set(PELORIN_TEST_COSTS ${CMAKE_CURRENT_LIST_DIR}/../ctest-costs.txt)
cmake_path(NORMAL_PATH PELORIN_TEST_COSTS)

function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISCOVERY_TIMEOUT;WORKING_DIRECTORY" "PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "gtest_discover_tests(${target}): not taken here: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches.cmake)
  # Listed again whenever the program is linked again, as GoogleTest's own function does, and
  # linked again when the script or the kept times change.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PELORIN_TEST_BATCHES_SCRIPT} ${PELORIN_TEST_COSTS})
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${Python3_EXECUTABLE} ${PELORIN_TEST_BATCHES_SCRIPT} $<TARGET_FILE:${target}> ${tests_file}
            ${arg_WORKING_DIRECTORY} ${arg_DISCOVERY_TIMEOUT} ${PELORIN_TESTS_PER_PROCESS} ${PELORIN_TEST_COSTS}
            ${PELORIN_LONGEST_TEST_PROCESS} ${arg_PROPERTIES}
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS \"${tests_file}\")\n  include(\"${tests_file}\")\nelse()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

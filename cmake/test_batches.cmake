# The cases of a GoogleTest program of a cross build as CTest tests in
# batches: up to SV_TEST_BATCH_SIZE cases of one suite in one process. Under
# Wine every process start costs a second or more (a Qt program loads and
# maps its DLLs, the windows platform enumerates the fonts), which a case of
# its own would pay each time. A batch that fails runs again as a whole
# (CTest's --repeat); its XML report (<results dir>/<program>/<batch>.xml)
# tells the cases apart, which scripts/windows-test-counts sums up.
#
# A program's target property SV_TEST_BATCH_SIZE sets its own batch size, and
# SV_TEST_BATCH_TIMEOUT the seconds a batch of it may take (CTest's --timeout
# otherwise).
#
# The cases can only be listed under the emulator, which the test stage
# prepares: they are listed when CTest runs, again once the program changed.

set(SV_TEST_BATCH_SIZE 16 CACHE STRING "Cases of a suite in one test process of a cross build")
set(SV_TEST_RESULTS_DIR "${CMAKE_BINARY_DIR}/test-results" CACHE PATH
    "Where the batches of a cross build write their XML reports")
set(sv_test_batches_script "${CMAKE_CURRENT_LIST_FILE}")

# sv_test_batches(<target> [RUN_SERIAL] [ENVIRONMENT <NAME=value>...])
function(sv_test_batches target)
  cmake_parse_arguments(ARG "RUN_SERIAL" "" "ENVIRONMENT" ${ARGN})
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches")
  # A Windows program takes a path without a drive for one relative to its
  # working folder; Wine's drive Z: is the machine's root.
  set(results_dir "${SV_TEST_RESULTS_DIR}/${target}")
  if(WIN32)
    set(results_dir "Z:${results_dir}")
  endif()
  string(CONCAT content
    "include([==[${sv_test_batches_script}]==])\n"
    "sv_add_test_batches(\n"
    "  PROGRAM [==[${target}]==]\n"
    "  EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
    "  EMULATOR [==[${emulator}]==]\n"
    "  BATCH_SIZE [==[$<IF:$<BOOL:$<TARGET_PROPERTY:${target},SV_TEST_BATCH_SIZE>>,"
    "$<TARGET_PROPERTY:${target},SV_TEST_BATCH_SIZE>,${SV_TEST_BATCH_SIZE}>]==]\n"
    "  RESULTS_DIR [==[${results_dir}]==]\n"
    "  ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]\n"
    "  RUN_SERIAL [==[${ARG_RUN_SERIAL}]==]\n"
    "  TIMEOUT [==[$<TARGET_PROPERTY:${target},SV_TEST_BATCH_TIMEOUT>]==]\n"
    "  TESTS_FILE [==[${base}_tests.cmake]==])\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# At CTest's start: lists the cases when the program is newer than the list,
# writes a test for each batch to TESTS_FILE and includes it.
function(sv_add_test_batches)
  cmake_parse_arguments(ARG "" "PROGRAM;EXECUTABLE;BATCH_SIZE;RESULTS_DIR;RUN_SERIAL;TIMEOUT;TESTS_FILE"
                        "EMULATOR;ENVIRONMENT" ${ARGN})
  if(NOT EXISTS "${ARG_EXECUTABLE}")
    add_test("${ARG_PROGRAM}_NOT_BUILT" "${ARG_PROGRAM}_NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${ARG_TESTS_FILE}" OR NOT "${ARG_TESTS_FILE}" IS_NEWER_THAN "${ARG_EXECUTABLE}")
    execute_process(COMMAND ${ARG_EMULATOR} "${ARG_EXECUTABLE}" --gtest_list_tests
                    OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
    if(NOT status EQUAL 0)
      # The failure shows as a test that runs the listing again.
      add_test("${ARG_PROGRAM}:list" ${ARG_EMULATOR} "${ARG_EXECUTABLE}" --gtest_list_tests)
      return()
    endif()
    # "Suite." at the line's start, then "  Case" for each of its cases;
    # "  # GetParam() = ..." comments follow parameterised names.
    string(REPLACE "\r" "" listing "${listing}")
    string(REPLACE ";" "\\;" listing "${listing}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(suite "")
    set(batch "")
    set(count 0)
    set(index 0)
    set(tests "")
    macro(sv_flush_batch)
      if(count GREATER 0)
        math(EXPR index "${index} + 1")
        # "ui_tests:Select#1"; a skipped case leaves its batch passed.
        string(REGEX REPLACE "\\.$" "#${index}" name "${ARG_PROGRAM}:${suite}")
        string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" file_name "${suite}${index}")
        string(APPEND tests
          "add_test([==[${name}]==] ${ARG_EMULATOR} [==[${ARG_EXECUTABLE}]==] "
          "[==[--gtest_filter=${batch}]==] "
          "[==[--gtest_output=xml:${ARG_RESULTS_DIR}/${file_name}.xml]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${ARG_ENVIRONMENT}]==]")
        if(ARG_RUN_SERIAL)
          string(APPEND tests " RUN_SERIAL TRUE")
        endif()
        if(ARG_TIMEOUT)
          string(APPEND tests " TIMEOUT ${ARG_TIMEOUT}")
        endif()
        string(APPEND tests ")\n")
        set(batch "")
        set(count 0)
      endif()
    endmacro()
    foreach(line IN LISTS lines)
      string(REGEX REPLACE " *#.*" "" line "${line}")
      if(line MATCHES "^([^ ]+\\.)$")
        set(next_suite "${CMAKE_MATCH_1}")
        sv_flush_batch()
        set(suite "${next_suite}")
        set(index 0)
      elseif(line MATCHES "^  ([^ ]+)$")
        set(case "${CMAKE_MATCH_1}")
        if(case MATCHES "^DISABLED_")
          continue()
        endif()
        if(count EQUAL ARG_BATCH_SIZE)
          sv_flush_batch()
        endif()
        if(count GREATER 0)
          string(APPEND batch ":")
        endif()
        string(APPEND batch "${suite}${case}")
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    sv_flush_batch()
    file(WRITE "${ARG_TESTS_FILE}" "${tests}")
  endif()
  include("${ARG_TESTS_FILE}")
endfunction()

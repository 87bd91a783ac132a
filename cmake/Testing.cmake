include(GoogleTest)

# rq6_add_test(<name> SOURCES ... [LIBS ...]): one GoogleTest executable, each test case a CTest test.
# Qt widget tests run on the offscreen platform; nothing in the suite needs a display unless it starts Xvfb itself.
function(rq6_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # SERIAL: tests that drive thousands of loopback peers measure the tool at scale, not how it shares a machine
  # with the rest of the suite; they run alone so a loaded machine cannot push single calls past their deadlines.
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  # The listing runs when CTest starts, one program after another; on a loaded machine a program that loads PCL,
  # VTK and Qt can take far longer than CMake's default 5 s to list its tests, and one slow listing ends the whole run.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RQ6_BIN_DIR=${CMAKE_BINARY_DIR}/bin" TIMEOUT ${ARG_TIMEOUT}
               RUN_SERIAL ${serial})
endfunction()

# rq6_add_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable under bench/; never run by CTest.
function(rq6_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

include(GoogleTest)

# The tests' own code is optimised lightly: the code under test keeps the build type's flags in its libraries, and
# -O1 compiles a test unit a tenth to a quarter faster than -O2 while keeping the checks' speed (GoogleTest's
# macros and the fixtures do little work of their own).
function(rq6_optimise_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
endfunction()

# rq6_add_test(<name> SOURCES ... [LIBS ...]): one GoogleTest executable, each test case a CTest test.
# Qt widget tests run on the offscreen platform; nothing in the suite needs a display unless it starts Xvfb itself.
# A test support source shared by many test programs (see rq6_share_test_source) is linked from its one object
# library instead of being compiled again for each program that lists it.
function(rq6_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  get_property(shared_sources GLOBAL PROPERTY RQ6_SHARED_TEST_SOURCES)
  get_property(shared_targets GLOBAL PROPERTY RQ6_SHARED_TEST_TARGETS)
  set(own_sources "")
  set(shared_links "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(FIND shared_sources "${path}" at)
    if(at EQUAL -1)
      list(APPEND own_sources "${source}")
    else()
      list(GET shared_targets ${at} target)
      list(APPEND shared_links ${target})
    endif()
  endforeach()
  add_executable(${name} ${own_sources})
  target_link_libraries(${name} PRIVATE ${shared_links} ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                                        Threads::Threads)
  # Test helpers of every folder are included from the top of the test tree ("support/ClosedPort.h").
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  rq6_optimise_test_code(${name})
  set_property(TARGET ${name} PROPERTY RQ6_TEST TRUE)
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
  # The listing runs right after each program links, beside the rest of the build, not one program after another
  # when CTest starts. On a loaded machine a program that loads PCL and Qt can take far longer than CMake's default
  # 5 s to list its tests, and one slow listing fails the build.
  set_target_properties(${name} PROPERTIES RQ6_TEST_TIMEOUT ${ARG_TIMEOUT} RQ6_TEST_SERIAL ${serial})
  rq6_discover_tests(${name} "" "")
endfunction()

function(rq6_discover_tests name prefix environment)
  get_target_property(timeout ${name} RQ6_TEST_TIMEOUT)
  get_target_property(serial ${name} RQ6_TEST_SERIAL)
  gtest_discover_tests(${name}
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    TEST_PREFIX "${prefix}"
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RQ6_BIN_DIR=${CMAKE_BINARY_DIR}/bin${environment}"
               TIMEOUT ${timeout} RUN_SERIAL ${serial})
endfunction()

# rq6_add_test_run(<program> PREFIX <prefix> ENVIRONMENT <name=value>...): every test of a program of rq6_add_test
# once more, named <prefix>Suite.Test, with more in its environment. A setting the program reads once per process is
# so tried both ways from one build of the program rather than two.
function(rq6_add_test_run name)
  cmake_parse_arguments(ARG "" "PREFIX" "ENVIRONMENT" ${ARGN})
  set(environment "")
  foreach(item IN LISTS ARG_ENVIRONMENT)
    string(APPEND environment ";${item}")
  endforeach()
  rq6_discover_tests(${name} "${ARG_PREFIX}" "${environment}")
endfunction()

# rq6_add_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark executable under bench/; never run by CTest.
function(rq6_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# rq6_share_test_source(<source> [LIBS ...] [DEFINITIONS ...]): compiles a test support source once, as an object
# library that carries what it needs (LIBS, public so that each program linking it gets them too); from then on every
# rq6_add_test that lists the source links this library instead. Only for sources that every program compiles alike:
# a source whose build depends on its program's own definitions stays in SOURCES unshared.
function(rq6_share_test_source source)
  cmake_parse_arguments(ARG "" "" "LIBS;DEFINITIONS" ${ARGN})
  get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(stem "${path}" NAME_WE)
  set(target rq6testsupport_${stem})
  add_library(${target} OBJECT "${path}")
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} GTest::gtest Threads::Threads)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  rq6_optimise_test_code(${target})
  set_property(TARGET ${target} PROPERTY RQ6_TEST TRUE)
  if(ARG_DEFINITIONS)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  endif()
  set_property(GLOBAL APPEND PROPERTY RQ6_SHARED_TEST_SOURCES "${path}")
  set_property(GLOBAL APPEND PROPERTY RQ6_SHARED_TEST_TARGETS ${target})
endfunction()

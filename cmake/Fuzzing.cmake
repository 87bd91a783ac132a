# rq6_add_fuzzer(<name> SOURCES ... [LIBS ...] CORPUS <dir> DICT <file>)
#
# One fuzz target over LLVMFuzzerTestOneInput. In the fuzzing tree (RQ6_FUZZ, clang with libFuzzer, see
# scripts/fuzz.sh) it becomes the libFuzzer program fuzz-<name>; in the ordinary tree it becomes fuzz-replay-<name>,
# a plain program that feeds every file of the corpus and of the saved findings (the folder "findings" beside the
# corpus) through the same entry point, run by CTest as fuzz.<name>. A fault that a finding once showed therefore
# stays fixed in every normal test run, with or without sanitizers.
set(RQ6_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/../fuzz/ReplayMain.cpp)

function(rq6_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS;DICT;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_CORPUS OR NOT ARG_DICT)
    message(FATAL_ERROR "rq6_add_fuzzer(${name}): CORPUS and DICT are required")
  endif()
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE)
  get_filename_component(dict ${ARG_DICT} ABSOLUTE)
  get_filename_component(findings ${corpus}/../findings ABSOLUTE)

  if(RQ6_FUZZ)
    add_executable(fuzz-${name} ${ARG_SOURCES})
    target_link_libraries(fuzz-${name} PRIVATE ${ARG_LIBS})
    target_include_directories(fuzz-${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(fuzz-${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    # scripts/fuzz.sh reads one line per target: name, program, corpus, dictionary, findings.
    set_property(GLOBAL APPEND PROPERTY RQ6_FUZZ_TARGETS
                 "${name}\t$<TARGET_FILE:fuzz-${name}>\t${corpus}\t${dict}\t${findings}")
  elseif(RQ6_BUILD_TESTS)
    # The replay driver is the same for every target: compiled once, linked by each.
    if(NOT TARGET rq6fuzzreplaymain)
      add_library(rq6fuzzreplaymain OBJECT ${RQ6_FUZZ_REPLAY_MAIN})
    endif()
    add_executable(fuzz-replay-${name} ${ARG_SOURCES})
    target_link_libraries(fuzz-replay-${name} PRIVATE rq6fuzzreplaymain ${ARG_LIBS})
    target_include_directories(fuzz-replay-${name} PRIVATE ${PROJECT_SOURCE_DIR})
    set_target_properties(fuzz-replay-${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    if(NOT ARG_TIMEOUT)
      set(ARG_TIMEOUT 300)
    endif()
    add_test(NAME fuzz.${name} COMMAND fuzz-replay-${name} ${corpus} ${findings}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;RQ6_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endif()
endfunction()

# Writes the target list for scripts/fuzz.sh once every fuzz target is known.
function(rq6_write_fuzz_target_list)
  if(RQ6_FUZZ)
    get_property(lines GLOBAL PROPERTY RQ6_FUZZ_TARGETS)
    list(JOIN lines "\n" text)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.tsv CONTENT "${text}\n")
  endif()
endfunction()

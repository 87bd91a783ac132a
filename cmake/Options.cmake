option(RQ6_BUILD_TESTS "Build the test suites" ON)
option(RQ6_BUILD_BENCHMARKS "Build the benchmarks" ON)
set(RQ6_SANITIZE "" CACHE STRING "Sanitizer build for local use: empty, 'address' (address+undefined) or 'thread'")
set_property(CACHE RQ6_SANITIZE PROPERTY STRINGS "" address thread)
option(RQ6_FUZZ "Build the libFuzzer targets of fuzz/ in this tree (clang only; scripts/fuzz.sh makes such a tree)" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Units compiled against a precompiled header are cached only with these sloppiness settings (see Precompiled).
  set(rq6_ccache ${CMAKE_COMMAND} -E env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${rq6_ccache})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${rq6_ccache})
endif()

add_compile_options(-Wall -Wextra)

# Most of a unit's compile time goes to parsing the headers it shares with its neighbours (Qt Widgets, PCL, the
# generated gRPC code, GoogleTest); compiling a target's sources a few at a time as one unit parses them once per
# batch instead of once per file. Batches of sixteen keep the biggest targets spread over several cores, and a file
# that cannot share a unit with others sets SKIP_UNITY_BUILD_INCLUSION. RQ6_UNITY=OFF compiles file by file, which
# is what an edit-compile loop on one file wants.
option(RQ6_UNITY "Compile each target's sources in small batches, one unit per batch" ON)
if(RQ6_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
  # In a batch every source but the batch's own file counts as a header, so GCC would warn about each test fixture
  # in an anonymous namespace that a TEST_F derives from, as if a header had declared it.
  add_compile_options($<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
endif()

# Linking the two hundred test programs against static libraries with line tables was a sixth of the build's work
# with BFD ld; mold (or else lld) does the same links several times faster. RQ6_LINKER=default keeps the compiler's.
set(RQ6_LINKER "auto" CACHE STRING "Linker: auto (mold, else lld, else the compiler's default), mold, lld or default")
set_property(CACHE RQ6_LINKER PROPERTY STRINGS auto mold lld default)
if(NOT RQ6_LINKER STREQUAL "default")
  include(CheckLinkerFlag)
  set(rq6_linkers mold lld)
  if(NOT RQ6_LINKER STREQUAL "auto")
    set(rq6_linkers ${RQ6_LINKER})
  endif()
  foreach(linker IN LISTS rq6_linkers)
    string(TOUPPER "${linker}" upper)
    check_linker_flag(CXX "-fuse-ld=${linker}" RQ6_LINKER_${upper}_WORKS)
    if(RQ6_LINKER_${upper}_WORKS)
      add_link_options("-fuse-ld=${linker}")
      message(STATUS "Linking with ${linker}")
      break()
    endif()
  endforeach()
endif()

if(RQ6_SANITIZE STREQUAL "address")
  # Eigen allocates differently under the address sanitizer, which clashes with the uninstrumented PCL libraries.
  # Debian's PCL is built as C++14, where Eigen gives the point clouds their own aligned operator new and delete;
  # in C++17 Eigen leaves them out for the global ones. A cloud made here and released by a shared pointer's deleter
  # that PCL instantiated (or the other way round) then meets both halves: harmless with glibc, where both end in
  # malloc and free, but each such release stops the sanitizer. This tree takes PCL's side.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -DEIGEN_MALLOC_ALREADY_ALIGNED=1
                      -DEIGEN_HAS_CXX17_OVERALIGN=0)
  add_link_options(-fsanitize=address,undefined)
elseif(RQ6_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT RQ6_SANITIZE STREQUAL "")
  message(FATAL_ERROR "RQ6_SANITIZE must be empty, 'address' or 'thread'")
endif()

if(RQ6_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT RQ6_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "RQ6_FUZZ needs clang and RQ6_SANITIZE=address; scripts/fuzz.sh configures such a tree")
  endif()
  # Coverage for libFuzzer everywhere; every sanitizer report ends the run, so the input is kept as a finding.
  add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize-recover=all)
endif()

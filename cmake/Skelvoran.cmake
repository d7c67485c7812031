# Shared build helpers for every component.

# Every target compiles its sources in batches of eight, each batch one unit
# (a unity build): the headers that a batch shares are parsed once, and the
# templates it shares are instantiated once. Sources of one batch must not
# define the same name in an anonymous namespace.
option(SV_UNITY_BUILD "Compile each target's sources in batches" ON)
if(SV_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# Native g++ builds link with lld, which links a test program in half the
# time of the default linker.
find_program(SV_LLD ld.lld)
if(SV_LLD AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-fuse-ld=lld)
endif()

# Applies the project's warning flags to a target.
function(sv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                                           -Wnon-virtual-dtor -Wno-missing-field-initializers)
  # g++ 12 warns falsely about aligned coroutine frames freed by Asio's own
  # operator delete (GCC bug 109224) and, when optimising, about overlapping
  # copies in string concatenation (GCC bug 105651).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete -Wno-restrict)
  endif()
  # A unity batch includes its sources, and g++ takes a type of an anonymous
  # namespace in an included file (a coroutine's frame holds many) for one
  # that a header shares between units.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_UNITY_BUILD)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(SV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The target test_programs builds every test program (and, through their
# dependencies, the probes they start) and nothing else, which is all that a
# test stage needs.
function(sv_add_test_program program)
  if(NOT TARGET test_programs)
    add_custom_target(test_programs)
  endif()
  add_dependencies(test_programs ${program})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/test_batches.cmake)

# sv_test(<program> SOURCES <files...> LIBS <targets...>)
# Adds tests to a GoogleTest program and registers each of its cases with
# CTest, which runs every case as a process of its own (in a cross build, a
# batch of cases; test_batches.cmake). The first call for a
# program creates it; later calls, from any folder, add their sources and
# libraries. A component links one program for its tests (two where widget
# tests, which need the main of sv_widget_testing, sit beside others), since
# each program links the libraries again.
function(sv_test name)
  if(NOT SV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET ${name})
    add_executable(${name})
    sv_add_test_program(${name})
    target_link_libraries(${name} PRIVATE sv_testing GTest::gmock GTest::gtest_main)
    sv_warnings(${name})
    if(CMAKE_CROSSCOMPILING)
      # Under the emulator (Wine) the cases run in batches (test_batches.cmake).
      sv_test_batches(${name} ENVIRONMENT "SV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    else()
      include(GoogleTest)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                           PROPERTIES ENVIRONMENT "SV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
  endif()
  target_sources(${name} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# The compiler cache, when the machine has one (scripts/bootstrap installs it),
# so that a second build compiles only what changed. The cache
# lives where ccache keeps it by default, in the user's cache folder. Paths
# under the tree's root are hashed relative to it and the build folder is left
# out of the hash, so that a clone in another folder finds the units whose
# definitions name no file of its own build folder (the debug information then
# names the folder of the build that filled the entry). A launcher given on the
# command line wins.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH sv_tree_root)
find_program(SV_CCACHE ccache)
if(SV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(sv_ccache_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${sv_tree_root}
                         CCACHE_NOHASHDIR=1 ${SV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${sv_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${sv_ccache_launcher})
endif()
# __FILE__ names a source by its path under the tree's root, as GoogleTest's
# failure messages and the logs then show it; the text of a unit then does
# not depend on where the tree lies either, which the cache above needs.
add_compile_options(-fmacro-prefix-map=${sv_tree_root}/=)

# SPDX-License-Identifier: MIT
# What tests need when a cross build runs them through an emulator
# (CMAKE_CROSSCOMPILING_EMULATOR).
set(HALF_TESTS_UNDER_EMULATOR OFF)
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  set(HALF_TESTS_UNDER_EMULATOR ON)
endif()

# half_mark_under_emulator(target): HALF_TEST_UNDER_EMULATOR is defined for
# a test that does less work there.
function(half_mark_under_emulator target)
  if(HALF_TESTS_UNDER_EMULATOR)
    target_compile_definitions(${target} PRIVATE HALF_TEST_UNDER_EMULATOR=1)
  endif()
endfunction()

# half_spawn_through_emulator(target): a test that starts programs of this
# build (half/tests/spawn_program.h) gets, in a cross build, the command line of the
# emulator that runs the tests as HALF_TEST_EMULATOR, words separated by
# spaces, the program found on the host's PATH.
function(half_spawn_through_emulator target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/half/tests)
  if(NOT HALF_TESTS_UNDER_EMULATOR)
    return()
  endif()
  set(words ${CMAKE_CROSSCOMPILING_EMULATOR})
  list(GET words 0 program)
  if(NOT IS_ABSOLUTE "${program}")
    find_program(HALF_EMULATOR_PROGRAM "${program}" REQUIRED)
    list(REMOVE_AT words 0)
    list(PREPEND words "${HALF_EMULATOR_PROGRAM}")
  endif()
  list(JOIN words " " line)
  target_compile_definitions(${target} PRIVATE "HALF_TEST_EMULATOR=\"${line}\"")
endfunction()

# half_discover_tests(target ...): gtest_discover_tests with a minute, not
# five seconds, for the program to list its tests: under an emulator on a
# busy machine (wine starting its server, qemu translating the program)
# listing takes longer, and a timeout fails the build.
include(GoogleTest)
function(half_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
endfunction()

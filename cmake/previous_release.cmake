# SPDX-License-Identifier: MIT
# Included by the tests of an ELF shared build: a program that takes the
# address of every function of the newest node of the version script must
# start with this build's library, and a library with the same SONAME that
# has only the older nodes (the release before, as its symbol versions
# describe it: each function an empty stand-in) must be refused by the
# loader before the program runs.
half_read_version_script(${HALF_VERSION_SCRIPT} halfMap)
list(LENGTH halfMap_NODES halfNodeCount)
if(halfNodeCount LESS 2)
  return()
endif()
list(GET halfMap_NODES -1 halfNewest)
list(GET halfMap_NODES -2 halfPrevious)
set(halfDir ${CMAKE_CURRENT_BINARY_DIR}/previous_release)

# The release before: every older node's functions, and the version script
# up to its node.
file(READ ${HALF_VERSION_SCRIPT} halfScript)
string(FIND "${halfScript}" "${halfNewest} {" halfNewestAt)
string(SUBSTRING "${halfScript}" 0 ${halfNewestAt} halfPreviousScript)
file(WRITE ${halfDir}/previous.map "${halfPreviousScript}")
set(halfStubs "// Generated from ${HALF_VERSION_SCRIPT}: the release before ${halfNewest}.\n")
foreach(halfNode IN LISTS halfMap_NODES)
  if(NOT halfNode STREQUAL halfNewest)
    foreach(halfFunction IN LISTS halfMap_${halfNode}_FUNCTIONS)
      string(APPEND halfStubs "extern \"C\" __attribute__((visibility(\"default\"))) void ${halfFunction}() {}\n")
    endforeach()
  endif()
endforeach()
file(WRITE ${halfDir}/previous.cpp "${halfStubs}")
add_library(half_previous_release SHARED ${halfDir}/previous.cpp)
get_target_property(halfSoversion half SOVERSION)
set_target_properties(half_previous_release PROPERTIES
  OUTPUT_NAME half
  SOVERSION ${halfSoversion}
  LIBRARY_OUTPUT_DIRECTORY ${halfDir}
  LINK_DEPENDS ${halfDir}/previous.map)
target_link_options(half_previous_release PRIVATE "LINKER:--version-script=${halfDir}/previous.map")

# The program: the newest node's functions, by address.
set(halfProbe "// Generated from ${HALF_VERSION_SCRIPT}: the functions of ${halfNewest}.\n#include <cstdio>\n")
set(halfAddresses "")
foreach(halfFunction IN LISTS halfMap_${halfNewest}_FUNCTIONS)
  string(APPEND halfProbe "extern \"C\" void ${halfFunction}();\n")
  string(APPEND halfAddresses "${halfFunction}, ")
endforeach()
string(APPEND halfProbe "int main() {\n  void (*const volatile functions[])() = {${halfAddresses}};\n"
  "  for (auto function : functions) {\n    if (function == nullptr) {\n      return 1;\n    }\n  }\n"
  "  std::puts(\"the functions of ${halfNewest} are there\");\n  return 0;\n}\n")
file(WRITE ${halfDir}/newest_functions.cpp "${halfProbe}")
add_executable(half_newest_functions ${halfDir}/newest_functions.cpp)
target_link_libraries(half_newest_functions PRIVATE half)
# No run path: each test names the library's directory.
set_target_properties(half_newest_functions PROPERTIES SKIP_BUILD_RPATH ON)
add_dependencies(half_newest_functions half_previous_release)

add_test(NAME SharedLibrary.ProgramOfThisReleaseStarts COMMAND half_newest_functions)
set_tests_properties(SharedLibrary.ProgramOfThisReleaseStarts PROPERTIES
  ENVIRONMENT "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:half>"
  PASS_REGULAR_EXPRESSION "the functions of ${halfNewest} are there")
add_test(NAME SharedLibrary.ProgramOfThisReleaseRefusedByThePreviousOne COMMAND half_newest_functions)
string(REPLACE "." "\\." halfNewestPattern "${halfNewest}")
set_tests_properties(SharedLibrary.ProgramOfThisReleaseRefusedByThePreviousOne PROPERTIES
  ENVIRONMENT "LD_LIBRARY_PATH=${halfDir}"
  PASS_REGULAR_EXPRESSION "version .${halfNewestPattern}. not found"
  FAIL_REGULAR_EXPRESSION "are there")

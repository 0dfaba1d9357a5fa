# SPDX-License-Identifier: MIT
# Strict warnings for the project's own targets only (never for consumers).
# No fast-math anywhere: the report prints infinities and NaNs and the tests
# compare bit patterns.
function(half_strict_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${HALF_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
      $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast>
      $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-Wuseless-cast>
      $<$<BOOL:${HALF_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()

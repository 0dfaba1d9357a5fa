# SPDX-License-Identifier: MIT
# Runs roundtrip, through the test emulator where there is one, with
# arguments, variables and standard input that must change nothing, and
# compares its standard output byte for byte with the expected report, its
# standard error (empty) and its exit status (0). On every platform, so also
# where the test program cannot start programs itself (Windows has no
# posix_spawn).
#   cmake -DPROGRAM=<roundtrip> -DEXPECTED=<expected_report.txt> -DLINE_END=LF|CRLF
#         [-DEMULATOR=<words separated by |>] -DWORK=<scratch directory> -P run_roundtrip.cmake
foreach(variable PROGRAM EXPECTED LINE_END WORK)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_roundtrip.cmake: ${variable} is not set")
  endif()
endforeach()

file(READ "${EXPECTED}" expected)
if(expected STREQUAL "")
  message(FATAL_ERROR "no report in ${EXPECTED}")
endif()
# Windows programs write text-mode standard output: each line ends in CRLF.
if(LINE_END STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" expected "${expected}")
elseif(NOT LINE_END STREQUAL "LF")
  message(FATAL_ERROR "LINE_END is '${LINE_END}', not LF or CRLF")
endif()
string(HEX "${expected}" expectedHex)
string(REPLACE "|" ";" emulator "${EMULATOR}")

file(MAKE_DIRECTORY "${WORK}")
set(noInput "${WORK}/roundtrip-no-input.txt")
set(someInput "${WORK}/roundtrip-input.txt")
file(WRITE "${noInput}" "")
string(ASCII 1 255 oddBytes)
file(WRITE "${someInput}" "1.5\n2.5\n${oddBytes} garbage\n")

set(failures 0)
# run(<why> <input file> <variables...> [ARGS <arguments...>])
function(run why input)
  cmake_parse_arguments(PARSE_ARGV 2 run "" "" "ARGS")
  # Into files, read as hex: execute_process and file(READ) into a plain
  # variable both drop the CR of each CRLF.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${run_UNPARSED_ARGUMENTS} ${emulator} "${PROGRAM}" ${run_ARGS}
    INPUT_FILE "${input}"
    OUTPUT_FILE "${WORK}/roundtrip-out.txt"
    ERROR_FILE "${WORK}/roundtrip-err.txt"
    RESULT_VARIABLE status)
  file(READ "${WORK}/roundtrip-out.txt" outHex HEX)
  file(READ "${WORK}/roundtrip-err.txt" err)
  set(problems "")
  if(NOT status STREQUAL "0")
    string(APPEND problems "\n  exit status ${status}, expected 0")
  endif()
  if(NOT outHex STREQUAL expectedHex)
    file(READ "${WORK}/roundtrip-out.txt" out)
    string(APPEND problems "\n  standard output differs from the expected report (${LINE_END} line ends); it was:\n"
      "${out}\n  as hex ${outHex},\n  expected ${expectedHex}")
  endif()
  if(NOT err STREQUAL "")
    string(APPEND problems "\n  standard error: ${err}")
  endif()
  if(problems)
    message(SEND_ERROR "roundtrip, ${why}:${problems}")
  else()
    message(STATUS "roundtrip, ${why}: the report, nothing on standard error, exit status 0")
  endif()
endfunction()

run("no arguments" "${noInput}")
run("arguments" "${noInput}" ARGS --help -v 42 "%s%n")
run("German locale and odd variables" "${noInput}"
  LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 LC_NUMERIC=fr_FR.UTF-8 POSIXLY_CORRECT=1 TERM=dumb)
run("input on standard input" "${someInput}" ARGS -)

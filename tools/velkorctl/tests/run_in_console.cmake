# Runs a GoogleTest program under Wine on a pseudo-terminal, so that it has a
# console of its own (see windows_test.cpp), and judges it by the report it
# writes: what reaches the terminal is Wine's conhost drawing the screen,
# cursor moves and all, which no pattern reads reliably; and a program whose
# wineserver died under it can end with status 0 before running a test.
#   cmake -DSCRIPT=script -DWINE_RUN=... -DWINEPREFIX=... -DPROGRAM=... -DTESTS=<count> -DWORK_DIR=...
#         -P run_in_console.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var SCRIPT WINE_RUN WINEPREFIX PROGRAM TESTS WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_in_console.cmake needs -D${var}=...")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})
set(report ${WORK_DIR}/console_report.xml)
file(REMOVE ${report})
# Relative: the program runs in WORK_DIR, which Wine maps to a drive path.
execute_process(
  COMMAND ${SCRIPT} --quiet --return --command
    "'${WINE_RUN}' --prefix '${WINEPREFIX}' '${PROGRAM}' --gtest_output=xml:console_report.xml" /dev/null
  WORKING_DIRECTORY ${WORK_DIR}
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE drawn ERROR_VARIABLE drawn_err RESULT_VARIABLE result)
if(NOT EXISTS ${report})
  message(FATAL_ERROR "${PROGRAM} wrote no report (status ${result}); the terminal showed:\n${drawn}${drawn_err}")
endif()
file(READ ${report} xml)
string(REGEX MATCH "<testsuites tests=\"([0-9]+)\" failures=\"([0-9]+)\" disabled=\"[0-9]+\" errors=\"([0-9]+)\"" ignored "${xml}")
if(NOT CMAKE_MATCH_1 STREQUAL "${TESTS}" OR NOT CMAKE_MATCH_2 STREQUAL "0" OR NOT CMAKE_MATCH_3 STREQUAL "0" OR NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} (status ${result}):\n${xml}")
endif()
message(STATUS "${TESTS} tests passed in a console")

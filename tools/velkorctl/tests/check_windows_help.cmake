# velkorctl.exe's help names only what works on Windows: none of the native
# build's options and commands, no Linux interface names, tools or options,
# and patterns in double quotes (cmd.exe hands single quotes to the program).
#   cmake -DWINE_RUN=... -DWINEPREFIX=... -DVELKORCTL=velkorctl.exe -P check_windows_help.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../../tests/cmake/script_support.cmake)
require_variables(check_windows_help.cmake WINE_RUN WINEPREFIX VELKORCTL)

set(failures "")
foreach(arguments "--help" "help;all" "help;list" "help;show" "help;set" "help;reset" "help;props" "help;codes"
                  "set;--help")
  run("velkorctl ${arguments}" ${WINE_RUN} --prefix ${WINEPREFIX} ${VELKORCTL} ${arguments})
  string(REPLACE "\r" "" text "${output}")
  # The exit statuses of `help all` are the shared table, which names the
  # native build's own status; the forbidden words are looked for elsewhere.
  string(REGEX REPLACE "\n\\*Exit status\\*\n.*" "" text "${text}")
  foreach(forbidden "--machine" "--demo" "--reset-demo" "dump-machine" "eth0" "enp[0-9s*]" "jq " "awk "
                    "--driver" "--bus" "--vendor" "--persist" "persist" "Linux" " '[^ ]*'")
    if(text MATCHES "${forbidden}")
      string(APPEND failures "velkorctl ${arguments} shows \"${CMAKE_MATCH_0}\":\n${text}\n")
    endif()
  endforeach()
endforeach()
run("velkorctl --help" ${WINE_RUN} --prefix ${WINEPREFIX} ${VELKORCTL} --help)
foreach(wanted "velkorctl list --description \"\\*I219\\*\"" "velkorctl show 8C-EC-4B-5A-2E-91 --json" "ConvertFrom-Json")
  if(NOT output MATCHES "${wanted}")
    string(APPEND failures "velkorctl --help lacks ${wanted}\n")
  endif()
endforeach()
# Hidden, not gone: a native build's option still says why it does nothing.
execute_process(COMMAND ${WINE_RUN} --prefix ${WINEPREFIX} ${VELKORCTL} persist 0
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT err MATCHES "persist works only on Linux")
  string(APPEND failures "velkorctl persist 0 did not say it works only on Linux: ${out}${err}\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()

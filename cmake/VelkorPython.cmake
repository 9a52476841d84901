# VELKOR_PYTHON: the Python 3 that runs the host tests, which need pytest
# (Debian's python3-pytest). The first python3 on PATH may be another
# installation without it, so the system one is tried too.
include_guard(GLOBAL)

set(VELKOR_PYTHON "" CACHE FILEPATH "Python 3 with pytest for the host tests; found when empty")
if(NOT VELKOR_PYTHON)
  find_program(VELKOR_PYTHON_ON_PATH python3)
  foreach(candidate ${VELKOR_PYTHON_ON_PATH} /usr/bin/python3)
    execute_process(COMMAND ${candidate} -c "import pytest"
      RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
    if(missing EQUAL 0)
      set(VELKOR_PYTHON ${candidate} CACHE FILEPATH "Python 3 with pytest for the host tests; found when empty" FORCE)
      break()
    endif()
  endforeach()
  if(NOT VELKOR_PYTHON)
    message(FATAL_ERROR "No python3 with pytest for the host tests (apt-get install python3-pytest)")
  endif()
endif()

# Each test_*.py in folder as a CTest test of its own, PREFIX.<file>, so that
# ctest runs them side by side; the arguments after folder are environment
# entries. Each runs in a network namespace of its own (velkor_test_network,
# testing/test_network.h); the files named after READING_THIS_MACHINE (by
# their <file>, after the environment entries) instead on this machine's
# network without CAP_NET_ADMIN, labelled "live". Labelled "hosts", like every test that drives a host
# program, so that a run under a memory checker can leave the Python
# interpreter out.
function(velkor_add_pytest prefix folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "READING_THIS_MACHINE")
  file(GLOB files CONFIGURE_DEPENDS ${folder}/test_*.py)
  foreach(file ${files})
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    set(network private)
    set(labels hosts)
    if(stem IN_LIST arg_READING_THIS_MACHINE)
      set(network read-only)
      list(APPEND labels live)
    endif()
    add_test(NAME ${prefix}.${stem}
      COMMAND velkor_test_network ${network} ${VELKOR_PYTHON} -m pytest -q -p no:cacheprovider ${file})
    set_tests_properties(${prefix}.${stem} PROPERTIES ENVIRONMENT "${arg_UNPARSED_ARGUMENTS}" LABELS "${labels}")
  endforeach()
endfunction()

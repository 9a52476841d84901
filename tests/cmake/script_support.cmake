# Shared by the cmake -P scripts of the tests.

# Fails the script unless every variable named is defined (-DNAME=...).
function(require_variables script)
  foreach(var ${ARGN})
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "${script} needs -D${var}=...")
    endif()
  endforeach()
endfunction()

# Runs a command (in RUN_DIRECTORY when set) and fails the script with its
# output unless it succeeds; its standard output is left in `output`.
function(run what)
  if(DEFINED RUN_DIRECTORY)
    set(directory WORKING_DIRECTORY ${RUN_DIRECTORY})
  endif()
  execute_process(COMMAND ${ARGN} ${directory} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

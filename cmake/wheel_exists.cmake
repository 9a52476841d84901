# Fails the build when pip wrote another wheel than the one expected (a tag
# that went wrong), naming what it wrote.
if(NOT EXISTS ${WHEEL})
  get_filename_component(folder ${WHEEL} DIRECTORY)
  file(GLOB made ${folder}/*)
  message(FATAL_ERROR "expected ${WHEEL}; pip made: ${made}")
endif()

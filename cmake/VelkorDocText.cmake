# The plain text the release archive's README.txt and the Debian package's
# README are made of, cut at configure time out of the parts of docs/ that
# are marked for them (cmake/doc_text.py), so that neither can say other than
# the documentation. A change to those pages configures the build again.
include_guard(GLOBAL)

find_program(VELKOR_DOC_PYTHON NAMES python3 REQUIRED NO_CMAKE_FIND_ROOT_PATH
  DOC "Python 3 that cuts the archive's and the package's text out of docs/")

# velkor_doc_text(TAG VARIABLE PAGE...): VARIABLE holds the text of the parts
# the PAGEs (relative to the top of the sources) mark with <!-- TAG -->, with
# <version> written as this version.
function(velkor_doc_text tag variable)
  set(pages "")
  foreach(page IN LISTS ARGN)
    list(APPEND pages ${PROJECT_SOURCE_DIR}/${page})
  endforeach()
  set(script ${PROJECT_SOURCE_DIR}/cmake/doc_text.py)
  set(out ${CMAKE_BINARY_DIR}/doc-text/${variable}.txt)
  execute_process(COMMAND ${VELKOR_DOC_PYTHON} ${script} --version ${PROJECT_VERSION} ${tag} ${out} ${pages}
    RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot make the ${tag} text out of ${ARGN}:\n${error}")
  endif()
  # The pages as given, for the tests that make the text again and compare.
  string(REPLACE ";" "\n" listed "${ARGN}")
  file(WRITE ${CMAKE_BINARY_DIR}/doc-text/${variable}.pages "${listed}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script} ${pages})
  file(READ ${out} text)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

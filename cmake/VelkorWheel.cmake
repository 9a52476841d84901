# The Python binding as a wheel carrying the library:
#   velkor_add_wheel(<library target> <file name in the package> <platform tag> [<library target>...])
# makes ${VELKOR_WHEEL}, Velkor-<version>-py3-none-<tag>.whl in the build
# folder, from a copy of the sources (setup.py picks the tag from the library
# it finds in velkor/); the further libraries go in under their own file
# names (VelkorProperties.dll). Built offline with Debian's setuptools and wheel: no
# build isolation, no index, no dependency to fetch.
include_guard(GLOBAL)

set(VELKOR_WHEEL_PYTHON "" CACHE FILEPATH "Python 3 with pip, setuptools and wheel that builds the wheel; found when empty")
if(NOT VELKOR_WHEEL_PYTHON)
  # Debian's first: another python3 on PATH may lack setuptools or wheel.
  find_program(VELKOR_PYTHON3_ON_PATH python3 NO_CACHE)
  foreach(candidate /usr/bin/python3 ${VELKOR_PYTHON3_ON_PATH})
    if(EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import setuptools, wheel, pip"
        RESULT_VARIABLE missing OUTPUT_QUIET ERROR_QUIET)
      if(missing EQUAL 0)
        set(VELKOR_WHEEL_PYTHON ${candidate} CACHE FILEPATH
          "Python 3 with pip, setuptools and wheel that builds the wheel; found when empty" FORCE)
        break()
      endif()
    endif()
  endforeach()
  if(NOT VELKOR_WHEEL_PYTHON)
    message(FATAL_ERROR "No python3 with pip, setuptools and wheel for the Python wheel "
      "(apt-get install python3-pip python3-setuptools python3-wheel)")
  endif()
endif()

function(velkor_add_wheel library file_name tag)
  set(source ${PROJECT_SOURCE_DIR}/bindings/python)
  file(READ ${source}/pyproject.toml pyproject)
  if(NOT pyproject MATCHES "\nversion = \"${PROJECT_VERSION}\"\n")
    message(FATAL_ERROR "bindings/python/pyproject.toml does not give the version ${PROJECT_VERSION}")
  endif()
  set(stage ${CMAKE_BINARY_DIR}/wheel/source)
  set(dist ${CMAKE_BINARY_DIR}/wheel/dist)
  set(wheel ${dist}/Velkor-${PROJECT_VERSION}-py3-none-${tag}.whl)
  set(files pyproject.toml setup.py README.md velkor/__init__.py)
  list(TRANSFORM files PREPEND ${source}/ OUTPUT_VARIABLE inputs)
  set(copy_more "")
  foreach(more IN LISTS ARGN)
    list(APPEND copy_more COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${more}> ${stage}/velkor/)
  endforeach()
  add_custom_command(OUTPUT ${wheel}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${dist}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/velkor
    COMMAND ${CMAKE_COMMAND} -E copy ${source}/pyproject.toml ${source}/setup.py ${source}/README.md ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy ${source}/velkor/__init__.py ${stage}/velkor
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${library}> ${stage}/velkor/${file_name}
    ${copy_more}
    COMMAND ${CMAKE_COMMAND} -E env PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
      ${VELKOR_WHEEL_PYTHON} -m pip wheel --quiet --no-build-isolation --no-deps --no-index -w ${dist} ${stage}
    COMMAND ${CMAKE_COMMAND} -DWHEEL=${wheel} -P ${PROJECT_SOURCE_DIR}/cmake/wheel_exists.cmake
    DEPENDS ${inputs} ${library} ${ARGN}
    COMMENT "Building the Python wheel Velkor-${PROJECT_VERSION}-py3-none-${tag}.whl"
    VERBATIM)
  add_custom_target(python_wheel ALL DEPENDS ${wheel})
  set(VELKOR_WHEEL ${wheel} PARENT_SCOPE)
endfunction()

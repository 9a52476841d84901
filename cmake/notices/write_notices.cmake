# Writes THIRD-PARTY-NOTICES.txt from a table of components (windows.txt,
# debian.txt) and the copyright files of the Debian packages the build took
# them from, at build time: the notices are always those of the packages
# this build was made with, and the sources hold no copy of another
# project's licence text to fall behind it.
#   cmake -DTABLE=<windows.txt> -DOUTPUT=<file> -DTITLE=<first line> -DLICENSE_NAME=<our licence's file>
#         [-DDOC_ROOT=/usr/share/doc] -P write_notices.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var TABLE OUTPUT TITLE LICENSE_NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "write_notices.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT DEFINED DOC_ROOT)
  set(DOC_ROOT /usr/share/doc)
endif()
find_program(DPKG_QUERY dpkg-query)

set(rule "========================================================================")
string(LENGTH "${TITLE}" title_length)
string(REPEAT "=" ${title_length} underline)
set(text "${TITLE}\n${underline}\n\n")
string(APPEND text "Velkor itself is given under the MIT licence (${LICENSE_NAME}). Its programs
and libraries carry, or link at run time, code of the components below.
Each one's notice follows in full, as the copyright file of the Debian
package the build took it from states it (/usr/share/doc/<package>/copyright),
whatever parts of the package the programs do not use.

Contents
--------
")

file(STRINGS ${TABLE} rows REGEX "^[^#]")
set(sections "")
set(number 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(LENGTH fields count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "${TABLE}: not 'name | where | licence | packages': ${row}")
  endif()
  list(TRANSFORM fields STRIP)
  list(GET fields 0 name)
  list(GET fields 1 where)
  list(GET fields 2 licence)
  list(GET fields 3 packages)
  string(REPLACE " " ";" packages "${packages}")
  list(GET packages 0 first)
  set(copyright ${DOC_ROOT}/${first}/copyright)
  if(NOT EXISTS ${copyright})
    message(FATAL_ERROR "No ${copyright}: the notice of ${name} comes from Debian's package ${first} (apt-get install ${first})")
  endif()
  set(named "")
  foreach(package IN LISTS packages)
    set(version "")
    if(DPKG_QUERY)
      execute_process(COMMAND ${DPKG_QUERY} -W -f=\${Version} ${package}
        OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        set(version "")
      endif()
    endif()
    if(version)
      list(APPEND named "${package} ${version}")
    else()
      list(APPEND named "${package}")
    endif()
  endforeach()
  list(JOIN named ", " named)
  file(READ ${copyright} notice)
  string(STRIP "${notice}" notice)
  string(APPEND notice "\n")
  math(EXPR number "${number} + 1")
  string(APPEND text "${number}. ${name}\n")
  string(APPEND sections "\n${rule}\n${number}. ${name}\n"
    "   In: ${where}\n"
    "   Licence: ${licence}\n"
    "   Debian packages: ${named}\n"
    "   Notice: ${copyright}\n"
    "${rule}\n\n${notice}")
endforeach()

file(WRITE ${OUTPUT}.new "${text}${sections}")
file(RENAME ${OUTPUT}.new ${OUTPUT})

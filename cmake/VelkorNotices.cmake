# THIRD-PARTY-NOTICES.txt, made at build time by notices/write_notices.cmake
# from TABLE (notices/windows.txt or notices/debian.txt) and the installed
# packages' copyright files; remade when either changes. The file's path is
# left in VELKOR_NOTICES.
function(velkor_third_party_notices table title license_name)
  set(output ${CMAKE_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt)
  # The copyright files it is made from, as dependencies.
  file(STRINGS ${table} rows REGEX "^[^#]")
  set(copyrights "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "[^|]+$" packages "${row}")
    string(STRIP "${packages}" packages)
    string(REGEX MATCH "^[^ ]+" first "${packages}")
    if(EXISTS /usr/share/doc/${first}/copyright)
      list(APPEND copyrights /usr/share/doc/${first}/copyright)
    endif()
  endforeach()
  set(script ${PROJECT_SOURCE_DIR}/cmake/notices/write_notices.cmake)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${table} -DOUTPUT=${output} -DTITLE=${title}
      -DLICENSE_NAME=${license_name} -P ${script}
    DEPENDS ${table} ${script} ${copyrights}
    COMMENT "Writing THIRD-PARTY-NOTICES.txt from the packages' copyright files"
    VERBATIM)
  add_custom_target(velkor_notices ALL DEPENDS ${output})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  set(VELKOR_NOTICES ${output} PARENT_SCOPE)
endfunction()

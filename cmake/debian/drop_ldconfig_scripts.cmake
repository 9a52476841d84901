# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack gives a package with a library under /usr/lib a postinst and a
# postrm that call ldconfig, unless it brings scripts of its own. Debian's
# library packages have neither: their ldconfig trigger (libvelkor1/triggers)
# refreshes the loader's cache, and lintian warns of the calls
# (maintscript-calls-ldconfig). So libvelkor1 is packed again without them,
# and nothing else changes.
find_program(VELKOR_DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "/${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}_[^/]*\\.deb$")
    continue()
  endif()
  set(work ${deb}.unpacked)
  file(REMOVE_RECURSE ${work})
  execute_process(COMMAND ${VELKOR_DPKG_DEB} --raw-extract ${deb} ${work} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    set(path ${work}/DEBIAN/${script})
    if(EXISTS ${path})
      file(READ ${path} text)
      # Only CPack's own, word for word: a script the package brings stays.
      if(NOT text MATCHES "^#!/bin/sh\n\nset -e\n\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")
        message(FATAL_ERROR "${deb}'s ${script} is not the ldconfig call CPack writes:\n${text}")
      endif()
      file(REMOVE ${path})
    endif()
  endforeach()
  execute_process(COMMAND ${VELKOR_DPKG_DEB} --root-owner-group -Zgzip --build ${work} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${work})
endforeach()

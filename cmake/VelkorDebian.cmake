# The Debian package of the native build (CPack's DEB generator):
#   cmake --preset deb && cmake --build --preset deb && cpack --preset deb
# writes build/deb/velkor_<version>_amd64.deb. One package holds what
# `cmake --install` installs (velkorctl, its manual page and completion,
# libVelkor.so.1 and its development link, the headers, velkor.pc, the CMake
# package, the private stand-in, the Python binding) and the files only a
# Debian package has: the copyright file, the changelog, a README and the
# lintian overrides. Its Depends come from dpkg-shlibdeps, whatever the binaries
# link. Only a build for the prefix /usr without sanitizers (the deb
# preset) has it: GNUInstallDirs then chooses Debian's multiarch library
# folder, and the Python package goes to Debian's folder for every Python 3.
if(WIN32 OR VELKOR_FUZZ)
  return()
endif()

option(VELKOR_DEB_TESTS
  "Test the Debian package: build it, unpack it into a scratch root and run what it holds there, and run lintian on it"
  OFF)
if(VELKOR_SANITIZE OR NOT CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  if(VELKOR_DEB_TESTS)
    message(FATAL_ERROR "VELKOR_DEB_TESTS needs a build for the prefix /usr without VELKOR_SANITIZE (the deb preset)")
  endif()
  return()
endif()

set(VELKOR_DEB_MAINTAINER "Velkor developers <maintainers@velkor.invalid>")
# The holder as LICENSE names it, the one place it is written.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE velkor_copyright_line REGEX "^Copyright \\(c\\) ")
string(REGEX REPLACE "^Copyright \\(c\\) " "" VELKOR_COPYRIGHT "${velkor_copyright_line}")
set(velkor_deb_sources ${CMAKE_CURRENT_LIST_DIR}/debian)
set(velkor_deb_build ${CMAKE_BINARY_DIR}/debian)
set(velkor_deb_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/velkor)

# The copyright file in Debian's machine-readable format, with the licence
# text of LICENSE, the one place it is written.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE velkor_license_lines)
list(FILTER velkor_license_lines EXCLUDE REGEX "^(MIT License|Copyright .*)$")
set(VELKOR_LICENSE_TEXT "")
foreach(line IN LISTS velkor_license_lines)
  if(line STREQUAL "")
    string(APPEND VELKOR_LICENSE_TEXT " .\n")
  else()
    string(APPEND VELKOR_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" VELKOR_LICENSE_TEXT "${VELKOR_LICENSE_TEXT}")
string(REGEX REPLACE "\n$" "" VELKOR_LICENSE_TEXT "${VELKOR_LICENSE_TEXT}")
configure_file(${velkor_deb_sources}/copyright.in ${velkor_deb_build}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# The package's README: the parts of docs/ marked <!-- debian -->, so that it
# says what the documentation says.
include(${CMAKE_CURRENT_LIST_DIR}/VelkorDocText.cmake)
velkor_doc_text(debian VELKOR_DEBIAN_TEXT
  "docs/installing.md#" docs/velkorctl.md docs/linux.md "docs/installing.md#Programs")
configure_file(${velkor_deb_sources}/README.in ${velkor_deb_build}/README @ONLY)

# A native package's changelog is changelog.gz, compressed as dpkg expects
# (maximum compression, no name or time stamp inside).
find_program(VELKOR_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${velkor_deb_build}/changelog.gz
  COMMAND ${VELKOR_GZIP} -9 --no-name --stdout ${velkor_deb_sources}/changelog > ${velkor_deb_build}/changelog.gz
  DEPENDS ${velkor_deb_sources}/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(velkor_deb_changelog ALL DEPENDS ${velkor_deb_build}/changelog.gz)

# The notices of what the package's programs carry or link (CLI11,
# nlohmann-json, GCC's runtime libraries, glibc, libmnl, libudev, utf8proc).
include(${CMAKE_CURRENT_LIST_DIR}/VelkorNotices.cmake)
velkor_third_party_notices(${CMAKE_CURRENT_LIST_DIR}/notices/debian.txt
  "Velkor ${PROJECT_VERSION} for Debian: third-party notices" copyright)

# These belong to the package only: `cmake --install` leaves them out.
install(FILES ${velkor_deb_build}/copyright ${velkor_deb_build}/changelog.gz ${VELKOR_NOTICES} ${velkor_deb_build}/README
  DESTINATION ${velkor_deb_docdir} COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${velkor_deb_sources}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME velkor COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VENDOR "Velkor developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELKOR_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The description's paragraphs are those of docs/installing.md's "The
# Debian package", which the package's README begins with too.
velkor_doc_text(debian VELKOR_DEB_DESCRIPTION "docs/installing.md#")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "inspect and tune wired network adapters: MTU and ring buffers\n${VELKOR_DEB_DESCRIPTION}")
# udev's hardware database names the adapters (without it they are "PCI
# device 8086:15bb"), and udev applies the .link files velkorctl persist
# writes; the library and the tool work without it. The Python module is
# the one part that needs Python.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS udev)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Other packages' programs linked to libVelkor.so.1 then depend on this
# version or a later one, which has every function they may call.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${velkor_deb_sources}/triggers ${velkor_deb_sources}/postinst
  ${velkor_deb_sources}/prerm ${velkor_deb_sources}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# CPack installs the package's files with DESTDIR under the prefix /usr,
# the one velkor.pc then names.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Every install component in one package, the package-only ones too.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
set(CPACK_SOURCE_GENERATOR "")
# The description holds quotes and semicolons, which must reach the package as written.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# Builds the package from this build, unpacks it into a scratch root with
# dpkg -x, runs its velkorctl, Python module and development files from
# there, and runs lintian on it.
if(VELKOR_DEB_TESTS)
  enable_testing()
  include(${PROJECT_SOURCE_DIR}/cmake/VelkorPython.cmake)
  velkor_add_pytest(deb ${PROJECT_SOURCE_DIR}/tests/deb
    "VELKOR_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "VELKOR_VERSION=${PROJECT_VERSION}"
    "VELKOR_LIBDIR=${CMAKE_INSTALL_LIBDIR}"
    "VELKOR_PYTHONDIR=${VELKOR_INSTALL_PYTHONDIR}"
    "VELKORCTL=$<TARGET_FILE:velkorctl>"
    "VELKOR_CONSUMER=${PROJECT_SOURCE_DIR}/tests/package/consumer"
    "VELKOR_GENERATOR=${CMAKE_GENERATOR}"
    "VELKOR_C_COMPILER=${CMAKE_C_COMPILER}")
endif()

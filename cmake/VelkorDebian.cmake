# The Debian packages of the native build (CPack's DEB generator):
#   cmake --preset deb && cmake --build --preset deb && cpack --preset deb
# writes four packages into build/deb, one for each install component:
#   velkorctl       (velkorctl)    the tool, its manual page and completion, the schema of its JSON
#   libvelkor1      (runtime)      libVelkor.so.1 and the private stand-in it runs on
#   libvelkor-dev   (development)  the headers, libVelkor.so, velkor.pc, the CMake package
#   python3-velkor  (python)       the Python module
# each with the files only a Debian package has: its copyright file and
# changelog (and, for the two with programs, the third-party notices;
# velkorctl's README). Their Depends on one another are exact, the rest is
# dpkg-shlibdeps' answer for whatever the binaries link. They replace the
# single package velkor of 1.0.2004.8201. Only a build for the prefix /usr
# without sanitizers (the deb preset) has them: GNUInstallDirs then chooses
# Debian's multiarch library folder, and the Python package goes to
# Debian's folder for every Python 3.
if(WIN32 OR VELKOR_FUZZ)
  return()
endif()

option(VELKOR_DEB_TESTS
  "Test the Debian packages: build them, unpack them into a scratch root and run what they hold there, run lintian on them, and install them with apt on a fresh Debian 12 root"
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

# Component -> package. Every install rule names one of these components.
set(velkor_deb_components runtime development velkorctl python)
set(velkor_deb_package_runtime libvelkor1)
set(velkor_deb_package_development libvelkor-dev)
set(velkor_deb_package_velkorctl velkorctl)
set(velkor_deb_package_python python3-velkor)
get_cmake_property(velkor_installed_components COMPONENTS)
list(REMOVE_ITEM velkor_installed_components ${velkor_deb_components})
if(velkor_installed_components)
  message(FATAL_ERROR "Install rules of components no Debian package takes: ${velkor_installed_components} "
    "(give each rule COMPONENT runtime, development, velkorctl or python; an install() without one is \"Unspecified\")")
endif()

# The packages' version is the newest changelog entry's: the project's
# version and the Debian revision, which goes up when the packaging alone
# changes and back to 1 with a new version.
file(STRINGS ${velkor_deb_sources}/changelog velkor_changelog_top LIMIT_COUNT 1)
set(VELKOR_DEB_REVISION 1)
if(velkor_changelog_top MATCHES "^velkor \\(([^-)]+)-([^)]+)\\) " AND CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  set(VELKOR_DEB_REVISION ${CMAKE_MATCH_2})
else()
  # The deb tests fail on it too: a package must not ship a changelog that
  # does not name its version.
  message(WARNING "cmake/debian/changelog's newest entry (${velkor_changelog_top}) is not for "
    "${PROJECT_VERSION}-<revision>: add one; the packages are ${PROJECT_VERSION}-${VELKOR_DEB_REVISION} meanwhile")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${velkor_deb_sources}/changelog)
# The first version of the four packages. Up to it one package, velkor, held
# all of their files: each of them takes its files over from velkor
# (Replaces) and makes it go (Breaks), so that installing them upgrades
# velkor 1.0.2004.8201 in one step. It stays this version from now on.
set(VELKOR_DEB_SPLIT_VERSION 1.0.2004.8201-1)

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

# velkorctl's README: the parts of docs/ marked <!-- debian -->, so that it
# says what the documentation says.
include(${CMAKE_CURRENT_LIST_DIR}/VelkorDocText.cmake)
velkor_doc_text(debian VELKOR_DEBIAN_TEXT
  "docs/installing.md#" docs/velkorctl.md docs/linux.md "docs/installing.md#Programs")
configure_file(${velkor_deb_sources}/README.in ${velkor_deb_build}/README @ONLY)

# A Debian revision makes the packages non-native, whose changelog is
# changelog.Debian.gz, compressed as dpkg expects (maximum compression, no
# name or time stamp inside).
find_program(VELKOR_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${velkor_deb_build}/changelog.Debian.gz
  COMMAND ${VELKOR_GZIP} -9 --no-name --stdout ${velkor_deb_sources}/changelog > ${velkor_deb_build}/changelog.Debian.gz
  DEPENDS ${velkor_deb_sources}/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(velkor_deb_changelog ALL DEPENDS ${velkor_deb_build}/changelog.Debian.gz)

# The notices of what the packages' programs carry or link (CLI11,
# nlohmann-json, GCC's runtime libraries, glibc, libmnl, libudev, utf8proc).
include(${CMAKE_CURRENT_LIST_DIR}/VelkorNotices.cmake)
velkor_third_party_notices(${CMAKE_CURRENT_LIST_DIR}/notices/debian.txt
  "Velkor ${PROJECT_VERSION} for Debian: third-party notices" copyright)

# Each package's own folder under /usr/share/doc. These files belong to the
# packages only: `cmake --install` leaves them out.
foreach(component IN LISTS velkor_deb_components)
  set(docs ${velkor_deb_build}/copyright ${velkor_deb_build}/changelog.Debian.gz)
  if(component STREQUAL "velkorctl")
    list(APPEND docs ${velkor_deb_build}/README ${VELKOR_NOTICES})
  elseif(component STREQUAL "runtime")
    list(APPEND docs ${VELKOR_NOTICES})
  endif()
  install(FILES ${docs} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${velkor_deb_package_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_PACKAGE_VENDOR "Velkor developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELKOR_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE velkor)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELKOR_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${velkor_deb_components})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_VELKORCTL_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)

# The three others depend on this build's libvelkor1 and no other: velkorctl
# shares the stand-in with it, which promises nothing across versions, and
# the module and the headers describe this version's records.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENT_VELKORCTL_DEPENDS runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
# What the module's code itself needs; python3:any, as Debian's Python
# helper writes it for a module without compiled code.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any")
# The module is Python alone (it loads the library through ctypes).
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
# udev's hardware database names the adapters (without it they are "PCI
# device 8086:15bb"), and udev applies the .link files velkorctl persist
# writes; the library and the tool work without it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS udev)
set(CPACK_DEBIAN_VELKORCTL_PACKAGE_RECOMMENDS udev)
foreach(component IN LISTS velkor_deb_components)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${velkor_deb_package_${component}})
  set(CPACK_DEBIAN_${upper}_PACKAGE_BREAKS "velkor (<< ${VELKOR_DEB_SPLIT_VERSION})")
  set(CPACK_DEBIAN_${upper}_PACKAGE_REPLACES "velkor (<< ${VELKOR_DEB_SPLIT_VERSION})")
endforeach()

# The descriptions: the paragraph of docs/installing.md's "The Debian
# packages" that tells what Velkor does, then the one that tells what the
# package holds, so that the packages say what the documentation says.
velkor_doc_text(debian VELKOR_DEB_DESCRIPTION "docs/installing.md#")
velkor_doc_text(debian-velkorctl VELKOR_DEB_VELKORCTL_TEXT "docs/installing.md")
velkor_doc_text(debian-libvelkor1 VELKOR_DEB_LIBVELKOR1_TEXT "docs/installing.md")
velkor_doc_text(debian-libvelkor-dev VELKOR_DEB_LIBVELKOR_DEV_TEXT "docs/installing.md")
velkor_doc_text(debian-python3-velkor VELKOR_DEB_PYTHON3_VELKOR_TEXT "docs/installing.md")
set(velkor_deb_synopsis_velkorctl "inspect and tune wired network adapters: MTU and ring buffers")
set(velkor_deb_synopsis_runtime "library to inspect and tune wired network adapters")
set(velkor_deb_synopsis_development "library to inspect and tune wired network adapters - development files")
set(velkor_deb_synopsis_python "library to inspect and tune wired network adapters - Python 3 module")
foreach(component IN LISTS velkor_deb_components)
  string(TOUPPER ${component} upper)
  string(TOUPPER ${velkor_deb_package_${component}} text)
  string(REPLACE "-" "_" text ${text})
  set(CPACK_DEBIAN_${upper}_DESCRIPTION
    "${velkor_deb_synopsis_${component}}\n${VELKOR_DEB_DESCRIPTION}\n\n${VELKOR_DEB_${text}_TEXT}")
endforeach()

set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# velkorctl links libVelkor.so.1 and the stand-in, which are libvelkor1's:
# cpack runs dpkg-shlibdeps in each package's folder, and libvelkor1's is
# beside velkorctl's. It finds no package of them there, which the exact
# Depends above stands for. (A build machine with velkor installed would
# lend it the installed library, which its run path names first, and
# velkorctl would depend on velkor: the deb tests catch that.)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ../runtime/usr/${CMAKE_INSTALL_LIBDIR} ../runtime/usr/${VELKOR_PRIVATE_LIBDIR})
# Other packages' programs linked to libVelkor.so.1 depend on the version
# that brought each function they call (the symbols file) or, with tools
# that read only shlibs, on this version or a later one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${velkor_deb_sources}/libvelkor1/symbols ${velkor_deb_sources}/libvelkor1/triggers)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  ${velkor_deb_sources}/python3-velkor/postinst ${velkor_deb_sources}/python3-velkor/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${velkor_deb_sources}/drop_ldconfig_scripts.cmake)
set(CPACK_STRIP_FILES ON)
# CPack installs the packages' files with DESTDIR under the prefix /usr,
# the one velkor.pc then names.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SOURCE_GENERATOR "")
# The descriptions hold quotes and semicolons, which must reach the packages as written.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)

# Builds the packages from this build, unpacks them into a scratch root with
# dpkg -x, runs their velkorctl, Python module and development files from
# there, and runs lintian on them; then installs them with apt on a fresh
# Debian 12 root, and over the single velkor package there.
if(VELKOR_DEB_TESTS)
  enable_testing()
  include(${PROJECT_SOURCE_DIR}/cmake/VelkorPython.cmake)
  # apt on the fresh Debian root reaches the archive over this machine's
  # network, so that file runs on it, without CAP_NET_ADMIN.
  velkor_add_pytest(deb ${PROJECT_SOURCE_DIR}/tests/deb
    "VELKOR_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "VELKOR_VERSION=${PROJECT_VERSION}"
    "VELKOR_DEB_VERSION=${PROJECT_VERSION}-${VELKOR_DEB_REVISION}"
    "VELKOR_LIBDIR=${CMAKE_INSTALL_LIBDIR}"
    "VELKOR_PYTHONDIR=${VELKOR_INSTALL_PYTHONDIR}"
    "VELKORCTL=$<TARGET_FILE:velkorctl>"
    "VELKOR_CONSUMER=${PROJECT_SOURCE_DIR}/tests/package/consumer"
    "VELKOR_GENERATOR=${CMAKE_GENERATOR}"
    "VELKOR_C_COMPILER=${CMAKE_C_COMPILER}"
    READING_THIS_MACHINE bookworm)
endif()

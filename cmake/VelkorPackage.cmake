# Install rules and the CMake package, so that a host project can write
#   find_package(Velkor CONFIG REQUIRED)
#   target_link_libraries(host PRIVATE Velkor::Velkor)
# Installed: include/velkor.h, velkor_status.h and velkor_properties.h, the library (on Windows
# Velkor.dll with its debug file and PDB, the import libraries Velkor.lib for
# Visual Studio and libVelkor.dll.a for mingw, and Velkor.def, and the same
# of VelkorProperties.dll; natively
# libVelkor.so.1 with its development link, velkor_linux.h, the stand-in it
# runs on in a private folder, and velkor.pc), velkorctl, and
# lib/cmake/Velkor with the config and version files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(VELKOR_CONSUMER_TESTS
  "Test the library from programs built apart from it: the Python binding and an installed-package consumer (native; needs a build without sanitizers)"
  OFF)

set(VELKOR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velkor)

# Each rule names its component, one per Debian package of the native build
# (cmake/VelkorDebian.cmake): runtime (the library and what it loads),
# development (what a program is built with), velkorctl, python.
install(FILES ${PROJECT_SOURCE_DIR}/include/velkor.h ${PROJECT_SOURCE_DIR}/include/velkor_status.h
  ${PROJECT_SOURCE_DIR}/include/velkor_properties.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(WIN32)
  install(TARGETS Velkor
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES $<TARGET_FILE:Velkor>.debug $<TARGET_FILE_DIR:Velkor>/$<TARGET_FILE_BASE_NAME:Velkor>.pdb
    DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VELKOR_MSVC_IMPLIB} ${PROJECT_SOURCE_DIR}/exports/Velkor.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # VelkorProperties.dll beside it, shipped as it is.
  install(TARGETS VelkorProperties
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES $<TARGET_FILE:VelkorProperties>.debug
    $<TARGET_FILE_DIR:VelkorProperties>/$<TARGET_FILE_BASE_NAME:VelkorProperties>.pdb
    DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VELKOR_PROPERTIES_MSVC_IMPLIB} ${PROJECT_SOURCE_DIR}/exports/VelkorProperties.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(VELKOR_PACKAGE_PROPERTIES_LOCATION "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:VelkorProperties>")
  set(VELKOR_PACKAGE_PROPERTIES_IMPLIB "${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:VelkorProperties>")
  set(VELKOR_PACKAGE_PROPERTIES_MSVC_IMPLIB "${CMAKE_INSTALL_LIBDIR}/VelkorProperties.lib")
  set(VELKOR_PACKAGE_LOCATION "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:Velkor>")
  set(VELKOR_PACKAGE_IMPLIB "${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:Velkor>")
  set(VELKOR_PACKAGE_MSVC_IMPLIB "${CMAKE_INSTALL_LIBDIR}/Velkor.lib")
  set(VELKOR_PACKAGE_SONAME "")
else()
  # The soname's number is the ABI's: it goes up when a function of velkor.h
  # or velkor_linux.h goes away or changes, or a record changes its layout;
  # a new function keeps it. The file carries the whole version.
  set(VELKOR_ABI_VERSION 1)
  set_target_properties(Velkor PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${VELKOR_ABI_VERSION})
  install(FILES ${PROJECT_SOURCE_DIR}/include/velkor_linux.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development)
  # Shared objects are not programs: mode 0644, as Debian installs them.
  set(velkor_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  install(TARGETS Velkor LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PERMISSIONS ${velkor_library_permissions}
    COMPONENT runtime NAMELINK_COMPONENT development)
  # The stand-in machine is the library's own business, shared with
  # velkorctl only to hold one machine per process: no versioned soname,
  # no promise to other programs, so it lives in a folder of the
  # package's own and the library and velkorctl find it through their run
  # paths.
  set(VELKOR_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/velkor)
  install(TARGETS velkor_standin LIBRARY DESTINATION ${VELKOR_PRIVATE_LIBDIR} PERMISSIONS ${velkor_library_permissions}
    COMPONENT runtime)
  file(RELATIVE_PATH velkor_private_from_lib /${CMAKE_INSTALL_LIBDIR} /${VELKOR_PRIVATE_LIBDIR})
  set_target_properties(Velkor PROPERTIES INSTALL_RPATH "$ORIGIN/${velkor_private_from_lib}")
  # For the programs installed with it, relative to their folder, so that
  # any prefix works and the package sets no absolute run path.
  file(RELATIVE_PATH velkor_lib_from_bin /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
  set(VELKOR_HOST_INSTALL_RPATH "$ORIGIN/${velkor_lib_from_bin};$ORIGIN/${velkor_lib_from_bin}/${velkor_private_from_lib}")
  set(VELKOR_PACKAGE_LOCATION "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:Velkor>")
  set(VELKOR_PACKAGE_IMPLIB "")
  set(VELKOR_PACKAGE_PROPERTIES_LOCATION "")
  set(VELKOR_PACKAGE_MSVC_IMPLIB "")
  set(VELKOR_PACKAGE_SONAME "$<TARGET_SONAME_FILE_NAME:Velkor>")

  # velkor.pc names the prefix it lands in, which only the install knows
  # (cmake --install --prefix; the Debian package installs with DESTDIR).
  set(VELKOR_PC_PREFIX "@VELKOR_PC_PREFIX@")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/velkor.pc.in ${CMAKE_BINARY_DIR}/package/velkor.pc.in @ONLY)
  install(CODE "
    set(VELKOR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${CMAKE_BINARY_DIR}/package/velkor.pc.in\" \"${CMAKE_BINARY_DIR}/package/velkor.pc\" @ONLY)"
    COMPONENT development)
  install(FILES ${CMAKE_BINARY_DIR}/package/velkor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)

  if(VELKOR_SANITIZE)
    install(CODE "message(WARNING \"This build runs under AddressSanitizer and UndefinedBehaviorSanitizer: slow, large, and loadable by no plain host. Install the release preset's build instead.\")")
  endif()
endif()

# The Python package goes where the system's python3 looks: on Debian its
# folder for every Python 3 under /usr (the Debian package's), its
# version's own under any other prefix (/usr/local/lib/python3.11/dist-packages).
# Asked of /usr/bin/python3, not of the first on PATH, which may be a
# Python of the user's own.
if(NOT WIN32)
  if(EXISTS /etc/debian_version AND CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
    set(velkor_python_dir lib/python3/dist-packages)
  else()
    find_program(VELKOR_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
    if(NOT VELKOR_SYSTEM_PYTHON)
      find_program(VELKOR_SYSTEM_PYTHON python3)
    endif()
    set(velkor_python_version python3)
    if(VELKOR_SYSTEM_PYTHON)
      execute_process(COMMAND ${VELKOR_SYSTEM_PYTHON} -c "import sys; print('python%d.%d' % sys.version_info[:2])"
        OUTPUT_VARIABLE velkor_python_version OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    if(EXISTS /etc/debian_version)
      set(velkor_python_dir lib/${velkor_python_version}/dist-packages)
    else()
      set(velkor_python_dir lib/${velkor_python_version}/site-packages)
    endif()
  endif()
  set(VELKOR_INSTALL_PYTHONDIR ${velkor_python_dir} CACHE PATH
    "Where the Python package is installed, relative to the prefix")
endif()

# A manual page made at build time, installed compressed as Debian ships
# them, and only when it was made: a build of one target (scripts/demo.sh
# builds velkorctl alone) still installs.
function(velkor_install_manual page section component)
  find_program(VELKOR_GZIP gzip REQUIRED)
  get_filename_component(name ${page} NAME)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${VELKOR_GZIP} -9 --no-name --keep --force ${page}
    DEPENDS ${page}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(manual_${name} ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component} OPTIONAL)
endfunction()

# Written by hand rather than exported: the package holds one imported
# library, and the build targets' include folders stay the source tree's.
# Two steps: the helper fills in the relocatable prefix, file(GENERATE) the
# file names, which only generator expressions know.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VelkorConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/VelkorConfig.cmake.in
  INSTALL_DESTINATION ${VELKOR_PACKAGE_DIR}
  NO_SET_AND_CHECK_MACRO NO_CHECK_REQUIRED_COMPONENTS_MACRO)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/VelkorConfig.cmake
  INPUT ${CMAKE_BINARY_DIR}/package/VelkorConfig.cmake.in)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/VelkorConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_BINARY_DIR}/package/VelkorConfig.cmake
  ${CMAKE_BINARY_DIR}/package/VelkorConfigVersion.cmake
  DESTINATION ${VELKOR_PACKAGE_DIR} COMPONENT development)

# Installs this build into a prefix inside it, builds a small C host against
# it with find_package and with pkg-config, runs both on the demo machine,
# then the installed velkorctl and Python package.
if(VELKOR_CONSUMER_TESTS AND NOT WIN32)
  enable_testing()
  include(${PROJECT_SOURCE_DIR}/cmake/VelkorPython.cmake)
  add_test(NAME package.consumer
    COMMAND velkor_test_network private ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/package-test
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/package/consumer
      -DMACHINE=${PROJECT_SOURCE_DIR}/machines/demo-machine.json
      -DGENERATOR=${CMAKE_GENERATOR}
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
      -DPYTHONDIR=${VELKOR_INSTALL_PYTHONDIR}
      -DPKG_CONFIG=${PKG_CONFIG_EXECUTABLE}
      -DPYTHON=${VELKOR_PYTHON}
      -P ${PROJECT_SOURCE_DIR}/tests/package/check_package.cmake)
  set_tests_properties(package.consumer PROPERTIES LABELS hosts)
  velkor_add_pytest(package ${PROJECT_SOURCE_DIR}/tests/package)
endif()

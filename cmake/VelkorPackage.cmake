# Install rules and the CMake package, so that a host project can write
#   find_package(Velkor CONFIG REQUIRED)
#   target_link_libraries(host PRIVATE Velkor::Velkor)
# Installed: include/velkor.h and velkor_status.h, the library (on Windows
# Velkor.dll with its debug file, the import libraries Velkor.lib for
# Visual Studio and libVelkor.dll.a for mingw, and Velkor.def; natively
# libVelkor.so and the stand-in it needs), velkorctl, and lib/cmake/Velkor with
# the config and version files.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(VELKOR_CONSUMER_TESTS
  "Test the library from programs built apart from it: the Python binding and an installed-package consumer (native; needs a build without sanitizers)"
  OFF)

set(VELKOR_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velkor)

install(FILES ${PROJECT_SOURCE_DIR}/include/velkor.h ${PROJECT_SOURCE_DIR}/include/velkor_status.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(WIN32)
  install(TARGETS Velkor
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES $<TARGET_FILE:Velkor>.debug DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${VELKOR_MSVC_IMPLIB} ${PROJECT_SOURCE_DIR}/exports/Velkor.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  set(VELKOR_PACKAGE_LOCATION "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:Velkor>")
  set(VELKOR_PACKAGE_IMPLIB "${CMAKE_INSTALL_LIBDIR}/$<TARGET_LINKER_FILE_NAME:Velkor>")
  set(VELKOR_PACKAGE_MSVC_IMPLIB "${CMAKE_INSTALL_LIBDIR}/Velkor.lib")
  set(VELKOR_PACKAGE_STANDIN "")
else()
  install(TARGETS Velkor velkor_standin LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The installed library finds the stand-in beside it.
  set_target_properties(Velkor PROPERTIES INSTALL_RPATH "$ORIGIN")
  set(VELKOR_PACKAGE_LOCATION "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:Velkor>")
  set(VELKOR_PACKAGE_IMPLIB "")
  set(VELKOR_PACKAGE_MSVC_IMPLIB "")
  set(VELKOR_PACKAGE_STANDIN "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:velkor_standin>")
endif()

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
  DESTINATION ${VELKOR_PACKAGE_DIR})

# Installs this build into a prefix inside it, builds a small C host against
# the package with find_package, and runs it on the demo machine.
if(VELKOR_CONSUMER_TESTS AND NOT WIN32)
  enable_testing()
  add_test(NAME package.consumer
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/package-test
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/package/consumer
      -DMACHINE=${PROJECT_SOURCE_DIR}/tools/velkorctl/demo-machine.json
      -DGENERATOR=${CMAKE_GENERATOR}
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -P ${PROJECT_SOURCE_DIR}/tests/package/check_package.cmake)
  set_tests_properties(package.consumer PROPERTIES LABELS hosts)
  include(${PROJECT_SOURCE_DIR}/cmake/VelkorPython.cmake)
  velkor_add_pytest(package ${PROJECT_SOURCE_DIR}/tests/package)
endif()

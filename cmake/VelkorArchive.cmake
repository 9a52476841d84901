# The release archive of the Windows build, made by CPack:
#   cmake --build --preset windows --target package
# writes Velkor-<version>-win64.zip into the build folder. It holds what
# `cmake --install` puts into a prefix (the DLL and velkorctl.exe with their
# debug files, both import libraries and Velkor.def, the headers, the CMake
# package), the C# and Python bindings, the licence, the schema of
# velkorctl --json, and README.txt.
if(NOT WIN32)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/bindings/dotnet/Velkor.cs DESTINATION bindings/dotnet)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/ DESTINATION bindings/python
  PATTERN tests EXCLUDE
  PATTERN CMakeLists.txt EXCLUDE
  PATTERN __pycache__ EXCLUDE
  PATTERN *.egg-info EXCLUDE
  PATTERN build EXCLUDE)
# The Python package looks for the library beside itself first, so a copy
# travels inside it: `pip install bindings/python` then needs nothing else.
install(FILES $<TARGET_FILE:Velkor> DESTINATION bindings/python/velkor)

# Named .txt so that a double click opens it on Windows.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/docs/velkorctl.schema.json DESTINATION doc)

configure_file(${CMAKE_CURRENT_LIST_DIR}/archive/README.txt.in ${CMAKE_BINARY_DIR}/package/README.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Velkor)
set(CPACK_PACKAGE_VENDOR Velkor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lists and tunes the machine's wired network adapters")
set(CPACK_PACKAGE_FILE_NAME Velkor-${PROJECT_VERSION}-win64)
# One folder of that name inside, so that unpacking spreads nothing around.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

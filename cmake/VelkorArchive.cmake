# The release archive of the Windows build, made by CPack:
#   cmake --build --preset windows --target package
# writes Velkor-<version>-win64.zip into the build folder. It holds what
# `cmake --install` puts into a prefix (the DLL, VelkorProperties.dll and
# velkorctl.exe with their debug files, both import libraries and the .def
# files, the headers, the CMake
# package), the C# and Python bindings (sources, the wheel, the NuGet
# package), the licence and the third-party notices, the schema of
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
# The Python package looks for the libraries beside itself first, so copies
# travel inside it: `pip install bindings/python` then needs nothing else.
install(FILES $<TARGET_FILE:Velkor> $<TARGET_FILE:VelkorProperties> DESTINATION bindings/python/velkor)
# The same package built, for `pip install` with nothing to build or fetch.
include(${PROJECT_SOURCE_DIR}/cmake/VelkorWheel.cmake)
velkor_add_wheel(Velkor Velkor.dll win_amd64 VelkorProperties)
install(FILES ${VELKOR_WHEEL} DESTINATION bindings/python)
# The C# binding compiled, with Velkor.dll, for a NuGet folder source.
include(${PROJECT_SOURCE_DIR}/cmake/VelkorDotnet.cmake)
velkor_add_dotnet_library()
velkor_add_nupkg(Velkor VelkorProperties)
install(FILES ${VELKOR_NUPKG} DESTINATION bindings/dotnet)

# Named .txt so that a double click opens it on Windows.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
# The notices of what the programs carry: CLI11, nlohmann-json, GCC's and
# mingw-w64's runtime libraries.
include(${CMAKE_CURRENT_LIST_DIR}/VelkorNotices.cmake)
velkor_third_party_notices(${CMAKE_CURRENT_LIST_DIR}/notices/windows.txt
  "Velkor ${PROJECT_VERSION} for 64-bit Windows: third-party notices" LICENSE.txt)
install(FILES ${VELKOR_NOTICES} DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/velkorctl.schema.json DESTINATION doc)

# README.txt: its title here, the rest the parts of docs/windows.md marked
# <!-- archive -->, so that it says what the documentation says. CRLF:
# Notepad before Windows 10 1809 shows LF-only text as one line.
include(${CMAKE_CURRENT_LIST_DIR}/VelkorDocText.cmake)
velkor_doc_text(archive VELKOR_ARCHIVE_TEXT docs/windows.md)
# NEWLINE_STYLE converts the template's own lines, not those of a value.
string(REPLACE "\n" "\r\n" VELKOR_ARCHIVE_TEXT "${VELKOR_ARCHIVE_TEXT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/archive/README.txt.in ${CMAKE_BINARY_DIR}/package/README.txt @ONLY
  NEWLINE_STYLE CRLF)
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

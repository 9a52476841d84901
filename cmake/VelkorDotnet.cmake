# The C# binding compiled as a library, Velkor.Net.dll (the framework Mono's
# mcs compiles for, .NET Framework 4.5, which .NET (Core) projects also
# take), and, in the Windows build, the NuGet package that carries it with
# the native Velkor.dll:
#   velkor_add_dotnet_library()            -> ${VELKOR_DOTNET_LIBRARY}
#   velkor_add_nupkg(<native library target> [<its companion target>]) -> ${VELKOR_NUPKG}
include_guard(GLOBAL)

find_program(VELKOR_MCS mcs DOC "Mono's C# compiler, for the C# binding")
if(NOT VELKOR_MCS)
  message(FATAL_ERROR "The C# binding needs mcs (apt-get install mono-mcs)")
endif()

function(velkor_add_dotnet_library)
  set(folder ${CMAKE_BINARY_DIR}/dotnet)
  configure_file(${PROJECT_SOURCE_DIR}/bindings/dotnet/package/AssemblyInfo.cs.in ${folder}/AssemblyInfo.cs @ONLY)
  set(library ${folder}/Velkor.Net.dll)
  add_custom_command(OUTPUT ${library} ${folder}/Velkor.Net.xml
    # The XML file gives editors the summaries written; not every member has one (1591).
    COMMAND ${VELKOR_MCS} -nologo -target:library -optimize+ -warnaserror+ -nowarn:1591 -out:${library}
      -doc:${folder}/Velkor.Net.xml ${PROJECT_SOURCE_DIR}/bindings/dotnet/Velkor.cs ${folder}/AssemblyInfo.cs
    DEPENDS ${PROJECT_SOURCE_DIR}/bindings/dotnet/Velkor.cs ${folder}/AssemblyInfo.cs
    COMMENT "Compiling the C# binding as Velkor.Net.dll"
    VERBATIM)
  add_custom_target(dotnet_library ALL DEPENDS ${library})
  set(VELKOR_DOTNET_LIBRARY ${library} PARENT_SCOPE)
endfunction()

function(velkor_add_nupkg native)
  set(companion "")
  foreach(more IN LISTS ARGN)
    list(APPEND companion runtimes/win-x64/native/$<TARGET_FILE_NAME:${more}>=$<TARGET_FILE:${more}>)
  endforeach()
  include(${PROJECT_SOURCE_DIR}/cmake/VelkorWheel.cmake)
  set(folder ${CMAKE_BINARY_DIR}/dotnet)
  set(source ${PROJECT_SOURCE_DIR}/bindings/dotnet/package)
  configure_file(${source}/Velkor.nuspec.in ${folder}/Velkor.nuspec @ONLY)
  set(package ${folder}/Velkor.${PROJECT_VERSION}.nupkg)
  add_custom_command(OUTPUT ${package}
    COMMAND ${VELKOR_WHEEL_PYTHON} ${source}/make_nupkg.py ${package} ${folder}/Velkor.nuspec
      lib/net45/Velkor.Net.dll=${folder}/Velkor.Net.dll
      lib/net45/Velkor.Net.xml=${folder}/Velkor.Net.xml
      build/net45/Velkor.targets=${source}/Velkor.targets
      runtimes/win-x64/native/Velkor.dll=$<TARGET_FILE:${native}>
      ${companion}
      LICENSE.txt=${PROJECT_SOURCE_DIR}/LICENSE
    DEPENDS ${source}/make_nupkg.py ${folder}/Velkor.nuspec ${source}/Velkor.targets ${folder}/Velkor.Net.dll
      ${native} ${ARGN} ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Packing Velkor.${PROJECT_VERSION}.nupkg"
    VERBATIM)
  add_custom_target(nupkg ALL DEPENDS ${package})
  set(VELKOR_NUPKG ${package} PARENT_SCOPE)
endfunction()

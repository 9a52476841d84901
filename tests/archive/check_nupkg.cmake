# The archive's NuGet package as a project gets it: its layout and .nuspec;
# Debian's nuget installing it from a local folder source; and a program
# compiled by Mono's mcs against the installed Velkor.Net.dll and run by
# mono, its imports mapped to the native build's libVelkor.so (the hosts
# preset's, when it was built) on the demo machine, else only the parts of
# the binding that need no library.
#   cmake -DTOP=<unpacked archive> -DVERSION=... -DWORK_DIR=... -DNUGET=... -DMCS=... -DMONO=...
#         -DSOURCE_DIR=<repo> [-DNATIVE_LIBRARY=libVelkor.so] -P check_nupkg.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/script_support.cmake)
require_variables(check_nupkg.cmake TOP VERSION WORK_DIR NUGET MCS MONO SOURCE_DIR)

set(package ${TOP}/bindings/dotnet/Velkor.${VERSION}.nupkg)
if(NOT EXISTS ${package})
  message(FATAL_ERROR "the archive has no bindings/dotnet/Velkor.${VERSION}.nupkg")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/source ${WORK_DIR}/unpacked)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${WORK_DIR}/unpacked
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${package}")
endif()
file(GLOB_RECURSE held RELATIVE ${WORK_DIR}/unpacked ${WORK_DIR}/unpacked/*)
list(SORT held)
set(expected "LICENSE.txt;Velkor.nuspec;[Content_Types].xml;_rels/.rels;build/net45/Velkor.targets;lib/net45/Velkor.Net.dll;lib/net45/Velkor.Net.xml;runtimes/win-x64/native/Velkor.dll;runtimes/win-x64/native/VelkorProperties.dll")
list(SORT expected)
if(NOT held STREQUAL expected)
  message(FATAL_ERROR "the package holds\n  ${held}\nnot\n  ${expected}")
endif()
foreach(module Velkor.dll VelkorProperties.dll)
  file(SHA256 ${WORK_DIR}/unpacked/runtimes/win-x64/native/${module} packed_module)
  file(SHA256 ${TOP}/bin/${module} shipped_module)
  if(NOT packed_module STREQUAL shipped_module)
    message(FATAL_ERROR "the package's runtimes/win-x64/native/${module} is not the archive's bin/${module}")
  endif()
endforeach()
file(READ ${WORK_DIR}/unpacked/Velkor.nuspec nuspec)
foreach(want "<id>Velkor</id>" "<version>${VERSION}</version>" "<license type=\"expression\">MIT</license>"
             "<description>[^<]*64-bit[^<]*PlatformTarget x64[^<]*</description>")
  if(NOT nuspec MATCHES "${want}")
    message(FATAL_ERROR "Velkor.nuspec lacks ${want}:\n${nuspec}")
  endif()
endforeach()

# A local folder source, as a project's nuget.config names one.
file(COPY ${package} DESTINATION ${WORK_DIR}/source)
run("nuget install from a folder source" ${NUGET} install Velkor -Version ${VERSION} -Source ${WORK_DIR}/source
  -OutputDirectory ${WORK_DIR}/packages -NonInteractive)
set(installed ${WORK_DIR}/packages/Velkor.${VERSION})
if(NOT EXISTS ${installed}/lib/net45/Velkor.Net.dll OR NOT EXISTS ${installed}/runtimes/win-x64/native/Velkor.dll)
  message(FATAL_ERROR "nuget install left no lib/net45/Velkor.Net.dll and runtimes/win-x64/native/Velkor.dll in ${installed}")
endif()

set(program ${WORK_DIR}/program)
file(MAKE_DIRECTORY ${program})
file(WRITE ${program}/Program.cs [=[
using System;
using System.Linq;
using Velkor;

static class Program
{
    static int Main(string[] args)
    {
        Console.WriteLine(string.Join(" ", NicLibrary.KnownStatuses.Select(NicLibrary.StatusName)));
        if (args.Length == 0) return 0;
        foreach (var a in NicLibrary.Adapters())
            Console.WriteLine(a.Index + " " + a.Description + " rx=" + a.ReceiveBuffers.Current);
        try { NicLibrary.SetReceiveBuffers(0, 5000); }
        catch (VelkorException e) { Console.WriteLine(e.StatusName + " " + e.Detail); }
        return 0;
    }
}
]=])
file(COPY ${installed}/lib/net45/Velkor.Net.dll DESTINATION ${program})
run("compiling a program against the package" ${MCS} -nologo -warnaserror+ -out:${program}/Program.exe
  -r:${program}/Velkor.Net.dll ${program}/Program.cs)
set(statuses "NIC_SUCCESS NIC_ERR_INDEX NIC_ERR_PARAM NIC_ERR_SET_JUMBO NIC_ERR_SET_RXBUF NIC_ERR_SET_TXBUF NIC_ERR_DEVICE_SCAN NIC_ERR_PROP_DIALOG NIC_ERR_UNSUPPORTED NIC_ERR_NO_MEMORY NIC_ERR_RESTART NIC_ERR_JUMBO_KEYWORDS NIC_ERR_RXBUF_KEYWORDS NIC_ERR_TXBUF_KEYWORDS NIC_ERR_SET_PROPERTY\n")
if(DEFINED NATIVE_LIBRARY AND EXISTS "${NATIVE_LIBRARY}")
  file(WRITE ${program}/Velkor.Net.dll.config
    "<configuration><dllmap dll=\"Velkor.dll\" target=\"${NATIVE_LIBRARY}\"/></configuration>\n")
  file(COPY ${SOURCE_DIR}/machines/demo-machine.json DESTINATION ${WORK_DIR})
  run("running the program on the demo machine" ${CMAKE_COMMAND} -E env VELKOR_MACHINE=${WORK_DIR}/demo-machine.json
    ${MONO} ${program}/Program.exe adapters)
  set(want "${statuses}0 Intel(R) Ethernet Connection (7) I219-LM rx=256\n1 Marvell Yukon 88E8057 PCI-E Gigabit Ethernet Controller rx=512\n2  rx=\nNIC_ERR_PARAM Allowed receive buffers for adapter 0: 80 to 2048 in steps of 8; you asked for 5000.\n")
  set(how "against ${NATIVE_LIBRARY}")
else()
  run("running the program" ${MONO} ${program}/Program.exe)
  set(want "${statuses}")
  set(how "without a native library (no NATIVE_LIBRARY: build the hosts preset first)")
endif()
if(NOT output STREQUAL want)
  message(FATAL_ERROR "the program printed\n${output}\nnot\n${want}")
endif()
message(STATUS "Velkor.${VERSION}.nupkg: laid out, installed from a folder source, compiled against and run ${how}")

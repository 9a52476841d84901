# Reads a module's export and import tables with objdump, on the build
# machine: its exports at their ordinals and nothing else (Velkor.dll's
# eight by default; EXPORTS=VelkorProperties for the other module), imports
# from system DLLs only (no mingw runtime DLL that would have to travel with
# the module), and every function the module imports from setupapi or
# cfgmgr32 present in the test-only stand-ins, which would otherwise fail to
# load.
#   cmake -DOBJDUMP=... -DMODULE=Velkor.dll -DFAKES="setupapi.dll;cfgmgr32.dll" [-DEXPORTS=VelkorProperties] -P check_module.cmake
cmake_minimum_required(VERSION 3.25)

set(expected_exports
  100 EnumNIC
  101 GetNICInfo
  102 EnableJumboPacket
  103 SetReceiveBuf
  104 SetTransmitBuf
  105 ShowNICPropDialog
  106 ShowIPv4PropDialog
  107 ResetNIC
)
# Written out here rather than read from the .def the module is linked
# with, so that a renumbered or dropped entry there fails this test.
if(EXPORTS STREQUAL "VelkorProperties")
  set(expected_exports
    1 velkor_adapter_count
    2 velkor_adapter_get
    3 velkor_property_count
    4 velkor_property_read_all
    5 velkor_property_get
    6 velkor_property_choice
    7 velkor_property_find
    8 velkor_property_check
    9 velkor_property_set
    10 velkor_property_set_number
    11 velkor_property_errno
    12 velkor_property_reason
  )
elseif(DEFINED EXPORTS)
  message(FATAL_ERROR "EXPORTS=${EXPORTS}: no export table written out for that module")
endif()
list(GET expected_exports 0 expected_base)
list(LENGTH expected_exports expected_count)
math(EXPR expected_count "${expected_count} / 2")
# Lower case; compared without regard to case, as Windows does.
set(allowed_imports advapi32.dll cfgmgr32.dll iphlpapi.dll kernel32.dll msvcrt.dll setupapi.dll user32.dll)

set(failures "")
macro(fail message)
  string(APPEND failures "  ${message}\n")
endmacro()

function(read_tables file out_var)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${file} failed: ${errors}")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# "ordinal;name;..." of a module's named exports.
function(exported_names text out_base out_list)
  string(REGEX MATCH "Ordinal Base[ \t]+([0-9]+)" ignored "${text}")
  set(base "${CMAKE_MATCH_1}")
  string(FIND "${text}" "[Ordinal/Name Pointer] Table" start)
  set(entries "")
  if(start GREATER -1)
    string(SUBSTRING "${text}" ${start} -1 table)
    string(FIND "${table}" "\n\n" end)
    string(SUBSTRING "${table}" 0 ${end} table)
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z0-9_@]+" rows "${table}")
    foreach(row IN LISTS rows)
      string(REGEX MATCH "\\[ *([0-9]+)\\] ([A-Za-z0-9_@]+)" ignored "${row}")
      math(EXPR ordinal "${base} + ${CMAKE_MATCH_1}")
      list(APPEND entries ${ordinal} ${CMAKE_MATCH_2})
    endforeach()
  endif()
  set(${out_base} "${base}" PARENT_SCOPE)
  set(${out_list} "${entries}" PARENT_SCOPE)
endfunction()

read_tables(${MODULE} module_text)

# Exports: base, count, names and ordinals. objdump lists them by name.
exported_names("${module_text}" base exports)
if(NOT base STREQUAL "${expected_base}")
  fail("ordinal base is '${base}', not ${expected_base}")
endif()
set(sorted_expected "")
set(sorted_actual "")
foreach(list_name expected_exports exports)
  set(pairs "")
  set(items ${${list_name}})
  list(LENGTH items length)
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET items ${i} ordinal)
      list(GET items ${j} name)
      list(APPEND pairs "${name}@${ordinal}")
    endforeach()
  endif()
  list(SORT pairs)
  set(sorted_${list_name} "${pairs}")
endforeach()
if(NOT sorted_exports STREQUAL sorted_expected_exports)
  fail("exports are [${sorted_exports}], expected [${sorted_expected_exports}]")
endif()
string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" ignored "${module_text}")
math(EXPR entries "0x${CMAKE_MATCH_1}")
if(NOT entries EQUAL expected_count)
  fail("the export address table has ${entries} entries, not ${expected_count} (unnamed exports?)")
endif()

# Imports, per DLL.
string(REGEX MATCHALL "DLL Name: [^\n]+\n[^\n]*\n(\t[^\n]+\n)*" blocks "${module_text}")
if(NOT blocks)
  fail("no import table found")
endif()
foreach(block IN LISTS blocks)
  string(REGEX MATCH "DLL Name: ([^\n]+)" ignored "${block}")
  string(STRIP "${CMAKE_MATCH_1}" dll)
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST allowed_imports)
    fail("imports from ${dll}, which is not one of the system DLLs allowed: ${allowed_imports}")
  endif()
  string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+  [A-Za-z0-9_@]+" rows "${block}")
  set(functions "")
  foreach(row IN LISTS rows)
    string(REGEX MATCH "([A-Za-z0-9_@]+)$" name "${row}")
    list(APPEND functions ${name})
  endforeach()
  set(imports_${dll} "${functions}")
  message(STATUS "${dll}: ${functions}")
endforeach()

# The stand-ins export all that the module takes from the DLLs they replace.
foreach(fake IN LISTS FAKES)
  get_filename_component(fake_name "${fake}" NAME)
  string(TOLOWER "${fake_name}" fake_name)
  read_tables(${fake} fake_text)
  exported_names("${fake_text}" ignored fake_exports)
  foreach(function IN LISTS imports_${fake_name})
    if(NOT function IN_LIST fake_exports)
      fail("the test-only ${fake_name} lacks ${function}, which the module imports")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${MODULE}:\n${failures}")
endif()
message(STATUS "${MODULE}: exports and imports as expected")

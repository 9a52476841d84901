# The library's own code, compiled once, the same on every platform: each
# folder adds its sources to velkor_core (exports/, backends/, platform/),
# and exports/ links them into Velkor, the shared library or the DLL. The
# unit tests and the fuzz target link the objects straight in, to reach the
# internals.
add_library(velkor_core OBJECT)

set(VELKOR_CORE_INCLUDES
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform
)
target_include_directories(velkor_core PUBLIC ${VELKOR_CORE_INCLUDES})
target_compile_options(velkor_core PRIVATE ${VELKOR_WARNINGS})

if(WIN32)
  # windows.h would otherwise define min and max as macros over std::min/max.
  target_compile_definitions(velkor_core PRIVATE NOMINMAX)
  # With debug information, as velkor_debug_info compiles the programs: the
  # module's PDB and its .debug file are made from it.
  target_compile_options(velkor_core PRIVATE -gdwarf -gcodeview)
else()
  # Linked into a shared library: position-independent, and nothing visible
  # outside it but what VELKOR_API marks.
  target_compile_options(velkor_core PRIVATE -fvisibility=hidden)
  target_compile_definitions(velkor_core PUBLIC "VELKOR_API=__attribute__((visibility(\"default\")))")
  set_target_properties(velkor_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()

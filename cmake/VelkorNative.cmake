# Native build: the library on the live Linux system, or against the
# in-memory stand-in machine.
include(${CMAKE_CURRENT_LIST_DIR}/VelkorCore.cmake)

# The stand-in machine is its own shared library so that the library, the
# tests and the native hosts all script and see one machine.
add_library(velkor_standin SHARED
  platform/standin/registry.cpp
  platform/standin/devices.cpp
  platform/standin/iphlpapi.cpp
  platform/standin/modules.cpp
  platform/standin/machine.cpp
  platform/standin/description.cpp
  platform/standin/description_file.cpp
  platform/standin/machine_file.cpp
  platform/standin/load_machine_c.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/standin_demo_machine.cpp
)
target_include_directories(velkor_standin PUBLIC ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR})
target_compile_options(velkor_standin PRIVATE ${VELKOR_WARNINGS})
# Machine descriptions (JSON) are read and written by the stand-in only; the
# library never sees them.
find_package(nlohmann_json 3 CONFIG REQUIRED)
target_link_libraries(velkor_standin PRIVATE nlohmann_json::nlohmann_json velkor_common)
# The demo machine (VELKOR_MACHINE=demo, velkorctl --demo), built into the stand-in.
file(READ ${PROJECT_SOURCE_DIR}/platform/standin/demo-machine.json VELKOR_DEMO_MACHINE_JSON)
configure_file(${PROJECT_SOURCE_DIR}/platform/standin/demo_machine.cpp.in
  ${CMAKE_CURRENT_BINARY_DIR}/standin_demo_machine.cpp @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/standin/demo-machine.json)
set_target_properties(velkor_standin PROPERTIES POSITION_INDEPENDENT_CODE ON)

# What the Linux backend asks of the kernel (platform/linux/kernel_interface.h):
# rtnetlink and ethtool through libmnl, for the library and the tests to
# link.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELKOR_MNL REQUIRED IMPORTED_TARGET libmnl)
add_library(velkor_linux_kernel STATIC
  platform/linux/kernel.cpp
  platform/linux/netlink_messages.cpp
)
target_include_directories(velkor_linux_kernel PUBLIC ${PROJECT_SOURCE_DIR}/platform)
target_compile_options(velkor_linux_kernel PRIVATE ${VELKOR_WARNINGS} -fvisibility=hidden)
target_link_libraries(velkor_linux_kernel PRIVATE PkgConfig::VELKOR_MNL)
set_target_properties(velkor_linux_kernel PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Product names from udev's hardware database, through libudev (LGPL-2.1+).
pkg_check_modules(VELKOR_UDEV REQUIRED IMPORTED_TARGET libudev)

# The library's code with its platform glue, compiled once: linked into the
# shared library hosts load, and straight into the unit tests, which reach
# the internals.
add_library(velkor_core OBJECT
  ${VELKOR_CORE_SOURCES}
  exports/choose_native.cpp
  exports/linux_exports.cpp
  platform/linux/linux_backend.cpp
  platform/linux/names.cpp
  platform/linux/network_namespace.cpp
  platform/linux/restart_journal.cpp
  platform/linux/sysfs.cpp
  platform/standin/alloc.cpp
  platform/standin/module_entry.cpp
)
target_include_directories(velkor_core PUBLIC ${VELKOR_CORE_INCLUDES})
target_compile_options(velkor_core PRIVATE ${VELKOR_WARNINGS} -fvisibility=hidden)
target_compile_definitions(velkor_core PUBLIC "VELKOR_API=__attribute__((visibility(\"default\")))")
target_link_libraries(velkor_core PUBLIC velkor_standin PRIVATE velkor_linux_kernel PkgConfig::VELKOR_UDEV)
set_target_properties(velkor_core PROPERTIES POSITION_INDEPENDENT_CODE ON)

add_library(Velkor SHARED $<TARGET_OBJECTS:velkor_core>)
target_include_directories(Velkor PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(Velkor PUBLIC velkor_standin PRIVATE velkor_linux_kernel PkgConfig::VELKOR_UDEV)

# The library's own sources, the same on every platform. The platform layer
# that goes with them is chosen by the including file.
set(VELKOR_CORE_SOURCES
  ${PROJECT_SOURCE_DIR}/exports/dllmain.cpp
  ${PROJECT_SOURCE_DIR}/exports/exports.cpp
  ${PROJECT_SOURCE_DIR}/exports/engine_backend.cpp
  ${PROJECT_SOURCE_DIR}/engine/NICConfiguration.cpp
  ${PROJECT_SOURCE_DIR}/engine/NICInfo.cpp
  ${PROJECT_SOURCE_DIR}/registry/RegOperotor.cpp
  ${PROJECT_SOURCE_DIR}/platform/module_handle.cpp
)

# Header-only helpers below every layer, which the stand-in machine and the
# hosts share: they depend on nothing but the standard library.
add_library(velkor_common INTERFACE)
target_include_directories(velkor_common INTERFACE ${PROJECT_SOURCE_DIR}/common)

set(VELKOR_CORE_INCLUDES
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform
)

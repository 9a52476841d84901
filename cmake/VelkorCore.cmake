# The library's own sources, the same on every platform. The platform layer
# that goes with them is chosen by the including file.
set(VELKOR_CORE_SOURCES
  ${PROJECT_SOURCE_DIR}/exports/dllmain.cpp
  ${PROJECT_SOURCE_DIR}/exports/exports.cpp
  ${PROJECT_SOURCE_DIR}/engine/NICConfiguration.cpp
  ${PROJECT_SOURCE_DIR}/engine/NICInfo.cpp
  ${PROJECT_SOURCE_DIR}/registry/RegOperotor.cpp
)

set(VELKOR_CORE_INCLUDES
  ${PROJECT_SOURCE_DIR}/include
  ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform
)

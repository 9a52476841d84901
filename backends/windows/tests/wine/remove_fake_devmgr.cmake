# Deletes the test-only devmgr.dll from a prefix's system folder, on the
# build machine, when a test that copied it there died before removing it.
# A devmgr.dll without the test-only marker stays: it is not ours.
#   cmake -DPREFIX=<wine prefix> -P remove_fake_devmgr.cmake
cmake_minimum_required(VERSION 3.25)

set(file "${PREFIX}/drive_c/windows/system32/devmgr.dll")
if(NOT EXISTS "${file}")
  return()
endif()
# The marker export's name, as in fake_devmgr/fake_devmgr.h.
file(STRINGS "${file}" marker REGEX "VelkorFakeDevmgr" LIMIT_COUNT 1)
if(marker)
  file(REMOVE "${file}")
  message(STATUS "removed the test-only devmgr.dll a test left in ${file}")
endif()

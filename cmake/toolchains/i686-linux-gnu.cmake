# 32-bit x86: runs natively on an x86-64 host, with no emulator.
set(triple i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

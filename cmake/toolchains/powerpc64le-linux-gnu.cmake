# 64-bit POWER, little-endian (Debian's ppc64el: POWER8), run under qemu-user as a POWER8.
set(triple powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64le -cpu power8)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# 64-bit MIPS, little-endian, n64 ABI (Debian's mips64el: MIPS64 release 2), run under qemu-user
# as a generic MIPS64r2.
set(triple mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-mips64el -cpu MIPS64R2-generic)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# Debian's armhf as Raspberry Pi OS has it, from the ARMv6 of a Pi 1 or Zero on, run under
# qemu-user as an ARM1176. Debian's armhf compiler, its libgcc and start files and its musl are
# ARMv7 Thumb-2, which an ARMv6 cannot run: Debian's armel compiler and musl-dev:armel (ARMv5TE,
# soft float) build the programs instead, for ARMv6. The programs do no floating point, so a
# static program's float ABI matters to no one. The package is for armhf.
set(triple arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_FLAGS_INIT -march=armv6)
set(CMAKE_CXX_FLAGS_INIT -march=armv6)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm1176)
set(PACKAGE_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

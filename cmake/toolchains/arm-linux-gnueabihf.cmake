# 32-bit ARM with a hardware FPU (Debian's armhf: ARMv7-A, VFPv3-D16, no NEON assumed), run under
# qemu-user as a Cortex-A7. The armhf package is built by armhf-armv6.cmake instead, for ARMv6.
set(triple arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

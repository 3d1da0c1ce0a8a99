# 32-bit ARM without a hardware FPU (Debian's armel: ARMv5TE, soft float), run under qemu-user as
# an ARM926, no more than that baseline.
set(triple arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

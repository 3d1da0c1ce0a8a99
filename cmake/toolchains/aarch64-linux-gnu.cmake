# ARMv8 (64-bit), run under qemu-user; "-cpu max" has the SHA1 instructions.
set(triple aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -cpu max)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

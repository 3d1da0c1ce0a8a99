# 32-bit ARM as Debian's own armhf compiler builds it (ARMv7-A, Thumb-2, VFPv3-D16, no NEON
# assumed), run under qemu-user as a Cortex-A7: what a distribution's armhf build of the code is.
# No release target: the armhf package is built for ARMv6 (release/targets.tsv), and the release's
# check proves that these programs in it would fail.
set(triple arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu cortex-a7)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

# 64-bit RISC-V (RV64GC, Debian's baseline), run under qemu-user with no extension beyond it.
set(triple riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64 -cpu rv64,v=false,zba=false,zbb=false,zbc=false,zbs=false)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

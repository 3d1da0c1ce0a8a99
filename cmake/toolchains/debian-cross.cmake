# Shared by the toolchain files beside it: a cross build with Debian's g++-TRIPLE packages, whose
# target libraries live in /usr/TRIPLE. Set `triple` and CMAKE_SYSTEM_PROCESSOR before including.
# Everything links statically, so that the tests start under qemu-user (or natively) with no
# target loader or libraries to point them to.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Shared by the toolchain files beside it: a cross build with Debian's g++-TRIPLE packages, whose
# target libraries live in /usr/TRIPLE. Set `triple` and CMAKE_SYSTEM_PROCESSOR before including,
# and where they differ from Linux and the plain compiler names, `system` and `compiler_suffix`.
# Everything links statically, so that the tests start under an emulator (or natively) with no
# target loader or libraries to point them to.
if(NOT DEFINED system)
    set(system Linux)
endif()
set(CMAKE_SYSTEM_NAME ${system})
set(CMAKE_C_COMPILER ${triple}-gcc${compiler_suffix})
set(CMAKE_CXX_COMPILER ${triple}-g++${compiler_suffix})
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Windows x86-64 with Debian's mingw-w64 in its posix thread variant, which GoogleTest needs. The
# static link carries the C++, GCC and thread runtimes: each .exe needs only what every Windows
# has. Run under wine through wine.sh beside this file, in a prefix of the build's own.
set(triple x86_64-w64-mingw32)
set(system Windows)
set(compiler_suffix -posix)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine.sh ${CMAKE_BINARY_DIR}/wineprefix)

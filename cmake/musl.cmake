# Static programs against musl, for Linux: the programs and their engines are compiled once more
# for them, seeing only musl's headers and the compiler's own (Debian's C++ library headers are
# configured for glibc), and linked with musl's C library, libgcc and the start files alone. The
# sources use no C++ library, so nothing of it is linked. Defines the interface library
# musl_program, which such a target links.

# musl for the target beside the system's C library, as Debian installs it: /usr/include/TRIPLE
# and /usr/lib/TRIPLE, where TRIPLE is the target's multiarch triple with musl for gnu (and no
# ABI suffix for mips64el's gnuabi64).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ARG1} -print-multiarch
    OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(REGEX REPLACE "-gnu(abi64)?$" "-musl" musl_triple "${multiarch}")
string(REGEX REPLACE "-gnu" "-musl" musl_triple "${musl_triple}")
set(MUSL_INCLUDE_DIR /usr/include/${musl_triple} CACHE PATH "musl's headers for the target")
set(MUSL_LIBRARY_DIR /usr/lib/${musl_triple} CACHE PATH "musl's libc.a and start files for the target")
if(NOT multiarch OR NOT EXISTS ${MUSL_INCLUDE_DIR}/stdio.h OR NOT EXISTS ${MUSL_LIBRARY_DIR}/libc.a)
    if(CMAKE_CROSSCOMPILING)
        set(musl_package "musl-dev for the target (musl-dev:ARCH, after dpkg --add-architecture ARCH)")
    else()
        set(musl_package musl-tools)
    endif()
    message(FATAL_ERROR "LINK_MUSL needs musl in ${MUSL_INCLUDE_DIR} and ${MUSL_LIBRARY_DIR}: "
        "apt-get install ${musl_package}; or configure with -DLINK_MUSL=OFF for the system's C library")
endif()

# The compiler's own files: its headers (<stddef.h>, <immintrin.h>, <cpuid.h>, <arm_neon.h>),
# libgcc, and the start and end files of a static program.
function(compiler_file variable option)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ARG1} ${option}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "LINK_MUSL: ${CMAKE_CXX_COMPILER} ${option} names no file (\"${path}\")")
    endif()
    set(${variable} ${path} PARENT_SCOPE)
endfunction()
compiler_file(compiler_include -print-file-name=include)
compiler_file(libgcc -print-libgcc-file-name)
compiler_file(crtbegin -print-file-name=crtbeginT.o)
compiler_file(crtend -print-file-name=crtend.o)

add_library(musl_program INTERFACE)
target_compile_options(musl_program INTERFACE
    -nostdinc "SHELL:-isystem ${MUSL_INCLUDE_DIR}" "SHELL:-isystem ${compiler_include}" -fno-exceptions -fno-rtti -fno-pie)
# Not -static-pie, which costs 3 % a call here for its relocation at start (AMD EPYC, KVM); nor
# code kept apart from the other read-only pages, whose two more mappings cost 4 %.
target_link_options(musl_program INTERFACE
    -nostdlib -static -Wl,-z,noseparate-code ${MUSL_LIBRARY_DIR}/crt1.o ${MUSL_LIBRARY_DIR}/crti.o ${crtbegin})
target_link_libraries(musl_program INTERFACE
    -Wl,--start-group ${MUSL_LIBRARY_DIR}/libc.a ${libgcc} -Wl,--end-group ${crtend} ${MUSL_LIBRARY_DIR}/crtn.o)

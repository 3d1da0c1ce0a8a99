# Which C library the Linux programs link, and how; the tests and tools keep the system's. Static
# musl where it can be had, since a program then starts as fast as any can; else the system's C
# library, statically where a program links so (LINK_STATIC), else dynamically. LINK_MUSL ON stops
# where musl cannot be used, with the reason (musl_demand, and musl_instead for what to do); OFF
# never tries; AUTO falls back. With musl_static_pie, the musl programs are position-independent.
# Sets programs_link to musl, static or dynamic and says which in one status line; for musl,
# defines the interface library musl_program, which a target built for it links.
#
# Debian's musl sits beside the system's C library, and a program is built for it with musl's
# headers and the compiler's own alone (the C++ library's headers are configured for glibc), and
# linked with musl's C library, libgcc and the start files alone. The sources use no C++ library,
# so nothing of it is linked.

# The compiler as CMake runs it, for what is asked of it here: the words of CXX after the first
# (CXX="ccache g++"), its target and sysroot, and the user's flags.
separate_arguments(compiler_words NATIVE_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
set(compiler ${CMAKE_CXX_COMPILER} ${compiler_words})
if(CMAKE_CXX_COMPILER_TARGET)
    list(APPEND compiler --target=${CMAKE_CXX_COMPILER_TARGET})
endif()
if(CMAKE_SYSROOT)
    list(APPEND compiler --sysroot=${CMAKE_SYSROOT})
endif()
separate_arguments(user_flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS}")
separate_arguments(user_link_flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
list(APPEND compiler ${user_flags})

# What the compiler prints for option, stripped; empty where it prints nothing or fails.
function(compiler_answer variable option)
    execute_process(COMMAND ${compiler} ${option} OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
        set(answer "")
    endif()
    set(${variable} "${answer}" PARENT_SCOPE)
endfunction()

# Whether a program that prints compiles and links with these arguments: compile options, then
# PRE (before the object) and POST (after it) link arguments, the user's link flags between.
set(probe_dir ${PROJECT_BINARY_DIR}/CMakeFiles/c_library)
file(WRITE ${probe_dir}/probe.cpp "#include <stdio.h>\nint main() { return puts(\"\") < 0; }\n")
function(links variable)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMPILE;PRE;POST")
    execute_process(COMMAND ${compiler} ${arg_COMPILE} ${arg_PRE} ${probe_dir}/probe.cpp ${user_link_flags} ${arg_POST}
        -o ${probe_dir}/probe OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
    if(failed)
        set(${variable} OFF PARENT_SCOPE)
        file(WRITE ${probe_dir}/last-failure.log "${compiler} ${ARGN}\n${output}")
    else()
        set(${variable} ON PARENT_SCOPE)
    endif()
endfunction()

# musl is used when it can be and nothing stands against it; otherwise why_not says why.
set(why_not "")
set(how_to_get "")
set(system_is_musl OFF)
compiler_answer(machine -dumpmachine)
# Flags whose runtimes need the system's C library.
string(REGEX MATCH "(^| )(-fsanitize=[^ ]+|--coverage|-fprofile-arcs|-pg)( |$)" glibc_flag
    " ${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS} ")
string(STRIP "${glibc_flag}" glibc_flag)
if(LINK_MUSL STREQUAL "OFF")
    set(why_not "LINK_MUSL is OFF")
elseif(glibc_flag)
    set(why_not "${glibc_flag} needs the system's C library")
elseif(machine MATCHES "-musl")
    # The system's C library is musl itself (Alpine and the like): a plain static link is the
    # musl build.
    set(system_is_musl ON)
else()
    # Debian's multiarch places musl for TRIPLE in /usr/include/TRIPLE and /usr/lib/TRIPLE, where
    # TRIPLE is the target's with musl for gnu (and no ABI suffix for mips64el's gnuabi64). A
    # compiler without multiarch finds musl only in the two directories given.
    compiler_answer(multiarch -print-multiarch)
    string(REGEX REPLACE "-gnu(abi64)?$" "-musl" musl_triple "${multiarch}")
    string(REGEX REPLACE "-gnu" "-musl" musl_triple "${musl_triple}")
    if(multiarch)
        set(default_include /usr/include/${musl_triple})
        set(default_library /usr/lib/${musl_triple})
    endif()
    set(MUSL_INCLUDE_DIR "${default_include}" CACHE PATH "musl's headers for the target")
    set(MUSL_LIBRARY_DIR "${default_library}" CACHE PATH "musl's libc.a and start files for the target")
    if(CMAKE_CROSSCOMPILING)
        set(how_to_get "apt-get install musl-dev:ARCH (after dpkg --add-architecture ARCH) on Debian or Ubuntu")
    else()
        set(how_to_get "apt-get install musl-tools on Debian or Ubuntu")
    endif()
    set(how_to_get "${how_to_get}, or set MUSL_INCLUDE_DIR and MUSL_LIBRARY_DIR")
    if(NOT MUSL_INCLUDE_DIR OR NOT MUSL_LIBRARY_DIR)
        set(why_not "no musl for ${machine} where this compiler looks (it names no multiarch)")
    elseif(NOT EXISTS "${MUSL_INCLUDE_DIR}/stdio.h" OR NOT EXISTS "${MUSL_LIBRARY_DIR}/libc.a")
        set(why_not "no musl in ${MUSL_INCLUDE_DIR} and ${MUSL_LIBRARY_DIR}")
    endif()
endif()

if(NOT why_not AND NOT system_is_musl)
    # The compiler's own files: its headers (<stddef.h>, <immintrin.h>, <cpuid.h>, <arm_neon.h>),
    # libgcc, and the start and end files of a static program.
    compiler_answer(compiler_include -print-file-name=include)
    compiler_answer(libgcc -print-libgcc-file-name)
    # Position-independent where asked (PACKAGE_STATIC_PIE), musl's rcrt1.o relocates the program at
    # start: 6 to 8 % a call here (AMD EPYC, KVM), so not by default.
    if(musl_static_pie)
        set(code -fPIE)
        set(link -static-pie)
        set(start rcrt1.o)
        compiler_answer(crtbegin -print-file-name=crtbeginS.o)
        compiler_answer(crtend -print-file-name=crtendS.o)
    else()
        set(code -fno-pie)
        set(link -static)
        set(start crt1.o)
        compiler_answer(crtbegin -print-file-name=crtbeginT.o)
        compiler_answer(crtend -print-file-name=crtend.o)
    endif()
    set(musl_compile -nostdinc "-isystem${MUSL_INCLUDE_DIR}" "-isystem${compiler_include}" -fno-exceptions -fno-rtti
        ${code})
    set(musl_pre -nostdlib ${link} ${MUSL_LIBRARY_DIR}/${start} ${MUSL_LIBRARY_DIR}/crti.o ${crtbegin})
    set(musl_post -Wl,--start-group ${MUSL_LIBRARY_DIR}/libc.a ${libgcc} -Wl,--end-group ${crtend}
        ${MUSL_LIBRARY_DIR}/crtn.o)
    # Code not kept apart from the other read-only pages, whose two more mappings cost 4 % a call
    # (AMD EPYC, KVM); where the linker knows the option (gold does not).
    links(musl_links COMPILE ${musl_compile} PRE ${musl_pre} -Wl,-z,noseparate-code POST ${musl_post})
    if(musl_links)
        list(APPEND musl_pre -Wl,-z,noseparate-code)
    else()
        links(musl_links COMPILE ${musl_compile} PRE ${musl_pre} POST ${musl_post})
    endif()
    if(NOT musl_links)
        file(READ ${probe_dir}/last-failure.log failure)
        string(REGEX MATCH "[^\n]*(error|undefined)[^\n]*" failure "${failure}")
        set(why_not "a program does not link with musl in ${MUSL_LIBRARY_DIR} (${failure})")
    endif()
endif()

if(LINK_MUSL STREQUAL "ON" AND why_not)
    if(NOT musl_demand)
        set(musl_demand "LINK_MUSL is ON")
        set(musl_instead "configure with -DLINK_MUSL=AUTO or OFF to build against it")
    endif()
    if(how_to_get AND NOT glibc_flag)
        message(FATAL_ERROR "${musl_demand}, but ${why_not}: ${how_to_get}; or ${musl_instead}.")
    endif()
    message(FATAL_ERROR "${musl_demand}, but ${why_not}; ${musl_instead}.")
endif()

if(NOT why_not AND NOT system_is_musl)
    set(programs_link musl)
    add_library(musl_program INTERFACE)
    # Each a word of its own, so that no path is split where it holds a space.
    target_compile_options(musl_program INTERFACE ${musl_compile})
    target_link_options(musl_program INTERFACE ${musl_pre})
    target_link_libraries(musl_program INTERFACE ${musl_post})
    if(musl_static_pie)
        message(STATUS "Linux programs: static and position-independent, against musl in ${MUSL_LIBRARY_DIR}")
    else()
        message(STATUS "Linux programs: static, against musl in ${MUSL_LIBRARY_DIR}")
    endif()
    return()
endif()

links(static_links PRE -static)
if(LINK_STATIC AND static_links)
    set(programs_link static)
    set(how "statically")
else()
    set(programs_link dynamic)
    set(how "dynamically")
endif()
if(system_is_musl)
    message(STATUS "Linux programs: ${how}, against the system's C library, which is musl")
elseif(how_to_get AND NOT glibc_flag AND NOT LINK_MUSL STREQUAL "OFF")
    message(STATUS "Linux programs: ${how}, against the system's C library, since ${why_not}; "
        "for the faster start with musl, ${how_to_get}")
else()
    message(STATUS "Linux programs: ${how}, against the system's C library, since ${why_not}")
endif()

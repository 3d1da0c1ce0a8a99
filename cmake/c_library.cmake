# How the Linux programs link, decided in one place. The tests and tools keep the system's C
# library whatever is decided here.
#
#   c_library_choose(
#       LINK_MUSL <value>        AUTO or empty (musl where it can be had), ON (musl or stop), OFF
#       LINK_STATIC <bool>       without musl, link optimised configurations statically
#       CONFIGS <config>...      the configurations the build makes
#       [SANITIZE <bool>] [FUZZERS <bool>]
#       [GLIBC_PACKAGE <bool>]   the package's glibc flavour, dynamic
#       [STATIC_PIE <bool>]      the musl programs position-independent
#       [DEMAND <text> INSTEAD <text>])  who asks for musl, and what to do instead, for a stop
#
# Sets in the caller's scope c_library_musl (ON: the programs link the target musl_program, which
# this defines), c_library_static (the configurations that link the system's C library
# statically, or ALL), and prints the one line "Linux programs: ...". Stops where musl is
# demanded and cannot be had, with the reason.
#
# Static musl where it can be had, since a program then starts as fast as any can. Debian's musl
# sits beside the system's C library: a program is built for it with musl's headers and the
# compiler's own alone (the C++ library's headers are configured for glibc), and linked with musl's
# libc.a, libgcc and the start files alone. The sources use no C++ library, so none is linked.
# Each link chosen is proven by running a program so linked, where this build can run one.

include_guard(GLOBAL)
include(CheckLinkerFlag)
include(${CMAKE_CURRENT_LIST_DIR}/release_targets.cmake)

set(c_library_probe_source "#include <stdio.h>\nint main() { return puts(\"\") < 0; }\n")

# Flags whose runtimes need the system's C library. A sanitizer's runtime also needs the dynamic
# loader: clang's UBSan, linked statically, dies before main.
set(c_library_glibc_flags -fsanitize= --coverage -fprofile-arcs -fprofile-generate -fprofile-instr-generate -pg)

# The compiler's answer to one option, stripped; empty where it fails. The target and sysroot are
# passed as CMake passes them.
function(c_library_ask variable option)
    set(command ${CMAKE_CXX_COMPILER})
    if(CMAKE_CXX_COMPILER_ARG1)
        separate_arguments(words NATIVE_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
        list(APPEND command ${words})
    endif()
    if(CMAKE_CXX_COMPILER_TARGET AND CMAKE_CXX_COMPILE_OPTIONS_TARGET)
        list(APPEND command "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
    endif()
    if(CMAKE_SYSROOT AND CMAKE_SYSROOT_FLAG)
        list(APPEND command "${CMAKE_SYSROOT_FLAG}${CMAKE_SYSROOT}")
    endif()
    execute_process(COMMAND ${command} ${option} OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
        set(answer "")
    endif()
    set(${variable} "${answer}" PARENT_SCOPE)
endfunction()

# The items as words of a sentence: "A", "A and B", "A, B and C".
function(c_library_words variable)
    list(POP_BACK ARGN last)
    list(JOIN ARGN ", " words)
    if(words)
        string(APPEND words " and ")
    endif()
    set(${variable} "${words}${last}" PARENT_SCOPE)
endfunction()

# c_library_probe(RESULT TITLE NAME ARGUMENTS...): unless RESULT is cached already, says TITLE,
# links the probe with the arguments (for try_run or try_compile, as they stand) and, where this
# build can run what it builds, runs it; caches RESULT, ON where it ran, and RESULT_WHY, how it
# failed otherwise, with NAME-failure.log under the build's CMakeFiles/c_library holding the
# commands.
function(c_library_probe result title name)
    if(DEFINED ${result})
        return()
    endif()
    message(CHECK_START "${title}")
    set(dir ${PROJECT_BINARY_DIR}/CMakeFiles/c_library)
    file(WRITE ${dir}/probe.cpp "${c_library_probe_source}")
    set(log ${dir}/${name}-failure.log)
    file(REMOVE ${log})
    if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
        # In its own folder, where a profiling runtime leaves its files.
        try_run(exit_code compiled ${dir}/${name} ${dir}/probe.cpp ${ARGN} WORKING_DIRECTORY ${dir}
            COMPILE_OUTPUT_VARIABLE output RUN_OUTPUT_VARIABLE run_output)
    else()
        try_compile(compiled ${dir}/${name} ${dir}/probe.cpp ${ARGN} OUTPUT_VARIABLE output)
        set(exit_code 0)
    endif()
    if(compiled AND exit_code EQUAL 0)
        message(CHECK_PASS "it runs")
        set(${result} ON CACHE INTERNAL "")
        set(${result}_WHY "" CACHE INTERNAL "")
        return()
    endif()
    if(compiled)
        set(said "does not run (${exit_code})")
        string(APPEND output "\nThe program linked, and when run gave \"${exit_code}\":\n${run_output}\n")
    else()
        string(REGEX REPLACE "collect2: [^\n]*" "" first "${output}")
        string(REGEX MATCH "[^\n]*(error|undefined|not defined)[^\n]*" first "${first}")
        string(STRIP "${first}" first)
        set(said "does not link (${first})")
    endif()
    file(WRITE ${log} "${output}")
    message(CHECK_FAIL "it ${said}; see ${log}")
    set(${result} OFF CACHE INTERNAL "")
    set(${result}_WHY "${said}; see ${log}" CACHE INTERNAL "")
endfunction()

# LINK_MUSL's value as ON, OFF or AUTO; empty for a value it does not take.
function(c_library_musl_value variable value)
    string(TOUPPER "${value}" value)
    if(value MATCHES "^(ON|YES|TRUE|Y|1)$")
        set(value ON)
    elseif(value MATCHES "^(OFF|NO|FALSE|N|0)$")
        set(value OFF)
    elseif(value STREQUAL "" OR value STREQUAL "AUTO")
        set(value AUTO)
    else()
        set(value "")
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

function(c_library_choose)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "LINK_MUSL;LINK_STATIC;SANITIZE;FUZZERS;GLIBC_PACKAGE;STATIC_PIE;DEMAND;INSTEAD"
        "CONFIGS")
    c_library_musl_value(musl "${arg_LINK_MUSL}")
    if(musl STREQUAL "")
        message(FATAL_ERROR "LINK_MUSL is \"${arg_LINK_MUSL}\", which it does not take: AUTO (or empty), "
            "ON, YES, TRUE, Y or 1, or OFF, NO, FALSE, N or 0, in any case.")
    endif()
    set(own_choice OFF)
    if(NOT arg_DEMAND)
        set(own_choice ON)
        set(arg_DEMAND "LINK_MUSL is ON")
        set(arg_INSTEAD "configure with -DLINK_MUSL=AUTO or OFF to build against it")
    endif()

    list(LENGTH arg_CONFIGS count)
    set(first_config "")
    if(count GREATER 0)
        list(GET arg_CONFIGS 0 first_config)
    endif()
    set(flag_variables CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS)
    foreach(config IN LISTS arg_CONFIGS)
        if(config)
            string(TOUPPER "${config}" config)
            list(APPEND flag_variables CMAKE_CXX_FLAGS_${config} CMAKE_EXE_LINKER_FLAGS_${config})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES flag_variables)

    # The first flag that needs the system's C library, and whether any is a sanitizer's.
    set(glibc_flag "")
    set(sanitized OFF)
    foreach(variable IN LISTS flag_variables)
        separate_arguments(words NATIVE_COMMAND "${${variable}}")
        foreach(word IN LISTS words)
            foreach(flag IN LISTS c_library_glibc_flags)
                if(word STREQUAL flag OR (flag STREQUAL "-fsanitize=" AND word MATCHES "^-fsanitize="))
                    if(NOT glibc_flag)
                        set(glibc_flag "${word} in ${variable}")
                    endif()
                    if(flag STREQUAL "-fsanitize=")
                        set(sanitized ON)
                    endif()
                endif()
            endforeach()
        endforeach()
    endforeach()

    # What stands against musl, first to last. Sanitized programs and the glibc flavour are
    # dynamic in every configuration.
    set(why "")
    set(found_musl OFF)
    set(system_is_musl OFF)
    set(how_to_get "")
    if(musl STREQUAL "OFF")
        set(why "LINK_MUSL is OFF")
    elseif(arg_GLIBC_PACKAGE)
        set(why "the package's glibc flavour links glibc dynamically")
    elseif(arg_FUZZERS)
        set(why "BUILD_FUZZERS=ON needs the system's C library")
    elseif(arg_SANITIZE)
        set(why "SANITIZE=ON needs the system's C library")
    elseif(glibc_flag)
        set(why "${glibc_flag} needs the system's C library")
    endif()
    set(dynamic OFF)
    if(arg_SANITIZE OR arg_FUZZERS OR sanitized OR arg_GLIBC_PACKAGE)
        set(dynamic ON)
    endif()

    c_library_ask(machine -dumpmachine)
    if(NOT why AND machine MATCHES "-musl")
        # The system's C library is musl itself (Alpine and the like): a plain static link is the
        # musl build.
        set(system_is_musl ON)
    elseif(NOT why)
        # Debian's multiarch places musl for TRIPLE in /usr/include/TRIPLE and /usr/lib/TRIPLE,
        # within the sysroot, where TRIPLE is the target's with musl for gnu (and no ABI suffix for
        # mips64el's gnuabi64). A compiler without multiarch finds musl only where it is given.
        c_library_ask(multiarch -print-multiarch)
        string(REGEX REPLACE "-gnu(abi64)?$" "-musl" musl_triple "${multiarch}")
        string(REGEX REPLACE "-gnu" "-musl" musl_triple "${musl_triple}")
        if(multiarch)
            set(include_hint "${CMAKE_SYSROOT}/usr/include/${musl_triple}")
            set(library_hint "${CMAKE_SYSROOT}/usr/lib/${musl_triple}")
        endif()
        # Outside the cross toolchains' find root, where Debian's musl-dev of the target lies.
        find_path(MUSL_INCLUDE_DIR stdio.h PATHS ${include_hint} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            DOC "musl's headers for the target")
        find_path(MUSL_LIBRARY_DIR libc.a PATHS ${library_hint} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
            DOC "musl's libc.a and start files for the target")
        if(CMAKE_CROSSCOMPILING)
            debian_architecture(arch "${machine}")
            set(how_to_get "apt-get install musl-dev:${arch} (after dpkg --add-architecture ${arch}) on Debian or Ubuntu")
        else()
            set(how_to_get "apt-get install musl-tools on Debian or Ubuntu")
        endif()
        string(APPEND how_to_get ", or set MUSL_INCLUDE_DIR and MUSL_LIBRARY_DIR")
        if(NOT multiarch AND NOT (MUSL_INCLUDE_DIR AND MUSL_LIBRARY_DIR))
            set(why "no musl for ${machine} where this compiler looks (it names no multiarch)")
        elseif(NOT EXISTS "${MUSL_INCLUDE_DIR}/stdio.h" OR NOT EXISTS "${MUSL_LIBRARY_DIR}/libc.a")
            set(why "no musl in ${include_hint} and ${library_hint}")
            if(MUSL_INCLUDE_DIR AND MUSL_LIBRARY_DIR)
                set(why "no musl in ${MUSL_INCLUDE_DIR} and ${MUSL_LIBRARY_DIR}")
            endif()
        else()
            set(found_musl ON)
            set(how_to_get "")
        endif()
    endif()

    # The probes run again exactly where an input that bears on them changed since the last
    # configure; their results are cached under a key of those inputs.
    file(SHA256 ${CMAKE_CURRENT_FUNCTION_LIST_FILE} key)
    foreach(input CMAKE_CXX_COMPILER CMAKE_CXX_COMPILER_ARG1 CMAKE_CXX_COMPILER_TARGET CMAKE_SYSROOT
            CMAKE_CROSSCOMPILING_EMULATOR MUSL_INCLUDE_DIR MUSL_LIBRARY_DIR ${flag_variables})
        string(APPEND key "|${input}=${${input}}")
    endforeach()
    string(SHA256 key "${key}|${arg_STATIC_PIE}|${arg_CONFIGS}|${why}|${system_is_musl}")
    set(CMAKE_TRY_COMPILE_CONFIGURATION "${first_config}")
    if(NOT key STREQUAL "$CACHE{C_LIBRARY_PROBED}")
        foreach(result C_LIBRARY_NOSEPARATE_CODE C_LIBRARY_MUSL_RUNS C_LIBRARY_MUSL_RUNS_WHY C_LIBRARY_STATIC_RUNS
                C_LIBRARY_STATIC_RUNS_WHY)
            unset(${result} CACHE)
        endforeach()
    endif()
    if(found_musl)
        # The compiler's own files: its headers (<stddef.h>, <immintrin.h>, <cpuid.h>, <arm_neon.h>),
        # libgcc, and the start and end files of a static program. Position-independent, musl's
        # rcrt1.o relocates the program at start, which costs every call.
        c_library_ask(compiler_include -print-file-name=include)
        c_library_ask(libgcc -print-libgcc-file-name)
        if(arg_STATIC_PIE)
            set(code -fPIE)
            set(link -static-pie)
            set(start rcrt1.o)
            c_library_ask(crtbegin -print-file-name=crtbeginS.o)
            c_library_ask(crtend -print-file-name=crtendS.o)
        else()
            set(code -fno-pie)
            set(link -static)
            set(start crt1.o)
            c_library_ask(crtbegin -print-file-name=crtbeginT.o)
            c_library_ask(crtend -print-file-name=crtend.o)
        endif()
        set(musl_compile -nostdinc "-isystem${MUSL_INCLUDE_DIR}" "-isystem${compiler_include}" -fno-exceptions
            -fno-rtti ${code})
        set(musl_pre -nostdlib ${link} ${MUSL_LIBRARY_DIR}/${start} ${MUSL_LIBRARY_DIR}/crti.o ${crtbegin})
        set(musl_post -Wl,--start-group ${MUSL_LIBRARY_DIR}/libc.a ${libgcc} -Wl,--end-group ${crtend}
            ${MUSL_LIBRARY_DIR}/crtn.o)
        # Code not kept apart from the other read-only pages spares two mappings at every start;
        # where the linker knows the option (gold does not).
        check_linker_flag(CXX "LINKER:-z,noseparate-code" C_LIBRARY_NOSEPARATE_CODE)
        if(C_LIBRARY_NOSEPARATE_CODE)
            list(APPEND musl_pre LINKER:-z,noseparate-code)
        endif()
        c_library_probe(C_LIBRARY_MUSL_RUNS "Probing a program against musl in ${MUSL_LIBRARY_DIR}" musl
            COMPILE_DEFINITIONS ${musl_compile} LINK_OPTIONS ${musl_pre} LINK_LIBRARIES ${musl_post})
        if(NOT C_LIBRARY_MUSL_RUNS)
            set(why "a program against musl in ${MUSL_LIBRARY_DIR} ${C_LIBRARY_MUSL_RUNS_WHY}")
        endif()
    endif()

    if(why AND musl STREQUAL "ON")
        if(how_to_get)
            message(FATAL_ERROR "${arg_DEMAND}, but ${why}: ${how_to_get}; or ${arg_INSTEAD}.")
        endif()
        message(FATAL_ERROR "${arg_DEMAND}, but ${why}; ${arg_INSTEAD}.")
    endif()

    # The result, and the one line that says it.
    set(static_configs "")
    string(REGEX MATCH "(^| )-static( |$)" flags_static " ${CMAKE_EXE_LINKER_FLAGS} ")
    if(NOT why AND NOT system_is_musl)
        add_library(musl_program INTERFACE)
        target_compile_options(musl_program INTERFACE ${musl_compile})
        target_link_options(musl_program INTERFACE ${musl_pre})
        target_link_libraries(musl_program INTERFACE ${musl_post})
        set(line "static, against musl in ${MUSL_LIBRARY_DIR}")
        if(arg_STATIC_PIE)
            set(line "static and position-independent, against musl in ${MUSL_LIBRARY_DIR}")
        endif()
    else()
        # The system's C library: statically where asked and where a static program runs, in
        # optimised configurations (a debugger and a coverage tool want the usual dynamic
        # program), or in all of them where the user's link flags or the system's musl make every
        # program static.
        if(flags_static)
            set(static_configs ALL)
            set(how "statically (-static in CMAKE_EXE_LINKER_FLAGS)")
        elseif(dynamic)
            set(how "dynamically")
        elseif(NOT arg_LINK_STATIC)
            set(how "dynamically (LINK_STATIC is OFF)")
        else()
            c_library_probe(C_LIBRARY_STATIC_RUNS "Probing a static program against the system's C library" static
                LINK_OPTIONS -static)
            set(dynamic_configs "")
            foreach(config IN LISTS arg_CONFIGS)
                if(config MATCHES "^(Release|MinSizeRel|RelWithDebInfo)$")
                    list(APPEND static_configs ${config})
                else()
                    list(APPEND dynamic_configs "${config}")
                endif()
            endforeach()
            if(NOT C_LIBRARY_STATIC_RUNS)
                set(static_configs "")
                set(how "dynamically (a static program ${C_LIBRARY_STATIC_RUNS_WHY})")
            elseif(system_is_musl)
                set(static_configs ALL)
                set(how "statically")
            elseif(count EQUAL 0)
                set(how "dynamically, in a build of no type (only optimised builds link statically)")
            elseif(count EQUAL 1 AND dynamic_configs)
                set(how "dynamically, in a ${first_config} build (only optimised builds link statically)")
            elseif(NOT dynamic_configs)
                set(how "statically")
            elseif(NOT static_configs)
                set(how "dynamically")
            else()
                c_library_words(static_list ${static_configs})
                c_library_words(dynamic_list ${dynamic_configs})
                set(how "statically in ${static_list}, dynamically in ${dynamic_list}")
            endif()
        endif()
        if(system_is_musl)
            set(line "${how}, against the system's C library, which is musl")
        elseif(how_to_get)
            set(line "${how}, against the system's C library, since ${why}; for the faster start with musl, ${how_to_get}")
        else()
            set(line "${how}, against the system's C library, since ${why}")
        endif()
    endif()
    # A distribution builds with the build type None (Debian's debhelper does) and links its C
    # library dynamically: where such a build comes out static by the user's own LINK_MUSL, say
    # how not to.
    string(TOUPPER "${arg_CONFIGS}" upper_configs)
    if(own_choice AND "NONE" IN_LIST upper_configs AND NOT flags_static
            AND (TARGET musl_program OR static_configs STREQUAL "ALL"))
        string(APPEND line " (build type None: for a dynamic build against the system's C library, "
            "-DLINK_MUSL=OFF -DLINK_STATIC=OFF)")
    endif()
    set(C_LIBRARY_PROBED "${key}" CACHE INTERNAL "")
    if(TARGET musl_program)
        set(c_library_musl ON PARENT_SCOPE)
    else()
        set(c_library_musl OFF PARENT_SCOPE)
    endif()
    set(c_library_static "${static_configs}" PARENT_SCOPE)
    message(STATUS "Linux programs: ${line}")
endfunction()

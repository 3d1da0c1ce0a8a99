# A cross build of one of the release's targets, named by its Debian architecture in
# RELEASE_TARGET (-DRELEASE_TARGET=arm64, as each cross preset sets it), with Debian's g++-TRIPLE
# and the triple, processor, flags and emulator that release/targets.tsv gives it: the emulator is
# the table's suite runner, where the target's programs are not run natively.
if(NOT RELEASE_TARGET)
    message(FATAL_ERROR "cmake/toolchains/release-target.cmake builds the target named by -DRELEASE_TARGET=ARCH, "
        "a Debian architecture of release/targets.tsv")
endif()
# CMake reads a toolchain file again for each try_compile, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RELEASE_TARGET)
include(${CMAKE_CURRENT_LIST_DIR}/../release_targets.cmake)
release_target_field(triple ${RELEASE_TARGET} triple)
release_target_field(build ${RELEASE_TARGET} build)
if(NOT build STREQUAL "cross")
    message(FATAL_ERROR "RELEASE_TARGET=${RELEASE_TARGET} is no cross target of release/targets.tsv")
endif()
release_target_field(CMAKE_SYSTEM_PROCESSOR ${RELEASE_TARGET} processor)
release_target_field(flags ${RELEASE_TARGET} flags)
set(CMAKE_C_FLAGS_INIT "${flags}")
set(CMAKE_CXX_FLAGS_INIT "${flags}")
release_target_field(suite ${RELEASE_TARGET} suite)
if(NOT suite STREQUAL "native")
    separate_arguments(CMAKE_CROSSCOMPILING_EMULATOR UNIX_COMMAND "${suite}")
    # A qemu older than the target's own Debian release's may lack the suite's CPU model (riscv64's
    # bare rv64i is qemu 8.2's): its spelling of the baseline, the table's first runner, then.
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 qemu)
    string(REGEX MATCH "-cpu ([^ ,]+)" model "${suite}")
    if(model)
        execute_process(COMMAND ${qemu} -cpu help OUTPUT_VARIABLE models ERROR_QUIET)
        if(models AND NOT models MATCHES "[ \n]${CMAKE_MATCH_1}[ \n]")
            release_target_field(runners ${RELEASE_TARGET} runners)
            string(REGEX REPLACE "\\|.*" "" baseline "${runners}")
            separate_arguments(CMAKE_CROSSCOMPILING_EMULATOR UNIX_COMMAND "${baseline}")
        endif()
    endif()
endif()
# The package is for this architecture, whatever the compiler's own (armhf from the armel compiler).
set(PACKAGE_DEBIAN_ARCHITECTURE ${RELEASE_TARGET})
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

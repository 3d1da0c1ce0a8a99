# The release's targets, from release/targets.tsv (its head names the fields), by Debian
# architecture: two targets may share a compiler (armhf's is Debian's armel compiler, for ARMv6).
#
#   release_target_field(<variable> <arch> <field>)     the field's value (0 is the first); empty
#                                                       where the architecture is not a target or
#                                                       the field is "-"
#   debian_architecture(<variable> <triple>)            Debian's name (arm64, armhf, ...) of what
#                                                       the compiler answering -dumpmachine with
#                                                       the triple builds for: dpkg-architecture's
#                                                       answer where dpkg-dev is installed, else
#                                                       the table's row whose toolchain file is
#                                                       that compiler's own; empty where neither
#                                                       knows it
include_guard(GLOBAL)

function(release_target_rows variable)
    file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../release/targets.tsv rows REGEX "^[^#]")
    set(${variable} "${rows}" PARENT_SCOPE)
endfunction()

function(release_target_field variable arch field)
    set(value "")
    release_target_rows(rows)
    foreach(row IN LISTS rows)
        string(REPLACE "\t" ";" row "${row}")
        list(GET row 0 row_arch)
        if(row_arch STREQUAL arch)
            list(GET row ${field} value)
        endif()
    endforeach()
    if(value STREQUAL "-")
        set(value "")
    endif()
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

function(debian_architecture variable triple)
    set(arch "")
    find_program(DPKG_ARCHITECTURE dpkg-architecture)
    if(DPKG_ARCHITECTURE AND triple)
        execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${triple} -qDEB_HOST_ARCH OUTPUT_VARIABLE arch
            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
        if(failed)
            set(arch "")
        endif()
    endif()
    if(NOT arch AND triple)
        release_target_rows(rows)
        foreach(row IN LISTS rows)
            string(REPLACE "\t" ";" row "${row}")
            list(GET row 0 row_arch)
            list(GET row 1 row_triple)
            list(GET row 2 row_toolchain)
            if(row_triple STREQUAL triple AND row_toolchain MATCHES "^(-|${triple}\\.cmake)$")
                set(arch ${row_arch})
            endif()
        endforeach()
    endif()
    set(${variable} "${arch}" PARENT_SCOPE)
endfunction()

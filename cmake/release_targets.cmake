# The release's targets, from release/targets.tsv, by Debian architecture and by the names of the
# table's header (its head says what each field is). Every configure may read it, so CMake reads
# it itself; release/targets.py reads it for the scripts, and its check proves the two the same.
#
#   release_target_field(<variable> <arch> <field>)     the field's value; empty where the
#                                                       architecture is not a target or the value
#                                                       is "-"
#   debian_architecture(<variable> <triple>)            Debian's name (arm64, armhf, ...) of what
#                                                       the compiler answering -dumpmachine with
#                                                       the triple builds for: dpkg-architecture's
#                                                       answer where dpkg-dev is installed, else
#                                                       the table's row of that triple that adds
#                                                       no flags; empty where neither knows it
#
# cmake -P cmake/release_targets.cmake prints the table as read here: a line a row, its fields in
# the header's order, separated by tabs.
include_guard(GLOBAL)

# release_target_rows(<fields> <rows>): the header's names, and the rows, each with its fields
# separated by "|" for "\t" turned into a list's ";" (no field holds a ";").
function(release_target_rows fields rows)
    file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../release/targets.tsv lines REGEX "^[^#]")
    list(POP_FRONT lines header)
    string(REPLACE "\t" ";" header "${header}")
    set(${fields} "${header}" PARENT_SCOPE)
    set(${rows} "${lines}" PARENT_SCOPE)
endfunction()

# release_target_value(<variable> <fields> <row> <field>): the row's value of the field.
function(release_target_value variable fields row field)
    list(FIND fields ${field} index)
    if(index LESS 0)
        message(FATAL_ERROR "release/targets.tsv has no field ${field}")
    endif()
    string(REPLACE "\t" ";" row "${row}")
    list(GET row ${index} value)
    set(${variable} "${value}" PARENT_SCOPE)
endfunction()

function(release_target_field variable arch field)
    set(value "")
    release_target_rows(fields rows)
    foreach(row IN LISTS rows)
        release_target_value(row_arch "${fields}" "${row}" arch)
        if(row_arch STREQUAL arch)
            release_target_value(value "${fields}" "${row}" ${field})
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
        # Two targets may share a compiler (armhf's is Debian's armel compiler, at ARMv6): the
        # compiler's own is the one that adds no flags.
        release_target_rows(fields rows)
        foreach(row IN LISTS rows)
            release_target_value(row_triple "${fields}" "${row}" triple)
            release_target_value(row_flags "${fields}" "${row}" flags)
            if(row_triple STREQUAL triple AND row_flags STREQUAL "-")
                release_target_value(arch "${fields}" "${row}" arch)
            endif()
        endforeach()
    endif()
    set(${variable} "${arch}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    release_target_rows(fields rows)
    foreach(row IN LISTS rows)
        set(values "")
        foreach(field IN LISTS fields)
            release_target_value(value "${fields}" "${row}" ${field})
            list(APPEND values "${value}")
        endforeach()
        list(JOIN values "\t" line)
        # To standard output: message() writes to standard error.
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")
    endforeach()
endif()

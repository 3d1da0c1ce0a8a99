# The release's targets, from packaging/targets.tsv (its head names the fields), by the GNU triple
# that a compiler answers to -dumpmachine.
#
#   release_target_field(<variable> <triple> <field>)   the field's value (0 is the first); empty
#                                                       where the triple is not a target or the
#                                                       field is "-"
#   debian_architecture(<variable> <triple>)            Debian's name (arm64, armhf, ...):
#                                                       dpkg-architecture's answer where dpkg-dev
#                                                       is installed, else the table's; empty
#                                                       where neither knows it
include_guard(GLOBAL)

function(release_target_field variable triple field)
    set(value "")
    file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/targets.tsv rows REGEX "^[^#]")
    foreach(row IN LISTS rows)
        string(REPLACE "\t" ";" row "${row}")
        list(GET row 1 row_triple)
        if(row_triple STREQUAL triple)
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
    if(NOT arch)
        release_target_field(arch "${triple}" 0)
    endif()
    set(${variable} "${arch}" PARENT_SCOPE)
endfunction()

# Run by CPack once it has made a package (CPACK_POST_BUILD_SCRIPTS), for every generator; acts on
# the Debian package alone. Adds Static-Built-Using, for which CPack has no variable, by rebuilding
# the package with dpkg-deb from its own files, their permissions set as Debian policy has them
# (folders 755, files 644 or 755) whatever umask made them; dpkg-deb takes its times from
# SOURCE_DATE_EPOCH, so the package still repeats. cpack goes on past this script's errors, so a step that fails
# also removes the package, and any earlier one of its name: cpack then finds none to copy, and
# fails.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" RESULT_VARIABLE failed ERROR_VARIABLE why)
    if(NOT failed)
        file(READ "${tree}/DEBIAN/control" control)
        string(REPLACE "\nDescription:" "\nStatic-Built-Using: ${CPACK_DEBIAN_STATIC_BUILT_USING}\nDescription:" control
            "${control}")
        file(WRITE "${tree}/DEBIAN/control" "${control}")
        execute_process(COMMAND chmod -R u=rwX,go=rX "${tree}" RESULT_VARIABLE failed ERROR_VARIABLE why)
    endif()
    if(NOT failed)
        execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}" OUTPUT_QUIET
            RESULT_VARIABLE failed ERROR_VARIABLE why)
    endif()
    file(REMOVE_RECURSE "${tree}")
    if(failed)
        # Also an earlier run's package, which would otherwise pass for this run's.
        get_filename_component(name "${deb}" NAME)
        file(REMOVE "${deb}" "${CPACK_PACKAGE_DIRECTORY}/${name}")
        message(FATAL_ERROR "${deb} could not be rebuilt with Static-Built-Using, and is removed: ${why}")
    endif()
endforeach()

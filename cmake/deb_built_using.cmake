# Run by CPack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS): adds the field
# Built-Using, for which CPack has no variable, by rebuilding the package with dpkg-deb from its
# own files. dpkg-deb takes its times from SOURCE_DATE_EPOCH, so the package still repeats.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    file(READ "${tree}/DEBIAN/control" control)
    string(REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_DEBIAN_BUILT_USING}\nDescription:" control "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${deb}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()

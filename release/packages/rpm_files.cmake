# Run by CPack once it has installed the package's files and before it makes the package
# (CPACK_PRE_BUILD_SCRIPTS), for every generator; acts on the RPM alone. Fedora's packages carry
# their licences in /usr/share/licenses, marked %license, and their changelog in the header: the
# Debian package's copyright file, changelog and lintian override go, and the licences move there.
if(NOT CPACK_GENERATOR STREQUAL "RPM")
    return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}/usr/share")
set(licenses "${root}/licenses/digestline-keyspool")
file(MAKE_DIRECTORY "${licenses}")
file(RENAME "${root}/doc/digestline-keyspool/THIRD-PARTY-NOTICES" "${licenses}/THIRD-PARTY-NOTICES")
# Of mode 644 whatever the tree's: an export unpacked as root keeps git archive's 664.
file(COPY "${CPACK_RPM_LICENSE_FILE}" DESTINATION "${licenses}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${root}/doc" "${root}/lintian")

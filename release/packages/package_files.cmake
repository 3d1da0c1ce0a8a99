# The packages of a package build (DEBIAN_PACKAGE), for the architecture package_build.cmake
# found: the Debian package (cpack -G DEB) and, where Fedora and RHEL build for the architecture,
# the RPM (cpack -G RPM). Both carry the programs, gzipped pages (-n: no time stamp) and the
# notices of what the programs link statically; the Debian package its changelog and copyright
# file as Debian policy has them, the RPM the licences as %license and the changelog in its
# header (release/packages/rpm_files.cmake). Both are made from CHANGELOG.md. Their folders' permissions are
# set, not taken from the builder's umask (release/packages/deb_fields.cmake and
# CPACK_RPM_DEFAULT_DIR_PERMISSIONS), so that the packages repeat bit for bit.
set(docdir ${CMAKE_INSTALL_DATADIR}/doc/digestline-keyspool)
changelog_debian(${PROJECT_BINARY_DIR}/changelog "${PACKAGE_MAINTAINER}")
changelog_rpm(${PROJECT_BINARY_DIR}/rpm-changelog "${PACKAGE_MAINTAINER}")
set(gzipped)
foreach(file ${pages} ${PROJECT_BINARY_DIR}/changelog)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${name}.gz COMMAND gzip -9nc ${file} > ${name}.gz DEPENDS ${file} VERBATIM)
    list(APPEND gzipped ${PROJECT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(package_files ALL DEPENDS ${gzipped})
install(FILES ${PROJECT_BINARY_DIR}/Digestline.1.gz ${PROJECT_BINARY_DIR}/Keyspool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What is linked in statically, each as its Debian source package and version: musl (not in the
# glibc flavour) and the libgcc.a that the compiler links, whose package differs for a cross
# compiler (gcc-12-cross, not gcc-12). Their notices go with the programs: musl's copyright file
# as Debian ships it, and the GCC Runtime Library Exception, under which libgcc's code may be
# conveyed in them on the project's terms.
include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)
libgcc_notice()
set(static_built_using "${libgcc_source}")
set(notices "Digestline and Keyspool are linked statically with")
if(NOT PACKAGE_GLIBC)
    # The musl of the libc.a linked, which need not be of the package's architecture: the armhf
    # package's is musl-dev:armel's.
    package_source_of(musl_source ${MUSL_LIBRARY_DIR}/libc.a)
    string(REGEX REPLACE "^.* \\(= (.*)\\)$" "\\1" musl_version "${musl_source}")
    set(static_built_using "${musl_source}, ${static_built_using}")
    file(READ /usr/share/doc/musl-dev/copyright musl_copyright)
    string(APPEND notices " musl ${musl_version}, the C library,\nand libgcc of GCC ${gcc_version} (Debian's ${libgcc_source}).\n"
        "musl's copyright file, as Debian ships it:\n\n${musl_copyright}\n")
else()
    string(APPEND notices " libgcc of GCC ${gcc_version}\n(Debian's ${libgcc_source}).\n")
endif()
string(APPEND notices "\nlibgcc is under the GNU GPL 3 with this exception:\n\n${libgcc_exception}")
file(WRITE ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES "${notices}")
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/release/packages/copyright
    ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES DESTINATION ${docdir})

# lintian takes a static program for a fault, a static PIE one for a shared library that lacks
# its prerequisites, and does not know Static-Built-Using yet (lintian 2.116; the field is dpkg
# 1.21.3's): each override says why. Only the Debian package ships them.
set(lintian_overrides "")
if(NOT PACKAGE_GLIBC)
    if(PACKAGE_STATIC_PIE)
        set(lintian_tag shared-library-lacks-prerequisites)
    else()
        set(lintian_tag statically-linked-binary)
    endif()
    string(APPEND lintian_overrides "# Static by design: the programs carry their C library, need none, and start as fast as any can.\n"
        "digestline-keyspool: ${lintian_tag} [usr/bin/Digestline]\n"
        "digestline-keyspool: ${lintian_tag} [usr/bin/Keyspool]\n")
endif()
string(APPEND lintian_overrides "# Static-Built-Using (deb-control(5), dpkg 1.21.3) names what is linked in statically; lintian 2.116 does not know it yet.\n"
    "digestline-keyspool: unknown-field Static-Built-Using\n")
file(WRITE ${PROJECT_BINARY_DIR}/lintian-overrides "${lintian_overrides}")
install(FILES ${PROJECT_BINARY_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME digestline-keyspool)

string(CONCAT description
    "Digestline prints the SHA-1 digest of exactly the bytes of its one argument,\n"
    "as 40 lowercase hexadecimal digits: no trailing newline sneaks into the\n"
    "message, as it does with echo and sha1sum.\n"
    "\n"
    "Keyspool prints bytes of the RC4 keystream of a key given as raw bytes, after\n"
    "discarding any number of leading bytes (RC4-drop[N]), as lowercase\n"
    "hexadecimal. RC4 is broken for confidentiality; Keyspool serves compatibility\n"
    "and test vectors.")
set(CPACK_STRIP_FILES ON)
# Plain cpack makes the Debian package; cpack -G RPM the RPM.
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PACKAGE_MAINTAINER}")
if(PACKAGE_URL)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PACKAGE_URL}")
    set(CPACK_RPM_PACKAGE_URL "${PACKAGE_URL}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${package_architecture})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
string(REPLACE "\n\n" "\n.\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
if(PACKAGE_GLIBC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# CPack has no variable for Static-Built-Using: a script of its own adds it once the package is made.
set(CPACK_DEBIAN_STATIC_BUILT_USING "${static_built_using}")
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/release/packages/deb_fields.cmake)

# The RPM: for Fedora's and RHEL's architectures alone; reproducible from SOURCE_DATE_EPOCH, with
# no build host of its own; owning its own folders, none of the system's; with the programs as
# CPack stripped them for the target, which rpmbuild's install scripts would strip again with
# the host's strip, so that every package carries the same programs.
set(CPACK_RPM_PACKAGE_ARCHITECTURE "${rpm_architecture}")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_VENDOR "The Digestline and Keyspool authors")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${description}")
set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
set(CPACK_PACKAGE_RELOCATABLE OFF) # which CPack's RPM takes for its own, unless OFF too
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
# What is linked in, by upstream version, as Fedora's guidelines for bundled code ask.
set(bundled "bundled(libgcc) = ${gcc_version}")
if(NOT PACKAGE_GLIBC)
    string(REGEX REPLACE "-[^-]*$" "" musl_upstream "${musl_version}")
    set(bundled "bundled(musl) = ${musl_upstream}, ${bundled}")
endif()
set(CPACK_RPM_PACKAGE_PROVIDES "${bundled}")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/licenses)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/digestline-keyspool/LICENSE"
    "%license /usr/share/licenses/digestline-keyspool/THIRD-PARTY-NOTICES")
set(CPACK_RPM_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/release/packages/rpm_files.cmake)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${PACKAGE_MAINTAINER}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define __os_install_post %{nil}")

# What cpack reads at its start: the time of every file, unless cpack is given one.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_options.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "if(\"\$ENV{SOURCE_DATE_EPOCH}\" STREQUAL \"\")
    set(ENV{SOURCE_DATE_EPOCH} ${package_source_date})
endif()
if(CPACK_GENERATOR STREQUAL \"RPM\" AND NOT CPACK_RPM_PACKAGE_ARCHITECTURE)
    message(FATAL_ERROR \"No RPM for ${package_architecture}: Fedora and RHEL build none for it\")
endif()
if(CPACK_GENERATOR STREQUAL \"RPM\" AND NOT CPACK_RPM_PACKAGE_URL)
    message(FATAL_ERROR \"The RPM needs its URL: configure with -DPACKAGE_URL=https://...\")
endif()
")
include(CPack)

# What a package build (DEBIAN_PACKAGE) needs before anything is compiled: its maintainer (and home
# page, which the RPM needs), the tools it runs, the target's Debian and RPM architectures, Debian's
# build flags for that architecture, and the time that every file of its packages carries. Sets
# package_architecture, rpm_architecture (empty where Fedora and RHEL build none) and
# package_source_date (seconds since 1970), and exports SOURCE_DATE_EPOCH and DEB_HOST_ARCH to the
# commands that configuring runs.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/c_library.cmake)

if(NOT PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    message(FATAL_ERROR "DEBIAN_PACKAGE needs PACKAGE_MAINTAINER as: Name <address> (got \"${PACKAGE_MAINTAINER}\")")
endif()
if(PACKAGE_URL AND NOT PACKAGE_URL MATCHES "^https?://[^ ]+$")
    message(FATAL_ERROR "PACKAGE_URL, the project's home page, is as https://... (got \"${PACKAGE_URL}\")")
endif()
# CPack would otherwise make a package with no Depends line (without dpkg-shlibdeps) or stop late
# (without file): both are needed before anything is built.
set(tools dpkg-buildflags:dpkg-dev dpkg-architecture:dpkg-dev file:file)
if(PACKAGE_GLIBC)
    list(APPEND tools dpkg-shlibdeps:dpkg-dev)
endif()
foreach(tool IN LISTS tools)
    string(REPLACE ":" ";" tool ${tool})
    list(GET tool 0 command)
    list(GET tool 1 debian_package)
    # A cache variable for each command, so that two commands of one package are each looked for.
    find_program(found_${command} ${command})
    if(NOT found_${command})
        message(FATAL_ERROR "DEBIAN_PACKAGE needs ${command}: apt-get install ${debian_package}")
    endif()
endforeach()

# The architecture the compiler builds for, not the one it runs on, unless the toolchain file
# names the one it packages for (PACKAGE_DEBIAN_ARCHITECTURE: armhf from the armel compiler).
c_library_ask(package_triple -dumpmachine)
debian_architecture(package_architecture "${package_triple}")
if(PACKAGE_DEBIAN_ARCHITECTURE AND NOT PACKAGE_DEBIAN_ARCHITECTURE STREQUAL package_architecture)
    # Only a static program runs beside another architecture's C library and loader.
    if(PACKAGE_GLIBC)
        message(FATAL_ERROR "The glibc flavour links ${package_architecture}'s glibc dynamically, which no "
            "${PACKAGE_DEBIAN_ARCHITECTURE} system has: build it with that architecture's own compiler")
    endif()
    set(package_architecture ${PACKAGE_DEBIAN_ARCHITECTURE})
endif()
if(NOT package_architecture)
    message(FATAL_ERROR "DEBIAN_PACKAGE: no Debian architecture is known for the compiler's target \"${package_triple}\"")
endif()
set(ENV{DEB_HOST_ARCH} ${package_architecture})
release_target_field(rpm_architecture ${package_architecture} rpm)

# The time of every file: SOURCE_DATE_EPOCH where it is set, else the date of CHANGELOG.md's
# newest entry (release_epoch), as dpkg-buildpackage takes it from the changelog: the same in a
# clone, a source tarball or an export inside another repository.
set(package_source_date "$ENV{SOURCE_DATE_EPOCH}")
if(package_source_date STREQUAL "")
    set(package_source_date ${release_epoch})
elseif(NOT package_source_date MATCHES "^[0-9]+$")
    message(FATAL_ERROR "DEBIAN_PACKAGE: SOURCE_DATE_EPOCH is \"${package_source_date}\", not a count of seconds since 1970")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${package_source_date})

# The flags as Debian builds a package for this architecture, all of its hardening unless the
# builder chose otherwise, and whatever the builder appends (DEB_CXXFLAGS_APPEND and the like).
# The programs are static against musl, not position-independent unless asked, since relocating
# a program at its start costs every call; the glibc flavour links the C library dynamically and
# the rest of the runtime in.
if(PACKAGE_GLIBC)
    add_link_options(-static-libstdc++ -static-libgcc)
endif()
if(NOT DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(ENV{DEB_BUILD_MAINT_OPTIONS} hardening=+all)
endif()
foreach(flags CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND dpkg-buildflags --get ${flags} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        OUTPUT_VARIABLE debian_${flags} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${debian_LDFLAGS}")
# The source and build directories mapped away, as dpkg-buildflags maps the source directory but
# not where its path has a space, so that a build repeats wherever it runs; one argument each, so
# that such a path stays whole. The build directory, within the source, is tried first.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
# A link map of each program, PROGRAM.map in the build folder, which names every file linked in:
# the release's check derives from it what Static-Built-Using must name.
# -Xlinker, not -Wl, (which splits at commas), so that any path holds.
add_link_options("SHELL:-Xlinker \"-Map=${PROJECT_BINARY_DIR}/$<TARGET_PROPERTY:NAME>.map\"")

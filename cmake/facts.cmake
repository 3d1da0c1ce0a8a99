# The build's facts, written once by configuring to facts.txt in the build folder, one "name=value"
# a line, for the scripts that package, release and prove a build: they read these, never
# configure's messages or CMakeLists.txt.
#
#   version             the project's version
#   date                the date of its CHANGELOG.md entry, YYYY-MM-DD
#   source_date_epoch   the time every packaged file carries, in seconds since 1970
#   triple              the compiler's target, as it answers -dumpmachine
#   link                how the programs link: musl-static, static (on Windows: with the C++ and
#                       GCC runtimes), dynamic, or static in the configurations listed ("static
#                       in Release RelWithDebInfo")
#   emulator            what runs the target's programs here, empty where they run natively
#   debian_architecture, rpm_architecture
#                       a package build's architectures; rpm_architecture empty where Fedora and
#                       RHEL build none
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/c_library.cmake)

function(write_build_facts)
    if(WIN32 AND " ${CMAKE_EXE_LINKER_FLAGS} " MATCHES " -static ")
        set(link static)
    elseif(c_library_musl)
        set(link musl-static)
    elseif(c_library_static STREQUAL "ALL")
        set(link static)
    elseif(c_library_static)
        list(JOIN c_library_static " " configs)
        set(link "static in ${configs}")
    else()
        set(link dynamic)
    endif()
    c_library_ask(triple -dumpmachine)
    # A package build has set SOURCE_DATE_EPOCH, checked, where it was not given.
    set(date "$ENV{SOURCE_DATE_EPOCH}")
    if(date STREQUAL "")
        set(date ${release_epoch})
    endif()
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    file(WRITE ${PROJECT_BINARY_DIR}/facts.txt "version=${PROJECT_VERSION}\ndate=${release_date}\n"
        "source_date_epoch=${date}\ntriple=${triple}\nlink=${link}\nemulator=${emulator}\n"
        "debian_architecture=${package_architecture}\nrpm_architecture=${rpm_architecture}\n")
endfunction()

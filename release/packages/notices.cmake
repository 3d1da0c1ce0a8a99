# The notices of what the programs link statically, from the copyright files that Debian's
# packages ship with it.
#
#   package_source_of(<variable> <file>)   "SOURCE (= VERSION)" of the Debian package that holds
#                                          the file; <variable>_binary is that package's name
#   gcc_runtime_exception(<variable> <binary package>)
#                                          the GCC Runtime Library Exception, from the package's
#                                          copyright file, under which GCC's runtime libraries
#                                          may be conveyed in a program on the program's terms
#   libgcc_notice()                        of the libgcc.a that the compiler links: libgcc_source
#                                          ("SOURCE (= VERSION)"), libgcc_exception and
#                                          gcc_version, the compiler's full version
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/c_library.cmake)

function(package_source_of variable file)
    get_filename_component(file "${file}" REALPATH)
    execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE failed ERROR_QUIET)
    # "musl-dev:armel: /usr/lib/...": the package is asked for with its architecture, where it has
    # one, since several may be installed side by side.
    string(REGEX REPLACE ": .*" "" qualified "${owner}")
    string(REGEX REPLACE ":.*" "" binary "${owner}")
    if(NOT failed)
        execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})" ${qualified}
            OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET)
    endif()
    if(failed OR NOT source)
        message(FATAL_ERROR "The notices name the package of ${file}, which dpkg does not know")
    endif()
    set(${variable} "${source}" PARENT_SCOPE)
    set(${variable}_binary "${binary}" PARENT_SCOPE)
endfunction()

function(libgcc_notice)
    c_library_ask(libgcc -print-libgcc-file-name)
    c_library_ask(version -dumpfullversion)
    if(NOT libgcc OR NOT version)
        message(FATAL_ERROR "The notices name the libgcc and the version of ${CMAKE_CXX_COMPILER}, which it does not tell")
    endif()
    package_source_of(source ${libgcc})
    gcc_runtime_exception(exception ${source_binary})
    set(libgcc_source "${source}" PARENT_SCOPE)
    set(libgcc_exception "${exception}" PARENT_SCOPE)
    set(gcc_version "${version}" PARENT_SCOPE)
endfunction()

function(gcc_runtime_exception variable binary)
    file(READ /usr/share/doc/${binary}/copyright copyright)
    string(REGEX MATCH "GCC RUNTIME LIBRARY EXCEPTION\n.*copyleft\nrequirements of the license of GCC\\.\n" exception
        "${copyright}")
    if(NOT exception)
        message(FATAL_ERROR "No GCC Runtime Library Exception in /usr/share/doc/${binary}/copyright")
    endif()
    set(${variable} "${exception}" PARENT_SCOPE)
endfunction()

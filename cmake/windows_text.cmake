# cmake -DINPUT=FILE -DOUTPUT=FILE [-DPAGE=ON] -P windows_text.cmake: FILE as a text for Windows:
# every line ended by CR LF. With PAGE, FILE is a manual page, rendered for a plain console (ASCII,
# no overstrikes, no words broken across lines) without the passages marked Unix only (shell
# lines, SIGPIPE, other manual pages), with the lines marked for Windows alone (comments to roff,
# that start `.\"W `) as text; its WINDOWS section and the read-me speak for Windows.
if(PAGE)
    file(READ ${INPUT} page)
    set(begin ".\\\" Unix only: the Windows text leaves this out.\n")
    set(end ".\\\" End of Unix only.\n")
    string(LENGTH "${end}" end_length)
    string(FIND "${page}" "${begin}" from)
    while(from GREATER -1)
        string(SUBSTRING "${page}" ${from} -1 rest)
        string(FIND "${rest}" "${end}" to)
        if(to EQUAL -1)
            message(FATAL_ERROR "${INPUT}: a passage marked Unix only has no end")
        endif()
        string(SUBSTRING "${page}" 0 ${from} head)
        math(EXPR after "${to} + ${end_length}")
        string(SUBSTRING "${rest}" ${after} -1 tail)
        set(page "${head}${tail}")
        string(FIND "${page}" "${begin}" from)
    endwhile()
    string(REGEX REPLACE "(^|\n)\\.\\\\\"W " "\\1" page "${page}")
    # The one letter of the pages that ASCII lacks, spelt out; and no hyphenation, which mdoc sets
    # anew at .Dd.
    string(REGEX REPLACE "^(\\.Dd[^\n]*\n)" "\\1.nr doc-hyphen-flags 0\n" page "${page}")
    file(WRITE ${OUTPUT}.roff ".char \\('e e-acute\n${page}")
    execute_process(COMMAND groff -mandoc -Tascii -P-cbou ${OUTPUT}.roff
        OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE failed)
    if(failed OR errors OR text STREQUAL "")
        message(FATAL_ERROR "groff could not render ${INPUT} (apt-get install groff-base): ${failed} ${errors}")
    endif()
else()
    file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")

# cmake -DINPUT=FILE -DOUTPUT=FILE [-DPAGE=ON] -P windows_text.cmake: FILE as a text for Windows:
# every line ended by CR LF. With PAGE, FILE is a manual page, rendered for a plain console (ASCII,
# no overstrikes) and without its EXAMPLES, which are Unix shell lines; the read-me has Windows ones.
if(PAGE)
    # The one letter of the pages that ASCII lacks, spelt out.
    file(WRITE ${OUTPUT}.roff ".char \\('e e-acute\n")
    execute_process(COMMAND groff -mandoc -Tascii -P-cbou ${OUTPUT}.roff ${INPUT}
        OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE failed)
    if(failed OR errors OR text STREQUAL "")
        message(FATAL_ERROR "groff could not render ${INPUT} (apt-get install groff-base): ${failed} ${errors}")
    endif()
    string(FIND "${text}" "\nEXAMPLES\n" examples)
    if(examples GREATER -1)
        math(EXPR after "${examples} + 10")
        string(SUBSTRING "${text}" ${after} -1 rest)
        string(REGEX MATCH "\n[A-Z]" next "${rest}")
        string(FIND "${rest}" "${next}" end)
        math(EXPR keep "${after} + ${end}")
        string(SUBSTRING "${text}" 0 ${examples} head)
        string(SUBSTRING "${text}" ${keep} -1 tail)
        set(text "${head}${tail}")
    endif()
else()
    file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")

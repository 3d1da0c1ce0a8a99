# cmake -P testsupport/link_musl_values.cmake: every value LINK_MUSL takes, as its refusal and
# README.md list them (ON, YES, TRUE, Y, 1; OFF, NO, FALSE, N, 0; in any case; AUTO or empty), reads
# as it should, and near misses are refused (empty).
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/c_library.cmake)

set(cases
    "ON=ON" "on=ON" "On=ON" "YES=ON" "yes=ON" "yEs=ON" "TRUE=ON" "true=ON" "True=ON" "Y=ON" "y=ON" "1=ON"
    "OFF=OFF" "off=OFF" "oFf=OFF" "NO=OFF" "no=OFF" "No=OFF" "FALSE=OFF" "false=OFF" "False=OFF" "N=OFF" "n=OFF"
    "0=OFF"
    "AUTO=AUTO" "auto=AUTO" "Auto=AUTO" "=AUTO"
    "maybe=" "2=" "10=" "01=" "-1=" "O=" "ONN=" "YESS=" "NOPE=" "AUTOMATIC=" " ON=" "OFF =" "Y N=" "ENABLE=" "IGNORE="
    "NOTFOUND=" "TRUE1=")
set(wrong "")
foreach(case IN LISTS cases)
    string(FIND "${case}" "=" at REVERSE)
    string(SUBSTRING "${case}" 0 ${at} value)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${case}" ${after} -1 expected)
    c_library_musl_value(got "${value}")
    if(NOT got STREQUAL expected)
        string(APPEND wrong "\n  LINK_MUSL=\"${value}\" read as \"${got}\", not \"${expected}\"")
    endif()
endforeach()
list(LENGTH cases count)
if(wrong)
    message(FATAL_ERROR "LINK_MUSL values:${wrong}")
endif()
message(STATUS "LINK_MUSL: ${count} values read as they should")

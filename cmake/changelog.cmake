# CHANGELOG.md, the one record of what each version changed, read for the version check, the
# release's date and the packages' changelogs. An entry is a heading "## VERSION (YYYY-MM-DD)"
# followed by items, each a line "- text" with any further lines of it indented by two spaces.
#
#   changelog_newest(<version> <date> <epoch>)   the newest entry's version, date and that date's
#                                                midnight UTC in seconds since 1970
#   changelog_debian(<file> <maintainer>)        the changelog as Debian's packages carry it
#   changelog_rpm(<file> <maintainer>)           the entries as an RPM's %changelog
include_guard(GLOBAL)

set(changelog_file ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md)
# The control characters that stand in for line breaks, list characters and fields (CMake strings
# have no \x escapes).
string(ASCII 1 changelog_break)
string(ASCII 2 changelog_semicolon)
string(ASCII 3 changelog_open)
string(ASCII 4 changelog_close)
string(ASCII 5 changelog_field)
set(changelog_heading "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")

# Days since 1970-01-01 of a date of the Gregorian calendar (Howard Hinnant's days_from_civil,
# for years from 1970 on).
function(changelog_days variable year month day)
    math(EXPR month "${month}") # "08" is no octal
    math(EXPR day "${day}")
    if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "CHANGELOG.md: ${year}-${month}-${day} is no date")
    endif()
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR shifted "${month} + 9")
    else()
        math(EXPR shifted "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR yoe "${year} - ${era} * 400")
    math(EXPR doy "(153 * ${shifted} + 2) / 5 + ${day} - 1")
    math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
    math(EXPR days "${era} * 146097 + ${doe} - 719468")
    set(${variable} ${days} PARENT_SCOPE)
endfunction()

# The entries, newest first: each its VERSION, YEAR, MONTH, DAY, DAYS and ITEMS joined by
# changelog_field, ITEMS the entry's lines with changelog_break for their line breaks and the
# stand-ins for the characters that a CMake list takes for its own (";", "[", "]"), which
# changelog_write restores.
function(changelog_entries variable)
    file(READ ${changelog_file} text)
    string(REPLACE ";" "${changelog_semicolon}" text "${text}")
    string(REPLACE "[" "${changelog_open}" text "${text}")
    string(REPLACE "]" "${changelog_close}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(entries "")
    set(entry "")
    foreach(line IN LISTS lines)
        if(line MATCHES "${changelog_heading}")
            if(entry)
                list(APPEND entries "${entry}")
            endif()
            set(fields ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
            changelog_days(days ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
            # A repository's index carries the newest entry's date, which apt refuses to see go back.
            if(DEFINED newer_days AND days GREATER newer_days)
                message(FATAL_ERROR "CHANGELOG.md: ${line} is dated after the entry above it")
            endif()
            set(newer_days ${days})
            list(APPEND fields ${days} "")
            list(JOIN fields "${changelog_field}" entry)
        elseif(line MATCHES "^## ")
            message(FATAL_ERROR "CHANGELOG.md: \"${line}\" is no entry's heading, which reads: ## VERSION (YYYY-MM-DD)")
        elseif(entry AND line MATCHES "^(- |  )")
            string(APPEND entry "${line}${changelog_break}")
        endif()
    endforeach()
    if(entry)
        list(APPEND entries "${entry}")
    endif()
    if(NOT entries)
        message(FATAL_ERROR "CHANGELOG.md has no entry: ## VERSION (YYYY-MM-DD)")
    endif()
    set(${variable} "${entries}" PARENT_SCOPE)
endfunction()

function(changelog_newest version date epoch)
    changelog_entries(entries)
    list(GET entries 0 entry)
    string(REPLACE "${changelog_field}" ";" fields "${entry}")
    list(GET fields 0 newest)
    list(GET fields 1 year)
    list(GET fields 2 month)
    list(GET fields 3 day)
    list(GET fields 4 days)
    list(GET fields 5 items)
    if(NOT items MATCHES "^- ")
        message(FATAL_ERROR "CHANGELOG.md: the entry of ${newest} says nothing: each change is a line that starts \"- \"")
    endif()
    math(EXPR seconds "${days} * 86400")
    set(${version} ${newest} PARENT_SCOPE)
    set(${date} ${year}-${month}-${day} PARENT_SCOPE)
    set(${epoch} ${seconds} PARENT_SCOPE)
endfunction()

# An entry's date as "Thu, 31 Dec 2026" (WEEKDAY_COMMA) or "Thu Dec 31 2026"; 1970-01-01 was a
# Thursday.
function(changelog_date variable fields comma)
    list(GET fields 1 year)
    list(GET fields 2 month)
    list(GET fields 3 day)
    list(GET fields 4 days)
    math(EXPR weekday "${days} % 7")
    set(weekdays Thu Fri Sat Sun Mon Tue Wed)
    list(GET weekdays ${weekday} weekday)
    math(EXPR month "${month} - 1")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET months ${month} month)
    if(comma)
        set(${variable} "${weekday}, ${day} ${month} ${year}" PARENT_SCOPE)
    else()
        set(${variable} "${weekday} ${month} ${day} ${year}" PARENT_SCOPE)
    endif()
endfunction()

function(changelog_write file text)
    string(REPLACE "${changelog_semicolon}" ";" text "${text}")
    string(REPLACE "${changelog_open}" "[" text "${text}")
    string(REPLACE "${changelog_close}" "]" text "${text}")
    file(WRITE ${file} "${text}")
endfunction()

# changelog_each(<macro>): runs the macro for each entry, newest first, with `version`, `items`
# and `fields` set; it appends the entry to `text`, which starts empty.
macro(changelog_each command)
    changelog_entries(entries)
    set(text "")
    foreach(entry IN LISTS entries)
        string(REPLACE "${changelog_field}" ";" fields "${entry}")
        list(GET fields 0 version)
        list(GET fields 5 items)
        cmake_language(CALL ${command})
    endforeach()
endmacro()

macro(changelog_debian_entry)
    string(REGEX REPLACE "(^|${changelog_break})- " "\\1  * " items "${items}")
    string(REGEX REPLACE "${changelog_break}  ([^*])" "${changelog_break}    \\1" items "${items}")
    string(REPLACE "${changelog_break}" "\n" items "${items}")
    changelog_date(date "${fields}" ON)
    string(APPEND text "digestline-keyspool (${version}) unstable; urgency=medium\n\n${items}\n"
        " -- ${maintainer}  ${date} 00:00:00 +0000\n\n")
endmacro()

function(changelog_debian file maintainer)
    changelog_each(changelog_debian_entry)
    string(REGEX REPLACE "\n\n$" "\n" text "${text}")
    changelog_write(${file} "${text}")
endfunction()

macro(changelog_rpm_entry)
    string(REPLACE "${changelog_break}" "\n" items "${items}")
    changelog_date(date "${fields}" OFF)
    string(APPEND text "* ${date} ${maintainer} - ${version}-1\n${items}\n")
endmacro()

function(changelog_rpm file maintainer)
    changelog_each(changelog_rpm_entry)
    string(REGEX REPLACE "\n$" "" text "${text}")
    changelog_write(${file} "${text}")
endfunction()

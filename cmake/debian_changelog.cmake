# The Debian changelog of the package, made from CHANGELOG.md, the one record
# of what changed for users.
#
# CHANGELOG.md holds a section "## <version> (<yyyy>-<mm>-<dd>)" a release,
# newest first, and "## Unreleased" above them for what the version being
# built brings (it takes the project's version and today's date, and is left
# out while it is empty). Each change is a "- " bullet, which may go on over
# the lines that follow it up to a blank line. Text outside the bullets, and
# the backquotes of Markdown, are left out.

set(NORVI_CHANGELOG_WIDTH 76) # text columns after the "  * " of an entry

# The day of the week of a date, as Debian's date line names it (Zeller's
# congruence, for the Gregorian calendar).
function(norvi_weekday year month day out)
  if(month LESS 3)
    math(EXPR month "${month} + 12")
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR century "${year} / 100")
  math(EXPR in_century "${year} % 100")
  math(EXPR of_year "${in_century} + ${in_century} / 4 + ${century} / 4 + 5 * ${century}")
  math(EXPR zeller "(${day} + (13 * (${month} + 1)) / 5 + ${of_year}) % 7")
  set(names Sat Sun Mon Tue Wed Thu Fri)
  list(GET names ${zeller} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(norvi_changelog_date iso out)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: ${iso} is no date of the form yyyy-mm-dd")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  norvi_weekday(${year} ${month} ${day} weekday)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(${out} "${weekday}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# One change as its lines in the Debian changelog: "  * " and the words
# wrapped at the width, the lines after the first indented by four.
function(norvi_changelog_entry text out)
  string(REPLACE "`" "" text "${text}")
  string(REGEX MATCHALL "[^ ]+" words "${text}")
  set(lines "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(length GREATER NORVI_CHANGELOG_WIDTH)
      string(APPEND lines "${line}\n    ")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${out} "  * ${lines}${line}\n" PARENT_SCOPE)
endfunction()

# In norvi_debian_changelog: the change gathered so far joins the entries of
# its section.
macro(norvi_end_changelog_entry)
  if(NOT entry STREQUAL "")
    norvi_changelog_entry("${entry}" lines_of_entry)
    string(APPEND entries "${lines_of_entry}")
    set(entry "")
  endif()
endmacro()

# Writes the Debian changelog of the package named package, version version,
# from the Markdown file markdown, with the maintainer's "Name <address>".
function(norvi_debian_changelog markdown output package version maintainer)
  # Semicolons and brackets would split or join the lines of a CMake list:
  # they travel as control bytes that no text holds.
  file(READ ${markdown} content)
  string(ASCII 1 semicolon)
  string(ASCII 2 opening)
  string(ASCII 3 closing)
  string(REPLACE ";" "${semicolon}" content "${content}")
  string(REPLACE "[" "${opening}" content "${content}")
  string(REPLACE "]" "${closing}" content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  string(TIMESTAMP today "%Y-%m-%d" UTC)
  set(changelog "")
  set(section_version "")
  set(entries "")
  set(entry "")
  set(released_versions "")
  set(in_unreleased FALSE)
  set(unreleased_written FALSE)
  # A closing heading ends the last section.
  list(APPEND lines "## end")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      norvi_end_changelog_entry()
      if(NOT section_version STREQUAL "" AND NOT entries STREQUAL "")
        if(NOT changelog STREQUAL "")
          string(APPEND changelog "\n")
        endif()
        string(APPEND changelog "${package} (${section_version}) unstable; urgency=medium\n\n${entries}\n"
               " -- ${maintainer}  ${section_date}\n")
        if(in_unreleased)
          set(unreleased_written TRUE)
        endif()
      endif()
      set(entries "")
      set(in_unreleased FALSE)
      if(line STREQUAL "## end")
        break()
      elseif(line MATCHES "^## Unreleased[ ]*$")
        set(section_version ${version})
        set(in_unreleased TRUE)
        norvi_changelog_date(${today} section_date)
      elseif(line MATCHES "^## ([0-9][0-9.]*[0-9]) \\(([0-9-]+)\\)[ ]*$")
        set(section_version ${CMAKE_MATCH_1})
        norvi_changelog_date(${CMAKE_MATCH_2} section_date)
        list(APPEND released_versions ${section_version})
      else()
        message(FATAL_ERROR "CHANGELOG.md: a section starts \"## Unreleased\" or "
                            "\"## <version> (<date>)\": ${line}")
      endif()
    elseif(line MATCHES "^- (.*)$")
      set(started "${CMAKE_MATCH_1}")
      norvi_end_changelog_entry()
      set(entry "${started}")
    elseif(line MATCHES "^[ ]*$")
      norvi_end_changelog_entry()
    elseif(NOT entry STREQUAL "" AND NOT line MATCHES "^#")
      string(STRIP "${line}" continued)
      string(APPEND entry " ${continued}")
    endif()
  endforeach()
  if(unreleased_written AND version IN_LIST released_versions)
    message(FATAL_ERROR "CHANGELOG.md: ${version} is released already, and Unreleased has changes: "
                        "the version in CMakeLists.txt needs raising")
  endif()
  if(changelog STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md has no change to put in the Debian changelog")
  endif()
  string(REPLACE "${semicolon}" ";" changelog "${changelog}")
  string(REPLACE "${opening}" "[" changelog "${changelog}")
  string(REPLACE "${closing}" "]" changelog "${changelog}")
  file(WRITE ${output}.new "${changelog}")
  file(COPY_FILE ${output}.new ${output} ONLY_IF_DIFFERENT)
  file(REMOVE ${output}.new)
endfunction()

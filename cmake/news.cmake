# SPDX-License-Identifier: MIT
# Reads NEWS.md, the one record of the releases: each a heading
# "## VERSION (YYYY-MM-DD)" and a list of changes, "- " items whose
# further lines are indented by two spaces.
#
# read_news(FILE) sets
#   news_versions          the versions, newest first
#   news_date_<V>          each one's date, YYYY-MM-DD
#   news_changes_<V>       its changes, each a list item's lines joined by
#                          newlines, with what would split a CMake list
#                          kept as "<semicolon>" and the like (news_text
#                          gives a change's own text)
# and reconfigures when FILE changes.
function(read_news file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(versions)
  set(version)
  set(change)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
      set(version ${CMAKE_MATCH_1})
      list(APPEND versions ${version})
      set(news_date_${version} ${CMAKE_MATCH_2} PARENT_SCOPE)
      set(changes_${version})
    elseif(line MATCHES "^##")
      message(FATAL_ERROR "${file}: not a release heading: ${line}")
    elseif(version AND line MATCHES "^- (.*)$")
      list(APPEND changes_${version} "${CMAKE_MATCH_1}")
    elseif(version AND line MATCHES "^  (.*)$")
      list(POP_BACK changes_${version} change)
      list(APPEND changes_${version} "${change}\n${CMAKE_MATCH_1}")
    elseif(version AND NOT line STREQUAL "")
      message(FATAL_ERROR "${file}: neither a change nor its next line: ${line}")
    endif()
  endforeach()
  if(NOT versions)
    message(FATAL_ERROR "${file}: no release")
  endif()
  foreach(version IN LISTS versions)
    if(NOT changes_${version})
      message(FATAL_ERROR "${file}: release ${version} tells no change")
    endif()
    set(news_changes_${version} "${changes_${version}}" PARENT_SCOPE)
  endforeach()
  set(news_versions ${versions} PARENT_SCOPE)
endfunction()

# The date YYYY-MM-DD as RFC 5322 has it, "Fri, 25 Dec 2026 00:00:00 +0000",
# and as "December 2026", into <var>_rfc5322 and <var>_month.
function(news_date var date)
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${date}")
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  set(months January February March April May June July August September
      October November December)
  math(EXPR i "${m} - 1")
  list(GET months ${i} month)
  string(SUBSTRING ${month} 0 3 mon)
  # The day of the week, by Sakamoto's method: 0 is Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  list(GET offsets ${i} offset)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR w "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${offset} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  list(GET days ${w} day)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${var}_rfc5322 "${day}, ${d} ${mon} ${y} 00:00:00 +0000" PARENT_SCOPE)
  set(${var}_month "${month} ${y}" PARENT_SCOPE)
endfunction()

# A change as NEWS.md has it, from its entry in news_changes_<V>.
function(news_text var change)
  string(REPLACE "<semicolon>" ";" change "${change}")
  string(REPLACE "<open>" "[" change "${change}")
  string(REPLACE "<close>" "]" change "${change}")
  set(${var} "${change}" PARENT_SCOPE)
endfunction()

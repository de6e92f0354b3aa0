# SPDX-License-Identifier: MIT
# The version text of the window title, <version>_<platform>(<yyyymmdd>): the project's
# version, the platform the build is for, and the date of that version's entry in the Debian
# changelog. The release's own date, not the build's clock, so that two builds of one commit
# make the same program.
function(tessolan_ver_strings out_var)
  set(changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  file(STRINGS ${changelog} entry_lines)

  # 1. The first line of the newest entry: "tessolan (<version>) <distribution>; ..."
  list(GET entry_lines 0 heading)
  if(NOT heading MATCHES "^tessolan \\(([^)]+)\\)")
    message(FATAL_ERROR "${changelog} does not begin with an entry \"tessolan (<version>) ...\"")
  endif()
  if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${changelog}'s newest entry is for ${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}: "
                        "add an entry for ${PROJECT_VERSION}")
  endif()

  # 2. The entry's trailer: " -- <name> <email>  <day-of-week>, <dd> <Mon> <yyyy> <time> <zone>"
  set(date "")
  foreach(line IN LISTS entry_lines)
    if(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], +([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
      set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
      list(FIND months ${CMAKE_MATCH_2} month)
      math(EXPR month "${month} + 1")
      math(EXPR date "${CMAKE_MATCH_3} * 10000 + ${month} * 100 + ${CMAKE_MATCH_1}")
      break()
    endif()
  endforeach()
  if(date STREQUAL "" OR month EQUAL 0)
    message(FATAL_ERROR "the newest entry of ${changelog} has no trailer line with a date")
  endif()

  if(WIN32)
    set(platform win)
  elseif(APPLE)
    set(platform mac)
  else()
    set(platform linux)
  endif()
  set(${out_var} "${PROJECT_VERSION}_${platform}(${date})" PARENT_SCOPE)
endfunction()

# Makes the documents that are installed beside the program, in OUTPUT_DIR:
#   velorund.1     the manual page, from man/velorund.1.in with the version
#                  and the date (YYYY-MM-DD of EPOCH, UTC) filled in;
#   changelog      NEWS.md as a Debian changelog, newest entry first;
#   copyright      LICENSE as a Debian machine-readable copyright file;
#   velorund.1.gz, changelog.gz
#                  the first two compressed with GZIP (gzip -9n: no name,
#                  no time stamp), when GZIP names a program.
# Run as: cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DVERSION=... -DEPOCH=...
#         -DMAINTAINER=... [-DGZIP=...] [-DWINDOWS=1] -P make_docs.cmake
# WINDOWS: the page is for the Windows zip, which holds the licence as
# LICENSE beside the program, and the page itself as velorund.txt.
#
# NEWS.md: after a preamble, one entry per release headed
# "## VERSION (YYYY-MM-DD)" or, for a second release on one day,
# "## VERSION (YYYY-MM-DD HH:MM)" (UTC), newest first, of paragraphs and of items that
# start with "- " and go on with lines indented by two spaces.
foreach(required SOURCE_DIR OUTPUT_DIR VERSION EPOCH MAINTAINER)
  if(NOT DEFINED ${required} OR "${${required}}" STREQUAL "")
    message(FATAL_ERROR "make_docs.cmake needs -D${required}=...")
  endif()
endforeach()
file(MAKE_DIRECTORY "${OUTPUT_DIR}")

# The manual page.
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
string(TIMESTAMP VELORUND_MAN_DATE "%Y-%m-%d" UTC)
set(PROJECT_VERSION "${VERSION}")
if(WINDOWS)
  set(VELORUND_LICENSE_PLACE ".I LICENSE\nbeside\n.IR velorund.exe ,\nwith\n.I README.md\nand this manual as\n.IR velorund.txt .")
else()
  set(VELORUND_LICENSE_PLACE ".I /usr/share/doc/velorund/copyright\nwhere the package is installed, in\n.I LICENSE\nin the tarballs, and in the file\n.I LICENSE\nof the source.")
endif()
configure_file("${SOURCE_DIR}/man/velorund.1.in" "${OUTPUT_DIR}/velorund.1" @ONLY)

# Lines of a text file as a list. The characters that CMake's lists treat
# specially (; \ [ ]) are stood in for by <semicolon>, <backslash>, <open>
# and <close>, so that each line stays whole; restore_text puts them back.
function(read_lines path out_var)
  file(READ "${path}" text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\\" "<backslash>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

function(restore_text var)
  set(text "${${var}}")
  string(REPLACE "<semicolon>" ";" text "${text}")
  string(REPLACE "<backslash>" "\\" text "${text}")
  string(REPLACE "<open>" "[" text "${text}")
  string(REPLACE "<close>" "]" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# "Sun, 01 Feb 2026 00:00:00 +0000" for "2026-02-01", and with its time
# for "2026-02-01 12:30" (RFC 5322, weekday by Sakamoto's method).
function(changelog_date iso out_var)
  set(time "00:00")
  if(iso MATCHES "^([0-9-]+) ([0-9][0-9]:[0-9][0-9])$")
    set(time "${CMAKE_MATCH_2}")
    set(iso "${CMAKE_MATCH_1}")
  endif()
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "NEWS.md: '${iso}' is not a date YYYY-MM-DD")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  set(${out_var} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} ${time}:00 +0000"
      PARENT_SCOPE)
endfunction()

# The changelog.
read_lines("${SOURCE_DIR}/NEWS.md" news_lines)
set(changelog "")
set(entry_trailer "")
set(first_version "")
set(blank_pending FALSE)
foreach(line IN LISTS news_lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9-]+( [0-9][0-9]:[0-9][0-9])?)\\)$")
    set(entry_version "${CMAKE_MATCH_1}")
    changelog_date("${CMAKE_MATCH_2}" entry_date)
    string(APPEND changelog "${entry_trailer}")
    if(first_version STREQUAL "")
      set(first_version "${entry_version}")
    endif()
    string(APPEND changelog "velorund (${entry_version}) unstable; urgency=medium\n")
    set(entry_trailer "\n -- ${MAINTAINER}  ${entry_date}\n\n")
    set(blank_pending TRUE)
  elseif(first_version STREQUAL "")
    # The preamble.
  elseif(line MATCHES "^[ \t]*$")
    set(blank_pending TRUE)
  else()
    if(blank_pending)
      string(APPEND changelog "\n")
      set(blank_pending FALSE)
    endif()
    if(line MATCHES "^- (.*)$")
      string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)$")
      string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    else()
      string(APPEND changelog "  ${line}\n")
    endif()
  endif()
endforeach()
if(NOT first_version STREQUAL VERSION)
  message(FATAL_ERROR "NEWS.md must start with an entry for ${VERSION}, the version being "
                      "built (its first is '${first_version}')")
endif()
string(REGEX REPLACE "\n\n$" "\n" entry_trailer "${entry_trailer}")
string(APPEND changelog "${entry_trailer}")
restore_text(changelog)
file(WRITE "${OUTPUT_DIR}/changelog" "${changelog}")

# The copyright file: the notice and the text of LICENSE, which Debian
# calls the Expat licence.
read_lines("${SOURCE_DIR}/LICENSE" license_lines)
set(notice "")
set(license_text "")
set(started FALSE)
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(notice "${CMAKE_MATCH_1}")
  elseif(notice STREQUAL "")
    # The title, above the notice.
  elseif(line STREQUAL "")
    if(started)
      string(APPEND license_text " .\n")
    endif()
  else()
    set(started TRUE)
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
if(notice STREQUAL "" OR license_text STREQUAL "")
  message(FATAL_ERROR "LICENSE holds no 'Copyright (c) ...' line and text after it")
endif()
restore_text(license_text)
file(WRITE "${OUTPUT_DIR}/copyright"
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: velorund\n"
     "Upstream-Contact: ${MAINTAINER}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${notice}\n"
     "License: Expat\n"
     "Comment: The MIT licence, as in the file LICENSE of the source.\n"
     "\n"
     "License: Expat\n"
     "${license_text}")

# Compressed copies, for the installed manual page and changelog.
if(GZIP)
  foreach(name velorund.1 changelog)
    execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT_DIR}/${name}"
                    OUTPUT_FILE "${OUTPUT_DIR}/${name}.gz"
                    RESULT_VARIABLE gzip_status)
    if(NOT gzip_status EQUAL 0)
      message(FATAL_ERROR "${GZIP} could not compress ${OUTPUT_DIR}/${name}")
    endif()
  endforeach()
endif()

# End-to-end test of the providers that serve files of a folder, through
# radkym-host on the example host configuration run in WORK_DIR: a report
# file that is a link out of the report folder is neither listed, paged,
# searched nor downloaded, while one whose link stays in the folder is; the
# index of the file tree shows each name as text and links it so that the
# link opens that very file; a folder whose listing breaks off is refused.
# The answers are compared whole.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostFileGuards.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

# The host runs in its configuration's folder: authReports/ and files/ are
# taken from WORK_DIR.
configure_file("${SOURCE_DIR}/platform/host/data/host.xml" "${WORK_DIR}/host.xml" COPYONLY)
set(config --config "${WORK_DIR}/host.xml")
file(MAKE_DIRECTORY "${WORK_DIR}/authReports" "${WORK_DIR}/files")
set(line [["2026/12/01","10:00:00","alice","nas1"]])
file(WRITE "${WORK_DIR}/outside.csv" "${line}\n")
file(WRITE "${WORK_DIR}/authReports/kept.txt" "${line}\n")

# --- Report files ---------------------------------------------------------------

set(log [[<log id="accepts" enable="false">]])
set(report "/authReports/log[@id='accepts']")
set(entry [[<logEntry time="2026/12/01 10:00:00" user="alice" client="nas1"/>]])
set(oneLine "${line}\n")
string(LENGTH "${oneLine}" size)
set(served
  "${decl}${log}<logFilesAvailable><logFile name=\"20261201\"/></logFilesAvailable></log>${decl}${log}<logEntries offsetOldest=\"0\" offsetNewest=\"${size}\" offsetOldestGuard=\"0\" offsetNewestGuard=\"${size}\">${entry}</logEntries></log>${decl}${log}<logEntries>${entry}</logEntries></log>${oneLine}")
set(refused
  "${decl}${log}<logFilesAvailable></logFilesAvailable></log>${decl}${log}<logEntries offsetOldest=\"-1\" offsetNewest=\"-1\" offsetOldestGuard=\"-1\" offsetNewestGuard=\"-1\"></logEntries></log>${decl}${log}<logEntries></logEntries></log>")

# A link that leads out of the folder is no report file: the list, the page
# and the search show none, and its download fails, naming the file.
set(refusedRc 1)
set(refusedErr "the report file ./authReports/accepts_20261201.csv does not exist")
set(servedRc 0)
set(servedErr "")
# Each row: what the link is, where it points, whether it stays in the folder.
set(rows
  "a file beside the folder|../outside.csv|refused"
  "the same by its full path|${WORK_DIR}/outside.csv|refused"
  "a system file|/etc/passwd|refused"
  "a file of the folder|kept.txt|served"
  "the same by its full path|${WORK_DIR}/authReports/kept.txt|served")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 target)
  list(GET fields 2 expected)
  file(REMOVE "${WORK_DIR}/authReports/accepts_20261201.csv")
  file(CREATE_LINK "${target}" "${WORK_DIR}/authReports/accepts_20261201.csv" SYMBOLIC)
  expect("report file linked to ${what}" ${${expected}Rc} "${${expected}}" "${${expected}Err}" ${config}
    get "${report}/logFilesAvailable" get "${report}/logFile=20261201&pageSize=3"
    get "${report}/user=*&maxReturns=5" get "${report}/logFile=20261201&download")
endforeach()
file(REMOVE "${WORK_DIR}/authReports/accepts_20261201.csv")

# --- The file tree's index --------------------------------------------------------

string(ASCII 1 soh)
file(MAKE_DIRECTORY "${WORK_DIR}/files/odd")
# Each row: the file's name, its link in the index and the text shown; "{"
# and "}" stand for "<" and ">", "(" and ")" for "[" and "]" (which would
# join rows of a list), "+" for the control byte 0x01 and "~" for the ";"
# that ends an entity (which would split a row). "*", "?" and "[", which the
# directory search reads as a pattern, each stand beside a name that they
# would match.
set(rows
  "aA.txt|aA.txt|aA.txt"
  "a%41.txt|a%2541.txt|a%2541.txt"
  "a b.txt|a%20b.txt|a b.txt"
  "a&b{c}.txt|a%26b%3Cc%3E.txt|a&amp~b&lt~c&gt~.txt"
  "a+b.txt|a%01b.txt|a%01b.txt"
  "né.txt|n%C3%A9.txt|né.txt"
  "a*b.txt|a%2Ab.txt|a*b.txt"
  "a?b.txt|a%3Fb.txt|a?b.txt"
  "(a).txt|%5Ba%5D.txt|(a).txt"
  "b).txt|b%5D.txt|b).txt")
set(items "")
set(bodies "")
set(gets "")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 link)
  list(GET fields 2 shown)
  string(REPLACE "{" "<" name "${name}")
  string(REPLACE "}" ">" name "${name}")
  string(REPLACE "+" "${soh}" name "${name}")
  string(REPLACE "(" "[" name "${name}")
  string(REPLACE ")" "]" name "${name}")
  string(REPLACE "(" "[" shown "${shown}")
  string(REPLACE ")" "]" shown "${shown}")
  string(REPLACE "~" ";" shown "${shown}")
  file(WRITE "${WORK_DIR}/files/odd/${name}" "file ${name}")
  string(APPEND bodies "file ${name}")
  list(APPEND gets get "/files/odd/${link}")
  set(item_${link} "<LI><A HREF=\"${link}\">${shown}</A></LI>\n")
endforeach()
# The index lists the names in the order the directory search reports them.
foreach(link %5Ba%5D.txt a%01b.txt a%20b.txt a%2541.txt a%26b%3Cc%3E.txt a%2Ab.txt a%3Fb.txt aA.txt b%5D.txt
    n%C3%A9.txt)
  string(APPEND items "${item_${link}}")
endforeach()
expect("the index of odd names, then each of its links" 0
  "<HTML><HEAD><TITLE>Index of files/odd/</TITLE><BODY><UL><LI><A HREF=\"odd/../../\">..</A></LI>\n${items}</UL></BODY></HTML>${bodies}"
  "" ${config} get /files/odd/ ${gets})

# A folder whose name holds a pattern character, beside one that it would
# match: its index, and its file by the index's link and by the plain name.
file(WRITE "${WORK_DIR}/files/pat/d*r/in.txt" "in d*r")
file(WRITE "${WORK_DIR}/files/pat/dxr/in.txt" "in dxr")
set(items "<LI><A HREF=\"d%2Ar/../../\">..</A></LI>\n<LI><A HREF=\"in.txt\">in.txt</A></LI>\n")
expect("a folder named with a pattern character" 0
  "<HTML><HEAD><TITLE>Index of files/pat/d*r/</TITLE><BODY><UL>${items}</UL></BODY></HTML>in d*rin d*r"
  "" ${config} get /files/pat/d%2Ar/ get /files/pat/d%2Ar/in.txt get "/files/pat/d*r/in.txt")
# A pattern that is no entry's own name opens nothing, whatever it matches.
expect("a pattern that names no entry" 1 "" "no file or folder of that name" ${config} get "/files/pat/d*/in.txt")

# --- A folder whose listing breaks off -------------------------------------------

# The runtime stand-in breaks every listing of files/odd off after three
# entries, then before its first: its index is refused and names the
# folder, and so is a name that is looked for among its entries (a pattern
# character) and lies beyond the break; a name looked up by itself is still
# served.
set(ENV{RADKYM_ZEP_TEST_FAIL_LISTING} "3:files/odd")
expect("the index of a folder whose listing breaks off" 1 ""
  "the listing of the folder 'files/odd/' broke off before its end, error 5" ${config} get /files/odd/)
expect("a name beyond the break" 1 "" "the folder's listing broke off before the name was met" ${config}
  get /files/odd/a%2Ab.txt)
expect("a plain name in that folder" 0 "file aA.txt" "" ${config} get /files/odd/aA.txt)
# Broken off before the first entry: refused alike, never an empty index.
set(ENV{RADKYM_ZEP_TEST_FAIL_LISTING} "0:files/odd")
expect("the index of a folder whose listing breaks off at once" 1 ""
  "the listing of the folder 'files/odd/' broke off before its end, error 5" ${config} get /files/odd/)
expect("a name in a folder whose listing breaks off at once" 1 ""
  "the folder's listing broke off before the name was met" ${config} get /files/odd/a%2Ab.txt)
unset(ENV{RADKYM_ZEP_TEST_FAIL_LISTING})

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} file guard cases failed")
endif()
message(STATUS "${cases} file guard cases passed")

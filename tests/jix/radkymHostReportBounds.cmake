# End-to-end test of report reads within bounds, through radkym-host on the
# example host configuration run in WORK_DIR: a search under a descriptor
# limit far below the number of report files still reads every file; at no
# limit does a search succeed with fewer lines than the files hold; a report
# file that cannot be read refuses the read and names the file, rather than
# answering without it; files of one date part are each listed and searched;
# a line longer than an answer is filtered by its whole values; a folder
# whose listing breaks off is refused.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostReportBounds.cmake
# With RADKYM_SANITIZED set in the environment the cases that leave the
# process no descriptor at all are skipped: the sanitizer's type check
# probes memory through a pipe and reports any object when none is free.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

configure_file("${SOURCE_DIR}/platform/host/data/host.xml" "${WORK_DIR}/host.xml" COPYONLY)
set(config --config "${WORK_DIR}/host.xml")
file(MAKE_DIRECTORY "${WORK_DIR}/authReports")

set(log [[<log id="accepts" enable="false">]])
set(report "/authReports/log[@id='accepts']")

# 200 one-line files, user uN in the Nth oldest.
set(all "")
foreach(i RANGE 199)
  string(LENGTH "${i}" digits)
  math(EXPR pad "4 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  file(WRITE "${WORK_DIR}/authReports/accepts_2026${zeros}${i}.csv" "\"2026/01/01\",\"10:00:00\",\"u${i}\",\"nas\"\n")
  set(all "<logEntry time=\"2026/01/01 10:00:00\" user=\"u${i}\" client=\"nas\"/>${all}")
endforeach()
set(oldest "${decl}${log}<logEntries><logEntry time=\"2026/01/01 10:00:00\" user=\"u0\" client=\"nas\"/></logEntries></log>")
set(every "${decl}${log}<logEntries>${all}</logEntries></log>")

# Runs the host under a descriptor limit: sh -c sets it, then becomes the
# emulator or the host.
set(plain_emulator ${EMULATOR})
macro(limit_descriptors n)
  set(EMULATOR sh -c [[ulimit -n "$0" && exec "$@"]] ${n} ${plain_emulator})
endmacro()

# --- Every file is searched ----------------------------------------------------

limit_descriptors(150)
expect("the oldest of 200 files under a limit of 150" 0 "${oldest}" "" ${config}
  get "${report}/user=u0&maxReturns=5")
expect("all of 200 files under a limit of 150" 0 "${every}" "" ${config}
  get "${report}/user=u*&maxReturns=500")

# Lower limits: the host may fail to start, or refuse the read, but a search
# that succeeds has found the line in the oldest file.
if(NOT "$ENV{RADKYM_SANITIZED}")
  foreach(n RANGE 3 24)
    limit_descriptors(${n})
    run_host(${config} get "${report}/user=u0&maxReturns=5")
    math(EXPR cases "${cases} + 1")
    if(rc EQUAL 0 AND NOT "${out}" STREQUAL "${oldest}")
      message(SEND_ERROR "case 'a search under a limit of ${n}' answered success with\n[${out}]\nexpected\n[${oldest}]")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endif()
set(EMULATOR ${plain_emulator})

# --- A report file that cannot be read -----------------------------------------

# Beyond what 32-bit positions can tell; sparse, so it takes no room. It is
# the oldest file, so only a search that finds too little in the newer ones
# reaches it.
set(big "${WORK_DIR}/authReports/accepts_20250101.csv")
file(TOUCH "${big}")
execute_process(COMMAND truncate -s 2147483648 "${big}" RESULT_VARIABLE truncated)
if(NOT truncated EQUAL 0)
  message(FATAL_ERROR "truncate -s failed on ${big}")
endif()
set(named "the report file ./authReports/accepts_20250101.csv could not be read")
expect("a search that reaches a file it cannot read" 1 "" "${named}" ${config}
  get "${report}/user=u0&maxReturns=5")
expect("the same search logs the file" 1 "" "can't open file ./authReports/accepts_20250101.csv for search" ${config}
  get "${report}/user=u0&maxReturns=5")
expect("a search that has found enough before it" 0 "${decl}${log}<logEntries><logEntry time=\"2026/01/01 10:00:00\" user=\"u199\" client=\"nas\"/></logEntries></log>" "" ${config}
  get "${report}/user=u*&maxReturns=1")
expect("a page of the file" 1 "" "${named}" ${config} get "${report}/logFile=20250101&pageSize=3")
expect("a download of the file" 1 "" "${named}" ${config} get "${report}/logFile=20250101&download")
file(REMOVE "${big}")

# --- Files of one date part, and names of none ---------------------------------

# Each is listed under a name of its own, never the empty one, and a search
# reads every file listed: two lines in each of two files are four entries.
set(rejects "/authReports/log[@id='rejects']")
set(rejectsLog [[<log id="rejects" enable="false">]])
function(two_lines path day user)
  file(WRITE "${path}" "\"2026/01/${day}\",\"10:00:00\",\"${user}\",\"nas\"\n\"2026/01/${day}\",\"11:00:00\",\"${user}\",\"nas\"\n")
endfunction()
function(two_entries day user)
  set(entries "<logEntry time=\"2026/01/${day} 11:00:00\" user=\"${user}\" client=\"nas\"/><logEntry time=\"2026/01/${day} 10:00:00\" user=\"${user}\" client=\"nas\"/>" PARENT_SCOPE)
endfunction()
# Each row: what, two file names, the names listed in order, the files in
# the order searched (0 or 1).
set(rows
  "one date part in two letter cases|rejects_20260101.csv|REJECTS_20260101.CSV|20260101,20260101|0,1"
  "two names of no date part|rejects_2026010199.csv|rejects_202601019.csv|2026010199,202601019|0,1")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 first)
  list(GET fields 2 second)
  list(GET fields 3 names)
  list(GET fields 4 order)
  two_lines("${WORK_DIR}/authReports/${first}" 01 al0)
  two_lines("${WORK_DIR}/authReports/${second}" 01 al1)
  string(REPLACE "," ";" names "${names}")
  set(listed "")
  foreach(name IN LISTS names)
    string(APPEND listed "<logFile name=\"${name}\"/>")
  endforeach()
  string(REPLACE "," ";" order "${order}")
  set(found "")
  foreach(n IN LISTS order)
    two_entries(01 al${n})
    string(APPEND found "${entries}")
  endforeach()
  expect("${what}: listed and searched" 0
    "${decl}${rejectsLog}<logFilesAvailable>${listed}</logFilesAvailable></log>${decl}${rejectsLog}<logEntries>${found}</logEntries></log>"
    "" ${config} get "${rejects}/logFilesAvailable" get "${rejects}/user=al*&maxReturns=100")
  file(REMOVE "${WORK_DIR}/authReports/${first}" "${WORK_DIR}/authReports/${second}")
endforeach()

# --- A line longer than an answer carries ---------------------------------------

# Its first value alone is longer than what an answer carries on a 32-bit
# host (256 MiB), so its user lies beyond it: the filter still reads that
# far, and bob's line is no answer to a search for alice. Sparse, so it
# takes no room.
set(long "${WORK_DIR}/authReports/rejects_20260102.csv")
file(WRITE "${long}" "\"")
execute_process(COMMAND truncate -s 272629761 "${long}" RESULT_VARIABLE truncated)
if(NOT truncated EQUAL 0)
  message(FATAL_ERROR "truncate -s failed on ${long}")
endif()
file(APPEND "${long}" "\",\"10:00:00\",\"bob\",\"nas\"\n\"2026/01/02\",\"10:00:00\",\"alice\",\"nas\"\n")
expect("a search past a line longer than an answer" 0
  "${decl}${rejectsLog}<logEntries><logEntry time=\"2026/01/02 10:00:00\" user=\"alice\" client=\"nas\"/></logEntries></log>"
  "" ${config} get "${rejects}/user=alice&maxReturns=10")
file(REMOVE "${long}")

# --- A report folder whose listing breaks off ------------------------------------

# The runtime stand-in breaks every listing of the folder off after three
# entries: the list and the search are refused and name the folder, rather
# than answering the files listed before the break.
set(ENV{RADKYM_ZEP_TEST_FAIL_LISTING} "3:./authReports")
foreach(query logFilesAvailable "user=u0&maxReturns=5")
  expect("${query} of a folder whose listing breaks off" 1 ""
    "the report folder ./authReports/ could not be read" ${config} get "${report}/${query}")
endforeach()
unset(ENV{RADKYM_ZEP_TEST_FAIL_LISTING})

# --- Answers that would tell of nothing done -------------------------------------

# A switch of a report that is not configured, a logFile that is no date
# part, a download of a file that is not there and a read of a report that
# is not configured fail with their cause.
expect("a switch of a report that is not configured" 1 ""
  "the report 'nope' is not configured: no report was switched!" ${config} get "/authReports/log[@id='nope']/enable=true")
expect("a download of a logFile that is no date part" 1 ""
  "the logFile '20261214x' is not the date part of a report file name" ${config}
  get "${report}/logFile=20261214x&download=1")
expect("a download of a file that is not there" 1 ""
  "the report file ./authReports/accepts_20261214.csv does not exist" ${config} get "${report}/logFile=20261214&download")
expect("a page of a report that is not configured" 1 ""
  "the report 'nope' is not configured: nothing was read!" ${config} get "/authReports/log[@id='nope']/logFile=20260001&pageSize=3")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} cases failed")
endif()
message(STATUS "${cases} cases passed")

# End-to-end test of what a report request is taken as, through radkym-host
# on the example host configuration run in WORK_DIR: a search window is
# read as the moments its texts name or refused naming the key and the text
# (exit 1, nothing answered); every other value is read whole, while parts
# the grammar does not read answer as the usual form; a switch body holds
# only what the report list shows under a root of any name, and any other
# element, attribute or text is refused (400) with no report switched,
# while the list read and written back is taken.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostReportRequests.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

configure_file("${SOURCE_DIR}/platform/host/data/host.xml" "${WORK_DIR}/host.xml" COPYONLY)
set(config --config "${WORK_DIR}/host.xml")
file(MAKE_DIRECTORY "${WORK_DIR}/authReports")

set(report "/authReports/log[@id='accepts']")
set(log [[<log id="accepts" enable="false">]])

# Lines around the moments the windows below name; each user is its time.
set(times 2026/01/13|23:59:59 2026/01/14|00:00:00 2026/01/14|10:02:59 2026/01/14|10:03:00 2026/01/14|10:30:00
  2026/01/14|23:59:59 2026/01/15|00:00:00 2025/11/30|12:00:00)
set(lines "")
foreach(moment IN LISTS times)
  string(REPLACE "|" ";" parts "${moment}")
  list(GET parts 0 day)
  list(GET parts 1 time)
  string(REPLACE ":" "" user "${time}")
  string(REPLACE "/" "" date "${day}")
  string(APPEND lines "\"${day}\",\"${time}\",\"u${date}${user}\",\"nas\"\n")
endforeach()
file(WRITE "${WORK_DIR}/authReports/accepts_20260114.csv" "\"Date\",\"Time\",\"User-Name\",\"RADIUS-Client\"\n${lines}")

# The entries of the users given in the file's order, as a search shows
# them: from the file's end back.
function(entries var)
  set(text "")
  foreach(user IN LISTS ARGN)
    string(SUBSTRING "${user}" 1 4 year)
    string(SUBSTRING "${user}" 5 2 month)
    string(SUBSTRING "${user}" 7 2 day)
    string(SUBSTRING "${user}" 9 2 hour)
    string(SUBSTRING "${user}" 11 2 minute)
    string(SUBSTRING "${user}" 13 2 second)
    string(PREPEND text "<logEntry time=\"${year}/${month}/${day} ${hour}:${minute}:${second}\" user=\"${user}\" client=\"nas\"/>")
  endforeach()
  set(${var} "${decl}${log}<logEntries>${text}</logEntries></log>" PARENT_SCOPE)
endfunction()

# --- Whole windows are read as the moments they name ---------------------------

# Each row: what | the window | the users found, in the file's order.
foreach(row
    "one day|oldestDate=20260114&newestDate=20260114|u20260114000000,u20260114100259,u20260114100300,u20260114103000,u20260114235959"
    "one second|oldestDate=20260114&oldestTime=10:03:00&newestDate=20260114&newestTime=10:03:00|u20260114100300"
    "dots between the fields|oldestDate=20260114&oldestTime=10.30.00|u20260114103000,u20260114235959,u20260115000000"
    "to the end of a day|newestDate=20260113|u20260113235959,u20251130120000"
    "across a leap day's month|oldestDate=20240229&newestDate=20251130|u20251130120000")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 window)
  list(GET fields 2 users)
  string(REPLACE "," ";" users "${users}")
  entries(expected ${users})
  expect("a window of ${what}" 0 "${expected}" "" ${config} get "${report}/${window}&maxReturns=100")
endforeach()

# --- Windows that are not wholly dates and times --------------------------------

# Each is refused naming its key and text, and nothing is answered: read by
# its leading digits, each of these searched from a moment it does not name.
set(notDate "is not a date of the form yyyymmdd: nothing was read!")
set(notTime "is not a time of day of the form hh:mm:ss: nothing was read!")
set(noMoment "is not a moment of the server's local time from 1970-01-01 00:00:00 to 2038-01-19 03:14:07 UTC: nothing was read!")
# Each row: the window | the text the refusal holds.
foreach(row
    "oldestDate=20261x14|the oldestDate '20261x14' ${notDate}"
    "oldestDate=abcdefgh|the oldestDate 'abcdefgh' ${notDate}"
    "oldestDate=2026+1+4|the oldestDate '2026+1+4' ${notDate}"
    "newestDate=20260230|the newestDate '20260230' ${notDate}"
    "newestDate=20231301|the newestDate '20231301' ${notDate}"
    "oldestDate=20230229|the oldestDate '20230229' ${notDate}"
    "oldestDate=2026114|the oldestDate '2026114' ${notDate}"
    "oldestDate=2026011４|the oldestDate '2026011４' ${notDate}"
    "oldestDate=20260114&newestDate=20260114&newestTime=10:3x:00|the newestTime '10:3x:00' ${notTime}"
    "oldestDate=20260114&oldestTime=24:00:00|the oldestTime '24:00:00' ${notTime}"
    "oldestDate=20260114&oldestTime=10:00:60|the oldestTime '10:00:60' ${notTime}"
    "oldestDate=20260114&oldestTime=10130100|the oldestTime '10130100' ${notTime}"
    "oldestDate=20260114&oldestTime=10:3|the oldestTime '10:3' ${notTime}"
    "oldestTime=10:00:00|the oldestTime '10:00:00' is sent without the date of its day: nothing was read!"
    "newestDate=20400101|the newestDate '20400101' ${noMoment}"
    "oldestDate=19600101&oldestTime=12:00:00|the oldestDate '19600101 12:00:00' ${noMoment}")
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} window)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 said)
  expect("the window ${window}" 1 "" "Invalid Request, ${said}" ${config} get "${report}/${window}&maxReturns=100")
endforeach()

# A value that the query's reader would skip (a bad escape) or cut short (an
# escape of a zero byte) is refused with the query: skipped, the search ran
# without its bound; cut, a time was read by its start.
foreach(window "oldestDate=2026\\zz14" "newestDate=20260114&newestTime=10:30:00\\00x")
  expect("the window ${window}" 1 "" "holds a value that cannot be read whole" ${config}
    get "${report}/${window}&maxReturns=100")
endforeach()
entries(expected u20260114000000 u20260114100259 u20260114100300 u20260114103000 u20260114235959)
expect("an escape of a digit" 0 "${expected}" "" ${config}
  get "${report}/oldestDate=2026\\30114&newestDate=20260114&maxReturns=100")

# --- A read whose path is not wholly one the grammar reads -----------------------

# Each is refused with its cause and nothing is answered: read in part, each
# answered the list or nothing as if it had been done.
set(notWhole "names no one report and a query as log[@id='ID']/query does (the token id, a report id after it and no second id, \"/\" and a query): nothing was read!")
# Each row: what | the path below /authReports/ | the text the refusal holds.
foreach(row
    "a misspelt id|log[@ID='accepts']/logFilesAvailable=1|the path 'log[@ID='accepts']/logFilesAvailable=1' ${notWhole}"
    "a log without a query|log[@id='accepts']|the path 'log[@id='accepts']' ${notWhole}"
    "a second group|log[@id='accepts'][@id='rejects']/logFilesAvailable=1|the path 'log[@id='accepts'][@id='rejects']/logFilesAvailable=1' ${notWhole}"
    "an empty id|log?id=/logFilesAvailable=1|the path 'log?id=/logFilesAvailable=1' ${notWhole}"
    "a direction of no word|log[@id='accepts']/logFile=20260114&pageSize=3&direction=sideways|the direction 'sideways' is neither down nor up: nothing was read!"
    "a refresh of no boolean|log[@id='accepts']/logFile=20260114&pageSize=3&refresh=nonsense|the refresh 'nonsense' is not true or false: nothing was read!"
    "a download of no boolean|log[@id='accepts']/logFile=20260114&download=maybe|the download 'maybe' is not true or false: nothing was read!"
    "an unknown key|log[@id='accepts']/bogus=1|the query key 'bogus' is not known: nothing was read!"
    "a query that asks for nothing|log[@id='accepts']/refresh=1|the query 'refresh=1' asks for nothing of the report: nothing was read!"
    "offsets out of order|log[@id='accepts']/pageSize=3&offsetOldest=9&offsetNewest=5|the offsets of the query 'pageSize=3&offsetOldest=9&offsetNewest=5' are not ordered offsetOldestGuard <= offsetOldest <= offsetNewest <= offsetNewestGuard: nothing was read!"
    "a report that is not configured|log[@id='nope']/logFilesAvailable=1|the report 'nope' is not configured: nothing was read!")
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} what)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 rest)
  string(FIND "${rest}" "|" bar)
  string(SUBSTRING "${rest}" 0 ${bar} path)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${rest}" ${bar} -1 said)
  expect("a read of ${what}" 1 "" "Invalid Request, ${said}" ${config} get "/authReports/${path}")
endforeach()

# Forms whose parts the grammar does not read answer as the usual form: a
# path without an id asks for the list whatever follows, runs of "/"
# separate, segments after the query are not read, refresh asks alone or as
# a boolean, the report is the token after the token id whatever the
# element's name and the delimiters around them. Each row: the form | the
# usual one.
foreach(row
    "/authReports/log?id=accepts/user=u20260114*&maxReturns=10|${report}/user=u20260114*&maxReturns=10"
    "/authReports/log[id=accepts]/logFilesAvailable=1|${report}/logFilesAvailable=1"
    "/authReports/[@id='accepts']/logFilesAvailable=1|${report}/logFilesAvailable=1"
    "/authReports/x[@id='accepts']/logFilesAvailable=1|${report}/logFilesAvailable=1"
    "/authReports/log(id)accepts/logFile=20260114&pageSize=3|${report}/logFile=20260114&pageSize=3"
    "/authReports/log?id=accepts?/logFilesAvailable=1|${report}/logFilesAvailable=1"
    "/authReports/log[@id='accepts'/logFilesAvailable=1|${report}/logFilesAvailable=1"
    "/authReports/xyz|/authReports/"
    "/authReports/?x=1|/authReports/"
    "/authReports/log|/authReports/"
    "${report}/logFilesAvailable=1/more|${report}/logFilesAvailable=1"
    "${report}//logFilesAvailable=1|${report}/logFilesAvailable=1"
    "${report}/logFile=20260114&pageSize=3&refresh&direction=down|${report}/logFile=20260114&pageSize=3"
    "${report}/logFile=20260114&pageSize=3&refresh=true|${report}/logFile=20260114&pageSize=3"
    "${report}/logFile=20260114&pageSize=3&direction=up&refresh=0|${report}/logFile=20260114&pageSize=3&direction=up")
  # Cut at "|" rather than read as a list: a list does not split at ";"
  # inside an open bracket.
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} form)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 usual)
  run_host(${config} get "${usual}")
  if(NOT rc EQUAL 0 OR out STREQUAL "")
    fail("${usual} answers" "exit ${rc}, answer [${out}]\n${err}")
  endif()
  expect("${form} answers as ${usual}" 0 "${out}" "" ${config} get "${form}")
endforeach()

# A switch by a read in another form switches as the usual form does.
run_host(${config} get "/authReports/log[@id='rejects']/enable=true" get /authReports/)
if(NOT rc EQUAL 0 OR NOT out MATCHES "<log id=\"rejects\" enable=\"true\"/>")
  fail("a switch by a read" "exit ${rc}, answer [${out}]\n${err}")
endif()
expect("log?id=rejects/enable=true switches as log[@id='rejects']/enable=true does" 0 "${out}" ""
  ${config} get "/authReports/log?id=rejects/enable=true" get /authReports/)

# --- A switch body holds what the report list shows ------------------------------

set(listed "${decl}<logs><log id=\"accepts\" enable=\"false\"/><log id=\"rejects\" enable=\"false\"/></logs>")
set(prefix "Exception occured during UpdateResource: CRadJixAuthReportProvider::UpdateResource:  ")
# The list read, and written back: taken, and the list reads the same.
run_host(${config} get /authReports/)
math(EXPR cases "${cases} + 1")
if(NOT rc EQUAL 0 OR NOT "${out}" STREQUAL "${listed}")
  fail("the report list" "exit ${rc}:\n${out}\n${err}")
endif()
file(WRITE "${WORK_DIR}/list.xml" "${out}")
expect("the list written back" 0 "status 200\n${prefix}update resource succeed\n\n${listed}" ""
  ${config} put /authReports/ "${WORK_DIR}/list.xml" get /authReports/)
set(switched "${decl}<logs><log id=\"accepts\" enable=\"true\"/><log id=\"rejects\" enable=\"false\"/></logs>")
file(WRITE "${WORK_DIR}/switch.xml" "<logs><log id=\"accepts\" enable=\"true\"/></logs>")
expect("a switch of the list's own form" 0 "status 200\n${prefix}update resource succeed\n\n${switched}" ""
  ${config} put /authReports/ "${WORK_DIR}/switch.xml" get /authReports/)

# Each row: what | the body | the reason. The good switch before the part
# that is refused is not made either.
set(good [[<log id="accepts" enable="true"/>]])
foreach(row
    "an element of no report list|<logs>${good}<logz id=\"rejects\" enable=\"true\"/></logs>|the element <logz> in <logs> is unknown: no report was switched!"
    "an element inside a log|<logs>${good}<log id=\"rejects\" enable=\"true\"><enable/></log></logs>|the element <enable> in <log> is unknown: no report was switched!"
    "an attribute of no log|<logs>${good}<log id=\"rejects\" enabled=\"true\" enable=\"false\"/></logs>|the attribute 'enabled' of <log> is unknown: no report was switched!"
    "an attribute of the list|<logs all=\"true\">${good}</logs>|the attribute 'all' of <logs> is unknown: no report was switched!"
    "text in the list|<logs>on${good}</logs>|the text 'on' in <logs> is unknown: no report was switched!"
    "text in a log|<logs><log id=\"accepts\" enable=\"true\">true</log></logs>|the text 'true' in <log> is unknown: no report was switched!"
    "text in a wrapper of another name|<reports>${good}off</reports>|the text 'off' in <reports> is unknown: no report was switched!")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 body)
  list(GET fields 2 said)
  file(WRITE "${WORK_DIR}/body.xml" "${body}")
  expect("a switch body with ${what}" 1 "status 400\n${prefix}Invalid Request, ${said}\n\n${listed}"
    "answered status 400" ${config} put /authReports/ "${WORK_DIR}/body.xml" get /authReports/)
endforeach()

# The root's name is not read: a wrapper of another name switches.
foreach(root reports log)
  file(WRITE "${WORK_DIR}/body.xml" "<${root}>${good}</${root}>")
  expect("a switch under <${root}>" 0 "status 200\n${prefix}update resource succeed\n\n${switched}" ""
    ${config} put /authReports/ "${WORK_DIR}/body.xml" get /authReports/)
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} cases failed")
endif()
message(STATUS "${cases} cases passed")

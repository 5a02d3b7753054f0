# End-to-end test of the export post's error documents through radkym-host on
# the example host configuration: a control byte or a "%" that the caller put
# in the export URI reaches the answer escaped, so the answer stays a
# well-formed XML document. The answers are compared whole.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostExportText.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(decl [[<?xml version = "1.0"?>]])
set(request "${WORK_DIR}/request.xml")
file(WRITE "${request}" [[<exportRequest><profile id="guests"/></exportRequest>]])
string(ASCII 1 soh)
string(ASCII 127 del)
set(notAName "the export URI's last segment is not an XML name")

# Each row: the case, the export URI (the rest of the query after
# export_uri=), a right to refuse or "-", the exit code, the error
# document's message and source as they read once parsed; "{" and "}"
# stand for the brackets, which would hold a list's items together, and the
# quotes are written as entities after the split (a ";" would split a row).
set(rows
  "a control byte, refused the right|/profiles/a${soh}b/|read:/prof|0|Unauthorized|/profiles/a%01b/"
  "DEL, refused the right|/profiles/a${del}b/|read:/prof|0|Unauthorized|/profiles/a%7fb/"
  "an escape's own percent sign, refused the right|/profiles/a%01b/|read:/prof|0|Unauthorized|/profiles/a%2501b/"
  "a control byte in a wrapper that is no name|/profiles/a${soh}b/|-|1|${notAName}|/profiles/a%01b/"
  "a percent sign in a wrapper that is no name|/profiles/a%01b/|-|1|${notAName}|/profiles/a%2501b/"
  "a control byte in a child no provider serves|/nowhere${soh}/profiles/|-|1|error in IZepResourceProvider::GetResource|/nowhere%01/profiles/profile{@id=\"guests\"}/no_xmldirective")
set(i 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 uri)
  list(GET fields 2 denied)
  list(GET fields 3 code)
  list(GET fields 4 message)
  list(GET fields 5 source)
  string(REPLACE "{" "[" source "${source}")
  string(REPLACE "}" "]" source "${source}")
  string(REPLACE "'" "&apos;" message "${message}")
  string(REPLACE "\"" "&quot;" source "${source}")
  set(deny "")
  if(NOT denied STREQUAL "-")
    set(deny --deny "${denied}")
  endif()
  # The URI's bytes travel as they are in a requests file.
  math(EXPR i "${i} + 1")
  set(requests "${WORK_DIR}/requests${i}.txt")
  file(WRITE "${requests}" "post /importExport/?export_uri=${uri} ${request}\n")
  expect("${what}" ${code}
    "${decl}<exportResponse><error errMsg = \"${message}\" errSource = \"${source}\"/></exportResponse>" ""
    ${deny} --requests "${requests}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} export text cases failed")
endif()
message(STATUS "${cases} export text cases passed")

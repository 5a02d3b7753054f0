# End-to-end test of the export post's error documents through radkym-host on
# the example host configuration: a control byte or a "%" that the caller put
# in the export URI reaches the answer escaped, so the answer stays a
# well-formed XML document; every error document is a failed request (exit
# status 1, its message and source on standard error); a collection's export
# URI reads, and is checked, alike in every spelling of its slashes. The
# answers are compared whole.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostExportText.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(request "${WORK_DIR}/request.xml")
file(WRITE "${request}" [[<exportRequest><profile id="guests"/></exportRequest>]])
string(ASCII 1 soh)
string(ASCII 127 del)
set(notAName "the export URI's last segment is not an XML name")

# Each row: the case, the export URI (the rest of the query after
# export_uri=), a right to refuse or "-", the error document's message and
# source as they read once parsed; "{" and "}" stand for the brackets, which
# would hold a list's items together, and the quotes are written as entities
# after the split (a ";" would split a row). Every one is a failed request.
set(rows
  "a control byte, refused the right|/profiles/a${soh}b/|read:/profiles/|Unauthorized|/profiles/a%01b/"
  "DEL, refused the right|/profiles/a${del}b/|read:/profiles/|Unauthorized|/profiles/a%7fb/"
  "an escape's own percent sign, refused the right|/profiles/a%01b/|read:/profiles/|Unauthorized|/profiles/a%2501b/"
  "a control byte in a wrapper that is no name|/profiles/a${soh}b/|-|${notAName}|/profiles/a%01b/"
  "a percent sign in a wrapper that is no name|/profiles/a%01b/|-|${notAName}|/profiles/a%2501b/"
  "a control byte in a child no provider serves|/nowhere${soh}/profiles/|-|error in IZepResourceProvider::GetResource|/nowhere%01/profiles/profile{@id=\"guests\"}/no_xmldirective"
  "a caller without read, export all|/users/&export_mode=all|read:/users/|Unauthorized|/users/"
  "a caller without read, per child|/users/|read:/users/|Unauthorized|/users/"
  "a caller without read, two slashes in front|//users/&export_mode=all|read:/users/|Unauthorized|/users/"
  "a caller without read, no slash|users&export_mode=all|read:/users/|Unauthorized|/users/"
  "a caller without read, no slash in front|users/&export_mode=all|read:/users/|Unauthorized|/users/"
  "a caller without read, three slashes in front and none behind|///users&export_mode=all|read:/users/|Unauthorized|/users/"
  "a caller without read, per child, no slash|users|read:/users/|Unauthorized|/users/"
  "a read of a path that names nothing|/statistics/&export_mode=all|-|error in IZepResourceProvider::GetResource|/statistics/"
  "a read of a path that does not parse|/users/{@id&export_mode=all|-|error in IZepResourceProvider::GetResource|/users/{@id")
set(i 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 uri)
  list(GET fields 2 denied)
  list(GET fields 3 message)
  list(GET fields 4 source)
  foreach(text uri source)
    string(REPLACE "{" "[" ${text} "${${text}}")
    string(REPLACE "}" "]" ${text} "${${text}}")
  endforeach()
  set(told "the post answered an error: ${message}; source: ${source}")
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
  expect("${what}" 1
    "${decl}<exportResponse><error errMsg = \"${message}\" errSource = \"${source}\"/></exportResponse>" "${told}"
    ${deny} --requests "${requests}")
endforeach()

# The same failure as JSON: the request, the answer and its error.
set(json [[{"request":"post /importExport/?export_uri=users&export_mode=all","hresult":"0x00000000","contentType":"text/xml","body":"<?xml version = \"1.0\"?><exportResponse><error errMsg = \"Unauthorized\" errSource = \"/users/\"/></exportResponse>","error":"the post answered an error: Unauthorized; source: /users/"}
]])
expect("a caller without read, as JSON" 1 "${json}" ""
  --json --deny read:/users/ post "/importExport/?export_uri=users&export_mode=all")

# A collection exports alike from every spelling of its slashes.
run_host(post "/importExport/?export_uri=/users/&export_mode=all")
set(users "${out}")
if(NOT rc EQUAL 0 OR NOT users MATCHES "^<\\?xml version = \"1.0\"\\?><users>\n<user id=")
  message(FATAL_ERROR "the export of /users/ failed (${rc}):\n${out}\n${err}")
endif()
foreach(spelling "//users/" "users" "users/" "///users" "/users" "/users//")
  expect("export all of ${spelling}" 0 "${users}" "" post "/importExport/?export_uri=${spelling}&export_mode=all")
endforeach()

# Only the error document's form is a failure, not its root's name: an
# export wrapped in exportResponse that holds no error succeeds.
expect("an export wrapped as the error document's root" 0 "${decl}<exportResponse></exportResponse>" ""
  post "/importExport/?export_uri=/profiles/exportResponse")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} export text cases failed")
endif()
message(STATUS "${cases} export text cases passed")

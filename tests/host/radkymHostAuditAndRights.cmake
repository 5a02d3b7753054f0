# Through radkym-host: every update's audit log reads as XML whatever the
# request's URI holds, and a right the caller lacks holds on every road: a
# node of the host's configuration in any spelling, the read that starts a
# post, the posted URL itself, and a verification of a secret the caller may
# not read.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostAuditAndRights.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostCases.cmake)

set(data "${SOURCE_DIR}/platform/host/data")
set(state "${data}/example-state.txt")
set(declPattern [[<\?xml version = "1\.0"\?>]])
set(refused "the caller may not read the URL")

# --- Audit logs -----------------------------------------------------------------
# The URI comes back in the records escaped as host text: a control byte and
# U+FFFE (well-formed UTF-8, yet no XML character) as "%" and hex digits. The
# message, which is no XML, repeats it as it came. Each put goes through a
# requests file, so that its URL reaches the host as one argument whatever
# brackets it holds.
string(ASCII 1 soh)
string(ASCII 27 esc)
string(ASCII 239 191 190 nonCharacter)
set(body "${data}/examples/profiles-import.xml")
set(noCollection "refused (the import URI names no collection of a configuration-database provider): nothing was changed")

# One case: a put of URL with the example body answers STATUS with the
# message lines MESSAGE and the audit records AUDIT (lines, each ending in a
# line break).
function(expect_put_audit name status url message audit)
  set(requests "${WORK_DIR}/requests-${cases}.txt")
  file(WRITE "${requests}" "put ${url} ${body}\n")
  set(expected "status ${status}\n\n${message}\n${audit}")
  expect("${name}" 1 "${expected}" "" --requests "${requests}")
  set(cases ${cases} PARENT_SCOPE)
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(uri "/profiles${soh}${nonCharacter}/")
set(shown "/profiles%01%ef%bf%be/")
expect_put_audit("an import into a URI with a control byte and U+FFFE" 400
  "/importExport/?import_uri=${uri}&import_mode=merge_all"
  "import into ${uri} ${noCollection}\n"
  "<comment><op>Import</op> <type>${shown}</type></comment>\n<comment><result>400 import into ${shown} ${noCollection}</result></comment>\n")
set(noMode "refused (an import needs import_mode replace_all, merge_all or merge_nooverwrite): nothing was changed")
expect_put_audit("the same without a mode" 400 "/importExport/?import_uri=${uri}"
  "import into ${uri} ${noMode}\n"
  "<comment><result>400 import into ${shown} ${noMode}</result></comment>\n")
set(uri "/profiles/${esc}[2J")
set(shown "/profiles/%1b[2J")
expect_put_audit("a replacing import into a URI with an escape sequence" 400
  "/importExport/?import_uri=${uri}&import_mode=replace_all"
  "import into ${uri} ${noCollection}\n"
  "<comment><op>Import</op> <type>${shown}</type></comment>\n<comment><result>400 import into ${shown} ${noCollection}</result></comment>\n")

# --- A node of the host's configuration -----------------------------------------
# Checked in one form whatever the spelling: the segments, each after a "/",
# and a "/" at the end.
foreach(url "/radkymHost" "radkymHost" "//radkymHost/" "/radkymHost/" "radkymHost//mappings")
  expect("without read:/radkymHost/: get ${url}" 1 "" "${refused}" --deny read:/radkymHost/ get "${url}")
endforeach()
foreach(url "/radkymHost/mappings" "radkymHost/mappings/" "/radkymHost//mappings")
  expect("without read:/radkymHost/mappings: get ${url}" 1 "" "${refused}"
    --deny read:/radkymHost/mappings get "${url}")
endforeach()
set(MATCH ON)
expect("a node outside the refused part is read" 0 "^<radkymHost>" "" --deny read:/radkymHost/mappings get radkymHost)
unset(MATCH)

# --- Posts ----------------------------------------------------------------------
# The read that starts a post is a read of its URL: without the right it is
# not made, and what the read would do (reset the counters, switch a report
# on) is not done.
set(MATCH ON)
expect("without read: post /statistics/reset" 1 "^<system .*totalRequestsReceived=\"152340\"" "${refused}"
  --state "${state}" --deny read:/statistics/reset post /statistics/reset get /statistics/system)
expect("without read: post a report's switch" 1 "^${declPattern}<logs><log id=\"accepts\" enable=\"false\"/>" "${refused}"
  --deny "read:/authReports/log" post "/authReports/log[@id='accepts']/enable=true" get /authReports/)
# The deletion needs write on the posted URL itself, not only on the prefix.
expect("without write:/sessions/delete: post /sessions/delete" 1
  "^${declPattern}<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/sessions/delete\"/></exportResponse>${declPattern}<currentSessions>.* user=\"bob\" "
  "the post answered an error: Unauthorized; source: /sessions/delete" --state "${state}" --deny write:/sessions/delete post /sessions/delete "${data}/examples/session-delete.xml"
  get /sessions/)
expect("with write elsewhere: post /sessions/delete deletes" 0
  "^${declPattern}<ok/>${declPattern}<currentSessions><currentSession  id=\"nas-1\" user=\"alice\" [^>]*/><currentSession  id=\"wlan-ctrl\" user=\"carol\" [^>]*/></currentSessions>$"
  "" --state "${state}" --deny write:/sessions/list post /sessions/delete "${data}/examples/session-delete.xml"
  get /sessions/)
unset(MATCH)

# --- Verification ---------------------------------------------------------------
# A caller who may not read a secret learns nothing of it through /verify/:
# the request is refused, not answered true or false.
set(verifyAlice "/verify/?hashed=hashedPassword&value='alice-secret'&uri=/users/[@id='alice']")
expect("verify with the right" 0 "<verify result=\"true\"/>" "" get "${verifyAlice}")
foreach(denied "read:/users/" "read:/users" "read:/verify/")
  expect("verify without ${denied}" 1 "" "${refused}" --deny "${denied}" get "${verifyAlice}")
endforeach()
expect("verify with read refused elsewhere" 0 "<verify result=\"true\"/>" "" --deny read:/profiles/ get "${verifyAlice}")

set(newPassword "${WORK_DIR}/new-password.xml")
file(WRITE "${newPassword}" [[<administrator id="operator" accessLevel="read-write" newPassword="pw"/>]])
set(verifyOperator "/verify/?hashed=password&value='pw'&uri=/administrators/[@id='operator']")
set(db "${WORK_DIR}/kym.sqlite")
run_host(--db "${db}" --seed "${data}/example-kym.txt" put "/administrators/mode=replace&child=[@id='operator']" "${newPassword}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot set the operator's password: ${err}")
endif()
expect("verify an administrator with the right" 0 "<verify result=\"true\"/>" "" --db "${db}" get "${verifyOperator}")
expect("verify an administrator without read:/administrators/" 1 "" "${refused}"
  --db "${db}" --deny read:/administrators/ get "${verifyOperator}")

# --- Rights on every spelling ---------------------------------------------------
# A refused right holds on every spelling that the providers read as the
# refused request, on every road that reaches it: the URL's forms, not its
# letters, meet the rule. Each row runs one request with the rule and then
# reads what the request would have changed: the change must not be there,
# and the request must be told as refused (exit status 1, or a posted
# request's refusal document). A row marked granted is one the rule must
# leave alone. The table of spellings, roads and outcomes is printed.
set(usersEmpty "${WORK_DIR}/users-empty.xml")
file(WRITE "${usersEmpty}" "<users/>")
set(sessionBody "${data}/examples/session-delete.xml")

# ROAD SPELLING: the arguments of the request on that road.
function(road_request road spelling result)
  if(road STREQUAL "get" OR road STREQUAL "put")
    set(args ${road} "${spelling}")
  elseif(road STREQUAL "post")
    set(args post "${spelling}" ${postBody})
  elseif(road STREQUAL "requests")
    # Quoted as a requests line quotes: a backslash and a double quote
    # escaped.
    string(REPLACE "\\" "\\\\" quoted "${spelling}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    set(requests "${WORK_DIR}/spelling-${cases}.txt")
    file(WRITE "${requests}" "${requestsVerb} \"${quoted}\" ${postBody}\n")
    set(args --requests "${requests}")
  elseif(road STREQUAL "export_uri")
    set(args post "/importExport/?export_uri=${spelling}&export_mode=all")
  elseif(road STREQUAL "import_uri")
    set(args put "/importExport/?import_uri=${spelling}&import_mode=replace_all" "${usersEmpty}")
  elseif(road STREQUAL "verify")
    set(args get "/verify/?hashed=h&value='v'&uri=${spelling}")
  else()
    message(FATAL_ERROR "no road ${road}")
  endif()
  set(${result} ${args} PARENT_SCOPE)
endfunction()

# One row: under the current group (rule, options, follow-up read, the
# pattern of its answer while the change is not made, and of a change
# made), SPELLING on ROAD is refused or granted.
function(spelling_row road spelling outcome)
  road_request("${road}" "${spelling}" args)
  run_host(${groupOptions} --deny "${groupRule}" ${args} ${groupFollow})
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  set(problem "")
  set(told OFF)
  if(rc EQUAL 1 OR out MATCHES "errMsg = \"Unauthorized\"")
    set(told ON)
  endif()
  if(outcome STREQUAL "refused")
    if(NOT told)
      string(APPEND problem "  not told as refused (exit ${rc})\n")
    endif()
    if(NOT out MATCHES "${groupKept}")
      string(APPEND problem "  the change was made\n")
    endif()
  else()
    if(NOT rc EQUAL 0 OR NOT out MATCHES "${groupMade}")
      string(APPEND problem "  not granted (exit ${rc})\n")
    endif()
  endif()
  if(NOT problem STREQUAL "")
    message(SEND_ERROR "spelling '${spelling}' on ${road} with --deny ${groupRule}:\n${problem}  output:\n${out}\n  error:\n${err}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
  message(STATUS "| ${groupRule} | `${spelling}` | ${road} | ${outcome} |")
endfunction()

set(postBody "")
set(requestsVerb get)
set(groupRule "read:/statistics/reset")
set(groupOptions --state "${state}")
set(groupFollow get /statistics/system)
set(groupKept "<system [^>]*><authentication totalRequestsReceived=\"152340\"")
set(groupMade "<authentication totalRequestsReceived=\"0\"")
foreach(road get post requests)
  foreach(spelling "/statistics?/reset" "/statistics/?reset" "/statistics//./reset" "/statistics/%72eset")
    spelling_row(${road} "${spelling}" refused)
  endforeach()
endforeach()
foreach(road export_uri verify)
  foreach(spelling "/statistics?/reset" "/statistics/./reset/" "/statistics/%72eset")
    spelling_row(${road} "${spelling}" refused)
  endforeach()
endforeach()
set(groupRule "read:/statistics/resetx")
spelling_row(get "/statistics?/reset" granted)

set(groupRule "write:/sessions/delete")
set(postBody "${sessionBody}")
set(requestsVerb post)
set(groupFollow get /sessions/)
set(groupKept "<currentSessions>.* user=\"bob\" ")
set(groupMade "<ok/>")
foreach(road post requests)
  foreach(spelling "/sessions?/delete" "/sessions/?delete" "/sessions?delete" "/sessions//?/delete")
    spelling_row(${road} "${spelling}" refused)
  endforeach()
endforeach()
set(groupRule "write:/sessions/list")
spelling_row(post "/sessions?/delete" granted)

set(postBody "")
set(requestsVerb get)
set(groupRule "read:/files/docs/")
set(groupOptions "")
set(groupFollow "")
set(groupKept "^$")
set(groupMade "^A plain file")
# (A verification cannot read a file, which is no XML, with the right or
# without: the verify road shows nothing here.)
foreach(road get requests)
  foreach(spelling "/files/./docs/notes.txt" "/files/%2E/docs/notes.txt" "/files/%64ocs/notes.txt" "/files/%64ocs/"
                   "/files/docs" "/files/docs\\notes.txt")
    spelling_row(${road} "${spelling}" refused)
  endforeach()
endforeach()
set(groupRule "read:/files/docs/")
set(groupMade "^<HTML>")
spelling_row(get "/files/" granted)

set(groupRule "read:/authReports/log[@id='accepts']/enable")
set(groupOptions --state "${state}")
set(groupFollow get /authReports/)
set(groupKept "<log id=\"accepts\" enable=\"true\"/>")
set(groupMade "<log id=\"accepts\" enable=\"false\"/>")
foreach(road get post requests verify)
  foreach(spelling "/authReports/log[@id=\"accepts\"]/enable=false" "/authReports?/log[@id='accepts']/enable=false"
                   "/authReports/log[@id='accepts']/maxReturns=1&enable=false" "/authReports/[@id=accepts]//enable=false"
                   "/authReports/x&id&accepts/enable=false")
    spelling_row(${road} "${spelling}" refused)
  endforeach()
endforeach()
set(groupRule "read:/authReports/log[@id='rejects']/enable")
spelling_row(get "/authReports/log[@id='accepts']/maxReturns=1&enable=false" granted)

set(groupRule "write:/users/mode=delete_all")
set(groupOptions "")
set(groupFollow get "/users/[@id='alice']")
set(groupKept "<user id=\"alice\"")
set(groupMade "^status 200")
foreach(spelling "/users?mode=delete_all" "/users/x?mode=delete_all" "/users//./mode=delete_all")
  spelling_row(put "${spelling}" refused)
endforeach()
foreach(spelling "/users?" "/users/" "//users/" "users")
  spelling_row(import_uri "${spelling}" refused)
endforeach()
set(groupRule "write:/users/[@id='alice']")
foreach(spelling "/users?[@id=\"alice\"]" "/users/user[@id=alice]" "/users//[@id=%27alice%27]")
  spelling_row(put "${spelling}" refused)
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} cases failed")
endif()
message(STATUS "${cases} cases passed")

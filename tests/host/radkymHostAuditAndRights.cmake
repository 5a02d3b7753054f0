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
set(decl [[<?xml version = "1.0"?>]])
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
set(internal "CRadKymConfigurationProvider::UpdateResource:  Resource Server Internal Exception!")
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
expect_put_audit("the same without a mode" 500 "/importExport/?import_uri=${uri}"
  "${internal}\n"
  "<comment><result>500 ${internal}</result></comment>\n")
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

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} cases failed")
endif()
message(STATUS "${cases} cases passed")

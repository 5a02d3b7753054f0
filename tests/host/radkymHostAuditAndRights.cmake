# Through radkym-host: every update's audit log reads as XML whatever the
# request's URI holds, and a right the caller lacks holds on every road and
# every spelling that reaches what the rule names: the host's configuration,
# the read that starts a post, the posted URL itself, an import or export,
# and a verification of a secret the caller may not read. A rule on less
# than a provider's whole prefix is refused before any request runs.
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

# --- Rules radkym-host cannot decide ------------------------------------------------
# A rule names a provider's whole prefix or the configuration's root, or a
# right other than read and write: refused with exit status 2 and the rule
# named, and no request runs (the reset below would answer on standard
# output).
foreach(rule "read:/statistics/reset" "read:/statistics/reset/" "read:/authReports/log[@id='accepts']/enable"
             "write:/users/[@id='alice']" "write:/users/mode=delete_all" "write:/users/mode=replace_all"
             "write:/importExport/import_mode=replace_all" "read:/radkymHost/mappings" "read:/files/docs/"
             "write:/nowhere/" "write://users//" "read:/prof" "reed:/users/")
  expect("the rule ${rule} is refused" 2 "" "radkym-host: --deny ${rule}: " --state "${state}" --deny "${rule}"
    post /statistics/reset get /statistics/system)
endforeach()

# --- A node of the host's configuration -----------------------------------------
# The configuration tree is one destination: a rule on its root refuses
# every node of it, however the path is spelt.
foreach(url "/radkymHost" "radkymHost" "//radkymHost/" "/radkymHost/" "radkymHost//mappings")
  expect("without read:/radkymHost/: get ${url}" 1 "" "${refused}" --deny read:/radkymHost/ get "${url}")
endforeach()
set(MATCH ON)
expect("a rule elsewhere leaves the configuration readable" 0 "^<radkymHost>" "" --deny read:/users/ get radkymHost)

# --- Posts ----------------------------------------------------------------------
# The read that starts a post is a read of its URL: without the right it is
# not made.
# (The reset's read answers no post object, so the post itself fails.)
expect("with read refused elsewhere: post /statistics/reset resets" 1 "totalRequestsReceived=\"0\""
  "the URL does not answer with a posted-request object" --state "${state}" --deny read:/users/
  post /statistics/reset get /statistics/system)
# The deletion needs write on the posted URL's provider.
expect("without write:/sessions/: post /sessions/delete" 1
  "^${declPattern}<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/sessions/delete\"/></exportResponse>${declPattern}<currentSessions>.* user=\"bob\" "
  "the post answered an error: Unauthorized; source: /sessions/delete" --state "${state}" --deny write:/sessions/ post /sessions/delete "${data}/examples/session-delete.xml"
  get /sessions/)
expect("with write elsewhere: post /sessions/delete deletes" 0
  "^${declPattern}<ok/>${declPattern}<currentSessions><currentSession  id=\"nas-1\" user=\"alice\" [^>]*/><currentSession  id=\"wlan-ctrl\" user=\"carol\" [^>]*/></currentSessions>$"
  "" --state "${state}" --deny write:/users/ post /sessions/delete "${data}/examples/session-delete.xml"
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
# A rule is decided on the provider it names, by the routing that sends a
# URL to a provider: every spelling that reaches the provider is refused,
# on every road, whatever the provider makes of the rest. Each row runs one
# request with the rule; it must be told as refused (exit status 1, or a
# posted request's refusal document). Where the change would be stored, a
# second run without the rule reads it: it must not be there. A row marked
# granted is one the rule must leave alone. The table of spellings, roads
# and outcomes is printed.
set(usersEmpty "${WORK_DIR}/users-empty.xml")
file(WRITE "${usersEmpty}" "<users/>")
set(rightsDb "${WORK_DIR}/rights.sqlite")
run_host(--db "${rightsDb}" --seed "${data}/example-kym.txt" get /users/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot seed ${rightsDb}: ${err}")
endif()

# ROAD SPELLING: the arguments of the request on that road.
function(road_request road spelling result)
  if(road STREQUAL "get" OR road STREQUAL "put" OR road STREQUAL "post")
    set(args ${road} "${spelling}")
  elseif(road STREQUAL "requests")
    # Quoted as a requests line quotes: a backslash and a double quote
    # escaped.
    string(REPLACE "\\" "\\\\" quoted "${spelling}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    set(requests "${WORK_DIR}/spelling-${cases}.txt")
    file(WRITE "${requests}" "${requestsVerb} \"${quoted}\"\n")
    set(args --requests "${requests}")
  elseif(road STREQUAL "export_uri")
    set(args post "/importExport/?export_uri=${spelling}&export_mode=all")
  elseif(road STREQUAL "import_uri")
    set(args put "/importExport/?import_uri=${spelling}&import_mode=replace_all" "${usersEmpty}")
  elseif(road STREQUAL "verify")
    set(args get "/verify/?hashed=hashedPassword&value='alice-secret'&uri=${spelling}")
  else()
    message(FATAL_ERROR "no road ${road}")
  endif()
  set(${result} ${args} PARENT_SCOPE)
endfunction()

# One row: under the current group's rule and options, SPELLING on ROAD is
# refused or granted; with groupKept set, a run without the rule then
# reads groupFollow and must match it.
function(spelling_row road spelling outcome)
  road_request("${road}" "${spelling}" args)
  run_host(${groupOptions} --deny "${groupRule}" ${args})
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  set(problem "")
  if(outcome STREQUAL "refused")
    if(NOT rc EQUAL 1 OR NOT (err MATCHES "the caller may not" OR out MATCHES "Unauthorized|Access denied"))
      string(APPEND problem "  not told as refused (exit ${rc})\n")
    endif()
    if(out MATCHES "<verify result")
      string(APPEND problem "  a verification answered\n")
    endif()
  elseif(NOT rc EQUAL 0)
    string(APPEND problem "  not granted (exit ${rc})\n")
  endif()
  if(NOT groupKept STREQUAL "")
    run_host(${groupOptions} ${groupFollow})
    if(NOT out MATCHES "${groupKept}")
      string(APPEND problem "  afterwards ${groupFollow} reads:\n${out}\n")
    endif()
  endif()
  if(NOT problem STREQUAL "")
    message(SEND_ERROR "spelling '${spelling}' on ${road} with --deny ${groupRule}:\n${problem}  output:\n${out}\n  error:\n${err}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
  message(STATUS "| ${groupRule} | `${spelling}` | ${road} | ${outcome} |")
endfunction()

# The counters' reset, in the spellings by which the statistics provider
# reads one.
set(requestsVerb post)
set(groupRule "read:/statistics/")
set(groupOptions --state "${state}")
set(groupKept "")
foreach(spelling "/statistics/[reset][@id='x']" "/statistics/]reset[@id='x']" "/statistics[reset][@id='x']"
                 "/statistics/reset[@id='x']" "/statistics?/reset")
  spelling_row(post "${spelling}" refused)
endforeach()
foreach(road requests get export_uri verify)
  spelling_row(${road} "/statistics[reset][@id='x']" refused)
endforeach()

# A report's switch.
set(requestsVerb get)
set(groupRule "read:/authReports/")
foreach(spelling "/authReports/log?[@id='accepts']/enable=false" "/authReports/log\\[@id='accepts']/enable=false"
                 "/authReports/log%3F[@id='accepts']/enable=false" "/authReports/id?accepts/enable=false"
                 "/authReports?enable=false")
  spelling_row(get "${spelling}" refused)
endforeach()
foreach(road post requests)
  spelling_row(${road} "/authReports/id?accepts/enable=false" refused)
endforeach()

# A user's record read, and a verification of her password.
set(groupRule "read:/users/")
set(groupOptions --db "${rightsDb}")
foreach(spelling "/users/x/[@id='alice']" "/users/[@id='bob'][@id='alice']" "/users/[@id=al'ice]"
                 "/users/[@i[d='alice']" "/users/[@id='alno_xmldirectiveice']" "/users[@id='alice']")
  spelling_row(verify "${spelling}" refused)
endforeach()
spelling_row(get "/users/x/[@id='alice']" refused)
spelling_row(export_uri "users" refused)

# Deleting users: each spelling is refused, and alice is still stored.
set(groupRule "write:/users/")
set(groupFollow get "/users/[@id='alice']")
set(groupKept "<user id=\"alice\"")
foreach(spelling "/users/x/[@id='alice']" "/users/[@id='bob'][@id='alice']" "/users/[@id=al'ice]"
                 "/users/[@i[d='alice']" "/users/[@id='mode=delete_all']" "/users/?child=mode=delete_all"
                 "/users/?%20mode=delete_all" "/users?mode=delete_all" "/users/mode=replace_all")
  spelling_row(put "${spelling}" refused)
endforeach()
foreach(spelling "/users?" "/users/" "users")
  spelling_row(import_uri "${spelling}" refused)
endforeach()
set(groupRule "write:/importExport/")
foreach(spelling "/importExport/?import_uri=/users/&import_mode==replace_all"
                 "/importExport/?import_uri=/users/&import_mode&replace_all"
                 "/importExport?import_uri=/users/&import_mode=replace_all")
  spelling_row(put "${spelling}" refused)
endforeach()

# A rule on another provider leaves the request alone.
set(groupRule "write:/profiles/")
set(groupKept "")
spelling_row(get "/users/[@id='alice']" granted)
spelling_row(verify "/users/[@id='alice']" granted)
set(groupRule "read:/users/")
set(groupOptions --state "${state}")
spelling_row(get "/statistics/system" granted)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} cases failed")
endif()
message(STATUS "${cases} cases passed")

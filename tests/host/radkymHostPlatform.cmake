# The stand-in host's own soundness through radkym-host with a file
# database: a request whose transaction the database dropped (a full disk)
# leaves the database wholly as before, a denied right holds whatever the
# spelling of the URL, and an empty folder of a state file stays empty. The
# database is compared whole (its SQL dump) before and after. A start takes
# in the order of authentication methods that the database stores.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostPlatform.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostCases.cmake)

if(NOT SQLITE3)
  message(FATAL_ERROR "the sqlite3 shell is needed to compare the databases (tools/install-deps.sh installs it)")
endif()

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")

# The whole database as SQL text into VAR.
function(dump db var)
  execute_process(COMMAND "${SQLITE3}" "${db}" .dump OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot dump ${db}")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(query db sql var)
  execute_process(COMMAND "${SQLITE3}" "${db}" "${sql}" OUTPUT_VARIABLE text OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# One case: the database's dump is EXPECTED.
function(expect_dump name db expected)
  dump("${db}" now)
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  if(NOT "${now}" STREQUAL "${expected}")
    string(LENGTH "${expected}" expectedLength)
    string(LENGTH "${now}" nowLength)
    file(WRITE "${WORK_DIR}/case-${n}.expected.sql" "${expected}")
    file(WRITE "${WORK_DIR}/case-${n}.found.sql" "${now}")
    message(SEND_ERROR "case '${name}': the database's dump is not as expected (${nowLength} bytes instead of "
      "${expectedLength}; both are in ${WORK_DIR}/case-${n}.*.sql)")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

set(origin "${WORK_DIR}/origin.sqlite")
run_host(--db "${origin}" --seed "${seed}" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot make the database: ${err}")
endif()
dump("${origin}" originDump)
set(db "${WORK_DIR}/kym.sqlite")

# --- A full disk keeps a request whole ----------------------------------------------
# The database is held to a few pages more than it has (the tests' stand-in
# for a disk without room), so that a change of many records fails part of
# the way through. The request then changes nothing at all: every change
# after the failure would otherwise have been kept on its own. With room
# enough the same request is kept whole.

set(many "${WORK_DIR}/many.xml")
string(REPEAT "y" 400 pad)
set(records "")
foreach(i RANGE 1 200)
  string(APPEND records "<profile id=\"q${i}\" description=\"${pad}\"/>")
endforeach()
file(WRITE "${many}" "<profiles>${records}</profiles>")
query("${origin}" "PRAGMA page_count" pages)
math(EXPR tight "${pages} + 4")

foreach(row
    "merge_all import|put|/importExport/?import_uri=/profiles/&import_mode=merge_all"
    "replace_all import|put|/importExport/?import_uri=/profiles/&import_mode=replace_all"
    "merge_all|put|/profiles/mode=merge_all")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 what)
  list(GET row 1 verb)
  list(GET row 2 url)
  # Wholly after: the request on a database with room.
  file(COPY_FILE "${origin}" "${db}")
  run_host(--db "${db}" ${verb} "${url}" "${many}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} fails with room enough: ${err}")
  endif()
  dump("${db}" afterDump)
  foreach(limit "${tight}" 100000)
    file(COPY_FILE "${origin}" "${db}")
    set(ENV{RADKYM_HOST_TEST_MAX_PAGES} "${limit}")
    run_host(--db "${db}" ${verb} "${url}" "${many}")
    unset(ENV{RADKYM_HOST_TEST_MAX_PAGES})
    math(EXPR cases "${cases} + 1")
    if(limit EQUAL tight)
      set(case "${what} on a full disk")
      set(expectedRc 1)
      set(expectedErr "nothing was changed: the database rolled the whole request back (database or disk is full)")
      set(expectedDump "${originDump}")
    else()
      set(case "${what} with room")
      set(expectedRc 0)
      set(expectedErr "")
      set(expectedDump "${afterDump}")
    endif()
    string(FIND "${err}" "${expectedErr}" told)
    if(NOT rc EQUAL expectedRc OR told EQUAL -1)
      message(SEND_ERROR "case '${case}': exit code ${rc}, standard error:\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
    expect_dump("${case}: the database" "${db}" "${expectedDump}")
  endforeach()
endforeach()

# --- A denied right holds whatever the spelling --------------------------------------
# A right refused on a provider holds on every URL that the server routes to
# it. Each refused update is one that changes the database when the right is
# held.

set(profileBody "${SOURCE_DIR}/platform/host/data/examples/profile-add.xml")
set(sessionBody "${SOURCE_DIR}/platform/host/data/examples/session-delete.xml")
set(state "${SOURCE_DIR}/platform/host/data/example-state.txt")
set(writeRefused "the caller may not write to the URL: 0x80070005 (E_ACCESSDENIED)")
set(readRefused "the caller may not read the URL: 0x80070005 (E_ACCESSDENIED)")
foreach(row
    "write:/users/|put|/users?mode=delete_all||${writeRefused}"
    "write:/users/|put|/users/?mode=delete_all||${writeRefused}"
    "write:/users/|put|/users//?mode=delete_all||${writeRefused}"
    "write:/users/|put|/users/mode=delete_all||${writeRefused}"
    "write:/users/|put|/users[@id='alice']||${writeRefused}"
    "write:/users/|put|/users/[@id='alice']||${writeRefused}"
    "write:/users/|put|/users/user[@id='alice']||${writeRefused}"
    "write:/users|put|/users?mode=delete_all||${writeRefused}"
    "write:/profiles/|put|/profiles?mode=add|${profileBody}|${writeRefused}"
    "write:/profiles/|put|/profiles//?mode=add|${profileBody}|${writeRefused}"
    "write:/profiles/|put|/profiles[@id='guests']||${writeRefused}")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 denied)
  list(GET row 1 verb)
  list(GET row 2 url)
  list(GET row 3 body)
  list(GET row 4 refusal)
  file(COPY_FILE "${origin}" "${db}")
  run_host(--db "${db}" ${verb} "${url}" ${body})
  dump("${db}" changed)
  if(NOT rc EQUAL 0 OR changed STREQUAL originDump)
    message(FATAL_ERROR "${verb} ${url} changes nothing even with the right: ${err}")
  endif()
  file(COPY_FILE "${origin}" "${db}")
  expect("without ${denied}: ${verb} ${url}" 1 "" "${refusal}" --db "${db}" --deny "${denied}" ${verb} "${url}" ${body})
  expect_dump("without ${denied}: ${verb} ${url} changes nothing" "${db}" "${originDump}")
endforeach()

# A URL that names no provider reaches none, whatever the right: the server
# routes by the exact prefix, case included.
file(COPY_FILE "${origin}" "${db}")
foreach(url "//users/?mode=delete_all" "/USERS/?mode=delete_all")
  expect("${url} names no provider" 1 "" "no registered prefix" --db "${db}" --deny write:/users/ put "${url}")
endforeach()
expect_dump("URLs that name no provider change nothing" "${db}" "${originDump}")

# Reads: the right "read" alike.
run_host(--db "${origin}" get /profiles/)
set(profiles "${out}")
foreach(row
    "read:/users/|/users/"
    "read:/users/|/users"
    "read:/users/|//users/"
    "read:/users/|/users//"
    "read:/users/|/users?brief"
    "read:/users/|/users[@id='alice']"
    "read:/users/|/users/user[@id='alice']"
    "read:/radkymHost/|/radkymHost//mappings")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 denied)
  list(GET row 1 url)
  set(refusal "${readRefused}")
  if(url MATCHES "^//")
    set(refusal "no registered prefix")
  endif()
  expect("without ${denied}: get ${url}" 1 "" "${refusal}" --db "${origin}" --deny "${denied}" get "${url}")
endforeach()
expect("a read elsewhere is granted" 0 "${profiles}" "" --db "${origin}" --deny read:/users/ get /profiles/)

# Posts: the posted request checks the caller's rights on the URL that was
# posted, below its provider's prefix; the post's own spelling does not
# matter.
foreach(row "/sessions/delete|/sessions/delete" "/sessions//delete|/sessions/delete" "/sessions?delete|/sessions/delete")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 url)
  list(GET row 1 source)
  expect("without write:/sessions/: post ${url}" 1
    "${decl}<exportResponse><error errMsg = \"Unauthorized\" errSource = \"${source}\"/></exportResponse>"
    "the post answered an error: Unauthorized; source: ${source}"
    --db "${db}" --state "${state}" --deny write:/sessions/ post "${url}" "${sessionBody}")
endforeach()
expect_dump("the posts change nothing" "${db}" "${originDump}")

# --- An empty folder of a state file stays empty -----------------------------------------
# privateDir "" is the empty text the host reports, not the state file's
# folder: /variables/ shows it empty, and the certificates' files are not
# looked for beside the state file (here a folder holding the example's
# certificate files), so their items are left out as without a private
# directory, naming the empty folder.

set(beside "${WORK_DIR}/beside/")
file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${beside}")
file(WRITE "${beside}empty-state.txt" "privateDir \"\"\n")
file(WRITE "${WORK_DIR}/nowhere-state.txt" "privateDir /nonexistent/\n")
expect("privateDir \"\"" 0 "<variables><variable id=\"gszPrivateDir\" value=\"\"/></variables>" ""
  --state "${beside}empty-state.txt" get /variables/)
foreach(collection rootCertificates serverCertificates)
  run_host(--db "${origin}" --state "${WORK_DIR}/nowhere-state.txt" get /${collection}/)
  expect("privateDir \"\": /${collection}/" 1 "${out}" "the private folder '' that holds its certificate file is missing" --db "${origin}" --state "${beside}empty-state.txt" get /${collection}/)
endforeach()

# --- The tests' environment knobs -------------------------------------------------
# A test knob that holds no count of 0 to 2^32-1, or no value it knows, stops
# the run before any request, naming the variable and its value.
foreach(row "RADKYM_HOST_TEST_DROP_SETS|a count" "RADKYM_HOST_TEST_MAX_PAGES|a page count")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 variable)
  list(GET row 1 noun)
  foreach(value "x" "-1" "4294967296" "12x" " 1")
    set(ENV{${variable}} "${value}")
    expect("${variable}=${value}" 1 "" "${variable} is not ${noun}: '${value}'" get /status/)
  endforeach()
  set(ENV{${variable}} "4294967295")
  set(MATCH ON)
  expect("${variable} at its largest" 0 "^<serverStatus " "" get /status/)
  unset(MATCH)
  unset(ENV{${variable}})
endforeach()
# The knob that ends a run before its commit takes "fail" or "kill" alone.
foreach(value "fial" "FAIL" "kill ")
  set(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT} "${value}")
  expect("RADKYM_HOST_TEST_END_BEFORE_COMMIT=${value}" 1 ""
    "RADKYM_HOST_TEST_END_BEFORE_COMMIT is neither fail nor kill: '${value}'" get /status/)
endforeach()
unset(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT})

# --- A start takes in the stored order of authentication methods ----------------
# As a server does: an order put in one run is the order that the next run
# on the same database reads, and a realm read and written back keeps it.
set(authPrivate "${WORK_DIR}/auth-private/")
file(MAKE_DIRECTORY "${authPrivate}")
set(authState "${WORK_DIR}/auth-state.txt")
file(WRITE "${authState}" "privateDir ${authPrivate}\n")
set(authDb "${WORK_DIR}/auth.sqlite")
file(COPY_FILE "${origin}" "${authDb}")
set(realm "/authRealms/authRealm[@id='default']")
set(methods "${realm}/authenticationMethods")
function(method name active order)
  set(one "<authenticationMethod name=\"${name}\" active=\"${active}\" order=\"${order}\"><eapMethods/></authenticationMethod>")
  set(body "${body}${one}" PARENT_SCOPE)
endfunction()
set(body "")
method(LDAP true 0)
method(SQL true 1)
method(Local false 2)
file(WRITE "${WORK_DIR}/order.xml" "<authRealm id=\"default\"><authenticationMethods>${body}</authenticationMethods></authRealm>")
# LDAP then SQL active; the other methods that the server knows inactive,
# in its order.
set(putOrder "name = 'LDAP' active = 'true' order = '0'.*name = 'SQL' active = 'true' order = '1'.*name = 'Local' active = 'false' order = '2'.*name = 'Unix' active = 'false' order = '3'.*name = 'Proxy' active = 'false' order = '4'")
set(MATCH ON)
expect("an order put" 0 "^status 200\n" "" --db "${authDb}" --state "${authState}" put "${realm}" "${WORK_DIR}/order.xml")
expect("the order put, read by the next run" 0 "${putOrder}" "" --db "${authDb}" --state "${authState}" get "${methods}")
unset(MATCH)
run_host(--db "${authDb}" --state "${authState}" get "${realm}")
set(realmRead "${out}")
file(WRITE "${WORK_DIR}/realm-read.xml" "${realmRead}")
set(MATCH ON)
expect("the realm read, written back by another run" 0 "^status 200\n" "" --db "${authDb}" --state "${authState}"
  put "${realm}" "${WORK_DIR}/realm-read.xml")
expect("the realm written back keeps the order put" 0 "${putOrder}" "" --db "${authDb}" --state "${authState}"
  get "${methods}")
unset(MATCH)
expect("the realm written back reads as it was read" 0 "${realmRead}" "" --db "${authDb}" --state "${authState}"
  get "${realm}")
# What is stored: LDAP, SQL and the list's end.
query("${authDb}" "SELECT hex(p.value) FROM property p JOIN item i ON p.item = i.id WHERE i.name = CAST('Auth-Info-New' AS BLOB) AND p.name = CAST('Auth-Order-List' AS BLOB)" storedOrder)
math(EXPR cases "${cases} + 1")
if(NOT storedOrder STREQUAL "4C4441500053514C0000")
  fail("the order put is stored" "the stored order is ${storedOrder}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} full-disk, rights and state-file cases failed")
endif()
message(STATUS "${cases} full-disk, rights and state-file cases passed")

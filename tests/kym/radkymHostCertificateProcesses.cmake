# radkym-host processes that share one database file and one private
# directory. A process that goes on after its commit failed holds the files
# it left until it settles: meanwhile another process neither shows them
# (the item is left out with its cause) nor changes their names (a busy
# refusal, nothing changed; a merge stores its other records and says which
# were stored and which refused); once it has ended, the file that the database
# names is back. A killed request's journal, a start and an update that run
# at once leave every file with its item. ROUNDS (2) is how often each case
# runs; bench/certificate_process_trials.sh runs many.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       [-DROUNDS=n] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostCertificateProcesses.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

include(${SOURCE_DIR}/tests/kym/radkymHostCertificateSetup.cmake)
# A replace_all that would delete the held name, and a merge of it with a
# record of its own.
file(WRITE "${WORK_DIR}/without.xml"
  "<serverCertificates><serverCertificate id=\"other\" data=\"${serverHex}\" cleartextPassword=\"secret\"/></serverCertificates>")
file(WRITE "${WORK_DIR}/with-m1.xml"
  "<serverCertificates><serverCertificate id=\"radius-server\" data=\"${serverHex}\" cleartextPassword=\"secret\"/><serverCertificate id=\"m1\" data=\"${serverHex}\" cleartextPassword=\"secret\"/></serverCertificates>")
set(busy "awaits the outcome of another request")

# The host as a shell command.
string(JOIN " " hostCommand ${EMULATOR} "'${HOST}'" ${module_option} --db "'${db}'" --state "'${state}'")

# Shell lines that wait, a minute at most, for the marker that a held
# process makes at its step (the file that ${hold} names).
function(hold_marker path)
  set(hold "${path}" PARENT_SCOPE)
  set(waitForHold "n=0
until [ -e '${path}' ] || [ $n -gt 1200 ]; do
  sleep 0.05
  n=$((n + 1))
done" PARENT_SCOPE)
endfunction()

# The example database and files: made once, and laid again from a copy
# (cp -a keeps the modes and times) for every case.
set(made "${WORK_DIR}/made")
function(fresh)
  file(REMOVE "${db}")
  file(REMOVE_RECURSE "${private}")
  lay_state("${made}")
  if(laid)
    return()
  endif()
  file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${private}")
  run_host(--db "${db}" --seed "${seed}" get /status/)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the example database cannot be made: ${err}")
  endif()
  keep_state("${made}" "${private}" "${db}")
endfunction()

if(NOT ROUNDS)
  set(ROUNDS 2)
endif()

# --- A process that goes on after its commit failed ---------------------------------
# It replaces the server certificate, its commit fails, and it waits for its
# next request's body on a pipe that the script holds open.
foreach(round RANGE 1 ${ROUNDS})
  fresh()
  file(SHA256 "${folder}/radius-server" storedHash)
  set(url "/serverCertificates/mode=replace&child=[@id='radius-server']")
  set(hold "${WORK_DIR}/hold")
  file(REMOVE "${hold}" "${WORK_DIR}/living.out")
  file(REMOVE "${hold}2")
  execute_process(COMMAND mkfifo "${hold}" "${hold}2")
  file(WRITE "${WORK_DIR}/living.sh" "
RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail ${hostCommand} \\
  put \"${url}\" '${WORK_DIR}/server.xml' put /status/ - put /status/ '${hold}2' <'${hold}' >'${WORK_DIR}/living.out' 2>&1 &
exec 3>'${hold}'
# Its request has changed the file once its journal holds the change.
until grep -qs '^E ' '${private}'ROOT/..journals/*/record; do
  sleep 0.1
done
echo '--- read'
${hostCommand} get \"/serverCertificates/[@id='radius-server']\" 2>&1
echo \"exit $?\"
echo '--- replace'
${hostCommand} put \"${url}\" '${WORK_DIR}/server.xml' 2>&1
echo \"exit $?\"
echo '--- replace_all'
${hostCommand} put '/serverCertificates/?mode=replace_all' '${WORK_DIR}/without.xml' 2>&1
echo \"exit $?\"
echo '--- merge_all'
${hostCommand} put '/serverCertificates/?mode=merge_all' '${WORK_DIR}/with-m1.xml' 2>&1
echo \"exit $?\"
echo '--- import merge_all'
${hostCommand} put '/importExport/?import_uri=/serverCertificates/&import_mode=merge_all' '${WORK_DIR}/with-m1.xml' 2>&1
echo \"exit $?\"
echo '--- delete'
${hostCommand} put \"/serverCertificates/[@id='radius-server']\" 2>&1
echo \"exit $?\"
exec 3>&-
# Its next request, of another kind, settles what its failed commit left,
# while it goes on living (it waits for its last request's body).
n=0
while ls '${private}'ROOT/..journals/*/record >/dev/null 2>&1 && [ $n -lt 400 ]; do
  sleep 0.05
  n=$((n + 1))
done
echo '--- read after its next request'
${hostCommand} get \"/serverCertificates/[@id='radius-server']\" 2>&1
echo \"exit $?\"
exec 3>'${hold}2'
exec 3>&-
wait
echo '--- after'
${hostCommand} get \"/serverCertificates/[@id='radius-server']\" 2>&1
echo \"exit $?\"
  ")
  execute_process(COMMAND sh "${WORK_DIR}/living.sh" OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(expected
    "--- read\n.*awaits the outcome of another request.*exit 1\n"
    "--- replace\n.*status 503.*${busy}.*exit 1\n"
    "--- replace_all\n.*status 503\n.*${busy}.*exit 1\n"
    "--- merge_all\n.*status 503\n.*the record 'radius-server' was refused. the record 'm1' was stored.*exit 1\n"
    "--- import merge_all\n.*status 503\n.*the record 'radius-server' was refused. the record 'm1' was stored.*exit 1\n"
    "--- delete\n.*status 503.*${busy}.*exit 1\n"
    "--- read after its next request\n[^\n]*<serverCertificate id=\"radius-server\".*</serverCertificate>[\r\n]*exit 0\n"
    "--- after\n.*<serverCertificate id=\"radius-server\".*exit 0\n")
  string(JOIN "" pattern ${expected})
  math(EXPR cases "${cases} + 1")
  file(SHA256 "${folder}/radius-server" afterHash)
  # The merges stored a record: neither says that nothing was changed.
  string(REGEX MATCH "--- merge_all\n.*--- delete" merged "${out}")
  string(FIND "${merged}" "nothing was changed" untrue)
  if(NOT out MATCHES "${pattern}")
    fail("a process that goes on after its commit failed" "the answers were:\n${out}${err}")
  elseif(NOT untrue EQUAL -1)
    fail("a merge beside a process that goes on after its commit failed" "it says that nothing was changed:\n${merged}")
  elseif(NOT afterHash STREQUAL storedHash)
    fail("a process that goes on after its commit failed" "the file the database names is not back")
  endif()
endforeach()

# --- A killed request's journal, a start and an update at once ---------------------
# A replace_all killed before the host kept it; then a start and a merge of
# other bytes run at once, and a last start settles. Every server
# certificate that the database names holds the bytes its witness names.
file(READ "${SOURCE_DIR}/tests/kym/data/server-legacy.p12" legacyHex HEX)
file(WRITE "${WORK_DIR}/killed.xml"
  "<serverCertificates><serverCertificate id=\"radius-server\" data=\"${serverHex}\" cleartextPassword=\"secret\"/><serverCertificate id=\"a\" data=\"${serverHex}\" cleartextPassword=\"secret\"/></serverCertificates>")
file(WRITE "${WORK_DIR}/merged.xml"
  "<serverCertificates><serverCertificate id=\"radius-server\" data=\"${legacyHex}\" cleartextPassword=\"secret\"/><serverCertificate id=\"b\" data=\"${serverHex}\" cleartextPassword=\"secret\"/></serverCertificates>")
foreach(round RANGE 1 ${ROUNDS})
  fresh()
  set(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT} kill)
  run_host(--db "${db}" --state "${state}" put "/serverCertificates/?mode=replace_all" "${WORK_DIR}/killed.xml")
  unset(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT})
  execute_process(COMMAND sh -c "
${hostCommand} get /status/ >/dev/null 2>&1 &
${hostCommand} put '/serverCertificates/?mode=merge_all' '${WORK_DIR}/merged.xml' >/dev/null 2>&1
wait")
  run_host(--db "${db}" --state "${state}" get /status/)
  execute_process(COMMAND "${SQLITE3}" "${db}"
    "SELECT i.name, p.value FROM item i JOIN property p ON p.item = i.id WHERE i.db = CAST('++Server-Certificates' AS BLOB) AND p.name = CAST('CertificateFileWitness' AS BLOB) ORDER BY 1;"
    OUTPUT_VARIABLE witnesses)
  string(REPLACE "\n" ";" witnesses "${witnesses}")
  math(EXPR cases "${cases} + 1")
  set(wrong "")
  foreach(row ${witnesses})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 witness)
    if(NOT EXISTS "${folder}/${name}")
      string(APPEND wrong "${name} has no file; ")
    else()
      file(SHA256 "${folder}/${name}" hash)
      if(NOT witness STREQUAL "sha256:${hash}")
        string(APPEND wrong "${name} holds bytes its item does not name; ")
      endif()
    endif()
  endforeach()
  file(GLOB journals "${private}ROOT/..journals/*")
  if(wrong OR journals OR NOT witnesses)
    fail("a killed request's journal, a start and an update at once (round ${round})" "${wrong} ${journals}")
  endif()
endforeach()

# --- A process held while it holds the certificate folder --------------------------
# RADKYM_TEST_JOURNAL_HOLD stops one process at a step of a journal's life
# (it waits there until the script removes its marker, or kills it);
# another process beside it, with a short wait for the folder
# (RADKYM_TEST_FOLDER_WAIT_MS), runs the requests below. Each row: the
# held process's step and request, then the other's requests and what
# they must answer, then what the held process answers once let go.
set(url "/serverCertificates/mode=replace&child=[@id='radius-server']")
file(WRITE "${WORK_DIR}/legacy.xml"
  "<serverCertificate id=\"radius-server\" data=\"${legacyHex}\" cleartextPassword=\"secret\"/>")
set(held "the certificate folder is held by another process's request")
# The cause as the answers carry it, escaped or not, up to its apostrophe.
set(vouch "its certificate file cannot be vouched for: the certificate folder is held by another process")
set(read "echo '--- read'\n${hostCommand} get \"/serverCertificates/[@id='radius-server']\" 2>&1\necho \"exit $?\"")
set(list "echo '--- list'\n${hostCommand} get /serverCertificates/ 2>&1\necho \"exit $?\"")
set(export "echo '--- export'\n${hostCommand} post '/importExport/?export_uri=/serverCertificates/&export_mode=all' 2>&1\necho \"exit $?\"")
set(replace "echo '--- replace'\n${hostCommand} put \"${url}\" '${WORK_DIR}/server.xml' 2>&1\necho \"exit $?\"")
set(delete "echo '--- delete'\n${hostCommand} put \"/serverCertificates/[@id='radius-server']\" 2>&1\necho \"exit $?\"")
set(start "echo '--- start'\n${hostCommand} get /status/ >/dev/null 2>&1\necho \"exit $?\"")
set(busyRefusal "status 503.*${held}: nothing was changed.*exit 1\n")
set(dbBusy "the database is busy.*exit 1\n")
# A change held after its file took its name: the host holds the database
# too, so a write beside it is the host's busy refusal.
set(change_held
  "" "change-made" "put \"${url}\" '${WORK_DIR}/legacy.xml'"
  "${read}\n${list}\n${export}\n${replace}\n${start}"
  "--- read\n.*${vouch}.*exit 1\n--- list\n.*${vouch}.*exit 1\n--- export\n.*${dbBusy}--- replace\n.*${dbBusy}--- start\nexit 0\n"
  "legacy")
# A start held while it puts back a killed request's file.
set(settle_held
  "kill" "settle-decided" "get /status/"
  "${read}\n${export}\n${replace}\n${delete}"
  "--- read\n.*${vouch}.*exit 1\n--- export\n.*${vouch}.*exit 1\n--- replace\n.*${busyRefusal}--- delete\n.*${busyRefusal}"
  "stored")
# A read held while it shares the folder: reads and exports go on beside
# it, writes wait for it until their deadline.
set(read_held
  "folder" "read-held" "get /serverCertificates/"
  "${export}\n${replace}\n${delete}"
  "--- export\n[^\n]*<serverCertificates>.*exit 0\n--- replace\n.*${busyRefusal}--- delete\n.*${busyRefusal}"
  "stored")
# The same before any write has made the journals' folder: the read makes
# it, so that it has the lock to share.
set(read_held_first
  "" "read-held" "get /serverCertificates/"
  "${export}\n${replace}\n${delete}"
  "--- export\n[^\n]*<serverCertificates>.*exit 0\n--- replace\n.*${busyRefusal}--- delete\n.*${busyRefusal}"
  "stored")
# A journal made under the folder's lock is never taken for a killed one's
# leftover: a start and a read beside it leave it be, and the change goes
# through. Without the lock, or with it shared, the start removes the
# journal's folder under the change and the change fails.
set(journal_made
  "" "journal-made" "put \"${url}\" '${WORK_DIR}/legacy.xml'"
  "${start}\n${read}"
  "--- start\nexit 0\n--- read\n.*${vouch}.*exit 1\n"
  "legacy")
foreach(row change_held settle_held read_held read_held_first journal_made)
  list(GET ${row} 0 prepare)
  list(GET ${row} 1 step)
  list(GET ${row} 2 request)
  list(GET ${row} 3 others)
  list(GET ${row} 4 pattern)
  list(GET ${row} 5 outcome)
  fresh()
  file(SHA256 "${folder}/radius-server" expectedHash)
  if(prepare STREQUAL "folder")
    file(MAKE_DIRECTORY "${private}ROOT/..journals")
  elseif(prepare STREQUAL "kill")
    set(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT} kill)
    run_host(--db "${db}" --state "${state}" put "${url}" "${WORK_DIR}/legacy.xml")
    unset(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT})
  endif()
  if(outcome STREQUAL "legacy")
    file(SHA256 "${SOURCE_DIR}/tests/kym/data/server-legacy.p12" expectedHash)
  endif()
  hold_marker("${WORK_DIR}/held")
  file(REMOVE "${hold}" "${WORK_DIR}/holder.out")
  file(WRITE "${WORK_DIR}/held.sh" "
RADKYM_TEST_JOURNAL_HOLD='${step}:${hold}' ${hostCommand} ${request} >'${WORK_DIR}/holder.out' 2>&1 &
holder=$!
${waitForHold}
export RADKYM_TEST_FOLDER_WAIT_MS=200
${others}
rm -f '${hold}'
wait $holder
echo \"--- holder exit $?\"
")
  execute_process(COMMAND sh "${WORK_DIR}/held.sh" OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(READ "${WORK_DIR}/holder.out" holder)
  math(EXPR cases "${cases} + 1")
  file(SHA256 "${folder}/radius-server" hash)
  execute_process(COMMAND "${SQLITE3}" "${db}"
    "SELECT p.value FROM item i JOIN property p ON p.item = i.id WHERE i.db = CAST('++Server-Certificates' AS BLOB) AND i.name = CAST('radius-server' AS BLOB) AND p.name = CAST('CertificateFileWitness' AS BLOB);"
    OUTPUT_VARIABLE witness OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(GLOB journals "${private}ROOT/..journals/*")
  if(NOT out MATCHES "${pattern}.*--- holder exit 0\n")
    fail("beside a process held at ${step}" "the answers were:\n${out}${err}\nthe held process answered:\n${holder}")
  elseif(NOT hash STREQUAL expectedHash OR (witness AND NOT witness STREQUAL "sha256:${hash}") OR journals)
    fail("beside a process held at ${step}" "the file does not hold the bytes its item names (${witness}), or a journal stays (${journals})")
  endif()
endforeach()

# --- A process's own read while another process reads ------------------------------
# Its commit failed; while another process holds the folder shared (held
# inside a read), its next requests cannot settle its journal: its own
# read leaves the item out, never showing the bytes that no database state
# names. Once it has ended, the file the database names is back.
fresh()
file(SHA256 "${folder}/radius-server" storedHash)
hold_marker("${WORK_DIR}/held")
file(REMOVE "${hold}" "${hold}2")
execute_process(COMMAND mkfifo "${hold}2")
file(WRITE "${WORK_DIR}/own.sh" "
RADKYM_TEST_FOLDER_WAIT_MS=200 RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail ${hostCommand} \\
  put \"${url}\" '${WORK_DIR}/legacy.xml' put /status/ '${hold}2' \\
  get \"/serverCertificates/[@id='radius-server']\" >'${WORK_DIR}/own.out' 2>&1 &
own=$!
until grep -qs '^E ' '${private}'ROOT/..journals/*/record; do
  sleep 0.05
done
RADKYM_TEST_JOURNAL_HOLD='read-held:${hold}' ${hostCommand} get /rootCertificates/ >/dev/null 2>&1 &
reader=$!
${waitForHold}
exec 3>'${hold}2'
exec 3>&-
wait $own
echo \"--- own exit $?\"
rm -f '${hold}'
wait $reader
")
execute_process(COMMAND sh "${WORK_DIR}/own.sh" OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(READ "${WORK_DIR}/own.out" own)
file(SHA256 "${folder}/radius-server" afterHash)
math(EXPR cases "${cases} + 1")
if(NOT own MATCHES "awaits the settling of an earlier request of this process" OR NOT out MATCHES "--- own exit 1\n"
   OR own MATCHES "<serverCertificate id")
  fail("a process's own read while another process reads" "it answered:\n${own}${out}${err}")
elseif(NOT afterHash STREQUAL storedHash)
  fail("a process's own read while another process reads" "the file the database names is not back")
endif()

# --- A kill at a step of a settle's removal of a journal ----------------------------
# A request killed before its host kept it leaves a journal; a start that
# settles it is killed once the record is gone. The next start leaves no
# residue, and the file is the one the database names.
foreach(round RANGE 1 ${ROUNDS})
  fresh()
  file(SHA256 "${folder}/radius-server" storedHash)
  set(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT} kill)
  run_host(--db "${db}" --state "${state}" put "${url}" "${WORK_DIR}/legacy.xml")
  unset(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT})
  hold_marker("${WORK_DIR}/held")
  file(REMOVE "${hold}")
  execute_process(COMMAND sh -c "
RADKYM_TEST_JOURNAL_HOLD='record-removed:${hold}' ${hostCommand} get /status/ >/dev/null 2>&1 &
holder=$!
${waitForHold}
kill -9 $holder
wait $holder
rm -f '${hold}'
ls '${private}ROOT/..journals/'*/ | tr '\\n' ' '"
    OUTPUT_VARIABLE left)
  run_host(--db "${db}" --state "${state}" get /status/)
  file(GLOB journals "${private}ROOT/..journals/*")
  file(SHA256 "${folder}/radius-server" afterHash)
  math(EXPR cases "${cases} + 1")
  if(journals OR NOT afterHash STREQUAL storedHash OR left STREQUAL "")
    fail("a kill in a settle's removal (round ${round})" "left by the kill: '${left}', after the next start: '${journals}'")
  endif()
endforeach()

# --- An earlier request's settle while a deletion awaits its commit ---------------------
# A merge_all writes the root c1 again with its bytes and goes on living
# after its commit. A deletion of c1 is held once its request is over (its
# file removed, its folder's lock let go) and before its host commits; the
# merge's process settles its journal meanwhile. That settle must leave c1
# as the deletion left it: the database, not yet showing the deletion,
# still names the bytes that the merge kept. Each row: the deletion, how
# its commit ends (kept, or failed), whether c1 is then stored and its file
# there.
file(WRITE "${WORK_DIR}/add-c1.xml" "<rootCertificate id=\"c1\" description=\"root\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/merge-c1.xml"
  "<rootCertificates><rootCertificate id=\"m1\" description=\"new\" data=\"${rootHex}\"/><rootCertificate id=\"c1\" description=\"root\" data=\"${rootHex}\"/></rootCertificates>")
set(deleteOne "put \"/rootCertificates/[@id='c1']\"")
set(deleteAll "put '/rootCertificates/?mode=delete_all'")
set(window_rows
  "${deleteOne}|commit|gone"
  "${deleteAll}|commit|gone"
  "${deleteOne}|fail|stored")
foreach(row IN LISTS window_rows)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 deletion)
  list(GET row 1 ending)
  list(GET row 2 outcome)
  fresh()
  run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/add-c1.xml")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "c1 cannot be added: ${out}${err}")
  endif()
  set(endBeforeCommit "")
  if(ending STREQUAL "fail")
    set(endBeforeCommit "RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail")
  endif()
  hold_marker("${WORK_DIR}/held")
  file(REMOVE "${hold}" "${WORK_DIR}/merger" "${WORK_DIR}/merger.out" "${WORK_DIR}/deletion.out")
  execute_process(COMMAND mkfifo "${WORK_DIR}/merger")
  file(WRITE "${WORK_DIR}/window.sh" "
${hostCommand} --json put '/rootCertificates/?mode=merge_all' '${WORK_DIR}/merge-c1.xml' put /status/ - get /status/ \\
  <'${WORK_DIR}/merger' >'${WORK_DIR}/merger.out' 2>&1 &
merger=$!
exec 3>'${WORK_DIR}/merger'
n=0
until grep -qs '}$' '${WORK_DIR}/merger.out' || [ $n -gt 1200 ]; do
  sleep 0.05
  n=$((n + 1))
done
${endBeforeCommit} RADKYM_TEST_JOURNAL_HOLD='request-ended:${hold}' ${hostCommand} --json ${deletion} \\
  >'${WORK_DIR}/deletion.out' 2>&1 3>&- &
deletion=$!
${waitForHold}
# The merge's next write waits for the database that the deletion holds,
# in vain; the read after it settles the merge's journal as it begins.
exec 3>&-
wait $merger
# The deletion's host commits; each later end of a request holds again.
while kill -0 $deletion 2>/dev/null; do
  rm -f '${hold}'
  sleep 0.05
done
wait $deletion
echo \"--- deletion exit $?\"
")
  execute_process(COMMAND sh "${WORK_DIR}/window.sh" OUTPUT_VARIABLE exited ERROR_VARIABLE err)
  run_host(--db "${db}" --state "${state}" get /status/)
  file(READ "${WORK_DIR}/deletion.out" deleted)
  execute_process(COMMAND "${SQLITE3}" "${db}"
    "SELECT count(*) FROM item WHERE db = CAST('Root-Certificates' AS BLOB) AND name = CAST('c1' AS BLOB);"
    OUTPUT_VARIABLE stored OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(GLOB journals "${private}ROOT/..journals/*")
  math(EXPR cases "${cases} + 1")
  set(what "${deletion} (${ending}) beside the merge's settle")
  set(hash "")
  if(EXISTS "${folder}/c1")
    file(SHA256 "${folder}/c1" hash)
  endif()
  file(SHA256 "${SOURCE_DIR}/tests/kym/data/root-ca.der" rootHash)
  if(ending STREQUAL "commit" AND NOT (deleted MATCHES "\"status\":200" AND exited MATCHES "--- deletion exit 0\n"))
    fail("${what}" "the deletion was not done:\n${deleted}${exited}${err}")
  elseif(ending STREQUAL "fail" AND NOT exited MATCHES "--- deletion exit 1\n")
    fail("${what}" "the deletion's failed commit was answered as done:\n${deleted}${exited}${err}")
  elseif(outcome STREQUAL "gone" AND (NOT stored EQUAL 0 OR EXISTS "${folder}/c1"))
    fail("${what}" "the deletion answered 200; items c1 stored: ${stored}; its file holds '${hash}' (none: '')")
  elseif(outcome STREQUAL "stored" AND (NOT stored EQUAL 1 OR NOT hash STREQUAL rootHash))
    fail("${what}" "items c1 stored: ${stored} (1 expected); its file holds '${hash}', not its item's bytes")
  elseif(journals)
    fail("${what}" "a journal stays after the last start: ${journals}")
  endif()
endforeach()

# --- A listing whose view began before a change was committed ---------------------------
# A root e1 is added by a process whose commit fails and which then waits
# for its next request's body, its journal living. A change K of another
# root (an add of k1, a deletion of d1) is held once its request is over,
# before its host commits. A listing reads the server certificates, then
# the roots, each read held once it has noted the journals: between the
# two, the process of e1 is killed, so that the roots' read finds its
# journal ended, and K's living. Then K commits and stops; its stop waits
# for the folder only briefly (the listing holds it), so its journal stays,
# ended. The listing, let go, must not settle K's journal by its view,
# which began before K's commit: the next start does, by the database as
# it stands. K's added root reads with its bytes; K's deleted root's file
# does not come back, and the id is added again.
file(WRITE "${WORK_DIR}/add-e1.xml" "<rootCertificate id=\"e1\" description=\"killed\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/add-k1.xml" "<rootCertificate id=\"k1\" description=\"kept\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/add-d1.xml" "<rootCertificate id=\"d1\" description=\"deleted\" data=\"${rootHex}\"/>")
file(SHA256 "${SOURCE_DIR}/tests/kym/data/root-ca.der" rootHash)
set(view_rows
  "an add|put '/rootCertificates/?mode=add' '${WORK_DIR}/add-k1.xml'|k1"
  "a deletion|put \"/rootCertificates/[@id='d1']\"|d1")
foreach(row IN LISTS view_rows)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 what)
  list(GET row 1 change)
  list(GET row 2 id)
  fresh()
  if(id STREQUAL "d1")
    run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/add-d1.xml")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "d1 cannot be added: ${out}${err}")
    endif()
  endif()
  hold_marker("${WORK_DIR}/change-held")
  set(changeHold "${hold}")
  set(waitForChange "${waitForHold}")
  hold_marker("${WORK_DIR}/listing-held")
  file(REMOVE "${hold}" "${changeHold}" "${WORK_DIR}/killed" "${WORK_DIR}/change.out" "${WORK_DIR}/listing.out")
  execute_process(COMMAND mkfifo "${WORK_DIR}/killed")
  file(WRITE "${WORK_DIR}/view.sh" "
RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail ${hostCommand} put '/rootCertificates/?mode=add' '${WORK_DIR}/add-e1.xml' \\
  put /status/ '${WORK_DIR}/killed' >/dev/null 2>&1 &
killed=$!
# Open once its first request is over: it waits for its next one's body.
exec 3>'${WORK_DIR}/killed'
RADKYM_TEST_FOLDER_WAIT_MS=200 RADKYM_TEST_JOURNAL_HOLD='request-ended:${changeHold}' ${hostCommand} ${change} \\
  >'${WORK_DIR}/change.out' 2>&1 3>&- &
change=$!
${waitForChange}
RADKYM_TEST_JOURNAL_HOLD='read-noted:${hold}' ${hostCommand} get /serverCertificates/ get /rootCertificates/ \\
  >'${WORK_DIR}/listing.out' 2>&1 3>&- &
listing=$!
${waitForHold}
kill -9 $killed
wait $killed
exec 3>&-
rm -f '${hold}'
# The roots' read has noted the journals: its view has begun.
${waitForHold}
rm -f '${changeHold}'
wait $change
echo \"--- change exit $?\"
rm -f '${hold}'
wait $listing
")
  execute_process(COMMAND sh "${WORK_DIR}/view.sh" OUTPUT_VARIABLE exited ERROR_VARIABLE err)
  file(READ "${WORK_DIR}/change.out" changed)
  file(READ "${WORK_DIR}/listing.out" listed)
  set(context "the change answered:\n${changed}${exited}the listing answered:\n${listed}${err}")
  set(name "${what} committed after a listing's view began")
  math(EXPR cases "${cases} + 1")
  if(NOT exited MATCHES "--- change exit 0\n")
    fail("${name}" "the change was not done:\n${context}")
  elseif(NOT EXISTS "${folder}/e1")
    fail("${name}" "the listing settled the killed add's journal:\n${context}")
  endif()
  # The next start settles both journals by the database as it stands.
  run_host(--db "${db}" --state "${state}" get "/rootCertificates/[@id='${id}']")
  set(read "${out}${err}")
  set(hash "")
  if(EXISTS "${folder}/${id}")
    file(SHA256 "${folder}/${id}" hash)
  endif()
  file(GLOB_RECURSE left LIST_DIRECTORIES false "${folder}/*/*")
  if(id STREQUAL "k1" AND NOT (rc EQUAL 0 AND read MATCHES "<rootCertificate id=\"k1\"" AND hash STREQUAL rootHash))
    fail("${name}" "the added root does not read with its bytes (its file holds '${hash}'):\n${read}\n${context}")
  elseif(id STREQUAL "d1" AND NOT hash STREQUAL "")
    fail("${name}" "the deleted root's file came back:\n${context}")
  elseif(EXISTS "${folder}/e1" OR left)
    fail("${name}" "the killed add's file or a journal stays: ${left}")
  elseif(id STREQUAL "d1")
    run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/add-d1.xml")
    if(NOT rc EQUAL 0)
      fail("${name}" "the deleted id is refused:\n${out}${err}")
    endif()
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} certificate process cases failed")
endif()
message(STATUS "${cases} certificate process cases passed")

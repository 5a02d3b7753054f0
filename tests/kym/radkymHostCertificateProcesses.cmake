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

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(private "${WORK_DIR}/private/")
set(folder "${private}ROOT")
set(state "${WORK_DIR}/state.txt")
set(db "${WORK_DIR}/kym.sqlite")
file(WRITE "${state}" "privateDir ${private}\n")
file(READ "${SOURCE_DIR}/tests/kym/data/server-modern.p12" serverHex HEX)
file(READ "${SOURCE_DIR}/tests/kym/data/root-ca.der" rootHex HEX)
file(WRITE "${WORK_DIR}/server.xml"
  "<serverCertificate id=\"radius-server\" data=\"${serverHex}\" cleartextPassword=\"secret\"/>")
# A replace_all that would delete the held name, and a merge of it with a
# record of its own.
file(WRITE "${WORK_DIR}/without.xml"
  "<serverCertificates><serverCertificate id=\"other\" data=\"${serverHex}\" cleartextPassword=\"secret\"/></serverCertificates>")
file(WRITE "${WORK_DIR}/with-m1.xml"
  "<serverCertificates><serverCertificate id=\"radius-server\" data=\"${serverHex}\" cleartextPassword=\"secret\"/><serverCertificate id=\"m1\" data=\"${serverHex}\" cleartextPassword=\"secret\"/></serverCertificates>")
set(busy "awaits the outcome of another request")

# The host as a shell command.
string(JOIN " " hostCommand ${EMULATOR} "'${HOST}'" ${module_option} --db "'${db}'" --state "'${state}'")

function(fresh)
  file(REMOVE "${db}")
  file(REMOVE_RECURSE "${private}")
  file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${private}")
  run_host(--db "${db}" --seed "${seed}" get /status/)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the example database cannot be made: ${err}")
  endif()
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
  execute_process(COMMAND mkfifo "${hold}")
  file(WRITE "${WORK_DIR}/living.sh" "
RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail ${hostCommand} \\
  put \"${url}\" '${WORK_DIR}/server.xml' put /status/ - <'${hold}' >'${WORK_DIR}/living.out' 2>&1 &
exec 3>'${hold}'
# Its request has changed the file once its journal holds the change.
until grep -qs '^E ' '${private}'.ROOT-journal/*/record; do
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
  file(GLOB journals "${private}.ROOT-journal/*")
  if(wrong OR journals OR NOT witnesses)
    fail("a killed request's journal, a start and an update at once (round ${round})" "${wrong} ${journals}")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} certificate process cases failed")
endif()
message(STATUS "${cases} certificate process cases passed")

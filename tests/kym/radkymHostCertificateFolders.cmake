# radkym-host beside a private folder that is moved, whose ROOT/ is moved,
# or whose journals' folder is removed or renamed while another process
# holds the folder's lock. No read or export exits 0 with a file whose
# bytes are not those the database names: a root whose witness names bytes
# is left out with the cause when they are not there, the export of such a
# collection fails, and the lock stays one lock whatever happens to the
# folders below the private folder. ROUNDS (1) is how often each held case
# runs; bench/certificate_multi_process_trials.sh runs many.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       [-DROUNDS=n] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostCertificateFolders.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(private "${WORK_DIR}/private/")
set(aside "${WORK_DIR}/aside")
set(folder "${private}ROOT")
set(state "${WORK_DIR}/state.txt")
set(db "${WORK_DIR}/kym.sqlite")
file(WRITE "${state}" "privateDir ${private}\n")
file(READ "${SOURCE_DIR}/tests/kym/data/root-ca.der" rootHex HEX)
set(roots "")
foreach(id r1 r2 r3)
  string(APPEND roots "<rootCertificate id=\"${id}\" data=\"${rootHex}\"/>")
endforeach()
file(WRITE "${WORK_DIR}/roots.xml" "<rootCertificates>${roots}</rootCertificates>")
# The same roots with other bytes: what a writer that is stopped, or whose
# commit fails, puts in their files.
file(READ "${SOURCE_DIR}/tests/kym/data/crafted-names.der" otherHex HEX)
set(others "")
foreach(id r1 r2 r3)
  string(APPEND others "<rootCertificate id=\"${id}\" data=\"${otherHex}\"/>")
endforeach()
file(WRITE "${WORK_DIR}/others.xml" "<rootCertificates>${others}</rootCertificates>")
set(replaceAll "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all")
set(export "/importExport/?export_uri=/rootCertificates/&export_mode=all")

string(JOIN " " hostCommand ${EMULATOR} "'${HOST}'" ${module_option} --db "'${db}'" --state "'${state}'")

if(NOT ROUNDS)
  set(ROUNDS 1)
endif()

# The example database and files, with three roots stored through the
# import (each with the witness of its bytes).
function(fresh)
  file(REMOVE "${db}")
  file(REMOVE_RECURSE "${private}" "${aside}")
  file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${private}")
  run_host(--db "${db}" --seed "${seed}" --state "${state}" put "${replaceAll}" "${WORK_DIR}/roots.xml")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the roots cannot be stored: ${out}${err}")
  endif()
endfunction()

# --- A folder moved aside ---------------------------------------------------------
# As an unmounted or misconfigured folder would be: every root is left out
# with the folder's cause, the export fails, and the read makes nothing.
set(moves
  "the private folder|${WORK_DIR}/private|the private folder '${private}' that holds its certificate file is missing"
  "ROOT/|${folder}|the certificate folder '${folder}' that holds its certificate file is missing")
foreach(row IN LISTS moves)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 moved)
  list(GET fields 2 cause)
  fresh()
  file(RENAME "${moved}" "${aside}")
  foreach(request "get;/rootCertificates/" "get;/rootCertificates/[@id='r2']" "post;${export}")
    list(GET request 0 verb)
    list(GET request 1 url)
    run_host(--db "${db}" --state "${state}" ${verb} "${url}")
    math(EXPR cases "${cases} + 1")
    string(REPLACE "'" "&apos;" escaped "${cause}")
    string(FIND "${out}${err}" "${escaped}" named)
    if(rc EQUAL 0 OR named EQUAL -1 OR "${out}" MATCHES "<rootCertificate id=\"r[123]\"")
      fail("${what} moved aside: ${verb} ${url}" "exit ${rc}, expected 1 naming [${escaped}]:\n${out}\n${err}")
    endif()
  endforeach()
  math(EXPR cases "${cases} + 1")
  if(EXISTS "${moved}")
    fail("${what} moved aside: nothing made" "a read made '${moved}'")
  endif()
  file(RENAME "${aside}" "${moved}")
  run_host(--db "${db}" --state "${state}" post "${export}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "data=\"${rootHex}\"" shown)
  if(NOT rc EQUAL 0 OR shown EQUAL -1)
    fail("${what} back in place" "exit ${rc}, expected 0 with the roots' bytes:\n${out}\n${err}")
  endif()
endforeach()

# --- The journals' folder removed while a read holds the lock ---------------------
# A read stopped inside its listing; meanwhile the empty journals' folder
# is removed and a writer tries to change every root. The read, let go,
# shows the stored bytes; the writer never changed a file under it.
foreach(round RANGE 1 ${ROUNDS})
  fresh()
  set(hold "${WORK_DIR}/held")
  file(REMOVE "${hold}" "${hold}2")
  execute_process(COMMAND sh -c "
RADKYM_TEST_JOURNAL_HOLD='read-held:${hold}' ${hostCommand} get /rootCertificates/ >'${WORK_DIR}/read.out' 2>&1 &
reader=$!
n=0
until [ -e '${hold}' ] || [ $n -gt 1200 ]; do sleep 0.05; n=$((n + 1)); done
rm -rf '${private}.ROOT-journal'
RADKYM_TEST_FOLDER_WAIT_MS=1500 RADKYM_TEST_JOURNAL_HOLD='change-made:${hold}2' ${hostCommand} \\
  put '/rootCertificates/?mode=replace_all' '${WORK_DIR}/others.xml' >'${WORK_DIR}/write.out' 2>&1 &
writer=$!
n=0
until [ -e '${hold}2' ] || ! kill -0 $writer 2>/dev/null || [ $n -gt 1200 ]; do sleep 0.05; n=$((n + 1)); done
rm -f '${hold}'
wait $reader
echo \"reader exit $?\"
# A writer stops at each change it makes: let go of each.
while kill -0 $writer 2>/dev/null; do rm -f '${hold}2'; sleep 0.05; done
wait $writer
echo \"writer exit $?\"
" OUTPUT_VARIABLE exits)
  file(READ "${WORK_DIR}/read.out" read)
  file(READ "${WORK_DIR}/write.out" write)
  math(EXPR cases "${cases} + 1")
  if(read MATCHES "data=\"${otherHex}\"" OR NOT exits MATCHES "reader exit 0" OR NOT read MATCHES "data=\"${rootHex}\"")
    fail("a read beside a removed journals' folder (round ${round})" "${exits}\nthe read:\n${read}\nthe write:\n${write}")
  elseif(NOT write MATCHES "status 503" OR NOT write MATCHES "held by another process's request")
    fail("a write beside a read, its journals' folder removed (round ${round})" "${exits}\n${write}")
  endif()
endforeach()

# --- The journals' folder renamed while a failing writer holds the lock ------------
# A replace_all whose commit fails, stopped once it changed a file; its
# journals' folder is renamed meanwhile. A read and an export beside it
# refuse rather than show its bytes; once it has ended, every root is
# shown with the bytes the database names.
foreach(round RANGE 1 ${ROUNDS})
  fresh()
  set(hold "${WORK_DIR}/held")
  file(REMOVE "${hold}")
  execute_process(COMMAND sh -c "
RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail RADKYM_TEST_JOURNAL_HOLD='change-made:${hold}' ${hostCommand} \\
  put '/rootCertificates/?mode=replace_all' '${WORK_DIR}/others.xml' >'${WORK_DIR}/write.out' 2>&1 &
writer=$!
n=0
until [ -e '${hold}' ] || [ $n -gt 1200 ]; do sleep 0.05; n=$((n + 1)); done
mv '${private}.ROOT-journal' '${private}.ROOT-journal-moved'
echo '--- read'
RADKYM_TEST_FOLDER_WAIT_MS=300 ${hostCommand} get /rootCertificates/ 2>&1
echo \"exit $?\"
echo '--- export'
RADKYM_TEST_FOLDER_WAIT_MS=300 ${hostCommand} post '${export}' 2>&1
echo \"exit $?\"
while kill -0 $writer 2>/dev/null; do rm -f '${hold}'; sleep 0.05; done
wait $writer
echo '--- after'
${hostCommand} post '${export}' 2>&1
echo \"exit $?\"
" OUTPUT_VARIABLE out)
  math(EXPR cases "${cases} + 1")
  string(REGEX MATCH "--- read\n.*--- after" beside "${out}")
  string(REGEX MATCH "--- after\n.*" after "${out}")
  if(beside MATCHES "data=\"${otherHex}\"" OR beside MATCHES "exit 0")
    fail("a read and an export beside a renamed journals' folder (round ${round})" "${out}")
  elseif(NOT after MATCHES "exit 0\n$" OR after MATCHES "data=\"${otherHex}\"" OR NOT after MATCHES "id=\"r3\""
         OR NOT after MATCHES "data=\"${rootHex}\"")
    file(READ "${WORK_DIR}/write.out" write)
    fail("the export once the failing writer ended (round ${round})" "${out}\nthe write:\n${write}")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} certificate folder cases failed")
endif()
message(STATUS "${cases} certificate folder cases passed")

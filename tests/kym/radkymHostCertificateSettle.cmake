# radkym-host processes that share one database file and one private
# directory: one busy status on every road that would change a certificate
# beside a reader stopped while it shares the certificate folder, and a
# failed commit's files settled at the process's next request of any kind.
#
# The second part is a property: a process's commit of a certificate fails,
# its next request is drawn (seeded) from the requests of every prefix that
# the host configuration registers, and once that request is over (the
# process goes on living, waiting for the body of the request after it) the
# file is the one the database names and another process's read shows the
# item. Every prefix is drawn at least once; DRAWS adds more random draws
# and SEED changes the draws (bench/certificate_process_trials.sh runs
# many).
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       [-DDRAWS=n] [-DSEED=n] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostCertificateSettle.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

include(${SOURCE_DIR}/tests/kym/radkymHostCertificateSetup.cmake)
file(WRITE "${WORK_DIR}/root.xml" "<rootCertificate id=\"new-root\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/roots.xml"
  "<rootCertificates><rootCertificate id=\"new-root\" data=\"${rootHex}\"/></rootCertificates>")
file(WRITE "${WORK_DIR}/servers.xml"
  "<serverCertificates><serverCertificate id=\"radius-server\" data=\"${serverHex}\" cleartextPassword=\"secret\"/></serverCertificates>")
file(WRITE "${WORK_DIR}/nothing.xml" "<nothing/>")
set(examples "${SOURCE_DIR}/platform/host/data/examples")
set(serverUrl "/serverCertificates/mode=replace&child=[@id='radius-server']")
set(held "the certificate folder is held by another process's request")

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

# What the certificate items and files are: every witness and every file's
# hash, so that a case can tell that nothing was changed.
function(certificate_state result)
  execute_process(COMMAND "${SQLITE3}" "${db}"
    "SELECT i.db, i.name, p.name, hex(p.value) FROM item i JOIN property p ON p.item = i.id WHERE i.db IN (CAST('++Server-Certificates' AS BLOB), CAST('Root-Certificates' AS BLOB)) ORDER BY 1, 2, 3;"
    OUTPUT_VARIABLE rows)
  file(GLOB names RELATIVE "${folder}" "${folder}/*")
  list(SORT names)
  foreach(name ${names})
    file(SHA256 "${folder}/${name}" hash)
    string(APPEND rows "${name} ${hash}\n")
  endforeach()
  set(${result} "${rows}" PARENT_SCOPE)
endfunction()

# What follows the line "--- NAME" of a script's output, up to the next
# such line.
function(answer_of text name result)
  set(answer "")
  string(FIND "${text}" "--- ${name}\n" at)
  if(NOT at EQUAL -1)
    string(LENGTH "--- ${name}\n" skip)
    math(EXPR at "${at} + ${skip}")
    string(SUBSTRING "${text}" ${at} -1 answer)
    string(FIND "${answer}" "\n--- " end)
    string(SUBSTRING "${answer}" 0 ${end} answer)
  endif()
  set(${result} "${answer}" PARENT_SCOPE)
endfunction()

# --- Every road that would change a certificate beside a stopped reader ------------
# A read stopped while it shares the certificate folder's lock
# (RADKYM_TEST_JOURNAL_HOLD); each road, with a short wait for the folder
# (RADKYM_TEST_FOLDER_WAIT_MS), answers the busy status and changes nothing.
# Each row: the road's name, its request, and what its answer holds.
set(refusedWhole "status 503\n.*${held}: nothing was changed")
set(roads
  "add" "put '/rootCertificates/?mode=add' '${WORK_DIR}/root.xml'" "${refusedWhole}"
  "replace" "put \"${serverUrl}\" '${WORK_DIR}/server.xml'" "${refusedWhole}"
  "delete" "put \"/serverCertificates/[@id='radius-server']\"" "${refusedWhole}"
  "delete_all" "put '/rootCertificates/?mode=delete_all'" "${refusedWhole}"
  "merge_all" "put '/rootCertificates/?mode=merge_all' '${WORK_DIR}/roots.xml'" "${refusedWhole}"
  "merge_nooverwrite" "put '/rootCertificates/?mode=merge_nooverwrite' '${WORK_DIR}/roots.xml'" "${refusedWhole}"
  "replace_all" "put '/serverCertificates/?mode=replace_all' '${WORK_DIR}/servers.xml'" "${refusedWhole}"
  "import merge_all" "put '/importExport/?import_uri=/rootCertificates/&import_mode=merge_all' '${WORK_DIR}/roots.xml'" "${refusedWhole}"
  "import merge_nooverwrite" "put '/importExport/?import_uri=/rootCertificates/&import_mode=merge_nooverwrite' '${WORK_DIR}/roots.xml'" "${refusedWhole}"
  "import replace_all" "put '/importExport/?import_uri=/rootCertificates/&import_mode=replace_all' '${WORK_DIR}/roots.xml'"
  "status 503\n.*replace_all into /rootCertificates/ refused at keeping the collection \\(${held}\\): nothing was changed"
  "import replace_all of servers" "put '/importExport/?import_uri=/serverCertificates/&import_mode=replace_all' '${WORK_DIR}/servers.xml'"
  "status 503\n.*replace_all into /serverCertificates/ refused at keeping the collection \\(${held}\\): nothing was changed")
fresh()
certificate_state(before)
set(hold "${WORK_DIR}/held")
file(REMOVE "${hold}")
set(script "RADKYM_TEST_JOURNAL_HOLD='read-held:${hold}' ${hostCommand} get /rootCertificates/ >'${WORK_DIR}/reader.out' 2>&1 &
reader=$!
n=0
until [ -e '${hold}' ] || [ $n -gt 1200 ]; do
  sleep 0.05
  n=$((n + 1))
done
export RADKYM_TEST_FOLDER_WAIT_MS=200
")
list(LENGTH roads count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR r "${i} + 1")
  list(GET roads ${i} name)
  list(GET roads ${r} request)
  string(APPEND script "echo '--- ${name}'\n${hostCommand} ${request} 2>&1\necho \"exit $?\"\n")
endforeach()
string(APPEND script "rm -f '${hold}'\nwait $reader\necho \"--- reader exit $?\"\n")
file(WRITE "${WORK_DIR}/roads.sh" "${script}")
execute_process(COMMAND sh "${WORK_DIR}/roads.sh" OUTPUT_VARIABLE out ERROR_VARIABLE error TIMEOUT 600)
certificate_state(after)
foreach(i RANGE 0 ${last} 3)
  math(EXPR r "${i} + 2")
  list(GET roads ${i} name)
  list(GET roads ${r} expected)
  math(EXPR cases "${cases} + 1")
  answer_of("${out}" "${name}" answer)
  if(NOT answer MATCHES "${expected}.*exit 1$")
    fail("${name} beside a stopped reader" "it answered:\n${answer}\nexpected:\n${expected}")
  endif()
endforeach()
math(EXPR cases "${cases} + 1")
if(NOT out MATCHES "--- reader exit 0\n$")
  fail("the stopped reader" "it did not end well:\n${out}${error}")
elseif(NOT after STREQUAL before)
  fail("every road beside a stopped reader" "something was changed:\n${before}\nbecame\n${after}")
endif()

# --- A failed commit settled at the process's next request of any kind ------------
# The requests of each prefix that the host configuration registers: reads
# of the prefix, of "ping" and of a path below it, and writes and posts
# with and without a body. The certificate collections are only read
# (a write there whose commit failed would leave a journal of its own);
# the import and export handler and the sessions get requests of their own.
set(hostXml "${SOURCE_DIR}/platform/host/data/host.xml")
file(STRINGS "${hostXml}" lines REGEX "resource_provider_uri=\"[^\"]+\"")
set(prefixes "")
foreach(line ${lines})
  string(REGEX MATCH "resource_provider_uri=\"([^\"]+)\"" found "${line}")
  list(APPEND prefixes "${CMAKE_MATCH_1}")
endforeach()
list(LENGTH prefixes prefixCount)
if(prefixCount LESS 20)
  message(FATAL_ERROR "the host configuration registers only ${prefixCount} prefixes: ${prefixes}")
endif()

# The requests of a prefix, each one request's arguments joined by "|".
function(requests_of prefix result)
  set(kinds "get|'${prefix}'" "get|'${prefix}ping'" "get|'${prefix}nothing/here'")
  if(prefix MATCHES "Certificates/$")
    set(${result} "${kinds}" PARENT_SCOPE)
    return()
  endif()
  list(APPEND kinds "put|'${prefix}'" "put|'${prefix}'|'${WORK_DIR}/nothing.xml'" "post|'${prefix}'")
  if(prefix STREQUAL "/importExport/")
    list(APPEND kinds
      "get|'/importExport/?export_uri=/profiles/'"
      "post|'/importExport/?export_uri=/serverCertificates/&export_mode=all'"
      "put|'/importExport/?import_uri=/profiles/&import_mode=merge_all'|'${examples}/profiles-import.xml'")
  elseif(prefix STREQUAL "/sessions/")
    list(APPEND kinds "post|'/sessions/delete'|'${examples}/session-delete.xml'")
  elseif(prefix STREQUAL "/files/")
    list(APPEND kinds "get|'/files/docs/'" "get|'/files/ping.html'")
  endif()
  set(${result} "${kinds}" PARENT_SCOPE)
endfunction()

if(NOT SEED)
  set(SEED 5381)
endif()
if(NOT DRAWS)
  set(DRAWS 0)
endif()
# A number below `below` from the seeded generator.
string(RANDOM LENGTH 1 RANDOM_SEED ${SEED} ignored)
function(draw below result)
  string(RANDOM LENGTH 6 ALPHABET 0123456789 digits)
  string(REGEX REPLACE "^0+" "" digits "${digits}0")
  math(EXPR value "${digits} % ${below}")
  set(${result} ${value} PARENT_SCOPE)
endfunction()

# Every prefix once, in a drawn order, then DRAWS drawn prefixes; each with
# a drawn request of its own.
set(remaining ${prefixes})
set(order "")
foreach(left RANGE ${prefixCount} 1 -1)
  draw(${left} at)
  list(GET remaining ${at} picked)
  list(REMOVE_AT remaining ${at})
  list(APPEND order "${picked}")
endforeach()
if(DRAWS GREATER 0)
  foreach(i RANGE 1 ${DRAWS})
    draw(${prefixCount} at)
    list(GET prefixes ${at} picked)
    list(APPEND order "${picked}")
  endforeach()
endif()
set(drawn "")
foreach(prefix ${order})
  requests_of("${prefix}" kinds)
  list(LENGTH kinds kindCount)
  draw(${kindCount} at)
  list(GET kinds ${at} kind)
  string(REPLACE "|" " " kind "${kind}")
  list(APPEND drawn "${kind}")
endforeach()

# One process runs every cycle: its replace of the server certificate with
# other bytes than the stored ones, whose commit fails, the drawn request, and a post whose body comes from a pipe:
# the host reads a post's body whole before it sends the request, so the
# process waits there, living, before any further request, until the
# script has looked.
fresh()
file(COPY_FILE "${folder}/radius-server" "${WORK_DIR}/stored.bin")
set(requests "")
set(script "")
set(i 0)
foreach(kind ${drawn})
  math(EXPR i "${i} + 1")
  set(pipe "${WORK_DIR}/next${i}")
  file(REMOVE "${pipe}")
  execute_process(COMMAND mkfifo "${pipe}")
  string(APPEND requests " put \"${serverUrl}\" '${WORK_DIR}/server.xml' ${kind} post /status/ '${pipe}'")
  string(REPLACE "'" "" shown "${kind}")
  # Opening the pipe returns once the process has begun to read it, that
  # is once the drawn request is over and before the post is sent.
  string(APPEND script "exec 3>'${pipe}'
echo '--- ${shown}'
cmp -s '${folder}/radius-server' '${WORK_DIR}/stored.bin' && echo settled || echo 'not settled'
${hostCommand} get \"/serverCertificates/[@id='radius-server']\" >'${WORK_DIR}/read.out' 2>&1
echo \"read exit $?\"
exec 3>&-
")
endforeach()
file(WRITE "${WORK_DIR}/settle.sh" "export RADKYM_TEST_FOLDER_WAIT_MS=200
RADKYM_HOST_TEST_END_BEFORE_COMMIT=fail ${hostCommand} ${requests} >'${WORK_DIR}/living.out' 2>&1 &
living=$!
echo $living >'${WORK_DIR}/living.pid'
${script}wait $living
echo '--- end'
")
execute_process(COMMAND sh "${WORK_DIR}/settle.sh" OUTPUT_VARIABLE out ERROR_VARIABLE error TIMEOUT 1200
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  # A process that stopped short leaves the script waiting on its pipe.
  file(READ "${WORK_DIR}/living.pid" living)
  string(STRIP "${living}" living)
  execute_process(COMMAND kill -9 ${living})
  fail("a failed commit settled at the next request" "the script did not end (${result}):\n${out}${error}")
endif()
# The cycles' lines, in order: the drawn request, whether the file is
# back, and how another process's read ended.
string(REPLACE "'" "" shownDrawn "${drawn}")
string(REGEX MATCHALL "--- [^\n]*\n[^\n]*\n[^\n]*\n" cycles "${out}")
set(i 0)
foreach(kind ${shownDrawn})
  math(EXPR cases "${cases} + 1")
  list(LENGTH cycles seen)
  if(i LESS seen)
    list(GET cycles ${i} cycle)
  else()
    set(cycle "")
  endif()
  math(EXPR i "${i} + 1")
  if(NOT cycle STREQUAL "--- ${kind}\nsettled\nread exit 0\n")
    fail("a failed commit settled at the process's next request, ${kind} (SEED=${SEED})"
      "the file that the database names is not back, or another process cannot read the item:\n${cycle}")
  endif()
endforeach()
math(EXPR cases "${cases} + 1")
if(NOT out MATCHES "--- end\n$")
  fail("a failed commit settled at the next request" "the process did not end:\n${out}${error}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} certificate settle cases failed")
endif()
message(STATUS "${cases} certificate settle cases passed")

# --- A roots-only folder whose only root a killed deletion took out -----------------
# The process is killed (-9) once it has removed the file; ROOT/ is then
# copied to another folder and back (a new inode and birth). Its journal
# went with the folder: the next process settles it there as it starts, its
# read shows the root, and nothing of the journal stays.
fresh()
run_host(--db "${db}" --state "${state}" put "/serverCertificates/[@id='radius-server']")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the server certificate cannot be deleted: ${err}")
endif()
file(SHA256 "${folder}/test-root-ca" rootHash)
file(REMOVE "${WORK_DIR}/made")
file(WRITE "${WORK_DIR}/killed.sh" "
RADKYM_TEST_JOURNAL_HOLD='change-made:${WORK_DIR}/made' ${hostCommand} put \"/rootCertificates/[@id='test-root-ca']\" >/dev/null 2>&1 &
pid=$!
n=0
until [ -e '${WORK_DIR}/made' ] || [ $n -gt 600 ]; do sleep 0.05; n=$((n + 1)); done
kill -9 $pid
wait $pid
rm -f '${WORK_DIR}/made'
test ! -e '${folder}/test-root-ca' || echo 'the file was not removed'
cp -a '${folder}' '${WORK_DIR}/away' && rm -rf '${folder}' && cp -a '${WORK_DIR}/away' '${folder}' && rm -rf '${WORK_DIR}/away'
${hostCommand} get /rootCertificates/ 2>&1
echo \"exit $?\"
ls -A '${folder}'
")
execute_process(COMMAND bash "${WORK_DIR}/killed.sh" OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT out MATCHES "id=\"test-root-ca\"" OR NOT out MATCHES "exit 0" OR out MATCHES "\\.journals" OR
   out MATCHES "was not removed")
  message(FATAL_ERROR "a killed deletion of the only root, its folder copied away and back, was not settled there:\n${out}")
endif()
file(SHA256 "${folder}/test-root-ca" settledHash)
if(NOT settledHash STREQUAL rootHash)
  message(FATAL_ERROR "the root's file came back with other bytes")
endif()
message(STATUS "a killed deletion of the only root settles in its folder copied away and back")

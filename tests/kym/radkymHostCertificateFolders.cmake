# radkym-host beside a private folder that is moved, whose ROOT/ is moved,
# or whose journals' folder is removed or renamed while another process
# holds the folder's lock. No read or export exits 0 with a file whose
# bytes are not those the database names: a root whose witness names bytes
# is left out with the cause when they are not there, the export of such a
# collection fails, and the lock stays one lock whatever happens to the
# folders below the private folder. ROUNDS (1) is how often each held case
# runs; bench/certificate_multi_process_trials.sh runs many. PART, when
# set, runs one share of the cases, so that CTest can run the shares side
# by side: "ways-1" and "ways-2" the first and the last three ways that the
# folder goes, "told" how a folder made in the real one's place is told
# apart, "waiting" the way out beside an earlier version's journal and a
# file where the journals' folder belongs, deep, "held" the others.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       [-DROUNDS=n] [-DPART=ways-1|ways-2|told|waiting|held] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostCertificateFolders.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(private "${WORK_DIR}/private/")
set(aside "${WORK_DIR}/aside")
set(folder "${private}ROOT")
set(state "${WORK_DIR}/state.txt")
# The marker by which a held process says that it reached its step.
set(hold "${WORK_DIR}/held")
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
# What the writes of a folder that is gone send: a new root, a rename, a
# merge of a stored root and a new one, a new server certificate.
file(WRITE "${WORK_DIR}/one.xml" "<rootCertificate id=\"r4\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/renamed.xml" "<rootCertificate id=\"r9\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/example.xml" "<rootCertificate id=\"test-root-ca\" data=\"${otherHex}\"/>")
file(WRITE "${WORK_DIR}/merge.xml"
     "<rootCertificates><rootCertificate id=\"r1\" data=\"${otherHex}\"/><rootCertificate id=\"r4\" data=\"${rootHex}\"/></rootCertificates>")
file(READ "${SOURCE_DIR}/tests/kym/data/server-modern.p12" serverHex HEX)
file(WRITE "${WORK_DIR}/server.xml"
     "<serverCertificate id=\"s4\" data=\"${serverHex}\" cleartextPassword=\"secret\"/>")
set(replaceAll "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all")
set(export "/importExport/?export_uri=/rootCertificates/&export_mode=all")
# How the import's replace_all answers a folder that is gone: refused
# before it keeps the collection where something stands in the folder's
# place (a ROOT/ that is not the items' folder, ROOT a file or a link),
# failed at its deletion, the collection put back, where nothing does.
set(keeping "replace_all into /rootCertificates/ refused at keeping the collection (")
set(deletion "replace_all into /rootCertificates/ failed at the deletion (")

string(JOIN " " hostCommand ${EMULATOR} "'${HOST}'" ${module_option} --db "'${db}'" --state "'${state}'")

if(NOT ROUNDS)
  set(ROUNDS 1)
endif()

# The example database and files, with three roots stored through the
# import (each with the witness of its bytes) beside the example's, which
# carry none: stored once, in place, and laid again from a copy (cp -a
# keeps the modes and times) for every case.
set(made "${WORK_DIR}/made")
function(fresh)
  file(REMOVE "${db}")
  file(REMOVE_RECURSE "${private}" "${aside}")
  lay_state("${made}")
  if(laid)
    return()
  endif()
  file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${private}")
  run_host(--db "${db}" --seed "${seed}" --state "${state}" put
           "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all" "${WORK_DIR}/roots.xml")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the roots cannot be stored: ${out}${err}")
  endif()
  keep_state("${made}" "${private}" "${db}")
endfunction()

# A row "WHAT|SHELL|CAUSE" into what, shell and cause, from the stored state
# laid afresh, with its export in backup.xml.
macro(fresh_with_backup row)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 shell)
  list(GET fields 2 cause)
  fresh()
  run_host(--db "${db}" --state "${state}" post "${export}")
  file(WRITE "${WORK_DIR}/backup.xml" "${out}")
endmacro()

# One case: the export now is the one in backup.xml, so nothing stored
# changed; fails as LABEL otherwise.
macro(expect_backup_export label)
  run_host(--db "${db}" --state "${state}" post "${export}")
  math(EXPR cases "${cases} + 1")
  file(READ "${WORK_DIR}/backup.xml" backup)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL backup)
    fail("${label}" "exit ${rc}, expected the export as before:\n${out}\n${err}")
  endif()
endmacro()

# Sets killed to a shell text that runs radkym-host with the request ARGS,
# kills it (kill -9) once its first change of a file is made, moves the real
# ROOT/ aside ($A), makes an empty one in its place and reads the roots.
function(killed_then_empty_root args)
  killed_then("${args}" "${names} && mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"")
  set(killed "${killed}" PARENT_SCOPE)
endfunction()

# The shell text in ${killed}: a write run with ARGS, killed once it changed
# a file, then MEANWHILE, then a start.
function(killed_then args meanwhile)
  file(REMOVE "${hold}")
  set(killed "
RADKYM_TEST_JOURNAL_HOLD='change-made:${hold}' ${hostCommand} ${args} >/dev/null 2>&1 &
writer=$!
n=0
until [ -e '${hold}' ] || [ $n -gt 1200 ]; do sleep 0.05; n=$((n + 1)); done
kill -9 $writer
wait $writer
rm -f '${hold}'
${meanwhile}
${hostCommand} get /rootCertificates/ >/dev/null 2>&1
" PARENT_SCOPE)
endfunction()

# The records of TEXT (an answer and its errors) that carry a refusal, in
# records: the answer of each of the provider's roads, and each
# exception's record but the handler's own. "," stands for ";", at which a
# CMake list splits.
function(refusal_records text)
  string(REPLACE ";" "," text "${text}")
  string(REGEX MATCHALL "status 500\n\n[^\n]*|\n  message: [^\n]*" found "${text}")
  set(kept "")
  foreach(line IN LISTS found)
    string(REGEX REPLACE "^status 500\n\n|^\n  message: " "" line "${line}")
    if(NOT line STREQUAL "Exception Handled")
      list(APPEND kept "${line}")
    endif()
  endforeach()
  set(records "${kept}" PARENT_SCOPE)
endfunction()

# How the cases of a run (or of a share) ended.
macro(end_cases)
  if(failures GREATER 0)
    message(FATAL_ERROR "${failures} of ${cases} certificate folder cases failed")
  endif()
  message(STATUS "${cases} certificate folder cases passed")
endmacro()

# --- A folder moved aside, not a folder, or a link ------------------------------
# As an unmounted or misconfigured folder would be: every certificate item
# is left out with the folder's cause, one stored before witnesses were
# kept (the example's test-root-ca and radius-server) too, the export
# fails, every write and every deletion is refused naming the folder on
# every road, and nothing is made or stored: ROOT/ is not made again while
# items name files in it. Back in place, every item and every file is as
# it was. The shell texts name the private folder $P and a place beside it
# $A; a row's fifth field is what a write names: what is wrong first, then
# the way out, then the path; its sixth how the import's replace_all
# answers.
file(WRITE "${WORK_DIR}/empty.xml" "<rootCertificates/>")
set(ways
  "the private folder moved aside|mv \"$P\" \"$A\"|mv \"$A\" \"$P\"|the private folder '${private}' that holds its certificate file is missing|the private folder is missing|deletion"
  "ROOT/ moved aside|mv \"$P/ROOT\" \"$A\"|mv \"$A\" \"$P/ROOT\"|the certificate folder '${folder}' that holds its certificate file is missing|ROOT is missing|deletion"
  "ROOT/ a file|mv \"$P/ROOT\" \"$A\" && : > \"$P/ROOT\"|rm \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"|the certificate folder '${folder}' that holds its certificate file is not a folder|ROOT is not a folder|keeping"
  "ROOT/ a link to a copy|cp -a \"$P/ROOT\" \"$A\" && rm -rf \"$P/ROOT\" && ln -s \"$A\" \"$P/ROOT\"|rm \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"|the certificate folder '${folder}' that holds its certificate file is a link|ROOT is a link|keeping"
  "an empty folder in the private folder's place|mv \"$P\" \"$A\" && mkdir \"$P\"|rmdir \"$P\" && mv \"$A\" \"$P\"|the certificate folder '${folder}' that holds its certificate file is missing|ROOT is missing|deletion"
  "an empty ROOT/ in the real one's place|mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"|rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"|the certificate folder '${folder}' that holds its certificate file is empty while certificate items name files in it|ROOT is empty while certificate items name files in it|keeping")
set(names "P='${WORK_DIR}/private' A='${aside}'")
if(PART STREQUAL "ways-1")
  list(SUBLIST ways 0 3 ways)
elseif(PART STREQUAL "ways-2")
  list(SUBLIST ways 3 -1 ways)
elseif(PART)
  set(ways "")
endif()
# Every way starts from the same stored state: its files and what an export
# and a read show of it, to compare with once the folder is back.
if(ways)
  fresh()
  execute_process(COMMAND sh -c "cd '${folder}' && ls -l" OUTPUT_VARIABLE filesBefore)
  run_host(--db "${db}" --state "${state}" post "${export}" get /serverCertificates/)
  set(storedBefore "${out}")
endif()
foreach(row IN LISTS ways)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 tamper)
  list(GET fields 2 restore)
  list(GET fields 3 readCause)
  list(GET fields 4 writeCause)
  list(GET fields 5 importForm)
  fresh()
  execute_process(COMMAND sh -c "${names} && ${tamper}" RESULT_VARIABLE tampered)
  if(NOT tampered EQUAL 0)
    message(FATAL_ERROR "${what}: cannot run ${tamper}")
  endif()
  set(listing "find \"$P\" \"$A\" -printf '%p %y %s\\n' 2>/dev/null | sort")
  execute_process(COMMAND sh -c "${names} && ${listing}" OUTPUT_VARIABLE tamperedListing)
  foreach(request "get;/rootCertificates/" "get;/rootCertificates/[@id='r2']" "get;/rootCertificates/[@id='test-root-ca']"
                  "get;/serverCertificates/" "post;${export}" "post;/importExport/?export_uri=/serverCertificates/&export_mode=all"
                  "put;/rootCertificates/[@id='r2']" "put;/rootCertificates/[@id='test-root-ca']"
                  "put;/serverCertificates/[@id='radius-server']" "put;/rootCertificates/?mode=delete_all"
                  "put;/rootCertificates/?mode=replace_all;${WORK_DIR}/empty.xml" "put;${replaceAll};${WORK_DIR}/empty.xml"
                  "put;/rootCertificates/?mode=add;${WORK_DIR}/one.xml"
                  "put;/rootCertificates/mode=replace&child=[@id='r2'];${WORK_DIR}/renamed.xml"
                  "put;/rootCertificates/mode=replace&child=[@id='test-root-ca'];${WORK_DIR}/example.xml"
                  "put;/rootCertificates/?mode=merge_all;${WORK_DIR}/merge.xml"
                  "put;/rootCertificates/?mode=merge_nooverwrite;${WORK_DIR}/merge.xml"
                  "put;/rootCertificates/?mode=replace_all;${WORK_DIR}/merge.xml"
                  "put;${replaceAll};${WORK_DIR}/merge.xml"
                  "put;/importExport/?import_uri=/rootCertificates/&import_mode=merge_all;${WORK_DIR}/merge.xml"
                  "put;/importExport/?import_uri=/rootCertificates/&import_mode=merge_nooverwrite;${WORK_DIR}/merge.xml"
                  "put;/serverCertificates/?mode=add;${WORK_DIR}/server.xml")
    list(GET request 0 verb)
    list(GET request 1 url)
    set(body "")
    list(LENGTH request length)
    if(length GREATER 2)
      list(GET request 2 body)
    endif()
    set(cause "${readCause}")
    if(verb STREQUAL "put")
      set(cause "${writeCause}")
    endif()
    string(REPLACE "'" "&apos;" escaped "${cause}")
    run_host(--db "${db}" --state "${state}" ${verb} "${url}" ${body})
    math(EXPR cases "${cases} + 1")
    # An update's message is shown as it is, a read's cause in its markup.
    string(FIND "${out}${err}" "${escaped}" named)
    if(named EQUAL -1)
      string(FIND "${out}${err}" "${cause}" named)
    endif()
    set(form "")
    if(url STREQUAL replaceAll)
      set(form "${${importForm}}")
    endif()
    string(FIND "${out}" "${form}" formTold)
    if(rc EQUAL 0 OR named EQUAL -1 OR formTold EQUAL -1 OR "${out}" MATCHES "<(root|server)Certificate id=")
      fail("${what}: ${verb} ${url}" "exit ${rc}, expected 1 naming [${cause}] [${form}]:\n${out}\n${err}")
    endif()
  endforeach()
  math(EXPR cases "${cases} + 1")
  execute_process(COMMAND sh -c "${names} && ${listing}" OUTPUT_VARIABLE listingAfter)
  if(NOT tamperedListing STREQUAL listingAfter)
    fail("${what}: nothing made" "a request made or changed something:\n${tamperedListing}\nnow:\n${listingAfter}")
  endif()
  execute_process(COMMAND sh -c "${names} && ${restore}")
  execute_process(COMMAND sh -c "cd '${folder}' && ls -l" OUTPUT_VARIABLE filesAfter)
  run_host(--db "${db}" --state "${state}" post "${export}" get /serverCertificates/)
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "data=\"${rootHex}\"" shown)
  if(NOT rc EQUAL 0 OR shown EQUAL -1 OR NOT out MATCHES "id=\"test-root-ca\"" OR NOT out MATCHES "id=\"r3\""
     OR NOT out MATCHES "id=\"radius-server\"" OR NOT filesBefore STREQUAL filesAfter OR NOT out STREQUAL storedBefore)
    fail("${what}: back in place" "exit ${rc}, expected 0 with every item and file as stored:\n${out}\n${err}\nstored before:\n${storedBefore}\n${filesBefore}\n${filesAfter}")
  endif()
endforeach()

# The shares of the ways end here.
if(PART MATCHES "^ways-")
  end_cases()
  return()
endif()

# --- A folder told apart from one made in its place ------------------------------
# The share "told": what a ROOT/ made in the real one's place holds never
# makes it the items' folder but the operator's exact declaration; a killed
# removal's file goes back only into the folder it was taken from; the
# declaration's name is no item's; a refusal tells its checks before the
# declaration, and none through a link; deletions of items without files
# need no folder.
if(NOT PART OR PART STREQUAL "told")
  set(listing "find \"$P\" \"$A\" -printf '%p %y %s %i\\n' 2>/dev/null | sort")
  set(toldWrites put "/rootCertificates/?mode=add" "${WORK_DIR}/one.xml" put "/rootCertificates/[@id='r2']"
                 put "/rootCertificates/?mode=delete_all" put "${replaceAll}" "${WORK_DIR}/backup.xml")
  set(noItemsFile "ROOT holds no file that an item names while items name files in it")
  set(badDeclaration "ROOT holds no file that an item names, and its FILES-LOST is no empty file")
  set(otherBytes "ROOT holds no file with the bytes that its item names while items name files in it")
  # What a folder made in the real one's place can show too is told with
  # the checks before any advice to change what is in it (CHECKS in a row,
  # whose ";" would split the list).
  set(checksFirst "; check it is mounted, was not moved and is the configured one")
  set(madeIn
    "nothing|mkdir \"$P/ROOT\"|ROOT is empty while certificate items name files in it"
    "a new volume's lost+found|mkdir -p \"$P/ROOT/lost+found\"|${noItemsFile}"
    "a .keep|mkdir \"$P/ROOT\" && : > \"$P/ROOT/.keep\"|${noItemsFile}"
    "FILES-LOST a folder|mkdir -p \"$P/ROOT/FILES-LOST\"|${badDeclaration}"
    "FILES-LOST a link to nowhere|mkdir \"$P/ROOT\" && ln -s nowhere \"$P/ROOT/FILES-LOST\"|${badDeclaration}"
    "FILES-LOST holding text|mkdir \"$P/ROOT\" && echo lost > \"$P/ROOT/FILES-LOST\"|${badDeclaration}"
    "another server's files under the roots' names|mkdir \"$P/ROOT\" && echo other > \"$P/ROOT/r1\" && cp \"$P/ROOT/r1\" \"$P/ROOT/r2\" && cp \"$P/ROOT/r1\" \"$P/ROOT/r3\"|${otherBytes}"
    "links to the real files|mkdir \"$P/ROOT\" && ln -s \"$A\"/* \"$P/ROOT/\"|ROOT holds a link under the name of an itemCHECKS"
    "folders under the roots' names|mkdir -p \"$P/ROOT/r1\" \"$P/ROOT/r2\" \"$P/ROOT/r3\" \"$P/ROOT/test-root-ca\" \"$P/ROOT/radius-server\"|ROOT holds a folder under the name of an itemCHECKS")
  foreach(row IN LISTS madeIn)
    fresh_with_backup("${row}")
    string(REPLACE "CHECKS" "${checksFirst}" cause "${cause}")
    execute_process(COMMAND sh -c "${names} && mv \"$P/ROOT\" \"$A\" && ${shell} && ${listing}" OUTPUT_VARIABLE before)
    run_host(--db "${db}" --state "${state}" ${toldWrites})
    execute_process(COMMAND sh -c "${names} && ${listing}" OUTPUT_VARIABLE after)
    math(EXPR cases "${cases} + 1")
    # Each of the four refusals told twice: in the answer's message and in
    # its result's markup.
    string(REPLACE "${cause}" "|" told "${out}")
    string(REGEX REPLACE "[^|]" "" told "${told}")
    if(rc EQUAL 0 OR NOT told STREQUAL "||||||||" OR out MATCHES "status 200" OR NOT before STREQUAL after)
      fail("a ROOT/ in the real one's place holding ${what}: writes"
           "exit ${rc}, expected 4 refusals naming [${cause}], each twice, nothing made:\n${out}\n${err}\n${before}\n${after}")
    endif()
  endforeach()
  # The real folder whose roots' files were restored by another user with
  # mode 0600 while the server runs as a service user: each write is
  # refused with that cause, no declaration offered, and a read names it.
  # As root the host runs as another user that owns everything but the
  # roots' files; otherwise the files lose every right.
  # As root, only where the service user can reach the host (a checkout
  # below a folder of mode 0700, as mktemp -d makes, it cannot).
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(serverRuns 0)
  if(uid STREQUAL "0")
    execute_process(COMMAND setpriv --reuid=65534 --regid=65534 --clear-groups ${EMULATOR} "${HOST}" --help
                    OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE serverRuns)
  endif()
  if(NOT serverRuns EQUAL 0)
    message(STATUS "the service user cannot run ${HOST}: the case of files it cannot read is left out")
  else()
  fresh()
  set(asServer "")
  set(files "\"$P/ROOT/r1\" \"$P/ROOT/r2\" \"$P/ROOT/r3\" \"$P/ROOT/test-root-ca\" \"$P/ROOT/radius-server\"")
  if(uid STREQUAL "0")
    execute_process(COMMAND sh -c "${names} && chown -R 65534:65534 '${WORK_DIR}' && chown 0:0 ${files} && chmod 600 ${files}")
    set(asServer setpriv --reuid=65534 --regid=65534 --clear-groups)
  else()
    execute_process(COMMAND sh -c "${names} && chmod 000 ${files}")
  endif()
  execute_process(COMMAND ${asServer} ${EMULATOR} "${HOST}" ${module_option} --db "${db}" --state "${state}"
                  ${toldWrites} get /rootCertificates/
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK_DIR}")
  execute_process(COMMAND sh -c "${names} && chown -R 0:0 '${WORK_DIR}' 2>/dev/null || true && chmod 600 ${files}")
  math(EXPR cases "${cases} + 1")
  set(unreadable "ROOT holds a file of an item that cannot be read (Permission denied)${checksFirst}")
  string(REPLACE "${unreadable}" "|" told "${out}")
  string(REGEX REPLACE "[^|]" "" told "${told}")
  if(rc EQUAL 0 OR NOT told STREQUAL "||||||||" OR out MATCHES "status 200|FILES-LOST"
     OR NOT err MATCHES "holds the file &apos;r1&apos; of an item, which cannot be read \\(Permission denied\\)")
    fail("a real ROOT/ whose roots' files the server cannot read: writes and a read"
         "exit ${rc}, expected 4 refusals naming [${unreadable}], each twice, and the read naming it:\n${out}\n${err}")
  endif()
  endif()

  # The exact declaration makes the folder that holds it the items' folder.
  fresh()
  execute_process(COMMAND sh -c "${names} && mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\" && : > \"$P/ROOT/FILES-LOST\"")
  run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/one.xml")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 0 OR NOT EXISTS "${folder}/r4")
    fail("a ROOT/ holding the exact declaration: an add" "exit ${rc}, expected 0 and r4 stored:\n${out}\n${err}")
  endif()

  # A removal killed once its file left ROOT/, an empty ROOT/ made in the
  # real one's place: the journal went with the real folder, no request
  # puts anything into the one in its place, no write is taken, and once
  # the real folder is back every root is as it was.
  file(WRITE "${WORK_DIR}/onlyOne.xml" "<rootCertificates><rootCertificate id=\"r1\" data=\"${rootHex}\"/></rootCertificates>")
  foreach(request "/rootCertificates/[@id='r2']|" "/rootCertificates/?mode=delete_all|"
                  "${replaceAll}|'${WORK_DIR}/onlyOne.xml'")
    string(REPLACE "|" ";" request "${request}")
    list(GET request 0 url)
    list(GET request 1 body)
    fresh()
    run_host(--db "${db}" --state "${state}" post "${export}")
    set(exportBefore "${out}")
    killed_then_empty_root("put \"${url}\" ${body}")
    execute_process(COMMAND sh -c "${killed}
${hostCommand} put '/rootCertificates/?mode=add' '${WORK_DIR}/one.xml' 2>&1 | head -1
echo \"journals: $(ls \"$A/..journals\")\"
echo \"in its place: $(ls -A \"$P/ROOT\")\"
rm -rf \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"
" OUTPUT_VARIABLE meanwhile)
    run_host(--db "${db}" --state "${state}" post "${export}")
    math(EXPR cases "${cases} + 1")
    if(NOT meanwhile MATCHES "status 500" OR NOT meanwhile MATCHES "journals: [0-9]+-[0-9]+"
       OR NOT meanwhile MATCHES "in its place: \n" OR NOT rc EQUAL 0 OR NOT out STREQUAL exportBefore)
      fail("${url} killed, an empty ROOT/ in the real one's place"
           "${meanwhile}\nexport now:\n${out}\n${err}\nexport before:\n${exportBefore}")
    endif()
  endforeach()

  # The declaration's name is the operator's, declared or not.
  file(WRITE "${WORK_DIR}/named.xml" "<rootCertificate id=\"FILES-LOST\" data=\"${rootHex}\"/>")
  file(WRITE "${WORK_DIR}/named-all.xml" "<rootCertificates><rootCertificate id=\"FILES-LOST\" data=\"${rootHex}\"/></rootCertificates>")
  file(WRITE "${WORK_DIR}/named-server.xml"
       "<serverCertificate id=\"FILES-LOST\" data=\"${serverHex}\" cleartextPassword=\"secret\"/>")
  foreach(declared "" "FILES-LOST")
    fresh()
    if(declared)
      file(WRITE "${folder}/FILES-LOST" "")
    endif()
    run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/named.xml"
             put "/serverCertificates/?mode=add" "${WORK_DIR}/named-server.xml"
             put "${replaceAll}" "${WORK_DIR}/named-all.xml")
    math(EXPR cases "${cases} + 1")
    string(REGEX MATCHALL "(^|\n)status 403" refused "${out}")
    list(LENGTH refused refusedCount)
    set(there FALSE)
    if(EXISTS "${folder}/FILES-LOST")
      set(there TRUE)
    endif()
    if(rc EQUAL 0 OR NOT refusedCount EQUAL 3 OR out MATCHES "status 200" OR NOT out MATCHES "the name of the operator's declaration"
       OR (declared AND NOT there) OR (NOT declared AND there))
      fail("writes under the declaration's name (declared: ${declared})" "exit ${rc}:\n${out}\n${err}")
    endif()
  endforeach()

  # An item that an earlier version stored under the declaration's name,
  # with its witness and its file, the only item that names a file: it
  # reads and exports, and a deletion takes it with its own file; where its
  # file was lost and the folder declared, the declaration stays.
  file(SHA256 "${SOURCE_DIR}/tests/kym/data/root-ca.der" digest)
  string(HEX "sha256:${digest}" witnessHex)
  file(WRITE "${WORK_DIR}/earlier.txt"
       "item Root-Certificates FILES-LOST\nprop Root-Certificates FILES-LOST CertificateFileWitness hex ${witnessHex}\n")
  foreach(declared "" "FILES-LOST")
    fresh()
    run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=delete_all"
             put "/serverCertificates/?mode=delete_all")
    if(declared)
      file(WRITE "${folder}/FILES-LOST" "")
    else()
      file(COPY_FILE "${SOURCE_DIR}/tests/kym/data/root-ca.der" "${folder}/FILES-LOST")
    endif()
    run_host(--db "${db}" --seed "${WORK_DIR}/earlier.txt" --state "${state}" get /rootCertificates/ post "${export}"
             put "/rootCertificates/[@id='FILES-LOST']" get /rootCertificates/)
    math(EXPR cases "${cases} + 1")
    string(REGEX MATCHALL "data=\"${rootHex}\"" shown "${out}")
    list(LENGTH shown shownCount)
    set(left "absent")
    if(EXISTS "${folder}/FILES-LOST")
      file(SIZE "${folder}/FILES-LOST" left)
    endif()
    # Declared, its file is lost: the read and the export leave it out.
    if(declared)
      set(expected "exit 1, shown 0, file 0")
    else()
      set(expected "exit 0, shown 2, file absent")
    endif()
    if(NOT "exit ${rc}, shown ${shownCount}, file ${left}" STREQUAL expected
       OR NOT out MATCHES "status 200\n")
      fail("an earlier version's item under the declaration's name (declared: ${declared})"
           "expected ${expected}, got exit ${rc}, shown ${shownCount}, file ${left}:\n${out}\n${err}")
    endif()
  endforeach()

  # Through a link the declaration cannot help, and is not offered.
  fresh()
  execute_process(COMMAND sh -c "${names} && mv \"$P/ROOT\" \"$A\" && ln -s \"$A\" \"$P/ROOT\"")
  run_host(--db "${db}" --state "${state}" put "/rootCertificates/[@id='r2']")
  math(EXPR cases "${cases} + 1")
  if(rc EQUAL 0 OR NOT out MATCHES "ROOT is a link, a link is not followed|ROOT is a link${checksFirst}; a link is not followed"
     OR out MATCHES "FILES-LOST")
    fail("a deletion through a linked ROOT/" "exit ${rc}:\n${out}\n${err}")
  endif()

  # Only items without files, their folder gone: delete_all and the
  # import's replace_all with the empty wrapper answer as a deletion does,
  # and make no folder.
  fresh()
  file(WRITE "${WORK_DIR}/bare.xml" "<rootCertificates><rootCertificate id=\"bare\" data=\"\"/></rootCertificates>")
  run_host(--db "${db}" --state "${state}" put "/serverCertificates/?mode=delete_all" put "/rootCertificates/?mode=delete_all"
           put "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all" "${WORK_DIR}/bare.xml")
  foreach(request "/rootCertificates/?mode=delete_all" "${replaceAll};${WORK_DIR}/empty.xml")
    execute_process(COMMAND sh -c "${names} && rm -rf \"$P/ROOT\"")
    run_host(--db "${db}" --state "${state}" put "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all"
             "${WORK_DIR}/bare.xml")
    execute_process(COMMAND sh -c "${names} && rm -rf \"$P/ROOT\"")
    run_host(--db "${db}" --state "${state}" put ${request} get /rootCertificates/)
    math(EXPR cases "${cases} + 1")
    if(NOT rc EQUAL 0 OR out MATCHES "id=\"bare\"" OR EXISTS "${folder}")
      fail("${request} over items without files, no folder" "exit ${rc}:\n${out}\n${err}")
    endif()
  endforeach()

  # A root stored without data, then written again with data="" over the
  # empty file under its name: its witness is the empty file's, and it
  # names that empty file, which lies in its folder. In place, where every
  # other item is deleted, its empty file shows the folder: an add is taken
  # and a read shows the root with data="", and its deletion takes the file.
  # With ROOT/ or the private folder moved aside, alone or beside roots
  # with bytes, each write is refused naming the folder and nothing is
  # made; once the folder is back, the root reads whole, the same write is
  # taken, and a deletion leaves no file, so that the id is added again.
  file(WRITE "${WORK_DIR}/blank.xml" "<rootCertificate id=\"bare\" data=\"\"/>")
  file(WRITE "${WORK_DIR}/bareBytes.xml" "<rootCertificate id=\"bare\" data=\"${rootHex}\"/>")
  set(others put "/rootCertificates/[@id='r1']" put "/rootCertificates/[@id='r2']" put "/rootCertificates/[@id='r3']"
             put "/rootCertificates/[@id='test-root-ca']" put "/serverCertificates/[@id='radius-server']")
  foreach(where "in place|true|true|" "ROOT/ moved aside|mv \"$P/ROOT\" \"$A\"|mv \"$A\" \"$P/ROOT\"|ROOT is missing"
                "the private folder moved aside|mv \"$P\" \"$A\"|mv \"$A\" \"$P\"|the private folder is missing")
    string(REPLACE "|" ";" where "${where}")
    list(GET where 0 whereName)
    list(GET where 1 tamper)
    list(GET where 2 back)
    list(GET where 3 cause)
    foreach(alone TRUE FALSE)
      if(alone)
        set(requests "/rootCertificates/?mode=add|${WORK_DIR}/one.xml" "/rootCertificates/[@id='bare']"
                     "/rootCertificates/mode=replace&child=[@id='bare']|${WORK_DIR}/renamed.xml"
                     "/rootCertificates/?mode=delete_all" "${replaceAll}|${WORK_DIR}/empty.xml")
      else()
        set(requests "/rootCertificates/[@id='bare']")
      endif()
      foreach(request IN LISTS requests)
        string(REPLACE "|" ";" request "${request}")
        fresh()
        run_host(--db "${db}" --state "${state}" put "/importExport/?import_uri=/rootCertificates/&import_mode=merge_all"
                 "${WORK_DIR}/bare.xml")
        execute_process(COMMAND sh -c "${names} && : > \"$P/ROOT/bare\"")
        set(deleted "")
        if(alone)
          set(deleted ${others})
        endif()
        run_host(--db "${db}" --state "${state}"
                 put "/rootCertificates/mode=replace&child=[@id='bare']" "${WORK_DIR}/blank.xml" ${deleted})
        set(stored "${rc}")
        math(EXPR cases "${cases} + 1")
        set(wrong "")
        set(label "a root with the empty file's witness (alone: ${alone}), ${whereName}: ${request}")
        if(NOT stored EQUAL 0)
          set(wrong "the root cannot be stored")
        elseif(NOT cause STREQUAL "")
          run_host(--db "${db}" --state "${state}" post "${export}")
          file(WRITE "${WORK_DIR}/backup.xml" "${out}")
          execute_process(COMMAND sh -c "${names} && ${tamper} && ${listing}" OUTPUT_VARIABLE before)
          run_host(--db "${db}" --state "${state}" put ${request})
          execute_process(COMMAND sh -c "${names} && ${listing}" OUTPUT_VARIABLE after)
          if(rc EQUAL 0 OR out MATCHES "status 200" OR NOT out MATCHES "${cause}${checksFirst}")
            set(wrong "not refused naming the folder")
          elseif(NOT before STREQUAL after)
            set(wrong "a refused write made or changed something:\n${before}\n${after}")
          endif()
          execute_process(COMMAND sh -c "${names} && ${back}")
          expect_backup_export("${label}: the database")
          run_host(--db "${db}" --state "${state}" get /rootCertificates/)
          if(NOT wrong AND (NOT rc EQUAL 0 OR NOT out MATCHES "id=\"bare\"[^>]*data=\"\""))
            set(wrong "the root not read whole once its folder is back")
          endif()
        endif()
        if(NOT wrong)
          run_host(--db "${db}" --state "${state}" put ${request} get /rootCertificates/)
          if(NOT rc EQUAL 0 OR out MATCHES "status 500")
            set(wrong "the write not taken in place")
          elseif(request MATCHES "mode=add" AND NOT (out MATCHES "id=\"bare\"[^>]*data=\"\"" AND out MATCHES "id=\"r4\""
                                              AND EXISTS "${folder}/r4"))
            set(wrong "the added root, its file or the root with data=\"\" not shown")
          elseif(NOT request MATCHES "mode=add" AND (out MATCHES "id=\"bare\"" OR EXISTS "${folder}/bare"))
            set(wrong "the root or its empty file left")
          elseif(NOT request MATCHES "mode=add")
            run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/bareBytes.xml")
            if(NOT rc EQUAL 0 OR out MATCHES "status 403|status 500" OR NOT EXISTS "${folder}/bare")
              set(wrong "the id not added again")
            endif()
          endif()
        endif()
        if(wrong)
          fail("${label}" "${wrong}, exit ${rc}:\n${out}\n${err}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endif()
if(PART STREQUAL "told")
  end_cases()
  return()
endif()

# --- The way out beside an earlier version's journal ------------------------------
# The share "waiting": a private folder of 220 characters (with its closing
# "/"), as deep as a build folder in a temporary clone, where an earlier
# version left the journal of a killed deletion of r1, its file kept:
# beside ROOT/, its record naming no folder, under a pid as long as Linux
# lets one be. A ROOT/ made in the real one's place holds one of the two
# longest causes, so nothing proves it and the journal waits. Every write
# road is refused with the way out whole, the journal's words within it or
# not, and each record that carries a refusal within 319 characters: what
# gives way is the folder's path and the journal's sentence. Nothing is
# stored or changed, and the journal stays as it was.
if(NOT PART OR PART STREQUAL "waiting")
  # The journal's record as an earlier version wrote it: each line with the
  # first 8 bytes of its SHA-256 in hexadecimal.
  function(record_line text)
    string(SHA256 checksum "${text}")
    string(SUBSTRING "${checksum}" 0 16 checksum)
    set(record "${record}${text} ${checksum}\n" PARENT_SCOPE)
  endfunction()
  set(record "")
  record_line("radkym-certificate-journal 1")
  file(SHA256 "${SOURCE_DIR}/tests/kym/data/root-ca.der" digest)
  string(HEX "r1" nameHex)
  string(HEX "Root-Certificates" databaseHex)
  string(HEX "sha256:${digest}" witnessHex)
  # Index 1, r1 of the roots, stored before with its witness, not after,
  # its file kept as k1.
  record_line("E 1 ${nameHex} ${databaseHex} i${witnessHex} - 1 -")
  set(journalName ".ROOT-journal/4194303-1")
  string(LENGTH "${WORK_DIR}" workLength)
  math(EXPR padding "220 - ${workLength} - 2")
  if(padding LESS 1)
    set(padding 1)
    message(STATUS "the work folder is deeper than 220 characters: the waiting journal's cases run deeper")
  endif()
  string(REPEAT "d" ${padding} deepName)
  set(deep "${WORK_DIR}/${deepName}")
  set(deepNames "P='${deep}' A='${aside}'")
  set(checks "; check it is mounted, was not moved and is the configured one; if its files are lost for good, ")
  # The room of a message record that an exception carries.
  set(room 319)
  set(waiting
    "other bytes under the items' names|mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\" && echo other > \"$P/ROOT/r1\" && cp \"$P/ROOT/r1\" \"$P/ROOT/r2\" && cp \"$P/ROOT/r1\" \"$P/ROOT/r3\"|ROOT holds no file with the bytes that its item names while items name files in it|declare it with an empty ROOT/FILES-LOST"
    "a FILES-LOST holding text|mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\" && echo lost > \"$P/ROOT/FILES-LOST\"|ROOT holds no file that an item names, and its FILES-LOST is no empty file|move FILES-LOST aside and declare it with an empty one")
  foreach(row IN LISTS waiting)
    fresh_with_backup("${row}")
    list(GET fields 3 declare)
    file(REMOVE_RECURSE "${deep}")
    file(RENAME "${WORK_DIR}/private" "${deep}")
    file(WRITE "${state}" "privateDir ${deep}/\n")
    file(WRITE "${deep}/${journalName}/record" "${record}")
    file(COPY_FILE "${SOURCE_DIR}/tests/kym/data/root-ca.der" "${deep}/${journalName}/k1")
    set(listing "find \"$P\" \"$A\" -printf '%p %y %s %i\\n' | sort && find \"$P\" \"$A\" -type f -exec sha256sum {} + | sort")
    execute_process(COMMAND sh -c "${deepNames} && ${shell} && ${listing}" OUTPUT_VARIABLE before RESULT_VARIABLE tampered)
    if(NOT tampered EQUAL 0)
      message(FATAL_ERROR "${what}: cannot run ${shell}")
    endif()
    run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/one.xml"
             put "/rootCertificates/[@id='r2']" put "/rootCertificates/?mode=delete_all"
             put "${replaceAll}" "${WORK_DIR}/backup.xml")
    execute_process(COMMAND sh -c "${deepNames} && ${listing}" OUTPUT_VARIABLE after)
    math(EXPR cases "${cases} + 1")
    # The journal may be named within the declaration's words ("if its
    # files are lost for good, or <journal> took them from it, declare
    # it ..."); taken out, the way out reads as where none waits. A CMake
    # list splits at ";": the texts are compared with "," in its place.
    set(wayOut "${cause}${checks}${declare}")
    string(REPLACE ";" "," wayOut "${wayOut}")
    string(REPLACE "or ${journalName} took them from it, " "" answers "${out}")
    string(REPLACE ";" "," answers "${answers}")
    # Each of the four refusals told twice: in the answer's message and in
    # its result's markup.
    string(REPLACE "${wayOut}" "|" told "${answers}")
    string(REGEX REPLACE "[^|]" "" told "${told}")
    # The records that carry a refusal: the answer of each of the provider's
    # roads, and each exception's first record (the import's answer wraps
    # the cause that its exception carries in the words of its own form).
    refusal_records("${out}\n${err}")
    set(recordsCount 0)
    set(recordsWrong "")
    foreach(line IN LISTS records)
      if(line MATCHES "^replace_all into ")
        continue()
      endif()
      math(EXPR recordsCount "${recordsCount} + 1")
      string(LENGTH "${line}" length)
      string(REPLACE "or ${journalName} took them from it, " "" wayOutOf "${line}")
      string(FIND "${wayOutOf}" "${wayOut}" whole)
      if(length GREATER room OR whole EQUAL -1)
        string(APPEND recordsWrong "${length}: ${line}\n")
      endif()
    endforeach()
    # The answers of the add, the deletion and delete_all, and the import's
    # exception at least.
    if(rc EQUAL 0 OR NOT told STREQUAL "||||||||" OR out MATCHES "status 200" OR recordsCount LESS 4 OR recordsWrong)
      fail("${what}, ${journalName} waiting, a private folder of 220 characters: writes"
           "exit ${rc}, expected 4 refusals telling [${wayOut}] whole, each twice, and ${recordsCount} records that carry them, each at most ${room} characters, wrong:\n${recordsWrong}\n${out}\n${err}")
    endif()
    if(NOT before STREQUAL after OR NOT EXISTS "${deep}/${journalName}/k1")
      fail("${what}, ${journalName} waiting: nothing made or changed"
           "a request made or changed a file, or the journal went:\n${before}\nnow:\n${after}")
    endif()
    # The database as it was: with the real folder back (and the journal,
    # which would settle into it, moved off), the export is the backup's.
    execute_process(COMMAND sh -c "${deepNames} && rm -rf \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\" && mv \"$P/.ROOT-journal\" \"$A\"")
    expect_backup_export("${what}, ${journalName} waiting: the database")
  endforeach()
  # A file where the journals' folder belongs, in the same deep private
  # folder: the add and delete_all tell its cause whole and the path last,
  # whole or its start followed by "...", each record within 319
  # characters; nothing is stored or changed.
  fresh_with_backup("a file where the journals' folder belongs|:|")
  file(REMOVE_RECURSE "${deep}")
  file(RENAME "${WORK_DIR}/private" "${deep}")
  file(WRITE "${state}" "privateDir ${deep}/\n")
  file(WRITE "${deep}/ROOT/..journals" "")
  # The judge's hint, which names the item that proved the folder, may be
  # written by any write.
  set(listing "find \"$P\" ! -name .ROOT-proof -printf '%p %y %s %i\\n' | sort && find \"$P\" -type f ! -name .ROOT-proof -exec sha256sum {} + | sort")
  execute_process(COMMAND sh -c "${deepNames} && ${listing}" OUTPUT_VARIABLE before)
  run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/one.xml"
           put "/rootCertificates/?mode=delete_all")
  execute_process(COMMAND sh -c "${deepNames} && ${listing}" OUTPUT_VARIABLE after)
  math(EXPR cases "${cases} + 1")
  # Compared with "," for ";", as a CMake list splits at it.
  set(misplaced "ROOT holds '..journals', which is no folder of journals, move it aside ('")
  string(LENGTH "${misplaced}" lead)
  refusal_records("${out}\n${err}")
  set(recordsCount 0)
  set(recordsWrong "")
  foreach(line IN LISTS records)
    math(EXPR recordsCount "${recordsCount} + 1")
    string(LENGTH "${line}" length)
    string(FIND "${line}" "${misplaced}" at)
    set(named "")
    if(NOT at EQUAL -1)
      math(EXPR at "${at} + ${lead}")
      string(SUBSTRING "${line}" ${at} -1 named)
    endif()
    set(start "")
    if(named MATCHES "^(.+)\\.\\.\\.'\\)$")
      string(FIND "${deep}/ROOT/..journals" "${CMAKE_MATCH_1}" start)
    endif()
    if(length GREATER room OR NOT (named STREQUAL "${deep}/ROOT/..journals')" OR start EQUAL 0))
      string(APPEND recordsWrong "${length}: ${line}\n")
    endif()
  endforeach()
  if(rc EQUAL 0 OR out MATCHES "status 200" OR recordsCount LESS 2 OR recordsWrong)
    fail("a file where the journals' folder belongs, a private folder of 220 characters: writes"
         "exit ${rc}, expected each record at most ${room} characters, ending in the path or its start and \"...')\", wrong:\n${recordsWrong}\n${out}\n${err}")
  endif()
  if(NOT before STREQUAL after)
    fail("a file where the journals' folder belongs: nothing made or changed" "${before}\nnow:\n${after}")
  endif()
  file(REMOVE "${deep}/ROOT/..journals")
  expect_backup_export("a file where the journals' folder belongs: the database")
  file(REMOVE_RECURSE "${deep}")
  file(WRITE "${state}" "privateDir ${private}\n")
endif()
if(PART STREQUAL "waiting")
  end_cases()
  return()
endif()

# --- A killed change, its folder gone meanwhile --------------------------------
# A replace of r2 killed once it changed the file keeps the stored bytes in
# its journal, in ROOT/. With ROOT/ moved aside and an empty one made by
# hand in its place, the journal went with the real folder: it stays there,
# and once the real folder is back the stored bytes are in place again.
foreach(round RANGE 1 ${ROUNDS})
  fresh()
  file(WRITE "${WORK_DIR}/r2other.xml" "<rootCertificate id=\"r2\" data=\"${otherHex}\"/>")
  killed_then_empty_root("put \"/rootCertificates/mode=replace&child=[@id='r2']\" '${WORK_DIR}/r2other.xml'")
  execute_process(COMMAND sh -c "${killed}
${hostCommand} put '/rootCertificates/?mode=add' '${WORK_DIR}/one.xml' >/dev/null 2>&1
echo \"journals: $(ls \"$A/..journals\")\"
rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"
${hostCommand} get \"/rootCertificates/[@id='r2']\" 2>&1
echo \"exit $?\"
echo \"journals after: $(ls '${private}ROOT/..journals')\"
" OUTPUT_VARIABLE out)
  math(EXPR cases "${cases} + 1")
  if(NOT out MATCHES "journals: [0-9]+-[0-9]+" OR NOT out MATCHES "data=\"${rootHex}\"" OR NOT out MATCHES "exit 0"
     OR NOT out MATCHES "journals after: \n")
    fail("a killed change whose folder is replaced by an empty one (round ${round})" "${out}")
  endif()
endforeach()

# The real ROOT/ moved to another disk (a copy, then its removal) frees its
# number, which the next folder made in the private folder may bear: folders
# are made until one bears it. The kept bytes go into no such folder; once
# the real folder is back (with a number of its own) they are back in it.
fresh()
killed_then("put \"/rootCertificates/mode=replace&child=[@id='r2']\" '${WORK_DIR}/r2other.xml'" "${names}
number=$(stat -c %i \"$P/ROOT\")
cp -a \"$P/ROOT\" \"$A\" && rm -rf \"$P/ROOT\" && mkdir \"$P/ROOT\"
n=0
while [ \"$(stat -c %i \"$P/ROOT\")\" != \"$number\" ] && [ $n -lt 64 ]; do
  mv \"$P/ROOT\" \"$P/.filler-$n\" && mkdir \"$P/ROOT\"; n=$((n + 1))
done
rm -rf \"$P\"/.filler-*
[ \"$(stat -c %i \"$P/ROOT\")\" = \"$number\" ] && echo 'the number was given again' || echo 'no folder bore the number'")
execute_process(COMMAND sh -c "${killed}
${hostCommand} put '/rootCertificates/?mode=add' '${WORK_DIR}/one.xml' 2>&1 | head -1
echo \"journals: $(ls \"$A/..journals\")\"
echo \"in its place: $(ls -A \"$P/ROOT\")\"
rm -rf \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"
${hostCommand} get \"/rootCertificates/[@id='r2']\" 2>&1
echo \"exit $?\"
echo \"journals after: $(ls '${private}ROOT/..journals')\"
" OUTPUT_VARIABLE out)
math(EXPR cases "${cases} + 1")
if(out MATCHES "no folder bore the number")
  message(STATUS "no folder made in the private folder bore the freed number: the folder was told apart without it")
endif()
if(NOT out MATCHES "status 500" OR NOT out MATCHES "journals: [0-9]+-[0-9]+" OR NOT out MATCHES "in its place: \n"
   OR NOT out MATCHES "data=\"${rootHex}\"" OR NOT out MATCHES "exit 0" OR NOT out MATCHES "journals after: \n")
  fail("a killed change whose folder's number a new folder bears" "${out}")
endif()

# --- A file that no item names ------------------------------------------------
# An operator's file in ROOT/: a write under its name is refused (403)
# naming the file, which stays as it was.
fresh()
file(WRITE "${folder}/notes" "the operator's notes")
file(WRITE "${WORK_DIR}/notes.xml" "<rootCertificate id=\"notes\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/notes-merge.xml" "<rootCertificates><rootCertificate id=\"notes\" data=\"${rootHex}\"/></rootCertificates>")
file(WRITE "${WORK_DIR}/notes-server.xml" "<serverCertificate id=\"notes\" data=\"${serverHex}\" cleartextPassword=\"secret\"/>")
foreach(request "/rootCertificates/?mode=add;notes.xml" "/serverCertificates/?mode=add;notes-server.xml"
                "/rootCertificates/mode=replace&child=[@id='r3'];notes.xml" "/rootCertificates/?mode=merge_all;notes-merge.xml"
                "/importExport/?import_uri=/rootCertificates/&import_mode=merge_nooverwrite;notes-merge.xml")
  list(GET request 0 url)
  list(GET request 1 body)
  run_host(--db "${db}" --state "${state}" put "${url}" "${WORK_DIR}/${body}")
  math(EXPR cases "${cases} + 1")
  file(READ "${folder}/notes" notes)
  string(FIND "${out}${err}" "names the file '${folder}/notes', which no certificate item names" named)
  if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "403" OR named EQUAL -1 OR NOT notes STREQUAL "the operator's notes")
    fail("a write of ${url} under the name of an operator's file" "exit ${rc}:\n${out}\n${err}")
  endif()
endforeach()

# --- Files lost for good, and the operator's declaration ---------------------------
# The private folder restored without its files (none, or a new empty one)
# or an empty ROOT/ made by hand: every write, deletion and import is
# refused, telling the way out. Once the operator declares the loss with
# an empty FILES-LOST in ROOT/, the items whose files are lost
# can be deleted and a backup taken before the loss is imported: the roots
# read back whole, and the declaration stays. A declared ROOT/ moved aside
# leaves the empty one made in its place refused.
set(declaration "FILES-LOST")
# A single item's refusal is carried in a message record of 319 characters:
# the way out comes before the folder's path, so that a private folder as
# deep as a build folder in a temporary clone leaves it whole.
# (A CMake text holds no semicolon: the way out is told in its two parts.)
set(checks "check it is mounted, was not moved and is the configured one")
set(declare "if its files are lost for good, declare it with an empty ROOT/${declaration} (")
# A row's fourth field is how the import's replace_all answers (see
# keeping and deletion). Each refusal is told twice, in the answer's
# message and in its result's markup; a failed deletion of the import once
# more, in the import's result of that step: eleven then, ten otherwise.
set(lost
  "the private folder lost|rm -rf \"$P\"|the private folder is missing|${deletion}"
  "a new, empty private folder|rm -rf \"$P\" && mkdir \"$P\"|ROOT is missing|${deletion}"
  "an empty ROOT/ made by hand|rm -rf \"$P/ROOT\" && mkdir \"$P/ROOT\"|ROOT is empty while certificate items name files in it|${keeping}"
  "a declared ROOT/ moved aside, an empty one in its place|: > \"$P/ROOT/${declaration}\" && mv \"$P/ROOT\" \"$A\" && mkdir \"$P/ROOT\"|ROOT is empty while certificate items name files in it|${keeping}")
# An add, two deletions, delete_all and the import of the backup, in one run.
set(refusedWrites put "/rootCertificates/?mode=add" "${WORK_DIR}/one.xml" put "/rootCertificates/[@id='r2']"
                  put "/serverCertificates/[@id='radius-server']" put "/rootCertificates/?mode=delete_all"
                  put "${replaceAll}" "${WORK_DIR}/backup.xml")
foreach(row IN LISTS lost)
  fresh_with_backup("${row}")
  execute_process(COMMAND sh -c "${names} && ${shell}" RESULT_VARIABLE tampered)
  if(NOT tampered EQUAL 0)
    message(FATAL_ERROR "${what}: cannot run ${shell}")
  endif()
  run_host(--db "${db}" --state "${state}" ${refusedWrites})
  math(EXPR cases "${cases} + 1")
  # Each refusal tells what is wrong, then the checks, then the declaration,
  # whole before the folder's path (the import's in its steps' markup too).
  list(GET fields 3 import)
  set(toldCount 10)
  if(import STREQUAL deletion)
    set(toldCount 11)
  endif()
  string(REPLACE ";" "," told "${out}")
  string(REPLACE "${cause}, ${checks}, ${declare}" "|" told "${told}")
  string(REGEX REPLACE "[^|]" "" told "${told}")
  string(LENGTH "${told}" toldFound)
  string(FIND "${out}" "${import}" importTold)
  if(rc EQUAL 0 OR NOT toldFound EQUAL toldCount OR importTold EQUAL -1 OR out MATCHES "status 200")
    set(expected "${toldCount} tellings of 5 refusals naming [${cause}, ${checks}, ${declare}]")
    fail("${what}: writes" "exit ${rc}, expected ${expected}, found ${toldFound}, and [${import}]:\n${out}\n${err}")
  endif()
  if(what MATCHES "moved aside")
    execute_process(COMMAND sh -c "${names} && rmdir \"$P/ROOT\" && mv \"$A\" \"$P/ROOT\"")
    expect_backup_export("${what}: back in place")
    continue()
  endif()
  # The operator's declaration.
  execute_process(COMMAND sh -c "${names} && mkdir -p \"$P/ROOT\" && : > \"$P/ROOT/${declaration}\"")
  run_host(--db "${db}" --state "${state}" get /rootCertificates/ put "/rootCertificates/[@id='r2']"
           put "/serverCertificates/[@id='radius-server']" get /serverCertificates/)
  math(EXPR cases "${cases} + 1")
  string(REPLACE "'" "&apos;" missing "its certificate file '${folder}/r1' is missing")
  string(FIND "${err}" "${missing}" leftOut)
  string(REGEX MATCHALL "status 200" done "${out}")
  list(LENGTH done doneCount)
  if(NOT rc EQUAL 1 OR leftOut EQUAL -1 OR NOT doneCount EQUAL 2 OR "${out}" MATCHES "data=\"${rootHex}\""
     OR "${out}" MATCHES "id=\"radius-server\"")
    fail("${what}: declared, deletions" "exit ${rc}, expected r1 left out and both deletions done:\n${out}\n${err}")
  endif()
  run_host(--db "${db}" --state "${state}" put "${replaceAll}" "${WORK_DIR}/backup.xml" post "${export}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "data=\"${rootHex}\"" shown)
  if(NOT rc EQUAL 0 OR shown EQUAL -1 OR NOT out MATCHES "id=\"r2\"" OR NOT out MATCHES "id=\"test-root-ca\""
     OR NOT EXISTS "${folder}/r2" OR NOT EXISTS "${folder}/${declaration}")
    fail("${what}: declared, the backup imported" "exit ${rc}, expected every root back:\n${out}\n${err}")
  endif()
endforeach()

# A read held once it has the folder's lock; meanwhile the shell text
# tamper runs and a writer (its environment prefixed by writerEnv) replaces
# every root, stopping at each change it makes until let go. Sets exits to
# both exit statuses; the read's answer is in read.out, the write's in
# write.out.
macro(held_read_beside_writer tamper writerEnv)
  execute_process(COMMAND sh -c "
RADKYM_TEST_JOURNAL_HOLD='read-held:${hold}' ${hostCommand} get /rootCertificates/ >'${WORK_DIR}/read.out' 2>&1 &
reader=$!
n=0
until [ -e '${hold}' ] || [ $n -gt 1200 ]; do sleep 0.05; n=$((n + 1)); done
${tamper}
${writerEnv} RADKYM_TEST_JOURNAL_HOLD='change-made:${hold}2' ${hostCommand} \\
  put '/rootCertificates/?mode=replace_all' '${WORK_DIR}/others.xml' >'${WORK_DIR}/write.out' 2>&1 &
writer=$!
n=0
until [ -e '${hold}2' ] || ! kill -0 $writer 2>/dev/null || [ $n -gt 1200 ]; do sleep 0.05; n=$((n + 1)); done
rm -f '${hold}'
wait $reader
echo \"reader exit $?\"
while kill -0 $writer 2>/dev/null; do rm -f '${hold}2'; sleep 0.05; done
wait $writer
echo \"writer exit $?\"
" OUTPUT_VARIABLE exits)
endmacro()

# --- The journals' folder removed while a read holds the lock ---------------------
# A read stopped inside its listing; meanwhile the empty journals' folder
# is removed and a writer tries to change every root. The read, let go,
# shows the stored bytes; the writer never changed a file under it.
foreach(round RANGE 1 ${ROUNDS})
  fresh()
  set(hold "${WORK_DIR}/held")
  file(REMOVE "${hold}" "${hold}2")
  held_read_beside_writer("rm -rf '${private}ROOT/..journals'" "RADKYM_TEST_FOLDER_WAIT_MS=1500")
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
mv '${private}ROOT/..journals' '${private}ROOT/..journals-moved'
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

# --- The private folder replaced by a copy while a read holds its lock ------------
# A read stopped once it holds the folder's lock; meanwhile the private
# folder is replaced by a copy of itself, and a writer in the copy changes
# every root. The read's lock no longer orders the files under the path:
# let go, it leaves every root out naming the replaced folder (exit 1).
foreach(round RANGE 1 ${ROUNDS})
  fresh()
  set(hold "${WORK_DIR}/held")
  file(REMOVE "${hold}" "${hold}2")
  file(REMOVE_RECURSE "${WORK_DIR}/copy")
  held_read_beside_writer("cp -a '${WORK_DIR}/private' '${WORK_DIR}/copy' && mv '${WORK_DIR}/private' '${aside}' && mv '${WORK_DIR}/copy' '${WORK_DIR}/private'" "")
  file(READ "${WORK_DIR}/read.out" read)
  math(EXPR cases "${cases} + 1")
  string(REPLACE "'" "&apos;" replaced "the private folder '${private}' was moved or replaced while it was locked")
  string(FIND "${read}" "${replaced}" named)
  if(NOT exits MATCHES "reader exit 1" OR named EQUAL -1 OR read MATCHES "<rootCertificate id=\"r[123]\"")
    file(READ "${WORK_DIR}/write.out" write)
    fail("a read held while its private folder is replaced by a copy (round ${round})"
         "${exits}\nthe read:\n${read}\nthe write:\n${write}")
  endif()
endforeach()

# --- A private folder that this user cannot open ---------------------------------
# Another user's private folder, mode 0700: a write names that cause, as a
# read does, never a folder that was to be made. Run as another user only
# where this one may switch to it, and where that user can reach the host
# (a checkout below a folder of mode 0700, as mktemp -d makes, it cannot).
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(setpriv setpriv)
set(reachable 1)
if(uid STREQUAL "0" AND setpriv)
  execute_process(COMMAND "${setpriv}" --reuid=65534 --regid=65534 --clear-groups ${EMULATOR} "${HOST}" --help
                  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE reachable)
  if(NOT reachable EQUAL 0)
    message(STATUS "another user cannot run ${HOST}: its cases are left out")
  endif()
endif()
if(uid STREQUAL "0" AND setpriv AND reachable EQUAL 0)
  fresh()
  set(other "${WORK_DIR}/other")
  file(REMOVE_RECURSE "${other}")
  file(MAKE_DIRECTORY "${other}")
  file(COPY_FILE "${db}" "${other}/kym.sqlite")
  file(CHMOD "${other}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
       WORLD_READ WORLD_WRITE WORLD_EXECUTE)
  file(CHMOD "${other}/kym.sqlite" "${state}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ GROUP_WRITE WORLD_READ
       WORLD_WRITE)
  file(CHMOD "${private}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(WRITE "${other}/one.xml" "<rootCertificate id=\"r4\" data=\"${rootHex}\"/>")
  string(REPLACE "'" "&apos;" cause "the private folder '${private}' cannot be opened (Permission denied)")
  foreach(request "put;/rootCertificates/?mode=add;${other}/one.xml" "put;/rootCertificates/[@id='r2']"
                  "get;/rootCertificates/")
    list(GET request 0 verb)
    list(GET request 1 url)
    set(rest "")
    list(LENGTH request length)
    if(length GREATER 2)
      list(GET request 2 rest)
    endif()
    execute_process(COMMAND "${setpriv}" --reuid=65534 --regid=65534 --clear-groups ${EMULATOR} "${HOST}"
                            ${module_option} --db "${other}/kym.sqlite" --state "${state}" ${verb} "${url}" ${rest}
      OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${other}")
    math(EXPR cases "${cases} + 1")
    string(FIND "${out}${err}" "${cause}" named)
    if(rc EQUAL 0 OR named EQUAL -1 OR "${out}${err}" MATCHES "cannot be created")
      fail("${verb} ${url} as another user" "exit ${rc}, expected 1 naming [${cause}]:\n${out}\n${err}")
    endif()
  endforeach()
  file(CHMOD "${private}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
       WORLD_EXECUTE)
endif()

end_cases()

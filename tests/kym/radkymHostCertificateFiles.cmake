# radkym-host with the example configuration, a file database and a private
# directory of the test's own: root and server certificates share one
# folder, and every file in it (the other collection's, an operator's) comes
# back with its bytes, its mode and as the same file after a failed update
# of a whole collection, on both roads; an id never takes or removes the
# other collection's file; a put-back that the database does not store is
# told as such; and on every road, a request that the host does not keep
# (its commit fails, or the process is killed before it) leaves the files
# as the database names them once it is over; a deletion whose file change
# cannot be journaled deletes nothing.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostCertificateFiles.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

if(NOT SQLITE3)
  message(FATAL_ERROR "the sqlite3 shell is needed to compare the database's rows")
endif()

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(private "${WORK_DIR}/private/")
set(folder "${private}ROOT")
set(state "${WORK_DIR}/state.txt")
set(putBack "the collection was put back as it was, nothing was changed")
file(WRITE "${state}" "privateDir ${private}\n")
file(READ "${SOURCE_DIR}/tests/kym/data/root-ca.der" rootHex HEX)


# A fresh database of the example and its certificate folder, with an
# operator's file that no item names; the files keep modes of their own.
function(fresh db)
  file(REMOVE "${db}")
  file(REMOVE_RECURSE "${private}")
  file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${private}")
  file(WRITE "${folder}/notes" "the operator's notes")
  file(CHMOD "${folder}/notes" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
  file(CHMOD "${folder}/test-root-ca" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(CHMOD "${folder}/radius-server" PERMISSIONS OWNER_READ OWNER_WRITE)
  run_host(--db "${db}" --seed "${seed}" get /status/)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the example database cannot be made: ${err}")
  endif()
endfunction()

# Every row of the database and every entry of the folder, hidden ones
# included, with its mode, its inode and the hash of its bytes.
function(stored_image db var)
  database_rows("${db}" rows)
  file(GLOB entries LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  list(SORT entries)
  set(image "${rows}")
  foreach(entry ${entries})
    execute_process(COMMAND stat -c "%n %a %i %F" "${entry}" OUTPUT_VARIABLE line)
    string(APPEND image "${line}")
    if(NOT IS_DIRECTORY "${entry}")
      file(SHA256 "${entry}" hash)
      string(APPEND image "  ${hash}\n")
    endif()
  endforeach()
  set(${var} "${image}" PARENT_SCOPE)
endfunction()

# One case whose request must leave the database and the folder as they
# were: NAME DB RC PATTERN ARGS...
function(unchanged name db expected_rc pattern)
  stored_image("${db}" before)
  set(MATCH ON)
  expect("${name}" ${expected_rc} "${pattern}" "" --db "${db}" --state "${state}" ${ARGN})
  set(cases ${cases} PARENT_SCOPE)
  set(failures ${failures} PARENT_SCOPE)
  stored_image("${db}" after)
  if(NOT "${after}" STREQUAL "${before}")
    fail("${name}" "the stored state changed:\n[${before}]\n->\n[${after}]")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# --- A failed replace_all puts every file back, whoever names it ------------------
set(db "${WORK_DIR}/kym.sqlite")
fresh("${db}")
file(WRITE "${WORK_DIR}/server-id.xml"
  "<rootCertificates><rootCertificate id=\"test-root-ca\" data=\"${rootHex}\"/><rootCertificate id=\"radius-server\" data=\"${rootHex}\"/></rootCertificates>")
file(WRITE "${WORK_DIR}/operator-file.xml"
  "<rootCertificates><rootCertificate id=\"notes\" data=\"${rootHex}\"/><rootCertificate id=\"new\" data=\"${rootHex}\"/><rootCertificate id=\"bad\" data=\"zz\"/></rootCertificates>")
foreach(body server-id operator-file)
  unchanged("the provider's replace_all of a body naming the ${body}" "${db}" 1
    "^status 403\n.*replace_all into /rootCertificates/ failed at the writes \\(the records? [^)]* (was|were) refused\\): ${putBack}\n"
    put "/rootCertificates/?mode=replace_all" "${WORK_DIR}/${body}.xml")
  unchanged("the import's replace_all of a body naming the ${body}" "${db}" 1
    "^status 403\n.*replace_all into /rootCertificates/ failed at the import \\(the target refused a step of the import\\): ${putBack}\n"
    put "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all" "${WORK_DIR}/${body}.xml")
endforeach()

# --- A certificate that no read could show is not stored ----------------------------
# The example root with a NUL in the common names ("Te\0t"): every road that
# writes it refuses it as the request's fault, and nothing changes.
string(REPLACE "54657374" "54650074" nulNameHex "${rootHex}")
file(WRITE "${WORK_DIR}/nul-name.xml" "<rootCertificate id=\"nul-name\" data=\"${nulNameHex}\"/>")
file(WRITE "${WORK_DIR}/nul-names.xml"
  "<rootCertificates><rootCertificate id=\"test-root-ca\" data=\"${rootHex}\"/><rootCertificate id=\"nul-name\" data=\"${nulNameHex}\"/></rootCertificates>")
file(WRITE "${WORK_DIR}/nul-merge.xml" "<rootCertificates><rootCertificate id=\"nul-name\" data=\"${nulNameHex}\"/></rootCertificates>")
set(nameRefused "a common name or the friendly name of the certificate is no text that an answer can carry: nothing is stored!")
unchanged("a root whose common name holds a NUL, added" "${db}" 1
  "^status 400\n.*${nameRefused}" put "/rootCertificates/?mode=add" "${WORK_DIR}/nul-name.xml")
unchanged("a root whose common name holds a NUL, by replace_all" "${db}" 1
  "^status 400\n.*${nameRefused}.*${putBack}\n" put "/rootCertificates/?mode=replace_all" "${WORK_DIR}/nul-names.xml")
unchanged("a root whose common name holds a NUL, by the import's replace_all" "${db}" 1
  "^status 400\n.*${putBack}\n" put "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all"
  "${WORK_DIR}/nul-names.xml")
foreach(mode merge_all merge_nooverwrite)
  unchanged("a root whose common name holds a NUL, by ${mode}" "${db}" 1
    "^status 400\n.*${nameRefused}.*the record 'nul-name' was refused. no record was stored" put "/rootCertificates/?mode=${mode}" "${WORK_DIR}/nul-merge.xml")
endforeach()
# A server certificate whose friendly name holds a NUL ("radius\0nul").
file(READ "${SOURCE_DIR}/tests/kym/data/server-nul-alias.p12" nulAliasHex HEX)
file(WRITE "${WORK_DIR}/nul-alias.xml"
  "<serverCertificate id=\"nul-alias\" data=\"${nulAliasHex}\" cleartextPassword=\"secret\"/>")
unchanged("a server certificate whose friendly name holds a NUL, added" "${db}" 1
  "^status 400\n.*${nameRefused}" put "/serverCertificates/?mode=add" "${WORK_DIR}/nul-alias.xml")
# What was stored before is still read and exported whole.
run_host(--db "${db}" --state "${state}" post "/importExport/?export_uri=/rootCertificates/&export_mode=all")
math(EXPR cases "${cases} + 1")
if(NOT rc EQUAL 0)
  fail("the roots export after the refusals" "exit code ${rc}:\n${out}\n${err}")
endif()

# --- Any plain file name is an id --------------------------------------------------
# Names a journal once took for its own, stored with the example's bytes and
# rewritten with others by a replace_all that fails: each comes back, the
# same file.
file(READ "${SOURCE_DIR}/platform/host/example-private/ROOT/test-root-ca" exampleHex HEX)
set(journalNames "<rootCertificate id=\"test-root-ca\" data=\"${exampleHex}\"/>")
foreach(id .new-x .old-x .back-x .journal-x)
  file(WRITE "${WORK_DIR}/id.xml" "<rootCertificate id=\"${id}\" data=\"${exampleHex}\"/>")
  set(MATCH ON)
  expect("a root certificate called ${id}" 0 "^status 200\n" "" --db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/id.xml")
  unset(MATCH)
  string(APPEND journalNames "<rootCertificate id=\"${id}\" data=\"${rootHex}\"/>")
endforeach()
file(WRITE "${WORK_DIR}/journal-names.xml" "<rootCertificates>${journalNames}<rootCertificate id=\"bad\" data=\"zz\"/></rootCertificates>")
unchanged("the provider's replace_all of ids a journal once took" "${db}" 1
  "^status 403\n.*${putBack}\n" put "/rootCertificates/?mode=replace_all" "${WORK_DIR}/journal-names.xml")
unchanged("the import's replace_all of ids a journal once took" "${db}" 1
  "^status 403\n.*${putBack}\n" put "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all"
  "${WORK_DIR}/journal-names.xml")

# --- An id never takes the other collection's file --------------------------------
file(WRITE "${WORK_DIR}/add-server-id.xml" "<rootCertificate id=\"radius-server\" data=\"${rootHex}\"/>")
unchanged("a root certificate added under the server certificate's id" "${db}" 1
  "^status 403\n\nCertificate id 'radius-server' names the file of an item of /serverCertificates/!\n"
  put "/rootCertificates/?mode=add" "${WORK_DIR}/add-server-id.xml")

# A root item under the server certificate's id, as an older version could
# store it: the root collection's replace_all drops it, not the server's file.
sqlite_run("${db}" "INSERT INTO item(db, name) VALUES(CAST('Root-Certificates' AS BLOB), CAST('radius-server' AS BLOB));")
file(SHA256 "${folder}/radius-server" serverHash)
file(WRITE "${WORK_DIR}/only-ca.xml"
  "<rootCertificates><rootCertificate id=\"test-root-ca\" description=\"RadKym Test Root CA\" data=\"${rootHex}\"/></rootCertificates>")
set(MATCH ON)
expect("a root replace_all that drops an id the server certificate shares" 0 "^status 200\n" ""
  --db "${db}" --state "${state}" put "/rootCertificates/?mode=replace_all" "${WORK_DIR}/only-ca.xml")
unset(MATCH)
if(NOT EXISTS "${folder}/radius-server")
  fail("a root replace_all that drops an id the server certificate shares" "the server's file is gone")
else()
  file(SHA256 "${folder}/radius-server" after)
  if(NOT after STREQUAL serverHash)
    fail("a root replace_all that drops an id the server certificate shares" "the server's file changed")
  endif()
endif()

# --- A put-back that the database does not store ----------------------------------
# From here on the host answers every property write OK and stores none: the
# item "old", deleted by the update, comes back without its description.
set(ddb "${WORK_DIR}/drop.sqlite")
fresh("${ddb}")
file(WRITE "${WORK_DIR}/old.xml" "<rootCertificate id=\"old\" description=\"the old one\" data=\"${rootHex}\"/>")
run_host(--db "${ddb}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/old.xml")
file(WRITE "${WORK_DIR}/refused-ca.xml" "<rootCertificates><rootCertificate id=\"test-root-ca\" data=\"zz\"/></rootCertificates>")
set(ENV{RADKYM_HOST_TEST_DROP_SETS} 0)
set(MATCH ON)
expect("a put-back whose writes the database does not store" 1
  "^status 500\n.*replace_all into /rootCertificates/ failed at the writes \\(the record 'test-root-ca' was refused\\): the collection could not be put back whole \\(after putting back, the item 'old' of Root-Certificates is not as it was kept\\)\n"
  "" --db "${ddb}" --state "${state}" put "/rootCertificates/?mode=replace_all" "${WORK_DIR}/refused-ca.xml")
unset(MATCH)
unset(ENV{RADKYM_HOST_TEST_DROP_SETS})

# --- A request that the host does not keep ----------------------------------------
# Every road that changes certificate files, ended after the library's
# request and before the host keeps it: by a commit that fails (the stop of
# the same process settles the files) and by a kill (the next start does).
# The database is as it was, and so is every file of the folder, the same
# file with its mode; no journal stays.
file(READ "${SOURCE_DIR}/tests/kym/data/server-modern.p12" serverHex HEX)
set(rdb "${WORK_DIR}/ended.sqlite")
file(WRITE "${WORK_DIR}/add.xml" "<rootCertificate id=\"fresh\" description=\"new\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/replace.xml" "<rootCertificate id=\"test-root-ca\" description=\"replaced\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/renamed.xml" "<rootCertificate id=\"renamed\" description=\"moved\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/two.xml"
  "<rootCertificates><rootCertificate id=\"test-root-ca\" description=\"merged\" data=\"${rootHex}\"/><rootCertificate id=\"fresh\" data=\"${rootHex}\"/><rootCertificate id=\".journal-x\" data=\"${rootHex}\"/></rootCertificates>")
file(WRITE "${WORK_DIR}/fresh-only.xml" "<rootCertificates><rootCertificate id=\"fresh\" data=\"${rootHex}\"/></rootCertificates>")
file(WRITE "${WORK_DIR}/empty.xml" "<rootCertificates/>")
file(WRITE "${WORK_DIR}/empty-servers.xml" "<serverCertificates/>")
file(WRITE "${WORK_DIR}/server.xml"
  "<serverCertificate id=\"radius-server\" data=\"${serverHex}\" cleartextPassword=\"secret\"/>")
set(roads
  "add|/rootCertificates/?mode=add|add.xml"
  "replace|/rootCertificates/mode=replace&child=[@id='test-root-ca']|replace.xml"
  "replace under a new id|/rootCertificates/mode=replace&child=[@id='test-root-ca']|renamed.xml"
  "merge_all|/rootCertificates/?mode=merge_all|two.xml"
  "merge_nooverwrite|/rootCertificates/?mode=merge_nooverwrite|fresh-only.xml"
  "delete|/rootCertificates/[@id='test-root-ca']|"
  "delete_all|/rootCertificates/?mode=delete_all|"
  "an empty replace_all|/rootCertificates/?mode=replace_all|empty.xml"
  "replace_all|/rootCertificates/?mode=replace_all|two.xml"
  "the import's replace_all|/importExport/?import_uri=/rootCertificates/&import_mode=replace_all|two.xml"
  "the import's merge_all|/importExport/?import_uri=/rootCertificates/&import_mode=merge_all|two.xml"
  "the import's empty replace_all|/importExport/?import_uri=/serverCertificates/&import_mode=replace_all|empty-servers.xml"
  "a server certificate replaced|/serverCertificates/mode=replace&child=[@id='radius-server']|server.xml"
  "the server certificates deleted|/serverCertificates/?mode=delete_all|")
# The suite runs one road of each kind (a single write and deletion, a
# whole collection on each road, the server certificates); ALL_ROADS runs
# them all (bench/certificate_host_roads.sh).
if(NOT ALL_ROADS)
  list(FILTER roads INCLUDE REGEX "^(replace|delete|delete_all|replace_all|the import's replace_all|a server certificate replaced)[|]")
endif()
foreach(road ${roads})
  string(REPLACE "|" ";" fields "${road}")
  list(GET fields 0 name)
  list(GET fields 1 url)
  list(GET fields 2 body)
  set(bodyArgs)
  if(body)
    set(bodyArgs "${WORK_DIR}/${body}")
  endif()
  foreach(ending fail kill)
    set(case "${name}, ended by '${ending}' before the host kept it")
    fresh("${rdb}")
    stored_image("${rdb}" before)
    set(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT} ${ending})
    run_host(--db "${rdb}" --state "${state}" put "${url}" ${bodyArgs})
    unset(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT})
    if(ending STREQUAL "kill")
      run_host(--db "${rdb}" --state "${state}" get /status/)
    endif()
    stored_image("${rdb}" after)
    math(EXPR cases "${cases} + 1")
    file(GLOB journals "${private}ROOT/..journals/*")
    if(NOT "${after}" STREQUAL "${before}")
      fail("${case}" "the stored state changed:\n[${before}]\n->\n[${after}]")
    elseif(journals)
      fail("${case}" "a journal stayed: ${journals}")
    endif()
  endforeach()
endforeach()

# --- A killed request's journal against later writers ------------------------------
# A merge killed before the host kept it; meanwhile the operator copies a
# file in under one of its names; then other requests rewrite one of its
# certificates and add a server certificate, and the module starts again.
# The later files stay: each goes with what the database holds now.
fresh("${rdb}")
set(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT} kill)
run_host(--db "${rdb}" --state "${state}" put "/rootCertificates/?mode=merge_all" "${WORK_DIR}/two.xml")
unset(ENV{RADKYM_HOST_TEST_END_BEFORE_COMMIT})
file(WRITE "${folder}/fresh" "the operator's copy")
file(WRITE "${WORK_DIR}/later.xml" "<rootCertificate id=\"test-root-ca\" description=\"later\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/later-server.xml"
  "<serverCertificate id=\"later-server\" data=\"${serverHex}\" cleartextPassword=\"secret\"/>")
run_host(--db "${rdb}" --state "${state}" put "/rootCertificates/mode=replace&child=[@id='test-root-ca']" "${WORK_DIR}/later.xml")
set(laterRc ${rc})
run_host(--db "${rdb}" --state "${state}" put "/serverCertificates/?mode=add" "${WORK_DIR}/later-server.xml")
math(EXPR laterRc "${laterRc} + ${rc}")
set(MATCH ON)
expect("a later writer's certificate, read at the next start" 0
  "description=\"later\" data=\"${rootHex}\""
  "" --db "${rdb}" --state "${state}" get "/rootCertificates/[@id='test-root-ca']")
unset(MATCH)
math(EXPR cases "${cases} + 1")
file(READ "${folder}/test-root-ca" laterHex HEX)
file(READ "${folder}/later-server" laterServerHex HEX)
file(READ "${folder}/fresh" operatorCopy)
file(GLOB journals "${private}ROOT/..journals/*")
if(NOT laterRc EQUAL 0 OR NOT laterHex STREQUAL rootHex OR NOT laterServerHex STREQUAL serverHex
   OR NOT operatorCopy STREQUAL "the operator's copy" OR EXISTS "${folder}/.journal-x" OR journals)
  fail("a killed request's journal against later writers"
    "exit codes ${laterRc}; the later files, the operator's copy or the dead request's absence did not hold: ${journals}")
endif()

# --- What only looks like a journal is left alone ----------------------------------
# An operator's folders named like journals in the certificate folder, and in
# the journals' folder a journal whose record names a file outside, one that
# is a link and one of another version: a start and a certificate update
# touch none of them, nor the file beside the certificate folder.
fresh("${rdb}")
file(WRITE "${private}outside" "beside the folder")
file(MAKE_DIRECTORY "${folder}/.journal-backup/files" "${folder}/.journal-x" "${WORK_DIR}/elsewhere")
file(WRITE "${folder}/.journal-backup/files/test-root-ca" "kept")
file(WRITE "${folder}/.journal-x/record" "../outside")
file(WRITE "${WORK_DIR}/elsewhere/keep" "not a journal's")
set(area "${private}ROOT/..journals")
file(MAKE_DIRECTORY "${area}/1-1" "${area}/1-2")
file(WRITE "${area}/1-1/lock" "")
file(WRITE "${area}/1-1/record" "radkym-certificate-journal 1 0000000000000000\nE 1 2e2e2f6f757473696465 - - - 0 - 0000000000000000\n")
file(WRITE "${area}/1-2/lock" "")
file(WRITE "${area}/1-2/record" "radkym-certificate-journal 2 0000000000000000\n")
file(CREATE_LINK "${WORK_DIR}/elsewhere" "${area}/1-3" SYMBOLIC)
execute_process(COMMAND find "${private}" "${WORK_DIR}/elsewhere" -path "${folder}/test-root-ca" -prune -o -printf "%p %i %m %s\n"
  OUTPUT_VARIABLE lookalikes)
run_host(--db "${rdb}" --state "${state}" put "/rootCertificates/mode=replace&child=[@id='test-root-ca']" "${WORK_DIR}/replace.xml")
set(updateRc ${rc})
execute_process(COMMAND find "${private}" "${WORK_DIR}/elsewhere" -path "${folder}/test-root-ca" -prune -o -printf "%p %i %m %s\n"
  OUTPUT_VARIABLE after)
math(EXPR cases "${cases} + 1")
if(NOT updateRc EQUAL 0 OR NOT after STREQUAL lookalikes)
  fail("what only looks like a journal" "exit code ${updateRc}; the folders changed:\n[${lookalikes}]\n->\n[${after}]\n${err}")
endif()

# --- A rewrite keeps the file's mode ------------------------------------------------
# test-root-ca has mode 0644: rewritten on the provider's own URL and by the
# import's replace_all, which deletes it before it writes it again.
foreach(url "/rootCertificates/mode=replace&child=[@id='test-root-ca']"
            "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all")
  fresh("${rdb}")
  set(body "${WORK_DIR}/replace.xml")
  if(url MATCHES "import")
    file(WRITE "${WORK_DIR}/replace-all.xml" "<rootCertificates><rootCertificate id=\"test-root-ca\" data=\"${rootHex}\"/></rootCertificates>")
    set(body "${WORK_DIR}/replace-all.xml")
  endif()
  run_host(--db "${rdb}" --state "${state}" put "${url}" "${body}")
  execute_process(COMMAND stat -c %a "${folder}/test-root-ca" OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(READ "${folder}/test-root-ca" nowHex HEX)
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 0 OR NOT mode STREQUAL "644" OR NOT nowHex STREQUAL rootHex)
    fail("a rewrite through ${url} keeps the mode" "exit code ${rc}, mode ${mode}, expected 644 with the new bytes:\n${out}\n${err}")
  endif()
endforeach()

# --- A deletion whose file change cannot be journaled deletes nothing ---------------
# The journals' folder is a file or a link, or the certificate folder is a
# link: a single deletion and delete_all answer 500 and keep every item with
# its file.
set(elsewhere "${WORK_DIR}/elsewhere")
foreach(odd journals-file journals-link root-link)
  fresh("${db}")
  file(REMOVE_RECURSE "${elsewhere}")
  file(MAKE_DIRECTORY "${elsewhere}")
  if(odd STREQUAL "journals-file")
    file(WRITE "${private}ROOT/..journals" "")
  elseif(odd STREQUAL "journals-link")
    file(CREATE_LINK "${elsewhere}" "${private}ROOT/..journals" SYMBOLIC)
  else()
    file(RENAME "${folder}" "${elsewhere}/ROOT")
    file(CREATE_LINK "${elsewhere}/ROOT" "${folder}" SYMBOLIC)
  endif()
  unchanged("a deletion under a ${odd}" "${db}" 1 "^status 500\n" put "/rootCertificates/[@id='test-root-ca']")
  unchanged("delete_all under a ${odd}" "${db}" 1 "^status 500\n" put "/rootCertificates/?mode=delete_all")
endforeach()

# --- An item that an earlier version stored under ".journals" ---------------------
# Until the version before, ".journals" was an id like any other: such an
# item's file stands under that name in ROOT/. The journals lie elsewhere:
# the item reads and exports with its bytes, a root added beside it is
# stored, and each deletion road takes the item with its file.
file(WRITE "${WORK_DIR}/laid.xml" "<rootCertificate id=\"laid\" data=\"${rootHex}\"/>")
file(WRITE "${WORK_DIR}/beside.xml" "<rootCertificate id=\"beside\" data=\"${rootHex}\"/>")
foreach(deletion "/rootCertificates/[@id='.journals']" "/rootCertificates/?mode=delete_all")
  fresh("${db}")
  run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/laid.xml")
  sqlite_run("${db}" "UPDATE item SET name = CAST('.journals' AS BLOB) WHERE db = CAST('Root-Certificates' AS BLOB) AND name = CAST('laid' AS BLOB);")
  file(RENAME "${folder}/laid" "${folder}/.journals")
  set(MATCH ON)
  expect("an earlier item under .journals, listed" 0 "id=\".journals\" description=\"\" data=\"${rootHex}\"" ""
    --db "${db}" --state "${state}" get /rootCertificates/)
  expect("an earlier item under .journals, exported" 0 "id=\".journals\" description=\"\" data=\"${rootHex}\"" ""
    --db "${db}" --state "${state}" post "/importExport/?export_uri=/rootCertificates/&export_mode=all")
  expect("a root added beside an earlier item under .journals" 0 "^status 200\n" ""
    --db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${WORK_DIR}/beside.xml")
  expect("an earlier item under .journals, taken by ${deletion}" 0 "^status 200\n" ""
    --db "${db}" --state "${state}" put "${deletion}")
  unset(MATCH)
  database_rows("${db}" rows)
  math(EXPR cases "${cases} + 1")
  set(besideGone FALSE)
  if(deletion MATCHES "@id" AND NOT EXISTS "${folder}/beside")
    set(besideGone TRUE)
  endif()
  if(EXISTS "${folder}/.journals" OR rows MATCHES "2E6A6F75726E616C73" OR besideGone)
    fail("an earlier item under .journals, taken by ${deletion}" "its item or its file stayed, or the root beside it went:\n${rows}")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} certificate file cases failed")
endif()
message(STATUS "${cases} certificate file cases passed")

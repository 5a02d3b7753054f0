# radkym-host with the example configuration, a file database and a private
# directory of the test's own: root and server certificates share one
# folder, and every file in it (the other collection's, an operator's) comes
# back with its bytes, its mode and as the same file after a failed update
# of a whole collection, on both roads; an id never takes or removes the
# other collection's file; a put-back that the database does not store is
# told as such; and the next start puts back what a killed update left.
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

function(fail name text)
  message(SEND_ERROR "case '${name}' failed: ${text}")
  math(EXPR f "${failures} + 1")
  set(failures ${f} PARENT_SCOPE)
endfunction()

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
    "^status 403\n.*replace_all into /rootCertificates/ failed at the writes \\(the record [^)]* was refused\\): ${putBack}\n"
    put "/rootCertificates/?mode=replace_all" "${WORK_DIR}/${body}.xml")
  unchanged("the import's replace_all of a body naming the ${body}" "${db}" 1
    "^status 500\n.*replace_all into /rootCertificates/ failed at the import \\(the target refused a step of the import\\): ${putBack}\n"
    put "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all" "${WORK_DIR}/${body}.xml")
endforeach()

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

# --- The next start settles what a killed update left -----------------------------
# A journal as a killed replace_all leaves it: a second link to every file as
# it was, beside a file it rewrote, one it removed and one it added, and its
# process's temporary files.
set(kdb "${WORK_DIR}/killed.sqlite")
fresh("${kdb}")
stored_image("${kdb}" beforeKill)
set(journal "${folder}/.journal-999999-1")
file(MAKE_DIRECTORY "${journal}/files")
foreach(name notes radius-server test-root-ca)
  file(CREATE_LINK "${folder}/${name}" "${journal}/files/${name}")
endforeach()
file(TOUCH "${journal}/lock")
file(WRITE "${journal}/complete" "Root-Certificates\n")
file(REMOVE "${folder}/test-root-ca" "${folder}/notes")
file(WRITE "${folder}/test-root-ca" "the body's bytes")
file(WRITE "${folder}/added" "a certificate the database does not name")
file(WRITE "${folder}/.new-999999-7" "new bytes that never took a name")
file(CREATE_LINK "${journal}/files/radius-server" "${folder}/.old-999999-8")
foreach(request "get;/status/" "get;/rootCertificates/")
  run_host(--db "${kdb}" --state "${state}" ${request})
  stored_image("${kdb}" afterStart)
  math(EXPR cases "${cases} + 1")
  if(NOT "${afterStart}" STREQUAL "${beforeKill}")
    fail("a start after a killed update (${request})" "the files are not as before it:\n[${beforeKill}]\n->\n[${afterStart}]")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} certificate file cases failed")
endif()
message(STATUS "${cases} certificate file cases passed")

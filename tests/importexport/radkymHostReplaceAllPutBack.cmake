# End-to-end test of what a replace_all that fails puts back, through
# radkym-host on file databases of the example configuration: a deletion
# that the database refuses is answered as such, every row and certificate
# file stays as it was byte for byte, a collection that could not be put
# back is refused before anything is deleted, and a put-back that cannot
# store an item names it.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostReplaceAllPutBack.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")

# --- A deletion that the configuration database refuses ----------------------------
# On a file database that refuses to delete the profile "guests" (a trigger
# of the database file), no road answers a deletion as done: the item stays,
# the answer says so, and a replace_all leaves the collection as it was. An
# import without a body deletes nothing and says so. Needs the sqlite3 shell
# to add the trigger.
if(SQLITE3)
  set(kdb "${WORK_DIR}/keeps-guests.sqlite")
  run_host(--db "${kdb}" --seed "${seed}" get /status/)
  sqlite_run("${kdb}"
    "CREATE TRIGGER keep_guests BEFORE DELETE ON item WHEN CAST(old.name AS TEXT) = 'guests' BEGIN SELECT RAISE(ABORT, 'kept'); END;")
  run_host(--db "${kdb}" get /profiles/)
  set(profilesBefore "${out}")
  set(MATCH ON)
  expect("delete_one that the database refuses" 1
    "^status 500\n\nThe configuration database refused to delete the item; it is kept.\n"
    "refused to delete 'guests'" --db "${kdb}" put "/profiles/profile[@id='guests']")
  expect("replace_all whose deletion the database refuses" 1
    "^status 500\n.*replace_all into /profiles/ failed at the deletion \\(the target refused a step of the import\\): the collection was put back as it was, nothing was changed\n"
    "0x80004005 (E_FAIL)" --db "${kdb}"
    put "/importExport/?import_uri=/profiles/&import_mode=replace_all" "${SOURCE_DIR}/platform/host/data/examples/profiles-import.xml")
  expect("an import without a body" 1
    "^status 400\n\nimport into /profiles/ refused \\(an import needs a body: it neither imports nor deletes anything without one\\): nothing was changed\n"
    "0x80004005 (E_FAIL)" --db "${kdb}" put "/importExport/?import_uri=/profiles/&import_mode=merge_all")
  unset(MATCH)
  expect("the profiles after the refused deletions" 0 "${profilesBefore}" "" --db "${kdb}" get /profiles/)
else()
  message(STATUS "no sqlite3 shell: the cases of a refused deletion are left out")
endif()

# --- Put back as stored ------------------------------------------------------------
# On a file database of the example configuration with what no mapping shows
# (properties of no mapping, texts with their final NUL, a user without a
# password, a client without an address, a long text, a client inside
# another's block) and the example's certificate files: every update of a
# whole collection that fails leaves every row of the database and every
# certificate file as it was, byte for byte; an import URI that names no
# collection, and a record without an id, are refused before anything is
# changed. Needs the sqlite3 shell to read every row.
if(SQLITE3)
  set(pbdb "${WORK_DIR}/put-back.sqlite")
  set(pbseed "${WORK_DIR}/put-back-seed.txt")
  file(READ "${seed}" pbSeedText)
  string(REPEAT "n" 600 longText)
  file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${WORK_DIR}/pb-private")
  set(pbstate "${WORK_DIR}/pb-state.txt")
  file(WRITE "${pbstate}" "privateDir ${WORK_DIR}/pb-private/\n")

  # Every row of the database and every file of the certificate folder.
  function(stored_image var)
    database_rows("${pbdb}" rows)
    if(rows STREQUAL "")
      message(FATAL_ERROR "the rows of ${pbdb} cannot be read")
    endif()
    folder_image("${WORK_DIR}/pb-private/ROOT" files)
    set(${var} "${rows}${files}" PARENT_SCOPE)
  endfunction()

  # One case: the answer matches, and nothing stored has changed.
  function(stored_unchanged name expected_rc expected_out)
    stored_image(before)
    set(MATCH ON)
    expect("${name}" ${expected_rc} "${expected_out}" "" --db "${pbdb}" --state "${pbstate}" ${ARGN})
    stored_image(after)
    if(NOT after STREQUAL before)
      message(SEND_ERROR "case '${name}': the stored collection changed:\n[${before}]\n->\n[${after}]")
      math(EXPR failures "${failures} + 1")
    endif()
    set(cases ${cases} PARENT_SCOPE)
    set(failures ${failures} PARENT_SCOPE)
  endfunction()

  set(putBack "the collection was put back as it was, nothing was changed")
  set(scratch "abcdefghijklmnopqrstuvwxyz")

  # A database of the example configuration and the row's own seed lines.
  function(fresh_db lines)
    file(REMOVE "${pbdb}")
    file(WRITE "${pbseed}" "${pbSeedText}\n${lines}\n")
    run_host(--db "${pbdb}" --seed "${pbseed}" get /status/)
  endfunction()

  # One row a case: its seed lines, the collection and its item element;
  # the body is a new record and one that the provider refuses.
  file(WRITE "${WORK_DIR}/pb-clients-not-an-ip.xml" [[<clients><client id="c1" ipAddress="not-an-ip"/></clients>]])
  set(rows
    "properties that no mapping shows|prop Profiles dial-in Custom-Note string \"kept by the server\"|profiles|profile"
    "properties that no mapping shows|prop Clients nas-1 Vendor-Flags uint32 7|clients|client"
    "properties that no mapping shows|prop Users carol Foo-Unknown-Attr hex 01000000010004001100020000|users|user"
    "texts with their final NUL|prop Profiles nul Description stringz \"ends with a NUL\"|profiles|profile"
    "a user without a password|prop Users carol Description string \"no password\"|users|user"
    "a client without an address|prop Clients bare Description stringz \"no address\"|clients|client"
    "a text of 600 bytes|prop Profiles long-note Description stringz ${longText}|profiles|profile"
    "a client inside another's block|prop Clients inside IP-Address ipaddr 192.0.2.11|clients|client"
    "a tunnel|prop Tunnels lab Custom-Note string \"kept\"|tunnels|tunnel"
    "an administrator|prop Administrators auditor Custom-Note string \"kept\"|administrators|administrator")
  foreach(row ${rows})
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 name)
    list(GET row 1 line)
    list(GET row 2 outer)
    list(GET row 3 inner)
    fresh_db("${line}")
    set(body "${WORK_DIR}/pb-${outer}.xml")
    file(WRITE "${body}" "<${outer}><${inner} id=\"new-one\"/><${inner} id=\"${scratch}\"/></${outer}>")
    if(outer STREQUAL "clients")
      set(body "${WORK_DIR}/pb-clients-not-an-ip.xml")
    endif()
    stored_unchanged("replace_all of ${outer}: ${name}" 1
      "^status 403\n.*replace_all into /${outer}/ failed at the import \\(the target refused a step of the import\\): ${putBack}\n"
      put "/importExport/?import_uri=/${outer}/&import_mode=replace_all" "${body}")
  endforeach()
  fresh_db("prop Clients nas-1 Vendor-Flags uint32 7\nprop Root-Certificates test-root-ca Custom-Note string \"kept\"\nprop ++Server-Certificates radius-server Custom-Note string \"kept\"")

  # The provider's own replacement, refused after the first record is in.
  file(WRITE "${WORK_DIR}/pb-late.xml"
    [[<clients><client id="late-ok" ipAddress="192.0.2.200"/><client id="c1" ipAddress="not-an-ip"/></clients>]])
  stored_unchanged("the provider's own replace_all failing late" 1
    "^status 403\n.*replace_all into /clients/ failed at the writes \\(the record 'c1' was refused\\): ${putBack}\n"
    put "/clients/?mode=replace_all" "${WORK_DIR}/pb-late.xml")

  # Import URIs that name no collection of a configuration-database provider.
  foreach(mode replace_all merge_all merge_nooverwrite)
    foreach(uri /users/brief /clients/brief /profiles/brief /raw "/users[@id='carol']" /sessions/)
      string(REPLACE "[" "\\[" named "${uri}")
      stored_unchanged("${mode} into ${uri}" 1
        "^status 400\n\nimport into ${named} refused \\(the import URI names no collection of a configuration-database provider\\): nothing was changed\n"
        put "/importExport/?import_uri=${uri}&import_mode=${mode}" "${WORK_DIR}/pb-users.xml")
    endforeach()
  endforeach()

  # A record without an id, by import and by the provider's own modes.
  file(WRITE "${WORK_DIR}/pb-no-id.xml" [[<profiles><profile description="staff"/></profiles>]])
  foreach(mode replace_all merge_all merge_nooverwrite)
    set(refusal "import into /profiles/ refused")
    if(mode STREQUAL "replace_all")
      set(refusal "replace_all into /profiles/ refused at the check of the body")
    endif()
    stored_unchanged("import ${mode} of a record without an id" 1
      "^status 400\n\n${refusal} \\(the record 1 of the body, <profile>, has no id\\): nothing was changed\n"
      put "/importExport/?import_uri=/profiles/&import_mode=${mode}" "${WORK_DIR}/pb-no-id.xml")
    stored_unchanged("the provider's ${mode} of a record without an id" 1
      "^status 400\n\nthe record 1 of the body, <profile>, has no id: nothing was stored or deleted\n"
      put "/profiles/?mode=${mode}" "${WORK_DIR}/pb-no-id.xml")
  endforeach()

  # Certificates: the files stay as they were, also where the folder cannot
  # be written.
  foreach(pair serverCertificates:serverCertificate rootCertificates:rootCertificate)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 outer)
    list(GET pair 1 inner)
    run_host(--db "${pbdb}" --state "${pbstate}" post "/importExport/?export_uri=/${outer}/&export_mode=all")
    string(REPLACE "</${outer}>" "<${inner} id=\"${scratch}\"/></${outer}>" refusedBody "${out}")
    file(WRITE "${WORK_DIR}/pb-own-${outer}.xml" "${refusedBody}")
    stored_unchanged("replace_all of ${outer} with one refused record" 1
      "^status 403\n.*replace_all into /${outer}/ failed at the import \\(the target refused a step of the import\\): ${putBack}\n"
      put "/importExport/?import_uri=/${outer}/&import_mode=replace_all" "${WORK_DIR}/pb-own-${outer}.xml")
  endforeach()
  find_program(CHATTR chattr)
  if(CHATTR)
    execute_process(COMMAND "${CHATTR}" +i "${WORK_DIR}/pb-private/ROOT" RESULT_VARIABLE locked ERROR_QUIET)
  endif()
  if(CHATTR AND locked EQUAL 0)
    # A root certificate of its own bytes under a new id: no journal can be
    # made in a folder that cannot be written, so the import is refused
    # before anything is deleted.
    file(READ "${WORK_DIR}/pb-own-rootCertificates.xml" rootBody)
    string(REPLACE "id=\"test-root-ca\"" "id=\"another-ca\"" rootBody "${rootBody}")
    string(REPLACE "<rootCertificate id=\"${scratch}\"/>" "" rootBody "${rootBody}")
    file(WRITE "${WORK_DIR}/pb-locked.xml" "${rootBody}")
    stored_unchanged("replace_all of root certificates where the folder cannot be written" 1
      "^status 500\n.*replace_all into /rootCertificates/ refused at keeping the collection \\(the journals' folder ROOT/\\.\\.journals cannot be made \\([^)]*\\) \\('[^']*ROOT/\\.\\.journals'\\)\\): nothing was changed\n"
      put "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all" "${WORK_DIR}/pb-locked.xml")
    execute_process(COMMAND "${CHATTR}" -i "${WORK_DIR}/pb-private/ROOT")
  else()
    message(STATUS "the certificate folder cannot be made unwritable: that case is left out")
  endif()
endif()

# --- A collection that could not be put back is refused as it is ---------------------
# A proxy with a property of no name, as another writer of the database may
# leave it (the seed loader refuses one): the put-back could not store it
# again, so a replace_all on either road is refused before anything is
# deleted, naming it, and every row stays as it was. Needs the sqlite3 shell.
file(WRITE "${WORK_DIR}/one-proxy.xml" [[<proxies><proxy id="fresh" description="new"/></proxies>]])
if(SQLITE3)
  set(odb "${WORK_DIR}/odd-proxy.sqlite")
  run_host(--db "${odb}" --seed "${seed}" get /status/)
  sqlite_run("${odb}"
    "INSERT INTO property (item, name, value) SELECT id, CAST('' AS BLOB), CAST('odd' AS BLOB) FROM item WHERE db = CAST('Proxies' AS BLOB) AND name = CAST('proxy-1' AS BLOB);")
  database_rows("${odb}" oddBefore)
  foreach(url "/proxies/?mode=replace_all" "/importExport/?import_uri=/proxies/&import_mode=replace_all")
    set(MATCH ON)
    expect("replace_all of proxies holding a property of no name, ${url}" 1
      "^status 500\n.*replace_all into /proxies/ refused at keeping the collection \\(the item 'proxy-1' of Proxies cannot be put back: its property '' cannot be stored again \\(status 3\\)\\): nothing was changed\n"
      "" --db "${odb}" put "${url}" "${WORK_DIR}/one-proxy.xml")
    unset(MATCH)
    database_rows("${odb}" oddAfter)
    math(EXPR cases "${cases} + 1")
    if(NOT oddAfter STREQUAL oddBefore)
      message(SEND_ERROR "replace_all of proxies holding a property of no name, ${url}: the rows changed:\n${oddBefore}\n->\n${oddAfter}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
else()
  message(STATUS "no sqlite3 shell: the case of a proxy that could not be put back is left out")
endif()

# --- A put-back goes on past each item it cannot store -------------------------------
# The record is refused after the deletion; from then on the host answers
# every property write OK and stores none. Both proxies are stored again,
# each without its properties, and the answer names each one.
file(WRITE "${WORK_DIR}/reserved-proxy.xml" [[<proxies><proxy id="abcdefghijklmnopqrstuvwxyz"/></proxies>]])
foreach(road provider import)
  set(pdb "${WORK_DIR}/dropped-${road}.sqlite")
  run_host(--db "${pdb}" --seed "${seed}" get /status/)
  if(road STREQUAL "provider")
    set(url "/proxies/?mode=replace_all")
    set(stage "the writes \\(the record 'abcdefghijklmnopqrstuvwxyz' was refused\\)")
  else()
    set(url "/importExport/?import_uri=/proxies/&import_mode=replace_all")
    set(stage "the import \\(the target refused a step of the import\\)")
  endif()
  set(ENV{RADKYM_HOST_TEST_DROP_SETS} 0)
  set(MATCH ON)
  expect("${road}: a put-back whose property writes are lost" 1
    "^status 500\n.*replace_all into /proxies/ failed at ${stage}: the collection could not be put back whole \\(after putting back, the item 'proxy-1' of Proxies is not as it was kept; the item 'proxy-2' of Proxies is not as it was kept\\)\n"
    "" --db "${pdb}" put "${url}" "${WORK_DIR}/reserved-proxy.xml")
  unset(MATCH)
  unset(ENV{RADKYM_HOST_TEST_DROP_SETS})
  run_host(--db "${pdb}" get /proxies/)
  math(EXPR cases "${cases} + 1")
  if(NOT out MATCHES "id=\"proxy-1\"" OR NOT out MATCHES "id=\"proxy-2\"")
    message(SEND_ERROR "${road}: a put-back whose property writes are lost left out a proxy:\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} put-back cases failed")
endif()
message(STATUS "${cases} put-back cases passed")

# End-to-end test of the import and export handler's soundness through
# radkym-host on the example host configuration with a file database: every
# collection survives its own export imported back with replace_all, a
# replace_all that fails leaves the collection as it was, no spelling of a
# URL grants a right that the plain spelling refuses, and an export wrapper
# is always an XML name. The answers are compared whole or by pattern.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostReplaceAll.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
string(REPEAT "x" 480 pad)
set(request "${WORK_DIR}/request.xml")
file(WRITE "${request}" [[<exportRequest><profile id="guests"/><profile id="dial-in"/></exportRequest>]])

# --- replace_all is all or nothing ----------------------------------------------
# On a file database of the example configuration with the example's
# certificate files in a private directory of the test's own: every
# collection survives its own export imported back with replace_all, and
# every failed replace_all leaves the collection (its export and the
# certificate files) as it was.

set(rtdb "${WORK_DIR}/roundtrip.sqlite")
set(private "${WORK_DIR}/private/")
file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${WORK_DIR}/private")
set(rtstate "${WORK_DIR}/private-state.txt")
file(WRITE "${rtstate}" "privateDir ${private}\n")
run_host(--db "${rtdb}" --seed "${seed}" get /status/)

# The collection's whole export and, for certificates, the files of the
# private directory.
function(collection_image uri var)
  run_host(--db "${rtdb}" --state "${rtstate}" post "/importExport/?export_uri=${uri}&export_mode=all")
  set(image "${out}")
  folder_image("${private}ROOT" files)
  set(${var} "${image}\n${files}" PARENT_SCOPE)
endfunction()

# One case: the collection is exactly as it was.
function(expect_unchanged name uri before)
  collection_image("${uri}" after)
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  if(NOT "${after}" STREQUAL "${before}")
    message(SEND_ERROR "case '${name}': ${uri} changed:\n[${before}]\n->\n[${after}]")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

foreach(collection profiles users clients proxies tunnels addressPools administrators clientGroups managingServer
                   managedServers rootCertificates serverCertificates)
  collection_image("/${collection}/" before)
  set(own "${WORK_DIR}/own-${collection}.xml")
  run_host(--db "${rtdb}" --state "${rtstate}" post "/importExport/?export_uri=/${collection}/&export_mode=all")
  file(WRITE "${own}" "${out}")
  string(FIND "${out}" "<${collection}>" wrapper)
  if(wrapper EQUAL -1)
    message(SEND_ERROR "the export of /${collection}/ is not wrapped in <${collection}>:\n${out}")
    math(EXPR failures "${failures} + 1")
  endif()
  set(MATCH ON)
  expect("/${collection}/ takes its own export back" 0 "^status 200\n\nUpdate resource succeeded\n\n" ""
    --db "${rtdb}" --state "${rtstate}" put "/importExport/?import_uri=/${collection}/&import_mode=replace_all" "${own}")
  unset(MATCH)
  expect_unchanged("/${collection}/ after its own export" "/${collection}/" "${before}")
endforeach()

# Bodies refused before anything is deleted, and bodies that a provider
# refuses after the deletion: the collection is put back either way.
# A body whose first chunk would end inside the record "cut", whose comment
# holds the record marker text "<client ".
set(records "")
set(length 0)
set(i 0)
while(length LESS 521000)
  math(EXPR i "${i} + 1")
  set(record "<client id=\"c${i}\" description=\"${pad}\"/>\n")
  string(LENGTH "${record}" recordLength)
  math(EXPR length "${length} + ${recordLength}")
  string(APPEND records "${record}")
endwhile()
string(REPEAT "y" 6000 tail)
set(markerRecords "${records}<client id=\"cut\"><!-- <client id=\"x\" -->${tail}</client>\n")
foreach(i RANGE 1 20)
  string(APPEND markerRecords "<client id=\"d${i}\" description=\"${pad}\"/>\n")
endforeach()
file(WRITE "${WORK_DIR}/cut.xml" "<clients>\n${markerRecords}</clients>\n")
file(WRITE "${WORK_DIR}/not-an-ip.xml" [[<clients><client id="new" ipAddress="not-an-ip"/></clients>]])
file(WRITE "${WORK_DIR}/one-address.xml"
  [[<clients><client id="a" ipAddress="192.0.2.77"/><client id="b" ipAddress="192.0.2.77"/></clients>]])
file(WRITE "${WORK_DIR}/empty.xml" "")
file(WRITE "${WORK_DIR}/blank.xml" "  \n")
# A body refused as it came is the request's fault (400); a record that the
# provider refused once the collection was changed keeps its status (403).
set(refusals
  "a cut inside a record|cut.xml|400|refused at the check of the body"
  "an empty body|empty.xml|400|refused at the check of the body"
  "a blank body|blank.xml|400|refused at the check of the body"
  "no body||400|refused at the check of the body"
  "a client whose address is no address|not-an-ip.xml|403|the collection was put back as it was, nothing was changed"
  "two clients with one address|one-address.xml|403|the collection was put back as it was, nothing was changed")
collection_image(/clients/ clientsBefore)
foreach(row ${refusals})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 file)
  list(GET row 2 status)
  list(GET row 3 said)
  set(bodyArgs "")
  if(NOT file STREQUAL "")
    set(bodyArgs "${WORK_DIR}/${file}")
  endif()
  set(MATCH ON)
  expect("replace_all of clients, ${name}" 1 "^status ${status}\n.*${said}" ""
    --db "${rtdb}" --state "${rtstate}" put "/importExport/?import_uri=/clients/&import_mode=replace_all" ${bodyArgs})
  unset(MATCH)
  expect_unchanged("replace_all of clients, ${name}" /clients/ "${clientsBefore}")
endforeach()
foreach(mode merge_all merge_nooverwrite)
  set(MATCH ON)
  expect("${mode} of a body with a cut inside a record" 1 "^status 400\n" "import data is invalid"
    --db "${rtdb}" put "/importExport/?import_uri=/clients/&import_mode=${mode}" "${WORK_DIR}/cut.xml")
  unset(MATCH)
  expect_unchanged("${mode} of a body with a cut inside a record" /clients/ "${clientsBefore}")
endforeach()

# Server certificates imported again, with one record the provider refuses,
# where the private directory is gone, or where one certificate's file is:
# the collection is kept as it is stored, so the failed import puts exactly
# that back; the collection and the files stay as they were.
file(WRITE "${WORK_DIR}/missing-state.txt" "privateDir ${WORK_DIR}/missing/\n")
file(MAKE_DIRECTORY "${WORK_DIR}/without-file/ROOT")
file(COPY "${private}ROOT/test-root-ca" DESTINATION "${WORK_DIR}/without-file/ROOT")
file(WRITE "${WORK_DIR}/without-file-state.txt" "privateDir ${WORK_DIR}/without-file/\n")
file(READ "${WORK_DIR}/own-serverCertificates.xml" ownServers)
string(REPLACE "</serverCertificates>" "<serverCertificate id=\"abcdefghijklmnopqrstuvwxyz\"/></serverCertificates>"
  ownServers "${ownServers}")
file(WRITE "${WORK_DIR}/own-serverCertificates-refused.xml" "${ownServers}")
collection_image(/serverCertificates/ serversBefore)
file(GLOB withoutFileBefore "${WORK_DIR}/without-file/ROOT/*")
# The refused record keeps its status (403) unless a write failed the server
# before it.
foreach(row "the private directory is missing|missing-state.txt|500"
    "the certificate's file is missing|without-file-state.txt|403")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 state)
  list(GET row 2 status)
  set(MATCH ON)
  expect("server certificates where ${name}" 1
    "^status ${status}\n.*replace_all into /serverCertificates/ failed at the import \\(the target refused a step of the import\\): the collection was put back as it was, nothing was changed\n"
    ""
    --db "${rtdb}" --state "${WORK_DIR}/${state}"
    put "/importExport/?import_uri=/serverCertificates/&import_mode=replace_all"
    "${WORK_DIR}/own-serverCertificates-refused.xml")
  unset(MATCH)
  expect_unchanged("server certificates where ${name}" /serverCertificates/ "${serversBefore}")
endforeach()
file(GLOB withoutFileAfter "${WORK_DIR}/without-file/ROOT/*")
if(NOT withoutFileAfter STREQUAL withoutFileBefore OR EXISTS "${WORK_DIR}/missing")
  message(SEND_ERROR "a refused replace_all of server certificates changed the private directory: ${withoutFileAfter}")
  math(EXPR failures "${failures} + 1")
endif()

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
  file(WRITE "${WORK_DIR}/pb-no-id.xml" [[<profiles><profile ID="staff"/></profiles>]])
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
    # A root certificate of its own bytes under a new id: the old id's file
    # cannot be removed, so the deletion fails, and the whole is put back.
    file(READ "${WORK_DIR}/pb-own-rootCertificates.xml" rootBody)
    string(REPLACE "id=\"test-root-ca\"" "id=\"another-ca\"" rootBody "${rootBody}")
    string(REPLACE "<rootCertificate id=\"${scratch}\"/>" "" rootBody "${rootBody}")
    file(WRITE "${WORK_DIR}/pb-locked.xml" "${rootBody}")
    stored_unchanged("replace_all of root certificates where the folder cannot be written" 1
      "^status 500\n.*replace_all into /rootCertificates/ failed at the deletion \\(the target refused a step of the import\\): ${putBack}\n"
      put "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all" "${WORK_DIR}/pb-locked.xml")
    execute_process(COMMAND "${CHATTR}" -i "${WORK_DIR}/pb-private/ROOT")
  else()
    message(STATUS "the certificate folder cannot be made unwritable: that case is left out")
  endif()
endif()

# --- Rights whichever the spelling ------------------------------------------------

collection_image(/users/ usersBefore)
set(userBody "${WORK_DIR}/user.xml")
file(WRITE "${userBody}" [[<users><user id="mallory" description="not allowed"/></users>]])
foreach(row
    "write:/users/|/importExport/?import_uri=/users&import_mode=merge_all"
    "write:/users/|/importExport/?import_uri=/users/&import_mode=merge_all"
    "write:/users/|/importExport/?import_uri=//users&import_mode=merge_nooverwrite"
    "write:/users/|/importExport/?import_uri=users&import_mode=replace_all"
    "write:/users/|/importExport/?import_uri=/users"
    "write:/users|/importExport/?import_uri=/users/&import_mode=merge_all"
    "write:/importExport|/importExport/?import_uri=/users/&import_mode=merge_all"
    "write:/importExport/|/importExport?import_uri=/users/&import_mode=merge_all"
    "write:/importExport/|/importExport//?import_uri=/users/&import_mode=merge_all")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 denied)
  list(GET row 1 url)
  expect("a caller without ${denied}: put ${url}" 1
    "status 500\n\nCRadKymConfigurationProvider::UpdateResource:  Access denied\n\n<comment><result>500 CRadKymConfigurationProvider::UpdateResource:  Access denied</result></comment>\n"
    "the provider answered status 500" --db "${rtdb}" --deny "${denied}" put "${url}" "${userBody}")
endforeach()
expect_unchanged("no spelling adds a user" /users/ "${usersBefore}")
# An export of a collection is checked on the spelling that it reads.
foreach(row
    "read:/users/|/importExport/?export_uri=/users&export_mode=all|/users/"
    "read:/users/|/importExport/?export_uri=//users/&export_mode=all|/users/"
    "read:/users/|/importExport/?export_uri=/users|/users/")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 denied)
  list(GET row 1 url)
  list(GET row 2 source)
  expect("a caller without ${denied}: post ${url}" 1
    "${decl}<exportResponse><error errMsg = \"Unauthorized\" errSource = \"${source}\"/></exportResponse>"
    "the post answered an error: Unauthorized; source: ${source}"
    --db "${rtdb}" --deny "${denied}" post "${url}" "${request}")
endforeach()
# A caller who may not read the handler's URL is refused the read that
# starts the post, before any post object exists.
foreach(row
    "read:/importExport|/importExport/?export_uri=/users/&export_mode=all"
    "read:/importExport/|/importExport?export_uri=/users/&export_mode=all")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 denied)
  list(GET row 1 url)
  expect("a caller without ${denied}: post ${url}" 1 "" "the caller may not read the URL"
    --db "${rtdb}" --deny "${denied}" post "${url}" "${request}")
endforeach()

# --- The export's wrapper is a name -------------------------------------------------

expect("an export URI whose last segment is no name" 1
  "${decl}<exportResponse><error errMsg = \"the export URI&apos;s last segment is not an XML name\" errSource = \"/profiles/x&quot;&gt;&lt;evil a=&quot;\"/></exportResponse>"
  "" post "/importExport/?export_uri=/profiles/x\"><evil a=\"" "${request}")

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
  message(FATAL_ERROR "${failures} of ${cases} replace_all, rights and wrapper cases failed")
endif()
message(STATUS "${cases} replace_all, rights and wrapper cases passed")

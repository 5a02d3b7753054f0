# End-to-end test of the import and export handler's soundness through
# radkym-host on the example host configuration with a file database: every
# collection survives its own export imported back with replace_all, a
# replace_all that fails leaves the collection as it was, no spelling of a
# URL grants a right that the plain spelling refuses, and an export wrapper
# is always an XML name. The answers are compared whole or by pattern.
# What a failed replace_all puts back, row by row, has a script of its own
# (radkymHostReplaceAllPutBack.cmake).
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
  # The export that is imported back is also the image to compare with.
  set(own "${WORK_DIR}/own-${collection}.xml")
  run_host(--db "${rtdb}" --state "${rtstate}" post "/importExport/?export_uri=/${collection}/&export_mode=all")
  file(WRITE "${own}" "${out}")
  folder_image("${private}ROOT" files)
  set(before "${out}\n${files}")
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
# Without its private directory no file can be vouched for, so the deletion
# is refused before the import; a missing file alone is the record's fault.
foreach(row "the private directory is missing|missing-state.txt|500|deletion"
    "the certificate's file is missing|without-file-state.txt|403|import")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 state)
  list(GET row 2 status)
  list(GET row 3 step)
  set(MATCH ON)
  expect("server certificates where ${name}" 1
    "^status ${status}\n.*replace_all into /serverCertificates/ failed at the ${step} \\(the target refused a step of the import\\): the collection was put back as it was, nothing was changed\n"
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

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} replace_all, rights and wrapper cases failed")
endif()
message(STATUS "${cases} replace_all, rights and wrapper cases passed")

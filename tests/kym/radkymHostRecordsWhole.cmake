# End-to-end test through radkym-host with file databases: the users'
# password and profile records, their check and reply values, a proxy's
# number (of no bytes too), a client's address of no bytes and a profile's
# text are shown whole or their item is left out of single reads, listings
# and exports with the cause, never shown cut or empty; and a
# body whose id or text holds a NUL once unescaped is refused (400) on every
# road, nothing stored.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostRecordsWhole.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

file(READ "${SOURCE_DIR}/platform/host/data/example-kym.txt" seedText)
set(hash "3092480224001C66A3170BDD19AF3B61")

# --- Stored values that no answer shows whole -----------------------------------
# One database holds every case, each under an id of its own.
# collection|database|id|stored property and bytes|comment
set(rows
  "users|Users|two-passwords|--Password hex 020000000500100011003092480224001C66A3170BDD19AF3B61050010001100${hash}|Item could not be read whole: its --Password (48 bytes) does not hold exactly one value"
  "users|Users|password-type-7|--Password hex 0100000007000400110001020304|Item could not be read whole: its --Password (14 bytes) has a type code that its layout does not give"
  "users|Users|two-profiles|--Profile hex 020000000000080001006469616C2D696E0000000700010067756573747300|Item could not be read whole: its --Profile (31 bytes) does not hold exactly one value"
  "users|Users|profile-after-nul|--Profile hex 0100000000000D00010067756573747300657874726100|Item could not be read whole: its --Profile (23 bytes) holds bytes after a NUL"
  "users|Users|profile-past-its-bytes|--Profile hex 0100000000002000010067756573747300|Item could not be read whole: its --Profile (17 bytes) runs past its stored bytes"
  "users|Users|profile-of-2-bytes|--Profile hex 0100|Item could not be read whole: its --Profile (2 bytes) runs past its stored bytes"
  "users|Users|reply-after-nul|Reply-Message hex 010000000000080021006F6E650074776F00|Item could not be read whole: its reply value 1 of Reply-Message holds bytes after a NUL"
  "users|Users|int4-of-8-bytes|Session-Timeout hex 010000000100080021001000000000000000|Item could not be read whole: its reply value 1 of Session-Timeout is not as many bytes as its type holds"
  "users|Users|list-past-its-bytes|Service-Type hex 01000000010004001100020000|Item could not be read whole: its list of Service-Type runs past its stored bytes"
  "proxies|Proxies|timeout-of-2-bytes|Timeout hex 0500|Item could not be read whole: its value timeout is not as many bytes as its type holds"
  "proxies|Proxies|timeout-of-0-bytes|Timeout string \"\"|Item could not be read whole: its value timeout is not as many bytes as its type holds"
  "clients|Clients|address-of-0-bytes|IP-Address string \"\"|Item could not be read whole: its value ipAddress is not as many bytes as its type holds"
  "profiles|Profiles|description-after-nul|Description hex 677565737473006578747261|Item could not be read whole: its value description holds bytes after a NUL"
  "users|Users|prefix-reserved-byte|Framed-IPv6-Prefix hex 01000000160012002100014020010DB8000000000000000000000000|Item could not be read whole: its reply value 1 of Framed-IPv6-Prefix has a reserved byte that is not 0"
  "users|Users|reply-of-no-list|Reply-Message hex 010000000000030001006F6B00|Item could not be read whole: its reply value 1 of Reply-Message has flags that its layout does not give"
  "users|Users|list-reserved-word|Service-Type hex 0100070001000400110002000000|Item could not be read whole: its list of Service-Type has a reserved byte that is not 0"
  "proxies|Proxies|inclusion-of-2|Auth-Method-List hex 02000000|Item could not be read whole: its Auth-Method-List (4 bytes) holds a number that its layout does not give"
  "tunnels|Tunnels|after-its-end|Called-Station-Ids hex 61000068696464656E0000|Item could not be read whole: its called-station list holds bytes after its end"
  "tunnels|Tunnels|identifier-without-nul|Called-Station-Ids hex 6100620063|Item could not be read whole: its called-station list lacks the NUL that ends a text"
  "addressPools|IP-Addr-Pool|range-and-2-bytes|Ranges hex 01020304080000000102|Item could not be read whole: its list of address ranges runs past its stored bytes"
  "addressPools|IP-Addr-Pool|seven-bytes|Ranges hex 01020304080000|Item could not be read whole: its list of address ranges runs past its stored bytes")
set(seed "${WORK_DIR}/seed.txt")
set(db "${WORK_DIR}/read.sqlite")
file(WRITE "${seed}" "${seedText}\n")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 1 database)
  list(GET fields 2 id)
  list(GET fields 3 value)
  file(APPEND "${seed}" "prop ${database} ${id} ${value}\n")
endforeach()
run_host(--db "${db}" --seed "${seed}" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be seeded: ${err}")
endif()

set(leftOut "the answer leaves out items that could not be read")
# A single read of each leaves it out, naming the cause.
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 collection)
  list(GET fields 1 database)
  list(GET fields 2 id)
  list(GET fields 4 comment)
  expect("${comment}: a single read" 1 "${decl}"
    "${leftOut}: <comment><Read success='0' type='${database}' id='${id}' Comment='${comment}'/></comment>"
    --db "${db}" get "/${collection}/[@id='${id}']")
endforeach()

# A listing and an export leave each out and name it, the others shown; a
# listing without the values shows every item.
# collection|item|an item shown beside|a read without the values
foreach(collection "users|user|alice|/users/brief=description" "proxies|proxy|proxy-1|/proxies/brief=description"
                   "profiles|profile|guests|/profiles/brief=id" "tunnels|tunnel|corp-vpn|/tunnels/brief=id"
                   "addressPools|addressPool|pool-a|/addressPools/brief=id" "clients|client|nas-1|/clients/brief=id")
  string(REPLACE "|" ";" fields "${collection}")
  list(GET fields 0 collection)
  list(GET fields 1 item)
  list(GET fields 2 beside)
  list(GET fields 3 brief)
  run_host(--db "${db}" get "/${collection}/")
  set(listed "${out}")
  set(listedErr "${err}")
  set(listedRc "${rc}")
  run_host(--db "${db}" get "${brief}")
  set(briefOut "${out}")
  set(briefRc "${rc}")
  run_host(--db "${db}" post "/importExport/?export_uri=/${collection}/&export_mode=all")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 rowCollection)
    if(NOT rowCollection STREQUAL collection)
      continue()
    endif()
    list(GET fields 1 database)
    list(GET fields 2 id)
    list(GET fields 4 comment)
    set(record "<Read success='0' type='${database}' id='${id}' Comment='${comment}'/>")
    math(EXPR cases "${cases} + 3")
    string(FIND "${listed}" "<${item} id=\"${id}\"" shown)
    string(FIND "${listed}" "<${item} id=\"${beside}\"" other)
    string(FIND "${listedErr}" "${record}" told)
    if(NOT listedRc EQUAL 1 OR NOT shown EQUAL -1 OR other EQUAL -1 OR told EQUAL -1)
      fail("${comment}: listed" "exit code ${listedRc}, expected 1, the others shown and the cause told:\n${listed}\n${listedErr}")
    endif()
    string(FIND "${briefOut}" "<${item} id=\"${id}\"" shown)
    if(NOT briefRc EQUAL 0 OR shown EQUAL -1)
      fail("${comment}: listed without the value" "exit code ${briefRc}, expected 0 with the item shown:\n${briefOut}")
    endif()
    string(REPLACE "'" "&apos;" escaped "${record}")
    string(REPLACE "<" "&lt;" escaped "${escaped}")
    string(REPLACE ">" "&gt;" escaped "${escaped}")
    string(FIND "${out}" "${escaped}" exported)
    string(FIND "${out}" "${decl}<exportResponse><error errMsg = \"the export leaves out items" failed)
    if(NOT rc EQUAL 1 OR NOT failed EQUAL 0 OR exported EQUAL -1)
      fail("${comment}: exported" "exit code ${rc}, expected 1 with the error naming it:\n${out}\n${err}")
    endif()
  endforeach()
endforeach()

# The example's users, records and lists, are shown whole: written back as
# read, every row stays as it was.
if(SQLITE3)
  set(db "${WORK_DIR}/example.sqlite")
  run_host(--db "${db}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" get /status/)
  foreach(collection users)
    database_rows("${db}" before)
    run_host(--db "${db}" post "/importExport/?export_uri=/${collection}/&export_mode=all")
    file(WRITE "${WORK_DIR}/${collection}-export.xml" "${out}")
    run_host(--db "${db}" put "/importExport/?import_uri=/${collection}/&import_mode=replace_all"
      "${WORK_DIR}/${collection}-export.xml")
    math(EXPR cases "${cases} + 1")
    database_rows("${db}" after)
    if(NOT rc EQUAL 0 OR NOT before STREQUAL after)
      fail("${collection} written back as read" "exit code ${rc}:\n${out}\n${err}\n${before}\n->\n${after}")
    endif()
  endforeach()
endif()

# --- A NUL in an id or a text of a body ----------------------------------------
# name|URL|body[|URL whose read stands for the database]
set(refusals
  "id, add|/users/?mode=add|<user id=\"a@NUL@b\"/>"
  "id, merge_all|/users/?mode=merge_all|<users><user id=\"a@NUL@b\"/></users>"
  "id, replace_all|/users/?mode=replace_all|<users><user id=\"a\"/><user id=\"a@NUL@b\"/></users>"
  "id, import merge_all|/importExport/?import_uri=/users/&import_mode=merge_all|<users><user id=\"a@NUL@b\"/></users>"
  "id, import replace_all|/importExport/?import_uri=/users/&import_mode=replace_all|<users><user id=\"a\"/><user id=\"a@NUL@b\"/></users>"
  "description|/users/?mode=add|<user id=\"c\" description=\"x@NUL@y\"/>"
  "profile description|/profiles/?mode=add|<profile id=\"g\" description=\"x@NUL@y\"/>"
  "reply value|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><replyItems><attribute name=\"Reply-Message\" type=\"string\" value=\"one@NUL@two\"/></replyItems></user>"
  "clear password|/users/?mode=add|<user id=\"c\" cleartextPassword=\"p@NUL@w\" storeHashOfPassword=\"true\"/>"
  "authentication profile|/users/?mode=add|<user id=\"c\" authenticationProfile=\"dial@NUL@in\"/>"
  "called-station id|/tunnels/?mode=add|<tunnel id=\"t\"><calledStationIDs><calledStationID value=\"a@NUL@b\"/></calledStationIDs></tunnel>|/tunnels/"
  "CRL web proxy|/crlWebProxy/|<crlWebProxy port=\"1\" httpProxy=\"h@NUL@x\"/>"
  "name-parsing delimiter|/tunnelConfiguration/nameParsing/|<nameParsing type=\"prefix\" delimiter=\"a@NUL@b\"/>")
set(db "${WORK_DIR}/nul.sqlite")
run_host(--db "${db}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" get /status/)
set(body "${WORK_DIR}/body.xml")
foreach(row IN LISTS refusals)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 url)
  list(GET fields 2 text)
  # Put in only now: its ";" would split the row.
  string(REPLACE "@NUL@" "&amp;#x00;" text "${text}")
  file(WRITE "${body}" "${text}")
  # An add that the provider refuses part way takes its item out again:
  # the file's pages may change, so the collection's read is compared.
  list(LENGTH fields count)
  if(count GREATER 3)
    list(GET fields 3 read)
    run_host(--db "${db}" get "${read}")
    set(before "${out}")
  else()
    file(READ "${db}" before HEX)
  endif()
  run_host(--db "${db}" put "${url}" "${body}")
  set(putRc "${rc}")
  set(putOut "${out}")
  set(putErr "${err}")
  math(EXPR cases "${cases} + 1")
  if(count GREATER 3)
    run_host(--db "${db}" get "${read}")
    set(after "${out}")
  else()
    file(READ "${db}" after HEX)
  endif()
  set(rc "${putRc}")
  set(out "${putOut}")
  set(err "${putErr}")
  if(NOT rc EQUAL 1 OR NOT out MATCHES "^status 400\n" OR NOT out MATCHES "(holds|which holds) a NUL character")
    fail("a NUL in the ${name}" "exit code ${rc}, expected 1 with status 400 naming the NUL:\n${out}\n${err}")
  elseif(NOT before STREQUAL after)
    fail("a NUL in the ${name}" "the refused write changed the database")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} record cases failed")
endif()
message(STATUS "${cases} record cases passed")

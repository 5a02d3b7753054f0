# End-to-end test through radkym-host with a file database: a reject
# message longer than the 1024 bytes its read holds or with bytes after a
# NUL, or an EAP option whose value fills the host's 256-byte entry buffer,
# fails the realm's read and export, naming it, instead of being shown cut;
# a message with empty lines or a lone line feed, put back as read, is
# stored unchanged; an update that would store a text no read shows whole
# is refused with nothing stored.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostRealmReadWhole.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

file(READ "${SOURCE_DIR}/platform/host/data/example-kym.txt" seedText)
set(private "${WORK_DIR}/private/")
file(MAKE_DIRECTORY "${private}")
set(state "${WORK_DIR}/state.txt")
file(WRITE "${state}" "privateDir ${private}\n")
string(REPEAT "a" 1025 message1025)
string(REPEAT "t" 255 value255)
string(REPEAT "t" 254 value254)
set(realm "/authRealms/authRealm[@id='default']/")

# --- Reads ------------------------------------------------------------------------
# what|seed line|eap.ini|the failure's message
set(reads
  "a reject message of 1025 bytes|prop Messages Lists-Mismatch-Msg Message-Text string \"${message1025}\"||The stored reject message 'Check list failure' is longer than the 1024 bytes a read holds."
  "a reject message with bytes after a NUL|prop Messages Unknown-User-Msg Message-Text hex 556E6B6E6F776E0068696464656E0D0A||The stored reject message 'Unknown user' holds bytes after a NUL."
  "an EAP option of 255 characters||[Local]\nEAP-Type=${value255}\n|The EAP option EAP-Type of section [Local] may be longer than the 254 characters a read holds."
  "a default EAP option of 255 characters||[defaultMethods]\nAvailable-EAP-Types=${value255}\n|The EAP option Available-EAP-Types of section [defaultMethods] may be longer than the 254 characters a read holds.")
set(n 0)
foreach(row IN LISTS reads)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 line)
  list(GET fields 2 ini)
  list(GET fields 3 message)
  math(EXPR n "${n} + 1")
  set(seed "${WORK_DIR}/realm-${n}.txt")
  set(db "${WORK_DIR}/realm-${n}.sqlite")
  file(REMOVE "${db}" "${private}eap.ini")
  file(WRITE "${seed}" "${seedText}\n${line}\n")
  if(NOT ini STREQUAL "")
    file(WRITE "${private}eap.ini" "${ini}")
  endif()
  expect("${what}: the realms read" 1 "" "message: ${message}"
    --db "${db}" --seed "${seed}" --state "${state}" get /authRealms/)
  expect("${what}: the default realm read" 1 "" "message: ${message}"
    --db "${db}" --state "${state}" get "${realm}")
  expect("${what}: exported" 1
    "${decl}<exportResponse><error errMsg = \"error in IZepResourceProvider::GetResource\" errSource = \"/authRealms/\"/></exportResponse>"
    "message: ${message}"
    --db "${db}" --state "${state}" post "/importExport/?export_uri=/authRealms/&export_mode=all")
endforeach()

# --- Messages shown whole: the realms' read put back stores them unchanged -----------
# what|stored bytes
set(putBacks
  "an empty line|556E6B6E6F776E0D0A0D0A"
  "lines around an empty one|610D0A0D0A620D0A"
  "a line feed alone|556E6B6E6F776E0A780D0A")
if(SQLITE3)
  foreach(row IN LISTS putBacks)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 what)
    list(GET fields 1 bytes)
    set(seed "${WORK_DIR}/put-back.txt")
    set(db "${WORK_DIR}/put-back.sqlite")
    file(REMOVE "${db}" "${private}eap.ini")
    file(WRITE "${seed}" "${seedText}\nprop Messages Unknown-User-Msg Message-Text hex ${bytes}\n")
    run_host(--db "${db}" --seed "${seed}" --state "${state}" get /authRealms/)
    set(readRc "${rc}")
    file(WRITE "${WORK_DIR}/put-back.xml" "${out}")
    run_host(--db "${db}" --state "${state}" put /authRealms/ "${WORK_DIR}/put-back.xml")
    execute_process(COMMAND "${SQLITE3}" "${db}"
      "SELECT hex(value) FROM property WHERE name = CAST('Message-Text' AS BLOB) AND item = (SELECT id FROM item WHERE name = CAST('Unknown-User-Msg' AS BLOB))"
      OUTPUT_VARIABLE after OUTPUT_STRIP_TRAILING_WHITESPACE)
    math(EXPR cases "${cases} + 1")
    if(NOT readRc EQUAL 0 OR NOT rc EQUAL 0 OR NOT after STREQUAL bytes)
      fail("${what}: put back as read" "read exit code ${readRc}, put exit code ${rc}, stored ${after}:\n${out}\n${err}")
    endif()
  endforeach()
endif()

# --- Writes that would not read back whole ----------------------------------------
set(db "${WORK_DIR}/realm-writes.sqlite")
file(REMOVE "${db}")
file(WRITE "${private}eap.ini" "[EAP]\nEAP-Type=x\n")
run_host(--db "${db}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" --state "${state}" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be seeded: ${err}")
endif()
run_host(--db "${db}" --state "${state}" get "${realm}")
set(realmBefore "${out}")
string(REPEAT "x" 1023 line1023)
file(WRITE "${WORK_DIR}/messages.xml"
  "<authRealm id=\"default\"><rejectMessages><rejectMessage name=\"Other\"><line text=\"new\"/></rejectMessage><rejectMessage name=\"Unknown user\"><line text=\"${line1023}\"/></rejectMessage></rejectMessages></authRealm>")
file(WRITE "${WORK_DIR}/methods.xml"
  "<authRealm id=\"default\"><authenticationMethods><authenticationMethod name=\"EAP\" active=\"true\" order=\"0\" eapMethodChoices=\"${value255}\"><eapMethods/></authenticationMethod></authenticationMethods></authRealm>")
# what|URL|body|the refusal
set(writes
  "a reject message of 1025 bytes|${realm}|messages.xml|The reject message 'Unknown user' takes 1025 bytes, a read holds 1024: nothing was stored."
  "an EAP option of 255 characters|${realm}|methods.xml|The EAP option Available-EAP-Types of the method 'EAP' takes 255 bytes, a read holds 254: nothing was stored.")
foreach(row IN LISTS writes)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 body)
  list(GET fields 3 refusal)
  # A text that a read could not show whole is the caller's fault.
  set(MATCH ON)
  expect("${what}: refused" 1 "^status 400\n.*${refusal}" ""
    --db "${db}" --state "${state}" put "${url}" "${WORK_DIR}/${body}")
  unset(MATCH)
  expect("${what}: nothing stored" 0 "${realmBefore}" ""
    --db "${db}" --state "${state}" get "${realm}")
endforeach()
file(READ "${private}eap.ini" iniAfter)
math(EXPR cases "${cases} + 1")
if(NOT iniAfter STREQUAL "[EAP]\nEAP-Type=x\n")
  message(SEND_ERROR "case 'the EAP options file is kept': it reads\n${iniAfter}")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} realm read-whole cases failed")
endif()
message(STATUS "${cases} realm read-whole cases passed")

# End-to-end test through radkym-host with a file database: the forms of a
# realm request. The element that an update reads is found on the body's
# path of first children, so the realms' read put to the default realm and
# the realm wrapped in its methods list are taken; an update that names a
# realm or a list of it that is none, or carries a realm beside the default
# one, or a choice list with an empty item, is refused with 400 naming the
# cause and changes nothing; an EAP options file edited by hand reads so
# that its read, put back, is taken and reads the same.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostRealmForms.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostRealmSetup.cmake)

set(refusedStart "status 400\n\nCRadJixAuthRealmProvider::UpdateResource:  Invalid Request, ")
set(messages "<rejectMessages><rejectMessage name=\"Other\"><line text=\"changed\"/></rejectMessage></rejectMessages>")
set(method "<authenticationMethod name=\"Local\" active=\"true\" order=\"0\"><eapMethods/></authenticationMethod>")
set(lists "${messages}<authenticationMethods>${method}</authenticationMethods>")

# what^URL^body^the cause
set(refusals
  "a list with a tail^${realm}/rejectMessagesjunk^<authRealm>${messages}</authRealm>^'rejectMessagesjunk' is no list of the realm 'default'"
  "a list that is none^${realm}/x^<authRealm>${lists}</authRealm>^'x' is no list of the realm 'default'"
  "a realm that is none^/authRealms/^<authRealms><authRealm id=\"nope\">${lists}</authRealm></authRealms>^the realm 'nope' is none that the server has"
  "the realm in capitals^/authRealms/^<authRealms><authRealm id=\"DEFAULT\">${lists}</authRealm></authRealms>^the realm 'DEFAULT' is none"
  "another realm's URL^/authRealms/authRealm[@id='nope']^<authRealm id=\"nope\">${lists}</authRealm>^the realm 'nope' is none"
  "a second realm beside the default one^/authRealms/^<authRealms><authRealm id=\"default\">${lists}</authRealm><authRealm id=\"x\"/></authRealms>^the realm 'x' is none"
  "an element beside the wrapped realm^${realm}^<authRealms><authRealm id=\"default\">${lists}</authRealm><x/></authRealms>^the element <x> in <authRealms>"
  "an empty item of the EAP choices^${realm}/authenticationMethods^<authRealm><authenticationMethod name=\"Local\" active=\"true\" order=\"0\" eapMethodChoices=\"TLS||PEAP\"><eapMethods/></authenticationMethod></authRealm>^the value 'TLS||PEAP' of 'eapMethodChoices' of the authentication method 'Local' holds an empty item"
  "an empty item of the switch choices^${realm}/authenticationMethods^<authRealm><authenticationMethod name=\"Local\" active=\"true\" order=\"0\" eapOnlyChoices=\"false|\"><eapMethods/></authenticationMethod></authRealm>^the value 'false|' of 'eapOnlyChoices' of the authentication method 'Local' holds an empty item")
set(n 0)
foreach(row IN LISTS refusals)
  string(REPLACE "^" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 body)
  list(GET fields 3 cause)
  math(EXPR n "${n} + 1")
  file(WRITE "${WORK_DIR}/refused-${n}.xml" "${body}")
  run_host(--db "${db}" --state "${state}" put "${url}" "${WORK_DIR}/refused-${n}.xml" get "${realm}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "${refusedStart}" refused)
  string(FIND "${out}" "${cause}" named)
  if(named EQUAL -1)
    set(refused -1)
  endif()
  expect_realm_kept("${what}" refused)
endforeach()

# Found through wrappers of first children: each put changes the "Other"
# message, which the read after it shows.
set(n 0)
foreach(row
    "the realms' read put to the default realm^${realm}^<authRealms><authRealm id=\"default\">${messages}</authRealm></authRealms>"
    "the realm wrapped in its methods list^${realm}/authenticationMethods^<authenticationMethods><authRealm id=\"default\">${method}</authRealm></authenticationMethods>"
    "the realm wrapped in its messages list^${realm}/rejectMessages^<rejectMessages><authRealm><rejectMessage name=\"Other\"><line text=\"changed\"/></rejectMessage></authRealm></rejectMessages>"
    "a line and a method's list of other names^${realm}^<authRealm><rejectMessages><rejectMessage name=\"Other\"><row text=\"changed\"/></rejectMessage></rejectMessages><authenticationMethods><authenticationMethod name=\"Local\" active=\"true\" order=\"0\"><types><eapMethod name=\"TLS\" order=\"0\"/></types></authenticationMethod></authenticationMethods></authRealm>")
  string(REPLACE "^" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 body)
  math(EXPR n "${n} + 1")
  file(WRITE "${WORK_DIR}/taken-${n}.xml" "${body}")
  run_host(--db "${db}" --state "${state}" put "${url}" "${WORK_DIR}/taken-${n}.xml" get "${realm}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "status 200\n\nSuccess!\n\n" taken)
  if(NOT rc EQUAL 0 OR NOT taken EQUAL 0)
    fail("${what}: taken" "exit code ${rc}:\n${out}\n${err}")
  endif()
endforeach()

# The realms' read put to the default realm reads the same.
run_host(--db "${db}" --state "${state}" get /authRealms/)
set(realmsBefore "${out}")
file(WRITE "${WORK_DIR}/realms.xml" "${out}")
run_host(--db "${db}" --state "${state}" put "${realm}" "${WORK_DIR}/realms.xml" get /authRealms/)
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "status 200\n\nSuccess!\n\n" taken)
string(FIND "${out}" "${realmsBefore}" same)
if(NOT rc EQUAL 0 OR NOT taken EQUAL 0 OR same EQUAL -1)
  fail("the realms' read put to the default realm reads the same" "exit code ${rc}:\n${out}\n${err}")
endif()

# A hand-edited file: blanks after separators, "%", a byte above 0x7F and
# empty items read as the file's items, and the read put back is taken,
# stores what it read and reads the same.
file(COPY_FILE "${CMAKE_CURRENT_LIST_DIR}/data/realmHandEditedEap.ini" "${private}eap.ini")
run_host(--db "${db}" --state "${state}" get "${realm}")
set(handRead "${out}")
set(MATCH ON)
math(EXPR cases "${cases} + 1")
if(NOT handRead MATCHES "eapMethodChoices = 'TLS\\|PEAP'.*<eapMethod name = 'TLS' order = '0'>.*<eapMethod name = ' PEAP' order = '1'>.*<eapMethod name = 'a%b' order = '2'>.*<eapMethod name = 'Café' order = '3'>")
  fail("a hand-edited file reads as its items" "it reads\n${handRead}")
endif()
unset(MATCH)
file(WRITE "${WORK_DIR}/hand.xml" "${handRead}")
run_host(--db "${db}" --state "${state}" put "${realm}" "${WORK_DIR}/hand.xml" get "${realm}")
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "status 200\n\nSuccess!\n\n" taken)
string(FIND "${out}" "${handRead}" same)
if(NOT rc EQUAL 0 OR NOT taken EQUAL 0 OR same EQUAL -1)
  fail("a hand-edited file's read put back is taken and reads the same" "exit code ${rc}:\n${out}\n${err}")
endif()
# EAP-Type=TLS, PEAP,a%b,Caf and the byte E9, in hexadecimal.
file(READ "${private}eap.ini" iniAfter HEX)
math(EXPR cases "${cases} + 1")
string(FIND "${iniAfter}" "0a4541502d547970653d544c532c20504541502c6125622c436166e90a" stored)
if(stored EQUAL -1)
  fail("the hand-edited items are stored as read" "it reads\n${iniAfter}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} realm form cases failed")
endif()
message(STATUS "${cases} realm form cases passed")

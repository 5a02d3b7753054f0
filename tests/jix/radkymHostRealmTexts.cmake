# End-to-end test through radkym-host with a file database: every text that
# a realm update stores is stored as sent, so that a read shows it as sent,
# or refused with 400 naming the character (a character above a byte in a
# reject message line, a method's name or a value of the EAP options file, a
# choice that is neither true nor false), and an
# element or attribute that a read of the realm does not write is refused,
# naming it; a refused update leaves the messages, the methods and the EAP
# options file as they were. The realms' read put back is taken and stores
# nothing new.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostRealmTexts.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostRealmSetup.cmake)

set(local "<authenticationMethod name=\"Local\" active=\"true\" order=\"0\">")
set(eap "<eapMethods><eapMethod name=\"TLS\" order=\"0\"/></eapMethods></authenticationMethod>")
# what^URL^body^the refusal; "~" stands for ";" in a body
set(refusals
  "a reject message line with a euro sign^${realm}/rejectMessages^<authRealm><rejectMessage name=\"Other\"><line text=\"5 &#x20AC~ fee\"/></rejectMessage></authRealm>^the value '5 € fee' of 'text' of a line of the reject message 'Other' holds the character U+20AC, which is no byte of the stored text: nothing is stored!"
  "a method name above a byte^${realm}/authenticationMethods^<authRealm><authenticationMethod name=\"&#x150~EAP\" active=\"true\" order=\"0\"/></authRealm>^the value 'ŐEAP' of 'name' of an authentication method holds the character U+0150, which is no byte of the stored text: nothing is stored!"
  "an EAP method above a byte^${realm}/authenticationMethods^<authRealm>${local}<eapMethods><eapMethod name=\"&#x150~EAP\" order=\"0\"/></eapMethods></authenticationMethod></authRealm>^the value 'ŐEAP' of 'name' of an EAP method of the authentication method 'Local' holds the character U+0150, which is no byte of the stored text: nothing is stored!"
  "EAP choices with a euro sign^${realm}^<authRealm><authenticationMethods><authenticationMethod name=\"Local\" active=\"true\" order=\"0\" eapMethodChoices=\"PEAP|&#x20AC~\">${eap}</authenticationMethods></authRealm>^of 'eapMethodChoices' of the authentication method 'Local' holds the character U+20AC, which is no byte of the stored text: nothing is stored!"
  "a choice whose low byte spells true^${realm}/authenticationMethods^<authRealm><authenticationMethod name=\"Local\" active=\"true\" order=\"0\" eapOnlyChoices=\"tru&#x165~\">${eap}</authRealm>^the value 'truť' of 'eapOnlyChoices' of the authentication method 'Local' holds the character U+0165, which is no byte of the stored text: nothing is stored!"
  "a choice that is no word^${realm}/authenticationMethods^<authRealm><authenticationMethod name=\"Local\" active=\"true\" order=\"0\" eapOnlyChoices=\"tru\">${eap}</authRealm>^the value 'tru' of 'eapOnlyChoices' of the authentication method 'Local' is not a list of \"true\" and \"false\" joined with \"|\": nothing is stored!"
  "an attribute renamed^${realm}/authenticationMethods^<authRealm><authenticationMethod nam=\"Local\" active=\"true\" order=\"0\"/></authRealm>^the attribute 'nam' of <authenticationMethod> is unknown: nothing is stored!"
  "an attribute added to the realm^/authRealms/^<authRealms><authRealm id=\"default\" enabled=\"true\"/></authRealms>^the attribute 'enabled' of <authRealm> is unknown: nothing is stored!"
  "an EAP method element renamed^${realm}/authenticationMethods^<authRealm>${local}<eapMethods><eapMethd name=\"TLS\" order=\"0\"/></eapMethods></authenticationMethod></authRealm>^the element <eapMethd> in <eapMethods> of the authentication method 'Local' is unknown: nothing is stored!"
  "an element inside a line^${realm}^<authRealm><rejectMessages><rejectMessage name=\"Other\"><line text=\"x\"><b/></line></rejectMessage></rejectMessages></authRealm>^the element <b> in a line of the reject message 'Other' is unknown: nothing is stored!"
  "an element added to the realm^${realm}^<authRealm id=\"default\"><description>x</description><rejectMessages/></authRealm>^the element <description> in the realm 'default' is unknown: nothing is stored!"
  "an attribute on a wrapper around the realm^${realm}^<x a=\"1\"><authRealm><rejectMessages/></authRealm></x>^the attribute 'a' of <x>")
set(n 0)
foreach(row IN LISTS refusals)
  string(REPLACE "^" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 body)
  list(GET fields 3 refusal)
  string(REPLACE "~" ";" body "${body}")
  math(EXPR n "${n} + 1")
  file(WRITE "${WORK_DIR}/refused-${n}.xml" "${body}")
  run_host(--db "${db}" --state "${state}" put "${url}" "${WORK_DIR}/refused-${n}.xml" get "${realm}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "status 400\n\nCRadJixAuthRealmProvider::UpdateResource:  Invalid Request, " refused)
  string(FIND "${out}" "${refusal}" named)
  if(named EQUAL -1)
    set(refused -1)
  endif()
  expect_realm_kept("${what}" refused)
endforeach()

# The realms' read put back is taken and reads the same.
run_host(--db "${db}" --state "${state}" get /authRealms/)
set(realmsBefore "${out}")
file(WRITE "${WORK_DIR}/read-back.xml" "${out}")
run_host(--db "${db}" --state "${state}" put /authRealms/ "${WORK_DIR}/read-back.xml" get /authRealms/)
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "status 200\n\nSuccess!\n\n" taken)
string(FIND "${out}" "${realmsBefore}" same)
if(NOT rc EQUAL 0 OR NOT taken EQUAL 0 OR same EQUAL -1)
  fail("the realms' read put back is taken" "exit code ${rc}:\n${out}\n${err}")
endif()

# Characters that the stored form holds are stored as sent and read back so.
file(WRITE "${WORK_DIR}/taken.xml"
  "<authRealm><rejectMessages><rejectMessage name=\"Other\"><line text=\"5 &#xA3; fee\"/></rejectMessage></rejectMessages><authenticationMethods>${local}<eapMethods><eapMethod name=\"Caf&#xE9;%\" order=\"0\"/></eapMethods></authenticationMethod></authenticationMethods></authRealm>")
set(MATCH ON)
expect("texts above ASCII read back as sent" 0
  "<line text = '5 £ fee'>.*<authenticationMethod name = 'Local'.*<eapMethod name = 'Café%' order = '0'>" ""
  --db "${db}" --state "${state}" put "${realm}" "${WORK_DIR}/taken.xml" get "${realm}")
unset(MATCH)
# EAP-Type=Caf, the byte E9 and "%", in hexadecimal.
file(READ "${private}eap.ini" iniAfter HEX)
math(EXPR cases "${cases} + 1")
string(FIND "${iniAfter}" "0a4541502d547970653d436166e9250a" stored)
if(stored EQUAL -1)
  fail("the EAP options file holds the EAP method one byte a character" "it reads\n${iniAfter}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} realm text cases failed")
endif()
message(STATUS "${cases} realm text cases passed")

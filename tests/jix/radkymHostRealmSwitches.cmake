# End-to-end test through radkym-host with a file database: a realm update
# whose "active", "eapOnly" or "firstHandleViaAutoEAP" is not wholly a
# boolean is refused with 400, naming the switch, and leaves the reject
# messages, the methods and the EAP options file as they were, also where
# the body changed a list before the refused switch; a boolean in any of its
# spellings is taken and reads back in its canonical form.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostRealmSwitches.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostRealmSetup.cmake)

set(message "<rejectMessages><rejectMessage name=\"Other\"><line text=\"changed\"/></rejectMessage></rejectMessages>")
set(good "<authenticationMethod name=\"Unix\" active=\"true\" order=\"0\"/>")
# what|URL|body|the refusal
set(refusals
  "active of no state, all realms|/authRealms/|<authRealms><authRealm id=\"default\">${message}<authenticationMethods>${good}<authenticationMethod name=\"Local\" active=\"maybe\" order=\"1\"/></authenticationMethods></authRealm></authRealms>|the value 'maybe' of 'active' of the authentication method 'Local' is not true or false: nothing is stored!"
  "eapOnly of two words, the realm|${realm}|<authRealm>${message}<authenticationMethods>${good}<authenticationMethod name=\"Local\" active=\"true\" order=\"1\" eapOnly=\"yes please\"><eapMethods/></authenticationMethod></authenticationMethods></authRealm>|the value 'yes please' of 'eapOnly' of the authentication method 'Local' is not true or false"
  "firstHandleViaAutoEAP with a tail, the methods|${realm}/authenticationMethods|<authRealm>${good}<authenticationMethod name=\"Local\" active=\"true\" order=\"1\" firstHandleViaAutoEAP=\"1x\"><eapMethods/></authenticationMethod></authRealm>|the value '1x' of 'firstHandleViaAutoEAP' of the authentication method 'Local' is not true or false")
set(n 0)
foreach(row IN LISTS refusals)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 body)
  list(GET fields 3 refusal)
  math(EXPR n "${n} + 1")
  file(WRITE "${WORK_DIR}/refused-${n}.xml" "${body}")
  # The read in the same run shows the host's method lists as the update
  # left them.
  run_host(--db "${db}" --state "${state}" put "${url}" "${WORK_DIR}/refused-${n}.xml" get "${realm}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "status 400\n\nCRadJixAuthRealmProvider::UpdateResource:  Invalid Request, ${refusal}" refused)
  expect_realm_kept("${what}" refused)
endforeach()

# Any spelling of a boolean is taken and shown again as true or false.
file(WRITE "${WORK_DIR}/taken.xml"
  "<authRealm><authenticationMethod name=\"Local\" active=\" Yes\" order=\"0\" eapOnly=\"OFF\" firstHandleViaAutoEAP=\"+007\"><eapMethods/></authenticationMethod></authRealm>")
set(MATCH ON)
expect("spellings of booleans are taken" 0
  "<authenticationMethod name = 'Local' active = 'true' order = '0' eapOnly = 'false' firstHandleViaAutoEAP = 'true'>" ""
  --db "${db}" --state "${state}" put "${realm}/authenticationMethods" "${WORK_DIR}/taken.xml"
  get "${realm}/authenticationMethods")
unset(MATCH)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} realm switch cases failed")
endif()
message(STATUS "${cases} realm switch cases passed")

# radkym-host with the example configuration and a file database: a value
# that is given but cannot be stored refuses the item and changes nothing; a
# secret read back and sent again beside a new clear one gives way to the new
# one; a raw list shows every certificate it can carry and tells which one it
# left out.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostValues.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(db "${WORK_DIR}/kym.sqlite")
set(body "${WORK_DIR}/body.xml")

function(fail name text)
  message(SEND_ERROR "case '${name}' failed: ${text}")
  math(EXPR f "${failures} + 1")
  set(failures ${f} PARENT_SCOPE)
endfunction()

# Every refused write leaves the database byte for byte as it was.
file(REMOVE "${db}")
run_host(--db "${db}" --seed "${seed}" get /clients/)
if(NOT rc EQUAL 0)
  fail("seed" "${err}")
endif()
# NAME, URL, BODY, the refusal's message.
set(refusals
  "client address with a tail|/clients/?mode=add|<client id=\"nas-9\" ipAddress=\"10.9.9.9 abc\"/>|Please enter one Ip address!"
  "client address after a blank|/clients/?mode=add|<client id=\"nas-9\" ipAddress=\" 10.1.2.3\"/>|Please enter one Ip address!"
  "client IPv6 group of five digits|/clients/?mode=add|<client id=\"nas-9\" ipV6Address=\"12345::\"/>|Please enter one Ip address!"
  "client replaced with an unreadable address|/clients/mode=replace&child=[@id='nas-1']|<client id=\"nas-1\" ipAddress=\"10.1.2\" ipV6Address=\"fe80::1\"/>|Please enter one Ip address!"
  "client secret that is no hex|/clients/?mode=add|<client id=\"nas-9\" ipAddress=\"10.9.9.9\" sharedSecret=\"zz\"/>|Invalid HexString!"
  "client secret of odd length|/clients/mode=replace&child=[@id='nas-1']|<client id=\"nas-1\" ipAddress=\"192.0.2.10\" sharedSecret=\"abc\"/>|Invalid HexString!"
  "proxy secret that is no hex|/proxies/mode=replace&child=[@id='proxy-1']|<proxy id=\"proxy-1\" ipAddress=\"198.51.100.20\" sharedSecret=\"zz\"/>|Invalid HexString!"
  "proxy address with a tail|/proxies/?mode=add|<proxy id=\"proxy-9\" ipAddress=\"198.51.100.9 x\"/>|Invalid Request, a value is not a valid address!"
  "tunnel password that is no hex|/tunnels/?mode=add|<tunnel id=\"t9\" password=\"abc\"/>|Invalid HexString!"
  "administrator password that is no hex|/administrators/?mode=add|<administrator id=\"a9\" password=\"zz\"/>|Invalid HexString!"
  "managed server address|/managedServers/?mode=merge_all|<managedServers><managed id=\"m9\" address=\"10.1.2.300\"/></managedServers>|Invalid Request, a value is not a valid address!"
)
foreach(row IN LISTS refusals)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 url)
  list(GET fields 2 text)
  list(GET fields 3 message)
  file(READ "${db}" before HEX)
  file(WRITE "${body}" "${text}")
  run_host(--db "${db}" put "${url}" "${body}")
  math(EXPR cases "${cases} + 1")
  file(READ "${db}" after HEX)
  string(FIND "${out}" "status 403\n" refused)
  string(FIND "${out}" "${message}" told)
  if(NOT rc EQUAL 1 OR refused EQUAL -1 OR told EQUAL -1)
    fail("${name}" "exit code ${rc}, expected 1 with status 403 and '${message}':\n${out}\n${err}")
  elseif(NOT before STREQUAL after)
    fail("${name}" "the refused write changed the database")
  endif()
endforeach()

# Read, change, write back: the new clear secret wins over the stored form
# that the read gave. NAME, URL of the item, the replace URL, the clear
# name, the verification's key and attribute.
set(cycles
  "client|/clients/[@id='nas-1']|/clients/mode=replace&child=[@id='nas-1']|newSharedSecret|encrypted=sharedSecret"
  "proxy|/proxies/[@id='proxy-1']|/proxies/mode=replace&child=[@id='proxy-1']|newSharedSecret|encrypted=sharedSecret"
  "tunnel|/tunnels/[@id='corp-vpn']|/tunnels/mode=replace&child=[@id='corp-vpn']|newPassword|encrypted=password"
  "administrator|/administrators/[@id='operator']|/administrators/mode=replace&child=[@id='operator']|newPassword|hashed=password"
)
foreach(row IN LISTS cycles)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 item)
  list(GET fields 2 url)
  list(GET fields 3 clear)
  list(GET fields 4 verify)
  run_host(--db "${db}" get "${item}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" " ${clear}=\"\"" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    fail("${name} read" "exit code ${rc}, no empty ${clear}:\n${out}\n${err}")
    continue()
  endif()
  string(REPLACE " ${clear}=\"\"" " ${clear}=\"changed-${name}\"" changed "${out}")
  file(WRITE "${body}" "${changed}")
  run_host(--db "${db}" put "${url}" "${body}")
  if(NOT rc EQUAL 0)
    fail("${name} write back" "exit code ${rc}:\n${out}\n${err}")
    continue()
  endif()
  expect("${name}: the new secret is stored" 0 "<verify result=\"true\"/>" ""
    --db "${db}" get "/verify/${verify}&value='changed-${name}'&uri=${item}")
  # Written back once more without a new one, the stored form is kept.
  run_host(--db "${db}" get "${item}")
  file(WRITE "${body}" "${out}")
  run_host(--db "${db}" put "${url}" "${body}")
  expect("${name}: the stored form written back unchanged" 0
    "<verify result=\"true\"/>" ""
    --db "${db}" get "/verify/${verify}&value='changed-${name}'&uri=${item}")
endforeach()

# A certificate file too large for a raw item: the raw list carries the
# other certificates, and the answer tells which it left out.
set(privateDir "${WORK_DIR}/private/")
file(MAKE_DIRECTORY "${privateDir}ROOT")
file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT/test-root-ca" DESTINATION "${privateDir}ROOT")
file(READ "${SOURCE_DIR}/platform/host/example-private/ROOT/test-root-ca" der HEX)
string(REPEAT "5a" 40000 padding)
set(state "${WORK_DIR}/private-state.txt")
file(WRITE "${state}" "privateDir ${privateDir}\n")
file(WRITE "${body}" "<rootCertificate id=\"large-ca\" data=\"${der}${padding}\"/>")
run_host(--db "${db}" --state "${state}" put "/rootCertificates/?mode=add" "${body}")
if(NOT rc EQUAL 0)
  fail("large certificate stored" "exit code ${rc}:\n${out}\n${err}")
endif()
run_host(--db "${db}" --state "${state}" get /rootCertificates/raw)
math(EXPR cases "${cases} + 1")
string(FIND "${err}" "id='large-ca'" named)
string(FIND "${err}" "the answer leaves out items that could not be read" told)
string(FIND "${out}" "test-root-ca" listed)
if(NOT rc EQUAL 1 OR named EQUAL -1 OR told EQUAL -1 OR listed EQUAL -1)
  fail("raw list with a certificate too large for it" "exit code ${rc}:\n${out}\n${err}")
endif()
set(MATCH TRUE)
expect("the XML list carries it" 0 "id=\"large-ca\"" "" --db "${db}" --state "${state}" get "/rootCertificates/")
unset(MATCH)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} radkym-host cases failed")
endif()
message(STATUS "${cases} radkym-host cases passed")

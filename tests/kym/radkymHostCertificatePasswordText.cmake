# radkym-host with the example configuration: a server certificate whose
# clear-text password holds a character above a byte is refused (400), even
# where the low bytes of its characters spell the password that opens it,
# and the certificate and its file stay as they were; the message does not
# repeat the password.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostCertificatePasswordText.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)
include(${SOURCE_DIR}/tests/kym/radkymHostCertificateSetup.cmake)

file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${private}")
run_host(--db "${db}" --seed "${seed}" --state "${state}" get /serverCertificates/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the example database cannot be made: ${err}")
endif()
set(before "${out}")
file(SHA256 "${folder}/radius-server" fileBefore)

# U+0165 narrowed to its low byte would spell "secret".
file(WRITE "${WORK_DIR}/narrowed.xml"
  "<serverCertificate id=\"radius-server\" data=\"${serverHex}\" cleartextPassword=\"s&#x165;cret\"/>")
set(MATCH ON)
expect("a password character above a byte is refused" 1
  "^status 400\n\nInvalid Request, cleartextPassword holds a character above U\\+00FF, which is no byte of a password: nothing is stored!\n"
  ""
  --db "${db}" --state "${state}" put "/serverCertificates/mode=replace&child=[@id='radius-server']"
  "${WORK_DIR}/narrowed.xml")
unset(MATCH)
expect("the certificate is kept" 0 "${before}" "" --db "${db}" --state "${state}" get /serverCertificates/)
file(SHA256 "${folder}/radius-server" fileAfter)
math(EXPR cases "${cases} + 1")
if(NOT fileAfter STREQUAL fileBefore)
  fail("the certificate's file is kept" "its bytes changed")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} certificate password text cases failed")
endif()
message(STATUS "${cases} certificate password text cases passed")

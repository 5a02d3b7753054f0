# End-to-end test through radkym-host of the server-state reads that cannot
# show all they would: an address-pool name longer than a batch of names
# holds fails the pools' read naming the pool before it, a start-up log that
# fills what a read holds or a host name longer than it fails the status
# read, and a session that the raw listing cannot carry is left out with its
# cause while the others are listed.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostStateReadWhole.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

file(READ "${SOURCE_DIR}/platform/host/data/example-kym.txt" seedText)

# --- Address pools ----------------------------------------------------------------
# A name of 65534 bytes between pool-a and pool-b: no batch of names holds it.
string(REPEAT "x" 65528 tail)
set(seed "${WORK_DIR}/long-pool-name.txt")
file(WRITE "${seed}" "${seedText}\nitem IP-Addr-Pool pool-a${tail}\n")
expect("a pool name no batch holds" 1 ""
  "The address pools cannot be listed whole: the name of the pool after 'pool-a' is longer than the 65533 bytes a batch of names holds."
  --seed "${seed}" get /statistics/addressPools/IP)

# --- Server status ----------------------------------------------------------------
set(log "${WORK_DIR}/long-log.txt")
string(REPEAT "a" 70000 longLog)
file(WRITE "${log}" "initLog \"${longLog}\\r\\nlast line\"\n")
expect("a start-up log longer than a read holds" 1 ""
  "The server's start-up log fills the 65535 bytes a read holds and may be longer: it is not shown cut."
  --state "${log}" get /status/)
set(name "${WORK_DIR}/long-host-name.txt")
string(REPEAT "n" 65535 longName)
file(WRITE "${name}" "hostName ${longName}\n")
expect("a host name longer than a read holds" 1 ""
  "The host name is longer than the 65534 bytes a read holds: it is not shown cut."
  --state "${name}" get /status/)

# --- Sessions -----------------------------------------------------------------------
set(sessions "${WORK_DIR}/long-session.txt")
string(REPEAT "u" 65536 longUser)
file(WRITE "${sessions}"
  "session nasId=n1 userName=u1 sessionId=s1\nsession nasId=n2 userName=${longUser} sessionId=s2\nsession nasId=n3 userName=u3 sessionId=s3\n")
set(record "<Read success='0' type='currentSession' id='s2' Comment='its user of 65536 bytes is longer than the 65535 bytes a raw item holds'/>")
run_host(--state "${sessions}" get "/sessions/?raw")
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "s1" first)
string(FIND "${out}" "s2" left)
string(FIND "${out}" "s3" third)
string(FIND "${err}" "the answer leaves out items that could not be read: <comment>${record}</comment>" told)
if(NOT rc EQUAL 1 OR first EQUAL -1 OR NOT left EQUAL -1 OR third EQUAL -1 OR told EQUAL -1)
  fail("a session the raw listing cannot carry"
    "exit code ${rc}, expected 1 with s1 and s3 listed, s2 left out and its record told:\n${err}")
endif()
run_host(--state "${sessions}" get /sessions/)
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "sessionID=\"s2\"" shown)
if(NOT rc EQUAL 0 OR shown EQUAL -1)
  fail("the same session in the XML listing" "exit code ${rc}, expected 0 with s2 listed:\n${err}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} server-state read-whole cases failed")
endif()
message(STATUS "${cases} server-state read-whole cases passed")

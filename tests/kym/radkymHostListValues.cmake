# radkym-host with users' check and reply values: a name, a named value and
# a number are read by their 16-bit units and whole, or the user is refused
# and the database left byte for byte as it was; the values of one attribute
# read back in the order sent; a stored value that no answer shows as it is
# stored (under another type than the dictionary's, with a prefix's
# reserved byte set, a local time that names two moments) leaves its user
# out, naming why. And a number past every 64-bit bound is refused, not
# wrapped into range.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostListValues.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

if(NOT SQLITE3)
  message(FATAL_ERROR "the sqlite3 shell is needed to compare the database's rows")
endif()

set(db "${WORK_DIR}/kym.sqlite")
set(body "${WORK_DIR}/body.xml")
run_host(--db "${db}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" get /users/)
if(NOT rc EQUAL 0)
  fail("seed" "${err}")
endif()

# One refused write: NAME, URL, BODY, STATUS, the refusal's message. The
# database is compared whole before and after.
function(refused name url text status message)
  database_rows("${db}" before)
  file(WRITE "${body}" "${text}")
  run_host(--db "${db}" put "${url}" "${body}")
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  database_rows("${db}" after)
  string(FIND "${out}" "status ${status}\n" statusShown)
  string(FIND "${out}" "${message}" told)
  if(NOT rc EQUAL 1 OR statusShown EQUAL -1 OR told EQUAL -1)
    fail("${name}" "exit code ${rc}, expected 1 with status ${status} and '${message}':\n${out}\n${err}")
    set(failures ${failures} PARENT_SCOPE)
  elseif(NOT before STREQUAL after)
    fail("${name}" "the refused write changed the database")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

set(alice "/users/mode=replace&child=[@id='alice']")
# A unit above 0x7F is no ASCII letter, whatever its low byte: U+0153 is
# no "S", U+0146 no "F", raw or as a reference.
refused("name whose first unit is U+0153" "${alice}"
  "<user id=\"alice\"><replyItems><attribute name=\"œession-Timeout\" type=\"int4\" value=\"60\"/></replyItems></user>"
  403 "Invalid Request, the dictionary has no attribute 'œession-Timeout' (value '60')!")
refused("name whose first unit is U+0153, as a reference" "${alice}"
  "<user id=\"alice\"><replyItems><attribute name=\"&#x153;ession-Timeout\" type=\"int4\" value=\"60\"/></replyItems></user>"
  403 "Invalid Request, the dictionary has no attribute 'œession-Timeout' (value '60')!")
refused("named value whose first unit is U+0146" "${alice}"
  "<user id=\"alice\"><replyItems><attribute name=\"Service-Type\" type=\"int4\" namedAttributeValue=\"ņramed-User\" value=\"2\"/></replyItems></user>"
  403 "Invalid Request, the dictionary has no value 'ņramed-User' of attribute 'Service-Type' (value '2')!")
# A named value's number is all of its text, as any number is.
# TAB stands for a tab reference, whose semicolon a list would split on.
foreach(row "2 junk|2 junk" "2x|2x" "0002x|0002x" "TAB2zz|\\t2zz")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 sent)
  list(GET fields 1 shown)
  string(REPLACE "TAB" "&#9;" sent "${sent}")
  refused("named value's number '${shown}'" "${alice}"
    "<user id=\"alice\"><replyItems><attribute name=\"Service-Type\" type=\"int4\" namedAttributeValue=\"Framed-User\" value=\"${sent}\"/></replyItems></user>"
    403 "Invalid Request, the value '${shown}' of attribute 'Service-Type' is not a valid 'int4'!")
endforeach()
# The value reader stops growing a number past every 64-bit bound: 2^64 +
# 8080 would otherwise wrap to 8080.
refused("port of 2^64 + 8080" "/crlWebProxy/" "<crlWebProxy port=\"18446744073709559696\"/>"
  400 "'18446744073709559696' of 'port' is not a whole number from 0 to 4294967295")
refused("reply number of 2^64 + 60" "${alice}"
  "<user id=\"alice\"><replyItems><attribute name=\"Session-Timeout\" type=\"int4\" value=\"18446744073709551676\"/></replyItems></user>"
  403 "Invalid Request, the value '18446744073709551676' of attribute 'Session-Timeout' is not a valid 'int4'!")

# Values sent without an order read back in the order sent, and written
# back so, for an attribute of one value too.
file(WRITE "${body}" "<user id=\"alice\"><replyItems><attribute name=\"Session-Timeout\" type=\"int4\" value=\"5\"/><attribute name=\"Session-Timeout\" type=\"int4\" value=\"6\"/></replyItems></user>")
run_host(--db "${db}" put "${alice}" "${body}")
foreach(pass "sent" "written back")
  run_host(--db "${db}" get "/users/[@id='alice']")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "name=\"Session-Timeout\" type=\"int4\" multivalued=\"false\" order=\"1\" echo=\"false\" value=\"5\"" five)
  string(FIND "${out}" "name=\"Session-Timeout\" type=\"int4\" multivalued=\"false\" order=\"2\" echo=\"false\" value=\"6\"" six)
  if(NOT rc EQUAL 0 OR five EQUAL -1 OR six EQUAL -1)
    fail("values of one attribute in the order ${pass}" "exit code ${rc}:\n${out}\n${err}")
  endif()
  file(WRITE "${body}" "${out}")
  run_host(--db "${db}" put "${alice}" "${body}")
endforeach()

# Stored values that no answer shows as stored leave their user out on
# every road, naming why; the user beside them is shown. ID, the property
# and its bytes, why it is left out.
set(ENV{TZ} "Europe/Berlin")
foreach(row
    # Session-Timeout is an int4: a string of its digits is no value of it.
    "typed|Session-Timeout hex 01000000000003002100363000|reply value 1 of Session-Timeout has a type code that its layout does not give"
    # The first byte of a prefix is reserved: written back, it would be 0.
    "prefixed|Framed-IPv6-Prefix hex 01000000160012002100014020010DB8000000000000000000000000|reply value 1 of Framed-IPv6-Prefix has a reserved byte that is not 0"
    # 2026/10/25 02:30:00 summer time, 1792888200, and the same text in
    # standard time an hour later: each names the other too.
    "summer|Expiration hex 01000000130004001100884DDD6A|check value 1 of Expiration has a text that names another value too"
    "standard|Expiration hex 01000000130004001100985BDD6A|check value 1 of Expiration has a text that names another value too")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 id)
  list(GET fields 1 property)
  list(GET fields 2 why)
  set(sdb "${WORK_DIR}/stored-${id}.sqlite")
  set(storedSeed "${WORK_DIR}/stored-${id}.txt")
  file(WRITE "${storedSeed}" "prop Users plain Description string Plain\nprop Users ${id} ${property}\n")
  run_host(--db "${sdb}" --seed "${storedSeed}" get /status/)
  expect_left_out("stored ${id}" "${sdb}" users user "${id}" plain
    "<Read success='0' type='Users' id='${id}' Comment='Item could not be read whole: its ${why}'/>"
    "/users/brief=id")
endforeach()

# In that zone a local time of the repeated hour names two moments: it is
# refused, while the hour after it is stored and shown as sent.
refused("a time of the repeated hour" "${alice}"
  "<user id=\"alice\"><checkItems><attribute name=\"Expiration\" type=\"time\" value=\"2026/10/25 02:30:00\"/></checkItems></user>"
  403 "Invalid Request, the value '2026/10/25 02:30:00' of attribute 'Expiration' is not a valid 'time'!")
file(WRITE "${body}" "<user id=\"alice\"><checkItems><attribute name=\"Expiration\" type=\"time\" value=\"2026/10/25 03:30:00\"/></checkItems></user>")
run_host(--db "${db}" put "${alice}" "${body}")
set(MATCH TRUE)
expect("a time after the repeated hour, shown as sent" 0 "value=\"2026/10/25 03:30:00\"" ""
  --db "${db}" get "/users/[@id='alice']")
unset(MATCH)
unset(ENV{TZ})

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} radkym-host cases failed")
endif()
message(STATUS "${cases} radkym-host cases passed")

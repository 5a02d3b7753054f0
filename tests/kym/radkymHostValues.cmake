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


if(NOT SQLITE3)
  message(FATAL_ERROR "the sqlite3 shell is needed to compare the database's rows")
endif()


file(REMOVE "${db}")
run_host(--db "${db}" --seed "${seed}" get /clients/)
if(NOT rc EQUAL 0)
  fail("seed" "${err}")
endif()

# Clients accepted one after the other are accepted again in key order: the
# collection's own export, imported back in place of the collection, is
# taken and leaves every row as it was. (A database of these clients only:
# the seed's texts carry a NUL that a write does not store.)
set(cdb "${WORK_DIR}/clients.sqlite")
set(emptySeed "${WORK_DIR}/empty-seed.txt")
file(WRITE "${emptySeed}" "")
run_host(--db "${cdb}" --seed "${emptySeed}" get /clients/)
foreach(target "${cdb}" "${db}")
  foreach(client "<client id=\"b-block\" ipAddress=\"10.7.0.8\" range=\"8\"/>"
                 "<client id=\"a-single\" ipAddress=\"10.7.0.12\"/>")
    file(WRITE "${body}" "${client}")
    run_host(--db "${target}" put "/clients/?mode=add" "${body}")
    math(EXPR cases "${cases} + 1")
    if(NOT rc EQUAL 0)
      fail("client added: ${client}" "exit code ${rc}:\n${out}\n${err}")
    endif()
  endforeach()
endforeach()
database_rows("${cdb}" rowsBefore)
run_host(--db "${cdb}" post "/importExport/?export_uri=/clients/&export_mode=all")
set(export "${WORK_DIR}/clients-export.xml")
file(WRITE "${export}" "${out}")
run_host(--db "${cdb}" put "/importExport/?import_uri=/clients/&import_mode=replace_all" "${export}")
math(EXPR cases "${cases} + 1")
database_rows("${cdb}" rowsAfter)
if(NOT rc EQUAL 0)
  fail("clients imported back in key order" "exit code ${rc}:\n${out}\n${err}")
elseif(NOT rowsBefore STREQUAL rowsAfter)
  fail("clients imported back in key order" "the rows changed:\n${rowsBefore}\n->\n${rowsAfter}")
endif()

# Every refused write leaves the database byte for byte as it was.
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
  "client block over a block|/clients/?mode=add|<client id=\"c-block\" ipAddress=\"10.7.0.14\" range=\"8\"/>|New Range cannot overlap with existing range!"
  "client at a block's own address|/clients/?mode=add|<client id=\"c-single\" ipAddress=\"10.7.0.8\"/>|IPv4 Address conflicts with existing client IPv4 Address!"
  "reply value of an unknown attribute|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><replyItems><attribute name=\"No-Such-Attribute\" type=\"string\" value=\"x\"/></replyItems></user>|Invalid Request, the dictionary has no attribute 'No-Such-Attribute' (value 'x')!"
  "reply number that is no number|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><replyItems><attribute name=\"Session-Timeout\" type=\"int4\" value=\"abc\"/></replyItems></user>|Invalid Request, the value 'abc' of attribute 'Session-Timeout' is not a valid 'int4'!"
  "reply number beyond 32 bits|/users/?mode=merge_all|<users><user id=\"alice\"><replyItems><attribute name=\"Session-Timeout\" type=\"int4\" value=\"99999999999\"/></replyItems></user></users>|Invalid Request, the value '99999999999' of attribute 'Session-Timeout' is not a valid 'int4'!"
  "reply number sent as a text|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><replyItems><attribute name=\"Session-Timeout\" type=\"string\" value=\"60\"/></replyItems></user>|Invalid Request, the value '60' of attribute 'Session-Timeout' was sent as another type than its 'int4'!"
  "check address of three numbers|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><checkItems><attribute name=\"NAS-IP-Address\" type=\"ipAddress\" value=\"1.2.3\"/></checkItems></user>|Invalid Request, the value '1.2.3' of attribute 'NAS-IP-Address' is not a valid 'ipAddress'!"
  "check address under another type name|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><checkItems><attribute name=\"NAS-IP-Address\" type=\"ipaddr\" value=\"1.2.3\"/></checkItems></user>|Invalid Request, the value '1.2.3' of attribute 'NAS-IP-Address' was sent as another type than its 'ipAddress'!"
  "client secret of one byte|/clients/mode=replace&child=[@id='nas-1']|<client id=\"nas-1\" ipAddress=\"192.0.2.10\" sharedSecret=\"01\"/>|Invalid Request, a scrambled secret must be given as the hex form of its 132 bytes!"
  "client secret of four bytes|/clients/mode=replace&child=[@id='nas-1']|<client id=\"nas-1\" ipAddress=\"192.0.2.10\" sharedSecret=\"ed5e 8df2\"/>|Invalid Request, a scrambled secret must be given as the hex form of its 132 bytes!"
  "tunnel password of one byte|/tunnels/mode=replace&child=[@id='corp-vpn']|<tunnel id=\"corp-vpn\" password=\"00\"/>|Invalid Request, a scrambled secret must be given as the hex form of its 132 bytes!"
  "administrator password of one byte|/administrators/mode=replace&child=[@id='operator']|<administrator id=\"operator\" password=\"00\"/>|Invalid Request, a hash must be given as the hex form of its 16 bytes!"
  "user hash of one byte|/users/mode=replace&child=[@id='alice']|<user id=\"alice\" hashedPassword=\"aa\"/>|Invalid Request, a hash must be given as the hex form of its 16 bytes!"
  "user scrambled password of one byte|/users/mode=replace&child=[@id='bob']|<user id=\"bob\" encryptedPassword=\"01\"/>|Invalid Request, a scrambled secret must be given as the hex form of its 132 bytes!"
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

# A number or a boolean that is not wholly a value of its type, or lies
# outside its range, is refused with 400 and leaves the database byte for
# byte as it was: read by its start, it would store another value.
# NAME, URL, BODY, a text that the refusal carries.
set(valueRefusals
  "CRL port beyond 32 bits|/crlWebProxy/|<crlWebProxy port=\"99999999999\"/>|'99999999999' of 'port' is not a whole number from 0 to 4294967295"
  "CRL port with a tail|/crlWebProxy/|<crlWebProxy port=\"8080x\" httpProxy=\"proxy.example\"/>|'8080x' of 'port' is not a whole number"
  "CRL proxy switch of no state|/crlWebProxy/|<crlWebProxy webProxy=\"maybe\"/>|'maybe' of 'webProxy' is not true or false"
  "days to keep logs of a word|/reports/settings/|<settings daysToKeepLogs=\"many\"/>|'many' of 'daysToKeepLogs' is not a whole number"
  "days to keep logs below 0|/reports/settings/|<settings daysToKeepLogs=\"-1\"/>|'-1' of 'daysToKeepLogs' is not a whole number"
  "proxy port beyond 16 bits|/proxies/mode=replace&child=[@id='proxy-1']|<proxy id=\"proxy-1\" ipAddress=\"198.51.100.20\" authenticationPort=\"70000\"/>|'70000' of 'authenticationPort' is not a whole number from 0 to 65535"
  "proxy timeout with a tail|/proxies/mode=replace&child=[@id='proxy-1']|<proxy id=\"proxy-1\" ipAddress=\"198.51.100.20\" timeout=\"5s\"/>|'5s' of 'timeout' is not a whole number"
  "client range below 0|/clients/?mode=add|<client id=\"nas-9\" ipAddress=\"10.9.9.9\" range=\"-1\"/>|'-1' of 'range' is not a whole number"
  "report switch of no state|/authReports/|<logs><log id=\"rejects\" enable=\"false\"/><log id=\"accepts\" enable=\"maybe\"/></logs>|the enable 'maybe' is not true or false"
  "report switch of a report not configured|/authReports/|<logs><log id=\"rejects\" enable=\"false\"/><log id=\"nope\" enable=\"true\"/></logs>|the report 'nope' is not configured"
  "report switch without its id|/authReports/|<logs><log id=\"rejects\" enable=\"false\"/><log enable=\"true\"/></logs>|a <log> names no report id"
  "name parsing type of no name|/tunnelConfiguration/nameParsing/|<nameParsing type=\"bogus\" delimiter=\"@\"/>|'bogus' of 'type' is not prefix, suffix, None or their number 1, 2 or 0"
  "name parsing type of no number|/tunnelConfiguration/nameParsing/|<nameParsing type=\"7\" delimiter=\"@\"/>|'7' of 'type' is not prefix, suffix, None or their number 1, 2 or 0"
  "user password switch of no state|/users/?mode=add|<user id=\"u9\" cleartextPassword=\"pw\" storeHashOfPassword=\"maybe\"/>|the value 'maybe' of 'storeHashOfPassword' is not true or false: nothing is stored!"
  "version major with a tail|/version/|<versionInfo brand=\"0\" major=\"6x\" minor=\"18\"/>|the value '6x' of 'major' is not a whole number from -2147483648 to 2147483647!"
  "version minor with a tail|/version/|<versionInfo brand=\"0\" major=\"6\" minor=\"18abc\"/>|the value '18abc' of 'minor' is not a whole number from -2147483648 to 2147483647!"
  "version brand beyond 32 bits|/version/|<versionInfo brand=\"99999999999\" major=\"6\" minor=\"18\"/>|the value '99999999999' of 'brand' is not a whole number from -2147483648 to 4294967295!"
)
foreach(row IN LISTS valueRefusals)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 url)
  list(GET fields 2 text)
  list(GET fields 3 message)
  file(READ "${db}" before HEX)
  file(WRITE "${body}" "${text}")
  run_host(--db "${db}" --state "${SOURCE_DIR}/platform/host/data/example-state.txt" put "${url}" "${body}"
           get "/authReports/")
  math(EXPR cases "${cases} + 1")
  file(READ "${db}" after HEX)
  string(FIND "${out}" "status 400\n" refused)
  string(FIND "${out}" "${message}" told)
  # The example state has rejects on: a refused switch leaves it on.
  string(FIND "${out}" "<log id=\"rejects\" enable=\"true\"/>" unswitched)
  if(NOT rc EQUAL 1 OR refused EQUAL -1 OR told EQUAL -1 OR unswitched EQUAL -1)
    fail("${name}" "exit code ${rc}, expected 1 with status 400 and '${message}':\n${out}\n${err}")
  elseif(NOT before STREQUAL after)
    fail("${name}" "the refused write changed the database")
  endif()
endforeach()

# A read that names a value by its start fails with its cause and changes
# nothing: a report switch, an SNMP index.
set(state "${SOURCE_DIR}/platform/host/data/example-state.txt")
expect("report switched by a word of no state" 1 "" "is not true or false"
       --state "${state}" get "/authReports/log[@id='accepts']/enable=maybe")
set(MATCH TRUE)
expect("report left on after the refused switch" 1 "<log id=\"accepts\" enable=\"true\"/>" ""
       --state "${state}" get "/authReports/log[@id='accepts']/enable=maybe" get /authReports/)
unset(MATCH)
expect("SNMP index with a tail" 1 "" "An index is not a whole number: '1x'"
       --state "${state}" get /snmp/nas_clients/auth/1x)
foreach(number "pageSize|logFile=20070115&pageSize=5x|'5x' is not a whole number from 0 to 4294967295"
               "offsetOldest|logFile=20070115&pageSize=5&offsetOldest=-1&offsetNewest=9|'-1' is not a whole number from 0 to 2147483647"
               "maxReturns|user=al&maxReturns=99999999999|'99999999999' is not a whole number from -2147483648 to 2147483647")
  string(REPLACE "|" ";" number "${number}")
  list(GET number 0 key)
  list(GET number 1 query)
  list(GET number 2 message)
  expect("report ${key} read by its start" 1 "" "the ${key} ${message}: nothing was read!"
         --state "${state}" get "/authReports/log[@id='accepts']/${query}")
endforeach()

# Every spelling that names a value whole is taken, in its canonical form.
# NAME, URL, BODY, the read's URL, what the read shows.
set(spellings
  "CRL settings in other spellings|/crlWebProxy/|<crlWebProxy port=\"  +0080\" webProxy=\"YES\"/>|/crlWebProxy/|webProxy=\"true\" port=\"80\""
  "name parsing type by its number|/tunnelConfiguration/nameParsing/|<nameParsing type=\" 1\"/>|/tunnelConfiguration/nameParsing/|type=\"prefix\""
  "name parsing type in capitals|/tunnelConfiguration/nameParsing/|<nameParsing type=\"NONE\"/>|/tunnelConfiguration/nameParsing/|type=\"None\""
  "user password switch YES|/users/mode=replace&child=[@id='alice']|<user id=\"alice\" cleartextPassword=\"pw\" storeHashOfPassword=\"YES\"/>|/users/[@id='alice']|storeHashOfPassword=\"true\""
  "user password switch 0|/users/mode=replace&child=[@id='alice']|<user id=\"alice\" cleartextPassword=\"pw\" storeHashOfPassword=\"0\"/>|/users/[@id='alice']|storeHashOfPassword=\"false\""
)
foreach(row IN LISTS spellings)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 url)
  list(GET fields 2 text)
  list(GET fields 3 readUrl)
  list(GET fields 4 shown)
  file(WRITE "${body}" "${text}")
  run_host(--db "${db}" put "${url}" "${body}" get "${readUrl}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "${shown}" canonical)
  if(NOT rc EQUAL 0 OR canonical EQUAL -1)
    fail("${name}" "exit code ${rc}:\n${out}\n${err}")
  endif()
endforeach()

# A version question whose numbers are whole is answered with the server's
# verdict: a newer version is not served (500), which is no refusal of the
# request.
file(WRITE "${body}" "<versionInfo brand=\" +0\" major=\"7\" minor=\"0\"/>")
run_host(--db "${db}" put /version/ "${body}")
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "status 500\n" notServed)
string(FIND "${out}" "failure!" verdict)
if(NOT rc EQUAL 1 OR notServed EQUAL -1 OR verdict EQUAL -1)
  fail("version newer than the server's" "exit code ${rc}:\n${out}\n${err}")
endif()

# A client refused in a merge is named in the audit log before its refusal,
# after the client written before it.
file(WRITE "${body}" "<clients><client id=\"good-9\" ipAddress=\"10.8.0.1\"/><client id=\"taken\" ipAddress=\"192.0.2.10\"/></clients>")
run_host(--db "${db}" put "/clients/?mode=merge_all" "${body}")
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "<id>good-9</id>" good)
string(FIND "${out}" "<id>taken</id>" taken)
string(FIND "${out}" "<result>403 IPv4 Address conflicts" refusal)
if(NOT rc EQUAL 1 OR good EQUAL -1 OR taken EQUAL -1 OR NOT good LESS taken OR NOT taken LESS refusal)
  fail("refused client named before its refusal" "exit code ${rc}:\n${out}\n${err}")
endif()

# A text longer than a read of its type shows is never shown by its start:
# the item is left out with the cause.
set(longDb "${WORK_DIR}/long.sqlite")
set(longSeed "${WORK_DIR}/long-seed.txt")
string(REPEAT "n" 600 longText)
file(WRITE "${longSeed}" "prop Profiles long-note Description string ${longText}\n")
run_host(--db "${longDb}" --seed "${longSeed}" get "/profiles/[@id='long-note']")
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "long-note" shown)
string(FIND "${err}" "id='long-note' Comment='Item is too large to be read whole: its value description is longer than the 510 bytes a read of string holds'" told)
if(NOT rc EQUAL 1 OR NOT shown EQUAL -1 OR told EQUAL -1)
  fail("long text left out" "exit code ${rc}:\n${out}\n${err}")
endif()

# The database refusing the item under assembly: the answer says which step
# it refused, and nothing changes. NAME, the trigger, the message.
set(scratch "abcdefghijklmnopqrstuvwxyz")
set(assembly
  "an earlier unfinished write kept|DELETE|The configuration database refused to discard an earlier unfinished write: nothing is stored."
  "the new item refused|INSERT|The configuration database refused to start the new item: nothing is stored."
)
foreach(row IN LISTS assembly)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 statement)
  list(GET fields 2 message)
  set(tdb "${WORK_DIR}/refusing.sqlite")
  file(REMOVE "${tdb}")
  set(tseed "${WORK_DIR}/refusing-seed.txt")
  # A write refused at the deletion finds an unfinished one in place.
  set(which "old")
  set(leftover "item Profiles ${scratch}\n")
  if(statement STREQUAL "INSERT")
    set(which "new")
    set(leftover "")
  endif()
  file(WRITE "${tseed}" "${leftover}prop Profiles guests Description stringz Guests\n")
  run_host(--db "${tdb}" --seed "${tseed}" get /profiles/)
  sqlite_run("${tdb}"
    "CREATE TRIGGER refuse_scratch BEFORE ${statement} ON item WHEN CAST(${which}.name AS TEXT) = '${scratch}' BEGIN SELECT RAISE(ABORT, 'refused'); END;")
  database_rows("${tdb}" rowsBefore)
  file(WRITE "${body}" "<profile id=\"guests\" description=\"Changed\"/>")
  run_host(--db "${tdb}" put "/profiles/?mode=add" "${body}")
  math(EXPR cases "${cases} + 1")
  database_rows("${tdb}" rowsAfter)
  string(FIND "${out}" "status 500\n\n${message}\n" told)
  if(NOT rc EQUAL 1 OR told EQUAL -1)
    fail("${name}" "exit code ${rc}, expected 1 with status 500 and '${message}':\n${out}\n${err}")
  elseif(NOT rowsBefore STREQUAL rowsAfter)
    fail("${name}" "the rows changed:\n${rowsBefore}\n->\n${rowsAfter}")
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

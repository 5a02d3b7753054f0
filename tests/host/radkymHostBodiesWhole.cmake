# End-to-end test through radkym-host with a file database: a body is taken
# whole or refused. A user with two check or reply lists, a tunnel with two
# called-station lists, a settings record sent twice, a part that the
# provider does not know (on its own roads and the import's), an add of two
# records, a realm method without its name or with an order
# that is no position, and the other elements that an update would drop
# without a word are refused with 400, naming what cannot be taken, and
# leave every row of the database and the EAP options file byte for byte as
# they were; a
# settings number stored with no bytes fails its read and its export,
# naming the value; a version question's brand is taken in its signed
# spelling too.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostBodiesWhole.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostCases.cmake)
if(NOT SQLITE3)
  message(FATAL_ERROR "the sqlite3 shell is needed to compare the databases (tools/install-deps.sh installs it)")
endif()

set(private "${WORK_DIR}/private/")
file(MAKE_DIRECTORY "${private}")
set(state "${WORK_DIR}/state.txt")
file(WRITE "${state}" "privateDir ${private}\n")
set(ini "[Unix]\nEAP-Only=1\nEAP-Type=TLS\n[Other]\nk=v\n")
file(WRITE "${private}eap.ini" "${ini}")
set(db "${WORK_DIR}/bodies.sqlite")
set(body "${WORK_DIR}/body.xml")
set(realm "/authRealms/authRealm[@id='default']")

run_host(--db "${db}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" --state "${state}" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be seeded: ${err}")
endif()

set(nasPort "<attribute name=\"NAS-Port\" type=\"int4\" value=\"1\"/>")
set(nasPort2 "<attribute name=\"NAS-Port\" type=\"int4\" value=\"2\"/>")
set(reply "<attribute name=\"Reply-Message\" type=\"string\" value=\"a\"/>")
set(unix "<authenticationMethod name=\"Unix\" active=\"true\" order=\"0\"/>")
# what|URL|body|the refusal
set(refusals
  "two check lists|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><checkItems>${nasPort}</checkItems><checkItems>${nasPort2}</checkItems></user>|Invalid Request, <checkItems> is sent more than once: nothing is stored!"
  "two reply lists|/users/?mode=merge_all|<users><user id=\"alice\"><replyItems>${reply}</replyItems><replyItems>${reply}</replyItems></user></users>|Invalid Request, <replyItems> is sent more than once: nothing is stored!"
  "a check value without its name|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><checkItems><attribute nam=\"NAS-Port\" type=\"int4\" value=\"1\"/></checkItems></user>|Invalid Request, the attribute 'nam' of <attribute> is unknown: nothing is stored!"
  "two called-station lists|/tunnels/?mode=add|<tunnel id=\"t9\"><calledStationIDs><calledStationID value=\"a\"/></calledStationIDs><calledStationIDs><calledStationID value=\"b\"/></calledStationIDs></tunnel>|Invalid Request, <calledStationIDs> is sent more than once: nothing is stored!"
  "a called-station id without its value|/tunnels/?mode=add|<tunnel id=\"t9\"><calledStationIDs><calledStationID/></calledStationIDs></tunnel>|value"
  "a method without its name|${realm}/authenticationMethods|<authRealm>${unix}<authenticationMethod active=\"false\" order=\"1\"/></authRealm>|CRadJixAuthRealmProvider::UpdateResource:  Invalid Request, an authentication method lacks its 'name': nothing is stored!"
  "a method order of a letter|${realm}/authenticationMethods|<authRealm><authenticationMethod name=\"Unix\" active=\"true\" order=\"y\"/></authRealm>|the value 'y' of 'order' of the authentication method 'Unix' is not a whole number from 0 to 4294967295: nothing is stored!"
  "a method order of an Arabic-Indic digit|${realm}/authenticationMethods|<authRealm><authenticationMethod name=\"Unix\" active=\"true\" order=\"٩\"/></authRealm>|of 'order' of the authentication method 'Unix' is not a whole number from 0 to 4294967295: nothing is stored!"
  "a method sent twice|${realm}/authenticationMethods|<authRealm>${unix}<authenticationMethod name=\"unix\" active=\"false\" order=\"1\"/></authRealm>|the authentication method 'unix' is sent more than once: nothing is stored!"
  "a reject message without its name|${realm}/rejectMessages|<authRealm><rejectMessage><line text=\"x\"/></rejectMessage></authRealm>|a reject message lacks its 'name': nothing is stored!"
  "a reject message sent twice|${realm}|<authRealm><rejectMessages><rejectMessage name=\"Other\"><line text=\"x\"/></rejectMessage><rejectMessage name=\"Other\"><line text=\"y\"/></rejectMessage></rejectMessages></authRealm>|the reject message 'Other' is sent more than once: nothing is stored!"
  "a settings record twice|/crlWebProxy/|<w><crlWebProxy port=\"1\"/><crlWebProxy port=\"2\"/></w>|Invalid Request, <crlWebProxy> is sent more than once: nothing is stored!"
  "a reply list misspelt|/users/mode=replace&child=[@id='alice']|<user id=\"alice\"><replyItem>${reply}</replyItem></user>|Invalid Request, the element <replyItem> in <user> is unknown: nothing is stored!"
  "a range misspelt beside a good one|/addressPools/mode=replace&child=[@id='pool-b']|<addressPool id=\"pool-b\" type=\"ip\"><addressRanges><addressRange startingAddress=\"172.16.0.1\" numberOfAddresses=\"128\"/><addressRang startingAddress=\"10.9.0.1\" numberOfAddresses=\"2\"/></addressRanges></addressPool>|Invalid Request, the element <addressRang> in <addressRanges> is unknown: nothing is stored!"
  "a description element|/profiles/?mode=add|<profile id=\"p9\"><description>x</description></profile>|Invalid Request, the element <description> in <profile> is unknown: nothing is stored!"
  "two profiles to add|/profiles/?mode=add|<profiles><profile id=\"p8\"/><profile id=\"p9\"/></profiles>|Invalid Request, <profiles> holds a second <profile>, and the request names one: nothing is stored!"
  "text in a collection|/users/?mode=merge_all|<users><user id=\"alice\"/>x</users>|Invalid Request, the text 'x' in <users> is unknown: nothing is stored!"
  "an attribute on the wrapper|/tunnels/?mode=replace_all|<tunnels version=\"2\"><tunnel id=\"t9\"/></tunnels>|Invalid Request, the attribute 'version' of <tunnels> is unknown: nothing is stored!"
  "a called-station id misspelt|/tunnels/?mode=add|<tunnel id=\"t9\"><calledStationIDs><calledStationId value=\"a\"/></calledStationIDs></tunnel>|Invalid Request, the element <calledStationId> in <calledStationIDs> is unknown: nothing is stored!"
  "the log days misspelt|/reports/settings/|<settings daysToKeepLog=\"5\"/>|Invalid Request, the attribute 'daysToKeepLog' of <settings> is unknown: nothing is stored!"
  "a proxy record with a child|/crlWebProxy/|<crlWebProxy port=\"1\"><port>2</port></crlWebProxy>|Invalid Request, the element <port> in <crlWebProxy> is unknown: nothing is stored!"
  "name parsing beside another element|/tunnelConfiguration/nameParsing/|<w><nameParsing type=\"prefix\"/><other/></w>|Invalid Request, the element <other> in <w> is unknown: nothing is stored!"
  "an import of a misspelt attribute|/importExport/?import_uri=/clientGroups/&import_mode=merge_all|<clientGroups><clientGroup id=\"vpn\" maxSession=\"3\"/></clientGroups>|import into /clientGroups/ refused (Invalid Request, the attribute 'maxSession' of <clientGroup> is unknown: nothing is stored!): nothing was changed"
  "an import without overwriting|/importExport/?import_uri=/profiles/&import_mode=merge_nooverwrite|<profiles><profile id=\"p7\"><x/></profile></profiles>|the element <x> in <profile> is unknown"
  "an import replacing all|/importExport/?import_uri=/administrators/&import_mode=replace_all|<administrators><administrator id=\"a\" accesLevel=\"x\"/></administrators>|the attribute 'accesLevel' of <administrator> is unknown"
  "the default realm twice|/authRealms/|<authRealms><authRealm id=\"default\"><authenticationMethods>${unix}</authenticationMethods></authRealm><authRealm id=\"default\"/></authRealms>|the realm 'default' is sent more than once: nothing is stored!")
set(n 0)
foreach(row IN LISTS refusals)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 text)
  list(GET fields 3 refusal)
  math(EXPR n "${n} + 1")
  file(WRITE "${body}" "${text}")
  database_rows("${db}" before)
  run_host(--db "${db}" --state "${state}" put "${url}" "${body}")
  math(EXPR cases "${cases} + 1")
  database_rows("${db}" after)
  file(READ "${private}eap.ini" iniAfter)
  string(FIND "${out}" "status 400\n" refused)
  string(FIND "${out}" "${refusal}" told)
  if(NOT rc EQUAL 1 OR refused EQUAL -1 OR told EQUAL -1)
    fail("${what}" "exit code ${rc}, expected 1 with status 400 and '${refusal}':\n${out}\n${err}")
  elseif(NOT before STREQUAL after)
    fail("${what}" "the refused write changed the database")
  elseif(NOT iniAfter STREQUAL ini)
    fail("${what}" "the refused write changed the EAP options file:\n${iniAfter}")
  endif()
endforeach()

# A whole order is taken, and document order decides.
file(WRITE "${body}" "<authRealm><authenticationMethod name=\"Local\" active=\"true\" order=\"7\"/>${unix}</authRealm>")
set(MATCH ON)
expect("a whole order is taken" 0
  "<authenticationMethod name = 'Local' active = 'true' order = '0'.*<authenticationMethod name = 'Unix' active = 'true' order = '1'"
  "" --db "${db}" --state "${state}" put "${realm}/authenticationMethods" "${body}" get "${realm}/authenticationMethods")
unset(MATCH)

# --- Settings numbers stored with no bytes ------------------------------------
file(READ "${SOURCE_DIR}/platform/host/data/example-kym.txt" seedText)
# prefix|seed line|the failure's message
set(reads
  "/reports/settings/|prop Policy Log-Info Log-Max-Days string \"\"|the stored Log-Max-Days is 0 bytes, not the 4 of a number"
  "/crlWebProxy/|prop Policy CRL-Web-Proxy-Settings CRL-Web-Proxy string \"\"|the stored CRL-Web-Proxy is 0 bytes, not the 4 of a number"
  "/tunnelConfiguration/nameParsing/|prop Policy Tunnel-Info Tunnel-Type string \"\"|the stored Tunnel-Type is 0 bytes, not the 4 of a number")
set(n 0)
foreach(row IN LISTS reads)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 prefix)
  list(GET fields 1 line)
  list(GET fields 2 message)
  math(EXPR n "${n} + 1")
  set(seed "${WORK_DIR}/settings-${n}.txt")
  set(settingsDb "${WORK_DIR}/settings-${n}.sqlite")
  file(WRITE "${seed}" "${seedText}\n${line}\n")
  expect("${prefix} ${message}: read" 1 "" "message: ${message}"
    --db "${settingsDb}" --seed "${seed}" get "${prefix}")
  expect("${prefix} ${message}: exported" 1
    "${decl}<exportResponse><error errMsg = \"error in IZepResourceProvider::GetResource\" errSource = \"${prefix}\"/></exportResponse>"
    "message: ${message}"
    --db "${settingsDb}" post "/importExport/?export_uri=${prefix}&export_mode=all")
endforeach()

# --- A brand in its signed spelling ---------------------------------------------
file(WRITE "${body}" "<versionInfo brand=\"-1\" major=\"6\" minor=\"18\"/>")
expect("brand -1 is the code 4294967295" 0 "status 200\nException occured during UpdateResource: CRadJixVersionInfoProvider::UpdateResource:  success!\n\n" ""
  --db "${db}" put /version/ "${body}")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} body cases failed")
endif()
message(STATUS "${cases} body cases passed")

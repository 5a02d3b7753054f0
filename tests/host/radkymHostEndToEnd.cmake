# End-to-end test of radkym-host: runs the built binary on host
# configurations and state files of its own and compares what it prints,
# whole or by pattern. The README's examples have a script of their own
# (radkymHostReadme.cmake).
# The cases of a provider run only once the library creates its class, so the
# test holds at every stage of the library.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostEndToEnd.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostCases.cmake)

# --- Files of the cases -------------------------------------------------------

set(config "${WORK_DIR}/host.xml")
file(WRITE "${config}" [[<?xml version="1.0"?>
<radkymHost>
  <component progid="RadKym.NoSuchProvider"><init resource_provider_uri="/none/"/></component>
  <component clsid="{00000000-1111-2222-3333-444444444444}"><init resource_provider_uri="/none2/"/></component>
  <mappings>
    <users xml_name_inner="user" xml_name_outer="users" note="a &amp; b &lt; 'c'"/>
  </mappings>
</radkymHost>
]])
set(malformed "${WORK_DIR}/malformed.xml")
file(WRITE "${malformed}" "<radkymHost><component>")
set(badState "${WORK_DIR}/bad-state.txt")
file(WRITE "${badState}" "branding many\n")
set(body "${WORK_DIR}/body.xml")
file(WRITE "${body}" "<users/>")
set(malformedBody "${WORK_DIR}/malformed-body.xml")
file(WRITE "${malformedBody}" "<versionInfo>\n</version>\n")
set(examples "${SOURCE_DIR}/platform/host/data/examples")

# --- The host itself ----------------------------------------------------------

expect("a request without its URL" 2 "" "radkym-host: 'get' needs URL" get)
expect("an unknown verb is named" 2 "" "radkym-host: unknown verb 'frobnicate'" --config "${config}" frobnicate /x)
expect("an unknown option is named" 2 "" "radkym-host: unknown option '--frobnicate'" --frobnicate get /x)
expect("an option without its value" 2 "" "radkym-host: --config needs HOST.xml" get /x --config)
expect("nothing to do" 2 "" "radkym-host: no request given" --json)
set(MATCH TRUE)
expect("help goes to standard output" 0 "^usage: radkym-host .*--requests FILE.*--json" "" --help)
set(MATCH FALSE)
run_host(--help)
if(NOT err STREQUAL "")
  message(SEND_ERROR "--help writes to standard error:\n${err}")
  math(EXPR failures "${failures} + 1")
endif()

# On a terminal an answer without a final line break gets one (the terminal
# writes it as CR LF, which CMake reads as LF), so a failure told after it
# starts a line of its own; piped output, as in every other case, is exact.
find_program(SCRIPT script)
if(SCRIPT)
  string(REPLACE ";" " " emulator "${EMULATOR}")
  string(REPLACE ";" " " module "${module_option}")
  execute_process(COMMAND "${SCRIPT}" -qec
    "${emulator} '${HOST}' ${module} --config '${config}' get /radkymHost/mappings/users get /nowhere/x"
    /dev/null OUTPUT_VARIABLE out RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK_DIR}")
  math(EXPR cases "${cases} + 1")
  if(NOT out MATCHES "<users [^\r\n]*/>\r?\nradkym-host: get /nowhere/x: ")
    message(SEND_ERROR "on a terminal the answer does not end in a line break:\n[${out}]")
    math(EXPR failures "${failures} + 1")
  endif()
endif()

run_host(classes)
math(EXPR cases "${cases} + 1")
if(NOT rc EQUAL 0 OR NOT out MATCHES "RadKym.RadExportPost.1 {568DF77F-176D-45D0-8703-46FE8D45A3DF}\n")
  message(SEND_ERROR "classes does not list the class names (exit code ${rc}):\n${out}\n${err}")
  math(EXPR failures "${failures} + 1")
endif()
set(classes "${out}")

expect("a node of the configuration tree, with unknown classes skipped" 0
  [[<users xml_name_inner="user" xml_name_outer="users" note="a &amp; b &lt; &apos;c&apos;"/>]]
  "warning: skipping component RadKym.NoSuchProvider"
  --config "${config}" get /radkymHost/mappings/users)
expect("the same as JSON" 0
  "{\"request\":\"get /radkymHost/mappings/users\",\"hresult\":\"0x00000000\",\"contentType\":\"text/xml\",\"body\":\"<users xml_name_inner=\\\"user\\\" xml_name_outer=\\\"users\\\" note=\\\"a &amp; b &lt; &apos;c&apos;\\\"/>\"}\n"
  "warning: skipping component {00000000-1111-2222-3333-444444444444}"
  --config "${config}" --json get /radkymHost/mappings/users)
expect("no provider for the URL, with the HRESULT's name" 1 ""
  "radkym-host: get /nowhere/: no registered prefix and no node of the host configuration matches the URL: 0x80070002 (JIXHOST_E_NOT_FOUND)"
  --config "${config}" get /nowhere/)
expect("no provider for the URL, as JSON" 1
  "{\"request\":\"get /nowhere/\",\"hresult\":\"0x80070002\",\"error\":\"no registered prefix and no node of the host configuration matches the URL: 0x80070002 (JIXHOST_E_NOT_FOUND)\"}\n"
  "0x80070002" --config "${config}" --json get /nowhere/)
expect("an update of the configuration tree is refused" 1
  "{\"request\":\"put /radkymHost/mappings/users body.xml\",\"hresult\":\"0x80000001\",\"error\":\"the request failed: 0x80000001 (ZEP_E_UPDATE_NOT_SUPPORTED)\"}\n"
  "0x80000001 (ZEP_E_UPDATE_NOT_SUPPORTED)" --config "${config}" --json put /radkymHost/mappings/users body.xml)
expect("a configuration that is no XML, with the parser's reason" 1 ""
  "malformed.xml is not well-formed XML: no element found at line 1, column 24: 0x80040C01 (DOM_E_MALFORMED)"
  --config "${malformed}" get /x)
expect("a configuration that cannot be read, with the system's reason" 1 ""
  "cannot read the host configuration ${WORK_DIR}/none.xml: No such file or directory" --config none.xml get /x)
expect("a state file that is refused" 1 "" "bad-state.txt:1: "
  --config "${config}" --state "${badState}" get /radkymHost)
expect("a state file that cannot be read" 1 "" "cannot open ${WORK_DIR}/no-state.txt: No such file or directory"
  --config "${config}" --state no-state.txt get /radkymHost)
expect("a database file" 0 "<mappings><users xml_name_inner=\"user\" xml_name_outer=\"users\" note=\"a &amp; b &lt; &apos;c&apos;\"/></mappings>" ""
  --config "${config}" --db "${WORK_DIR}/kym.sqlite" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt"
  get /radkymHost/mappings)
expect("several requests in one run, failures told and the run going on" 1
  [[<mappings><users xml_name_inner="user" xml_name_outer="users" note="a &amp; b &lt; &apos;c&apos;"/></mappings><users xml_name_inner="user" xml_name_outer="users" note="a &amp; b &lt; &apos;c&apos;"/>]]
  "radkym-host: get /nowhere/: no registered prefix"
  --config "${config}" get /radkymHost/mappings get /nowhere/ get /radkymHost/mappings/users)

# Request files: one request a line, body files from the file's folder.
file(WRITE "${WORK_DIR}/requests/requests.txt"
  "# comment\n\nget /radkymHost/mappings/users\n  put \"/radkymHost/mappings/users\" \"my body.xml\"\n")
file(WRITE "${WORK_DIR}/requests/my body.xml" "<users/>")
expect("a request file" 1
  [[<users xml_name_inner="user" xml_name_outer="users" note="a &amp; b &lt; &apos;c&apos;"/>]]
  "radkym-host: requests/requests.txt:4: put /radkymHost/mappings/users my body.xml: the request failed: 0x80000001"
  --config "${config}" --requests requests/requests.txt)
file(WRITE "${WORK_DIR}/bad-requests.txt" "get /x\nfetch /y\n")
expect("a request file with an unknown verb" 2 "" "bad-requests.txt:2: unknown verb 'fetch'"
  --config "${config}" --requests bad-requests.txt)
file(WRITE "${WORK_DIR}/bad-requests.txt" "get\n")
expect("a request file with a request short of its arguments" 2 "" "bad-requests.txt:1: 'get' takes URL"
  --config "${config}" --requests bad-requests.txt)

# --- The example configuration with the providers built so far ---------------

# True when the library creates the class of that ProgID.
function(has_class progid result)
  string(FIND "${classes}" "${progid}.1 {" at)
  set(found FALSE)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${classes}" ${at} -1 rest)
    string(FIND "${rest}" "\n" end)
    string(SUBSTRING "${rest}" 0 ${end} line)
    if(line MATCHES "dependencies=")
      set(found TRUE)
    endif()
  endif()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

set(exampleState "${SOURCE_DIR}/platform/host/data/example-state.txt")
set(markupState "${WORK_DIR}/markup-state.txt")
file(WRITE "${markupState}" "productName \"R&D <lab>\"\nhostName node-7a\ninitLog \"one\\r\\n\\r\\ntwo 'quoted'\"\n")

# A state that sets each kind of live data, with a server of its own folder.
# Its server started 1 day, 01:01:01 before the test; the cases allow for
# minutes of slow running under the emulator.
string(TIMESTAMP now "%s" UTC)
math(EXPR started "${now} - 90061")
file(MAKE_DIRECTORY "${WORK_DIR}/server/files" "${WORK_DIR}/server/authReports")
file(WRITE "${WORK_DIR}/server/files/e2e.html" "<p>e2e</p>")
file(WRITE "${WORK_DIR}/server/authReports/accepts_20261214.csv"
  "\"Date\",\"Time\",\"User-Name\",\"RADIUS-Client\"\n\"2026/12/14\",\"07:12:33\",\"erin\",\"nas-e2e\"\n")
set(liveState "${WORK_DIR}/states/live-state.txt")
file(WRITE "${liveState}" "workingDir ../server
startTime ${started}
maskVersion 5
statistic 1 7
statistic 61 1
server serverIdent=e2e-server authAccessRequests=11 acctStarts=22 rateInterval=30
rate AuthRequest current=12 average=9 peak=41
nasClient index=3 name=nas-e2e ipAddress=10.1.2.3 authAccessRequests=5 acctStarts=6
clientRole clientIdent=e2e-client authInvalidServerAddresses=2
proxyTarget index=4 name=upstream ipAddress=198.51.100.5 acctPort=1813 acctRequests=8
addressPool pool-a total=254 available=200
poolSuffix e2e-suffix
product \"E2E Router\" helpId=7
session nasId=nas-e2e userName=erin sessionId=S1 startTime=\"2026-12-14 07:12:33\" port=3 portType=15 address=10.8.0.3
reportState 0 on
")

has_class(RadKym.RadJixGlobalVariablesProvider variables)
if(variables)
  expect("global variables" 0
    [[<variables><variable id="gszPrivateDir" value="/var/lib/radkym/"/></variables>]] ""
    --state "${exampleState}" get /variables/)
  expect("global variables under any path" 0
    [[<variables><variable id="gszPrivateDir" value="./"/></variables>]] ""
    get /variables/some/path?key=1)
  expect("liveness" 0 "<ok/>" "" get /variables/ping)
  expect("global variables accept no update" 1 "" "0x80000001 (ZEP_E_UPDATE_NOT_SUPPORTED)" put /variables/ "${body}")
endif()

has_class(RadKym.RadJixServerStatusProvider status)
if(status)
  expect("server status" 0
    [[<serverStatus name="RadKym Example Server (NODE7)"><line text="Loading configuration."/><line text="Listening on port 1812."/></serverStatus>]]
    "" --state "${exampleState}" get /status/)
  expect("server status with markup characters" 0
    [[<serverStatus name="R&amp;D &lt;lab&gt; (NODE-7A)"><line text="one"/><line text="two &apos;quoted&apos;"/></serverStatus>]]
    "" --state "${markupState}" get /status)
endif()

has_class(RadKym.RadJixVersionInfoProvider version)
if(version)
  expect("version information" 0
    [[<versionInfo brand="1" major="6" minor="18" build="1"><compatibleVersions><version major="6" minor="18" build="1"/><version major="6" minor="17"/></compatibleVersions></versionInfo>]]
    "" --state "${exampleState}" get /version/)
  set(incompatible "${WORK_DIR}/incompatible.xml")
  file(WRITE "${incompatible}" [[<versionInfo brand="0" major="7" minor="0"/>]])
  set(MATCH TRUE)
  expect("a compatible version" 0 "^{\"request\":\"put /version/ [^\"]*version-check.xml\",\"hresult\":\"0x00000000\",\"status\":200,"
    "" --state "${exampleState}" --json put /version/ "${examples}/version-check.xml")
  expect("an incompatible version" 1 "^{\"request\":\"put /version/ [^\"]*\",\"hresult\":\"0x80004005\",\"status\":500,"
    "0x80004005 (E_FAIL)" --state "${exampleState}" --json put /version/ "${incompatible}")
  set(MATCH FALSE)
  expect("a body file that cannot be read, with the system's reason" 1 "" 
    "radkym-host: put /version/ missing.xml: cannot read the body file missing.xml: No such file or directory"
    put /version/ missing.xml)
  expect("a body file that is a folder" 1 "" "cannot read the body file requests: Is a directory"
    put /version/ requests)
  expect("a body that is not well-formed, refused with the parser's reason" 1 "status 400\nException occured during UpdateResource: CRadJixVersionInfoProvider::UpdateResource:  Invalid Request, the body is not well-formed XML!\n\n"
    "radkym-host: put /version/ malformed-body.xml: the body is not well-formed XML: mismatched tag at line 2, column 3"
    put /version/ malformed-body.xml)
endif()

# Users and certificates: read through the example database, and refused
# changes; the certificate files of the example are read where they lie.
function(expect_match name pattern)
  run_host(${ARGN})
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  if(NOT out MATCHES "${pattern}")
    message(SEND_ERROR "case '${name}' (radkym-host ${ARGN}) failed: rc ${rc}\n${out}\n${err}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

has_class(RadKym.RadKymUserProvider users)
if(users)
  expect_match("users of the example database"
    "<user id=\"alice\" description=\"Alice Example\" authenticationProfile=\"dial-in\" hashedPassword=\"30924802 24001c66 a3170bdd 19af3b61\" storeHashOfPassword=\"true\">.*<user id=\"bob\" description=\"Bob Example\" authenticationProfile=\"guests\" encryptedPassword=\"8f2e1700 "
    get /users/)
  set(badUser "${WORK_DIR}/bad-user.xml")
  file(WRITE "${badUser}" [[<user id="carol" cleartextPassword="pw" storeHashOfPassword="maybe"/>]])
  expect_match("a user whose password cannot be stored as asked" "^{\"request\":\"[^\"]*\",\"hresult\":\"0x00000000\",\"status\":400,"
    --json put "/users/?mode=add" "${badUser}")
endif()

has_class(RadKym.RadKymCertificateProvider certificates)
if(certificates)
  set(certificateState "${WORK_DIR}/certificate-state.txt")
  file(WRITE "${certificateState}" "privateDir ${SOURCE_DIR}/platform/host/example-private/\n")
  expect_match("root certificate of the example" "issued_by=\"RadKym Test Root CA\" issued_to=\"RadKym Test Root CA\""
    --state "${certificateState}" get /rootCertificates/)
  expect_match("server certificate of the example, legacy PKCS#12"
    "expiration_date=\"1883641297\" friendly_name=\"radius-server\" issued_by=\"RadKym Test Root CA\" issued_to=\"radius.example.test\""
    --state "${certificateState}" get /serverCertificates/)
  set(badRoot "${WORK_DIR}/bad-root.xml")
  file(WRITE "${badRoot}" [[<rootCertificate id="bad" data="00112233"/>]])
  expect_match("a root certificate that is no X.509 certificate" "^{\"request\":\"[^\"]*\",\"hresult\":\"0x00000000\",\"status\":403,"
    --state "${certificateState}" --json put "/rootCertificates/?mode=add" "${badRoot}")
endif()

has_class(RadKym.RadKymTunnelConfigurationProvider settings)
if(settings)
  expect("CRL web-proxy settings on any path" 0
    [[<crlWebProxy webProxy="false" port="8080" httpProxy="proxy.example.net" httpNoProxyFor="localhost,127.0.0.1"/>]]
    "" get /crlWebProxy/ping)
  expect("log retention settings" 0 [[<settings daysToKeepLogs="30"/>]] "" get /reports/settings/)
  expect("tunnel name-parsing settings" 0 [[<nameParsing type="suffix" delimiter="@"/>]] ""
    get /tunnelConfiguration/nameParsing/)
  set(settingsDb "${WORK_DIR}/settings.sqlite")
  set(nameParsing "${WORK_DIR}/nameParsing.xml")
  file(WRITE "${nameParsing}" [[<nameParsing type="Prefix" delimiter="%"/>]])
  run_host(--db "${settingsDb}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" --json
    put /tunnelConfiguration/nameParsing/ "${nameParsing}")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^{\"request\":\"[^\"]*\",\"hresult\":\"0x00000000\",\"status\":200,")
    message(SEND_ERROR "a tunnel name-parsing update: rc ${rc}\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  expect("tunnel name-parsing settings after the update" 0 [[<nameParsing type="prefix" delimiter="%"/>]] ""
    --db "${settingsDb}" get /tunnelConfiguration/nameParsing/)
  set(longDelimiter "${WORK_DIR}/longDelimiter.xml")
  string(REPEAT "x" 64 x64)
  file(WRITE "${longDelimiter}" "<nameParsing type=\"suffix\" delimiter=\"${x64}\"/>")
  run_host(--db "${settingsDb}" --json put /tunnelConfiguration/nameParsing/ "${longDelimiter}")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 1 OR NOT out MATCHES "^{\"request\":\"[^\"]*\",\"hresult\":\"0x00000000\",\"status\":403,")
    message(SEND_ERROR "an over-long delimiter: rc ${rc}\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  expect("a refused update stores nothing" 0 [[<nameParsing type="prefix" delimiter="%"/>]] ""
    --db "${settingsDb}" get /tunnelConfiguration/nameParsing/)
endif()

# The item providers with hooks of their own, over the example database
# (the output reaches the script with its line ends as line feeds).
has_class(RadKym.RadKymNasDeviceProvider clients)
if(clients)
  expect("RADIUS clients" 0
    "<?xml version = \"1.0\"?><clients>\n<client id=\"&lt;ANY&gt;\" ipAddress=\"\" range=\"\">\n</client>\n<client id=\"nas-1\" ipAddress=\"192.0.2.10\" range=\"4\">\n</client>\n<client id=\"nas-2\" ipAddress=\"\" range=\"\">\n</client>\n</clients>\n"
    "" get "/clients/brief=ipAddress&brief=range")
  set(takenAddress "${WORK_DIR}/taken-address.xml")
  file(WRITE "${takenAddress}" [[<client id="nas-3" ipAddress="192.0.2.10"/>]])
  run_host(--json put /clients/?mode=add "${takenAddress}")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 1 OR NOT out MATCHES "^{\"request\":\"[^\"]*\",\"hresult\":\"0x00000000\",\"status\":403,\"message\":\"\\\\nIPv4 Address conflicts")
    message(SEND_ERROR "a RADIUS client at a taken address: rc ${rc}\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endif()

has_class(RadKym.RadKymProxyProvider proxies)
if(proxies)
  expect("proxy targets" 0
    "<?xml version = \"1.0\"?><proxies>\n<proxy id=\"proxy-1\" forwardAccountingRequests=\"true\" includeInAuthenticationMethodsList=\"true\" recordAccountingRequestsLocally=\"false\">\n</proxy>\n<proxy id=\"proxy-2\" forwardAccountingRequests=\"true\" includeInAuthenticationMethodsList=\"false\" recordAccountingRequestsLocally=\"true\">\n</proxy>\n</proxies>\n"
    "" get "/proxies/brief=includeInAuthenticationMethodsList&brief=forwardAccountingRequests&brief=recordAccountingRequestsLocally")
endif()

has_class(RadKym.RadKymTunnelProvider tunnels)
if(tunnels)
  expect("tunnels" 0
    "<?xml version = \"1.0\"?><tunnels>\n<tunnel id=\"corp-vpn\">\n<calledStationIDs><calledStationID value=\"00-11-22-33-44-55:corp\"/><calledStationID value=\"+15551230000\"/></calledStationIDs></tunnel>\n<tunnel id=\"lab\">\n<calledStationIDs></calledStationIDs></tunnel>\n</tunnels>\n"
    "" get /tunnels/brief=calledStationIDs)
  # A replace, or a merge, whose new item fails keeps the old one whole.
  set(tunnelDb "${WORK_DIR}/tunnels.sqlite")
  run_host(--db "${tunnelDb}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" get "/tunnels/[@id='corp-vpn']")
  set(tunnelBefore "${out}")
  set(noValue "${WORK_DIR}/tunnel-no-value.xml")
  file(WRITE "${noValue}"
    [[<tunnel id="corp-vpn" tunnelType="1"><calledStationIDs><calledStationID value="x"/><calledStationID/></calledStationIDs></tunnel>]])
  set(noValueMerge "${WORK_DIR}/tunnels-no-value.xml")
  file(WRITE "${noValueMerge}"
    [[<tunnels><tunnel id="corp-vpn" tunnelType="1"><calledStationIDs><calledStationID/></calledStationIDs></tunnel></tunnels>]])
  set(emptyId "${WORK_DIR}/tunnel-empty-id.xml")
  file(WRITE "${emptyId}" [[<tunnel id="" tunnelType="1"/>]])
  foreach(failing
      "a called-station identifier without value|put|/tunnels/mode=replace&child=[@id='corp-vpn']|${noValue}|400|\\nCould not find required string attribute 'value'"
      "the same in a merge|put|/tunnels/?mode=merge_all|${noValueMerge}|400|\\nCould not find required string attribute 'value'"
      "a new id that no item can have|put|/tunnels/mode=replace&child=[@id='corp-vpn']|${emptyId}|400|\\nInvalid Request, the id is empty: nothing is stored!")
    string(REPLACE "|" ";" failing "${failing}")
    list(GET failing 0 what)
    list(GET failing 2 url)
    list(GET failing 3 body)
    list(GET failing 4 status)
    list(GET failing 5 reason)
    run_host(--db "${tunnelDb}" --json put "${url}" "${body}")
    math(EXPR cases "${cases} + 1")
    string(FIND "${out}" "\"status\":${status},\"message\":\"${reason}" at)
    if(NOT rc EQUAL 1 OR at EQUAL -1)
      message(SEND_ERROR "a tunnel replace with ${what}: rc ${rc}\n${out}\n${err}")
      math(EXPR failures "${failures} + 1")
    endif()
    expect("the tunnel after a replace with ${what}" 0 "${tunnelBefore}" ""
      --db "${tunnelDb}" get "/tunnels/[@id='corp-vpn']")
  endforeach()
endif()

has_class(RadKym.RadKymAddressPoolProvider pools)
if(pools)
  expect("address pools" 0
    "<?xml version = \"1.0\"?><addressPools>\n<addressPool id=\"pool-a\">\n<addressRanges><addressRange startingAddress=\"10.0.0.1\" numberOfAddresses=\"254\"/><addressRange startingAddress=\"10.0.1.1\" numberOfAddresses=\"100\"/></addressRanges></addressPool>\n<addressPool id=\"pool-b\">\n<addressRanges><addressRange startingAddress=\"172.16.0.1\" numberOfAddresses=\"128\"/></addressRanges></addressPool>\n<addressPool id=\"ipx-a\">\n<addressRanges><addressRange startingAddress=\"00A1B200\" numberOfAddresses=\"16\"/></addressRanges></addressPool>\n</addressPools>\n"
    "" get /addressPools/brief=addressRanges)
  set(poolDb "${WORK_DIR}/pools.sqlite")
  run_host(--db "${poolDb}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" get "/addressPools/[@id='pool-a']")
  set(poolBefore "${out}")
  set(noCount "${WORK_DIR}/pool-no-count.xml")
  file(WRITE "${noCount}"
    [[<addressPools><addressPool id="pool-a" type="ip"><addressRanges><addressRange startingAddress="10.0.0.1"/></addressRanges></addressPool></addressPools>]])
  run_host(--db "${poolDb}" --json put /addressPools/?mode=merge_all "${noCount}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "\"status\":400,\"message\":\"\\nCould not find required unsigned long integer attribute 'numberOfAddresses'" at)
  if(NOT rc EQUAL 1 OR at EQUAL -1)
    message(SEND_ERROR "an address pool merged without numberOfAddresses: rc ${rc}\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  expect("the address pool after a merge that failed" 0 "${poolBefore}" ""
    --db "${poolDb}" get "/addressPools/[@id='pool-a']")
endif()

has_class(RadKym.RadKymAdministratorProvider administrators)
if(administrators)
  expect("administrators" 0
    "<?xml version = \"1.0\"?><administrators>\n<administrator id=\"auditor\" accessLevel=\"read-only\">\n</administrator>\n<administrator id=\"operator\" accessLevel=\"read-write\">\n</administrator>\n</administrators>\n"
    "" get /administrators/brief=accessLevel)
  # A password set in one run is read, as its hash, by the next.
  set(adminDb "${WORK_DIR}/administrators.sqlite")
  set(newPassword "${WORK_DIR}/new-password.xml")
  file(WRITE "${newPassword}" [[<administrator id="operator" accessLevel="read-write" newPassword="pw"/>]])
  run_host(--db "${adminDb}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" --json
    put "/administrators/mode=replace&child=[@id='operator']" "${newPassword}")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^{\"request\":\"[^\"]*\",\"hresult\":\"0x00000000\",\"status\":200,")
    message(SEND_ERROR "an administrator's new password: rc ${rc}\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  expect("an administrator's password as its hash" 0
    "<?xml version = \"1.0\"?><administrators>\n<administrator id=\"auditor\" password=\"\">\n</administrator>\n<administrator id=\"operator\" password=\"8fe4c114 51281c09 4a6578e6 ddbf5eed\">\n</administrator>\n</administrators>\n"
    "" --db "${adminDb}" get "/administrators/brief=password")
endif()
has_class(RadKym.RadKymProfileProvider profiles)
if(profiles)
  # The database lives as long as the run: a change shows in the requests
  # after it.
  set(MATCH TRUE)
  expect("a put followed by a get in one run" 0
    "^{\"request\":\"put /profiles/\\?mode=add [^\"]*profile-add.xml\",\"hresult\":\"0x00000000\",\"status\":200,[^\n]*}\n{\"request\":\"get /profiles/\\[@id='staff'\\]\",\"hresult\":\"0x00000000\",\"contentType\":\"text/xml\",\"body\":\"[^\n]*<profile id=\\\\\"staff\\\\\" description=\\\\\"Staff members\\\\\">[^\n]*}\n$"
    "" --json put "/profiles/?mode=add" "${examples}/profile-add.xml" get "/profiles/[@id='staff']")
  set(MATCH FALSE)
  expect("the next run starts afresh" 0 [[<?xml version = "1.0"?>]] "" get "/profiles/[@id='staff']")
  set(MATCH TRUE)
  expect("the example request file, from any folder" 0
    "<profile id=\"staff\" description=\"Staff members\">.*status 200.*CRadJixVersionInfoProvider::UpdateResource:  success!"
    "" --requests "${examples}/requests.txt")
  set(MATCH FALSE)
endif()

has_class(RadKym.radJixSnmpProvider snmp)
has_class(RadKym.RadJixStatisticsProvider statistics)
if(snmp AND statistics)
  expect("the bare prefix of the SNMP values names nothing" 1 "" "names nothing that /snmp/ answers" get /snmp/)
  expect("the bare prefix of the statistics names nothing" 1 "" "names nothing that /statistics/ answers"
    get /statistics/)
  set(MATCH TRUE)
  expect("without a state the server started with the host" 0
    "^<data StartTime=\"[0-9]?[0-9]?[0-9]?[0-9]\"/><system secondsSinceServerStarted=\"0 Days, 00:0[0-9]:[0-9][0-9]\" currentSessions=\"0\">"
    "" get /snmp/uptime get /statistics/system)
  expect("the start time of the state" 0
    "^<data StartTime=\"90[0-9][0-9][0-9][0-9][0-9]\"/><system secondsSinceServerStarted=\"1 Days, 01:[01][0-9]:[0-9][0-9]\" currentSessions=\"1\"><authentication totalRequestsReceived=\"7\" totalAccepts=\"0\" "
    "" --state "${liveState}" get /snmp/uptime get /statistics/system)
  set(MATCH FALSE)
  expect("the MIB snapshots of the state" 0
    [[<data ServerId="e2e-server"/><data AccessRequests="11" UnknownSource="0" DuplicateRequests="0" AccessAccepts="0" AccessRejects="0" AccessChallenges="0" BadAuthenticators="0" MalformedAccessRequests="0" UnknownTypes="0" PacketsDropped="0"/><snmp><nas_client id="3"/></snmp><data ipaddress="10.1.2.3" id="nas-e2e" AcctStarts="6" AcctStops="0" AcctInterimUpdates="0" AcctOns="0" AcctOffs="0"/><data ClientIdentifier="e2e-client" UnknownAddresses="2"/><data id="4" serveraddress="198.51.100.5" ServerPort="1813" RoundTripTime="0" Requests="8" ClientRetransmissions="0" Response="0" BadAuthenticators="0" MalformedResponses="0" PendingRequests="0" Timeouts="0" UnknownTypes="0" PacketsDropped="0"/><IP><pool id="pool-a" addressesAvailable="254" addressesInUse="54"/><pool id="pool-b" addressesAvailable="0" addressesInUse="0"/></IP>]]
    "" --state "${liveState}" get /snmp/serverid get /snmp/auth/server get /snmp/nas_clients get /snmp/lorm_clients/3
    get /snmp/auth/client get /snmp/servers/acct/4 get /statistics/addressPools/IP)
  set(MATCH TRUE)
  expect("the rates of the state" 0 "^<data lormJixRatesSecondsPerInterval=\"30\" lormJixRatesAuthRequestCurrentRate=\"12\" lormJixRatesAuthRequestAverageRate=\"9\" lormJixRatesAuthRequestPeakRate=\"41\" "
    "" --state "${liveState}" get /snmp/rates)
  set(MATCH FALSE)
endif()

has_class(RadKym.RadJixMakeModelProvider makes)
has_class(RadKym.RadJixAddressPoolSuffixProvider suffixes)
has_class(RadKym.RadJixCurrentSessionProvider sessions)
if(makes AND suffixes AND sessions)
  expect("products, pool suffixes and sessions of the state" 0
    [[<nasMakes><nasMake id="E2E Router" helpID="7"/></nasMakes><?xml version = "1.0"?><currentSessions><currentSession  id="nas-e2e" user="erin" port="3" porttype="Ethernet" date="2026-12-14 07:12:33" sessionID="S1" address="10.8.0.3" multiSessionID=""/></currentSessions>]]
    "" --state "${liveState}" get /nasMakes/ get /sessions/)
  set(MATCH TRUE)
  expect("pool suffixes of the state" 0 "^<addressPoolSuffixes><addressPoolSuffix id=\"e2e-suffix\"/>"
    "" --state "${liveState}" get /addressPoolSuffixes/)
  set(MATCH FALSE)
endif()

has_class(RadKym.RadJixFileSystemProvider files)
if(files)
  expect("the example file tree from any folder" 0 "<ok/>A plain file of the example file tree: /files/docs/notes.txt answers its bytes.\n" ""
    get /files/ping get /files/docs/notes.txt)
  set(MATCH TRUE)
  expect("the file tree of the state's working directory" 0 "^<HTML>.*e2e.html.*</HTML><p>e2e</p>$" ""
    --state "${liveState}" get /files/ get /files/e2e.html)
  set(MATCH FALSE)
endif()

has_class(RadKym.RadJixAuthReportProvider reports)
if(reports)
  expect("the report folder and report states of the state" 0
    [[<?xml version = "1.0"?><logs><log id="accepts" enable="true"/><log id="rejects" enable="false"/></logs><?xml version = "1.0"?><log id="accepts" enable="true"><logFilesAvailable><logFile name="20261214"/></logFilesAvailable></log>]]
    "" --state "${liveState}" get /authReports/ get "/authReports/log[@id='accepts']/logFilesAvailable=1")
endif()

# --- Refusals tell why ------------------------------------------------------------
# A refusal that answers a bare HRESULT shows, on standard error, what the
# library logged for it.

has_class(RadKym.RadKymProfileProvider profiles)
if(profiles)
  set(fooBody "${WORK_DIR}/foo.xml")
  file(WRITE "${fooBody}" "<foo/>")
  expect("a put without a mode, refused with its reason" 1
    "status 400\n\nNo parameters specified in URL, no action is taken\n\n<comment><result>400 No parameters specified in URL, no action is taken</result></comment>\n"
    "the provider answered status 400" put /profiles/ "${fooBody}")
  expect("a put without a body, refused with its reason" 1
    "status 400\n\nAccording to the URL of this HTTP put, it seems to be add_one, however, there is no HTTP body\n\n<comment><result>400 According to the URL of this HTTP put, it seems to be add_one, however, there is no HTTP body</result></comment>\n"
    "the provider answered status 400" put "/profiles/?mode=add")
  expect("a deletion whose id holds a slash reads the id whole" 0
    "status 200\n\n\n<comment><op>Delete</op> <type>profiles profile</type> <id>a/b</id></comment>\n<comment><result>200 OK</result></comment>\n"
    "" put "/profiles/[@id='a/b']")
endif()
if(files)
  expect("a file-tree path out of the tree, with the logged reason" 1 ""
    "logged: Provider: CRadJixFileSystemProvider: refused at the segment '..': it leads out of the tree"
    get /files/docs/../notes.txt)
endif()
if(sessions)
  expect("a session filter that would be cut by a NUL" 1 "" "a session listing request holds a NUL character"
    --state "${liveState}" get "/sessions/?nas=nas-e2e\\00x")
endif()
if(certificates)
  set(controlId "${WORK_DIR}/control-id.xml")
  file(WRITE "${controlId}" "<rootCertificate id=\"x&#13;&#10;y\" data=\"\"/>")
  set(MATCH TRUE)
  expect("a certificate id with control characters" 1 "^status 403\n.*Invalid Certificate id!\n"
    "logged: Provider: CRadKymCertificateProvider:Certificate 'x\\r\\ny' refused: Invalid Certificate id!"
    --state "${certificateState}" put "/rootCertificates/?mode=add" "${controlId}")
  set(MATCH FALSE)
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} radkym-host cases failed")
endif()
message(STATUS "${cases} radkym-host cases passed")

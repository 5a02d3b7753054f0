# The README's radkym-host section, held to what it says: every command of
# the section and every example of its table of prefixes runs from the
# repository's root, and its exit status and answer must be what the README
# says of it (the elements, and the details that must be filled in). An
# example without an expectation here, or an expectation whose example left
# the README, fails too, so the two cannot drift apart. Each prefix that the
# table marks with ping must answer "get PREFIXping" with <ok/>.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostReadme.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostCases.cmake)

# --- What each example shows --------------------------------------------------
# readme_example(COMMAND RC PATTERN [FORBID PATTERN]): the command as the
# README writes it (a table example with the table's --state in front), its
# exit status, a regular expression that standard output must match and,
# optionally, one it must not match.

function(readme_example command rc pattern)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "FORBID" "")
  set_property(GLOBAL PROPERTY "readme_rc ${command}" "${rc}")
  set_property(GLOBAL PROPERTY "readme_out ${command}" "${pattern}")
  set_property(GLOBAL PROPERTY "readme_forbid ${command}" "${arg_FORBID}")
  set_property(GLOBAL APPEND PROPERTY readme_known "${command}")
endfunction()

set(state "--state platform/host/data/example-state.txt")
set(decl [[<\?xml version = "1\.0"\?>]])
# A configuration-database collection: the declaration, then one element a
# line per item.
function(collection_pattern outer inner result)
  set(${result} "^${decl}<${outer}>\n(<${inner} id=\"[^\"]+\"[^>]*>\n.*</${inner}>\n)+</${outer}>\n$" PARENT_SCOPE)
endfunction()

# The command block.
readme_example("--help" 0 "^usage: radkym-host .*--state FILE")
readme_example("classes" 0
  "^(RadKym\\.[A-Za-z]+(\\.1)? {[-0-9A-F]+}( dependencies=[A-Za-z,]+)?\n)+$")
readme_example("get /status/ get /version/" 0
  [[^<serverStatus name="[^"]+ \([^"]+\)">(<line text="[^"]+"/>)+</serverStatus><versionInfo brand="[0-9]+" major="[0-9]+" minor="[0-9]+" build="[0-9]+"><compatibleVersions>(<version [^>]+/>)+</compatibleVersions></versionInfo>$]])
readme_example("${state} get /statistics/system get /snmp/uptime" 0
  [[^<system secondsSinceServerStarted="[1-9][0-9]* Days, [0-9][0-9]:[0-9][0-9]:[0-9][0-9]" currentSessions="3"><authentication totalRequestsReceived="152340" totalAccepts="148210" [^>]*/><accounting transactionStarts="98211" [^>]*/><proxy authenticationTransactions="10220" [^>]*/></system><data StartTime="[1-9][0-9]*"/>$]])
readme_example("--json get /snmp/serverid get /nasMakes/" 0
  [[^{"request":"get /snmp/serverid","hresult":"0x00000000","contentType":"text/xml","body":"<data ServerId=\\"\\"/>"}
{"request":"get /nasMakes/","hresult":"0x00000000","contentType":"text/xml","body":"<nasMakes/>"}
$]])
readme_example("put '/profiles/?mode=add' platform/host/data/examples/profile-add.xml get /profiles/" 0
  "^status 200\n.*<id>staff</id>.*${decl}<profiles>\n.*<profile id=\"staff\" description=\"Staff members\">\n</profile>\n</profiles>\n$")
readme_example("put /version/ platform/host/data/examples/version-check.xml" 0 "^status 200\n.*success!")
readme_example("--requests platform/host/data/examples/requests.txt" 0
  "^${decl}<profiles>\n.*status 200\n.*<profile id=\"staff\" description=\"Staff members\">.*status 200\n.*success!.*<serverStatus name=\"[^\"]+\">")
readme_example("post '/importExport/?export_uri=/profiles/&export_mode=all'" 0
  "^${decl}<profiles>\n(<profile id=\"[^\"]+\" description=\"[^\"]*\">\n</profile>\n)+</profiles>\n$")
readme_example("put '/importExport/?import_uri=/profiles/&import_mode=merge_all' platform/host/data/examples/profiles-import.xml get /profiles/" 0
  "^status 200\n.*<profile id=\"contractors\" description=\"Contractors &amp; visitors\">\n</profile>\n.*<profile id=\"staff\" description=\"Staff members\">")
# The post deletes bob's session; alice's and carol's stay.
readme_example("${state} post /sessions/delete platform/host/data/examples/session-delete.xml get /sessions/" 0
  "^${decl}<ok/>${decl}<currentSessions><currentSession  id=\"nas-1\" user=\"alice\" [^>]*/><currentSession  id=\"wlan-ctrl\" user=\"carol\" [^>]*/></currentSessions>$")
readme_example("--deny write:/sessions/ post /sessions/delete platform/host/data/examples/session-delete.xml" 1
  "^${decl}<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/sessions/delete\"/></exportResponse>$")
readme_example("--deny write:/sessions/delete post /sessions/delete platform/host/data/examples/session-delete.xml" 2 "^$")
readme_example("--state platform/host/data/example-private-state.txt get /rootCertificates/ get /serverCertificates/" 0
  "^${decl}<rootCertificates>\n<rootCertificate id=\"test-root-ca\" description=\"RadKym Test Root CA\" data=\"[0-9a-f]+\" certificate=\"[0-9a-f]+\" expiration_date=\"[1-9][0-9]*\" friendly_name=\"\" issued_by=\"RadKym Test Root CA\" issued_to=\"RadKym Test Root CA\">\n</rootCertificate>\n</rootCertificates>\n${decl}<serverCertificates>\n<serverCertificate id=\"radius-server\" encryptedPassword=\"[0-9a-f ]+\" data=\"[0-9a-f]+\" certificate=\"[0-9a-f]+\" expiration_date=\"[1-9][0-9]*\" friendly_name=\"radius-server\" issued_by=\"RadKym Test Root CA\" issued_to=\"radius.example.test\">\n</serverCertificate>\n</serverCertificates>\n$")
readme_example("${state} get /statistics/reset get /statistics/system" 0
  [[^<reset/><system secondsSinceServerStarted="[1-9][0-9]* Days, [0-9:]+" currentSessions="3"><authentication( [A-Za-z]+="0")+/><accounting( [A-Za-z]+="0")+/><proxy( [A-Za-z]+="0")+/></system>$]])
readme_example("get /files/docs/missing.txt" 1 "^$")

# The table of prefixes, each example with the table's state.
readme_example("${state} get /status/" 0
  [[^<serverStatus name="RadKym Example Server \(NODE7\)"><line text="Loading configuration\."/><line text="Listening on port 1812\."/></serverStatus>$]])
readme_example("${state} get /version/" 0
  [[^<versionInfo brand="1" major="[0-9]+" minor="[0-9]+" build="[0-9]+"><compatibleVersions>(<version [^>]+/>)+</compatibleVersions></versionInfo>$]])
readme_example("${state} put /version/ platform/host/data/examples/version-check.xml" 0 "^status 200\n")
readme_example("${state} get /variables/" 0
  [[^<variables><variable id="gszPrivateDir" value="/var/lib/radkym/"/></variables>$]])
readme_example("${state} get /statistics/system" 0
  [[^<system secondsSinceServerStarted="[1-9][0-9]* Days, [0-9:]+" currentSessions="3"><authentication totalRequestsReceived="152340" [^>]*/><accounting transactionStarts="98211" [^>]*/><proxy authenticationTransactions="10220" [^>]*/></system>$]])
readme_example("${state} get /statistics/radiusClients" 0
  [[^<radiusClients>(<radiusClient id="[^"]+"( [A-Za-z]+="[0-9]+")+/>)+</radiusClients>$]])
readme_example("${state} get /statistics/radiusProxyTargets" 0
  [[^<radiusProxyTargets>(<radiusProxyTarget id="[^"]+"( [A-Za-z]+="[0-9]+")+/>)+</radiusProxyTargets>$]])
readme_example("${state} get /statistics/addressPools/IP" 0
  [[^<IP>(<pool id="[^"]+" addressesAvailable="[0-9]+" addressesInUse="[0-9]+"/>)+</IP>$]])
readme_example("${state} get /statistics/reset" 0 "^<reset/>$")
readme_example("${state} get /snmp/uptime" 0 [[^<data StartTime="[1-9][0-9]*"/>$]])
readme_example("${state} get /snmp/rates" 0 [[^<data lormJixRatesSecondsPerInterval="60"( [A-Za-z]+="[0-9]+")+/>$]])
readme_example("${state} get /snmp/auth/server" 0 [[^<data AccessRequests="152340"( [A-Za-z]+="[0-9]+")+/>$]])
readme_example("${state} get /snmp/acct/server" 0 [[^<data AcctRequests="[1-9][0-9]*"( [A-Za-z]+="[0-9]+")+/>$]])
readme_example("${state} get /snmp/auth/client" 0 [[^<data ClientIdentifier="[^"]+" UnknownAddresses="[0-9]+"/>$]])
readme_example("${state} get /snmp/nas_clients" 0 [[^<snmp>(<nas_client id="[0-9]+"/>)+</snmp>$]])
readme_example("${state} get /snmp/nas_clients/auth/1" 0
  [[^<data ipaddress="[0-9.]+" id="nas-1"( [A-Za-z]+="[0-9]+")+/>$]])
readme_example("${state} get /snmp/servers/acct/1" 0
  [[^<data id="1" serveraddress="[0-9.]+" ServerPort="[0-9]+"( [A-Za-z]+="[0-9]+")+/>$]])
readme_example("${state} get /snmp/serverid" 0 [[^<data ServerId="[^"]+"/>$]])
set(session [[<currentSession  id="[^"]+" user="[^"]*" port="[0-9]*" porttype="[^"]*" date="[0-9-]+ [0-9:]+" sessionID="[^"]+" address="[0-9.]*" multiSessionID="[^"]*"/>]])
readme_example("${state} get /sessions/" 0 "^${decl}<currentSessions>(${session})+</currentSessions>$")
readme_example("${state} get /sessions/?nas=nas-1" 0
  "^${decl}<currentSessions>(<currentSession  id=\"nas-1\" [^>]*/>)+</currentSessions>$")
readme_example("${state} get /authRealms/" 0
  "^<authRealms>\n<authRealm id = 'default'>\n<rejectMessages>\n(<rejectMessage name = '[^']+'>\n.*</rejectMessage>\n)+</rejectMessages>\n<authenticationMethods>\n(<authenticationMethod name = '[^']+' active = '(true|false)' [^>]*>\n.*</authenticationMethod>\n)+</authenticationMethods>\n")
readme_example("${state} get /authReports/" 0
  "^${decl}<logs>(<log id=\"[^\"]+\" enable=\"(true|false)\"/>)+</logs>$")
readme_example("${state} get \"/authReports/log[@id='accepts']/logFilesAvailable=1\"" 0
  "^${decl}<log id=\"accepts\" enable=\"(true|false)\"><logFilesAvailable>(<logFile name=\"[0-9_]+\"/>)+</logFilesAvailable></log>$")
readme_example("${state} get \"/authReports/log[@id='accepts']/user=alice&maxReturns=10\"" 0
  "^${decl}<log id=\"accepts\" enable=\"(true|false)\"><logEntries>(<logEntry time=\"[^\"]+\" user=\"alice\" client=\"[^\"]+\"/>)+</logEntries></log>$")
readme_example("${state} get /dictionary/checkList/" 0
  [[^<checkList>(<attribute id="[^"]+" multivalued="(true|false)" orderable="(true|false)" type="[A-Za-z0-9]+" namedAttribute="(true|false)"(/>|>(<namedAttribute name="[^"]+" value="[0-9]+"/>)+</attribute>))+</checkList>$]])
readme_example("${state} get /nasMakes/" 0 [[^<nasMakes>(<nasMake id="[^"]+" helpID="[0-9]+"/>)+</nasMakes>$]])
readme_example("${state} get /addressPoolSuffixes/" 0
  [[^<addressPoolSuffixes>(<addressPoolSuffix id="[^"]+"/>)+</addressPoolSuffixes>$]])
readme_example("${state} get /verify/ping" 0 "^<ok/>$")
readme_example("${state} get /files/" 0
  [[^<HTML><HEAD><TITLE>Index of files/</TITLE><BODY><UL>(<LI><A HREF="[^"]+">[^<]+</A></LI>
)+</UL></BODY></HTML>$]])
readme_example("${state} get /files/docs/notes.txt" 0
  "^A plain file of the example file tree: /files/docs/notes\\.txt answers its bytes\\.\n$")
readme_example("${state} get /files/ping" 0 "^<ok/>$")
collection_pattern(profiles profile profiles)
readme_example("${state} get /profiles/" 0 "${profiles}")
readme_example("${state} put '/profiles/?mode=add' platform/host/data/examples/profile-add.xml" 0 "^status 200\n")
# Passwords only in their stored hex forms, never in clear text.
readme_example("${state} get /users/" 0
  "^${decl}<users>\n<user id=\"alice\" [^>]*hashedPassword=\"[0-9a-f ]+\"[^>]*>\n<checkItems>\n<attribute [^>]*/></checkItems>\n<replyItems>\n(<attribute [^>]*/>)+</replyItems>\n</user>\n<user id=\"bob\" [^>]*encryptedPassword=\"[0-9a-f ]+\""
  FORBID "[Cc]leartext|password=\"[^\"0-9a-f ]")
readme_example("${state} put '/users/?mode=add' platform/host/data/examples/user-add.xml" 0 "^status 200\n")
collection_pattern(clients client clients)
readme_example("${state} get /clients/" 0 "${clients}")
readme_example("${state} put '/clients/?mode=add' platform/host/data/examples/client-add.xml" 0 "^status 200\n")
foreach(pair clientGroups:clientGroup proxies:proxy tunnels:tunnel addressPools:addressPool
             administrators:administrator managedServers:managed)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 outer)
  list(GET pair 1 inner)
  collection_pattern(${outer} ${inner} pattern)
  readme_example("${state} get /${outer}/" 0 "${pattern}")
endforeach()
# The table's state names a private directory that is not there: no
# certificate can be vouched for, so each item is left out naming it.
readme_example("${state} get /rootCertificates/" 1 "^${decl}<rootCertificates>\n</rootCertificates>\n$")
readme_example("${state} get /serverCertificates/" 1 "^${decl}<serverCertificates>\n</serverCertificates>\n$")
readme_example("${state} get /crlWebProxy/" 0
  [[^<crlWebProxy webProxy="(true|false)" port="[0-9]+" httpProxy="[^"]+" httpNoProxyFor="[^"]*"/>$]])
readme_example("${state} get /tunnelConfiguration/nameParsing/" 0 [[^<nameParsing type="[a-z]+" delimiter="[^"]+"/>$]])
readme_example("${state} put /reports/settings/ platform/host/data/examples/log-settings.xml" 0 "^status 200\n")
readme_example("${state} put '/importExport/?import_uri=/profiles/&import_mode=merge_all' platform/host/data/examples/profiles-import.xml" 0
  "^status 200\n.*<id>contractors</id>")
readme_example("${state} get /radkymHost/mappings" 0 "^<mappings><profiles xml_name_inner=\"profile\" xml_name_outer=\"profiles\">.*</mappings>$")

# The failed examples tell why on standard error.
set(readmeErrors "${state} get /rootCertificates/"
  "the private folder '/var/lib/radkym/' that holds its certificate file is missing"
  "${state} get /serverCertificates/"
  "the private folder '/var/lib/radkym/' that holds its certificate file is missing"
  "get /files/docs/missing.txt"
  "logged: Provider: CRadJixFileSystemProvider: refused at the segment 'missing.txt': no file or folder of that name"
  "--deny write:/sessions/ post /sessions/delete platform/host/data/examples/session-delete.xml"
  "the post answered an error: Unauthorized; source: /sessions/delete"
  "--deny write:/sessions/delete post /sessions/delete platform/host/data/examples/session-delete.xml"
  "radkym-host: --deny write:/sessions/delete: a rule names a provider's whole prefix")

# --- The README's commands ------------------------------------------------------

file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "## radkym-host" at)
string(SUBSTRING "${readme}" ${at} -1 readme)
string(FIND "${readme}" "\n## " at)
if(NOT at EQUAL -1)
  string(SUBSTRING "${readme}" 0 ${at} readme)
endif()
string(REPLACE ";" "\\;" readme "${readme}")
# A list keeps a "[" that is not closed together with the elements after
# it: a text that names a group left open would join the lines after it.
string(REPLACE "[" "<open-bracket>" readme "${readme}")
string(REPLACE "]" "<close-bracket>" readme "${readme}")
string(REPLACE "\n" ";" readmeLines "${readme}")
set(readmeCommands "")
set(pingPrefixes "")
foreach(line IN LISTS readmeLines)
  string(REPLACE "<open-bracket>" "[" line "${line}")
  string(REPLACE "<close-bracket>" "]" line "${line}")
  if(line MATCHES "^\\$h (.*)$")
    string(REGEX REPLACE "[ ]+#.*$" "" command "${CMAKE_MATCH_1}")
    list(APPEND readmeCommands "${command}")
  elseif(line MATCHES "^\\| (`/[^|]*) \\| ([^|]*) \\|")
    set(prefixCell "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 STREQUAL "yes")
      string(REGEX MATCHALL "`/[^`]*`" prefixes "${prefixCell}")
      foreach(prefix IN LISTS prefixes)
        string(REGEX REPLACE "^`(.*)`$" "\\1" prefix "${prefix}")
        list(APPEND pingPrefixes "${prefix}")
      endforeach()
    endif()
    string(REGEX MATCHALL "`(get|put) [^`]*`" examples "${line}")
    foreach(example IN LISTS examples)
      string(REGEX REPLACE "^`(.*)`$" "\\1" example "${example}")
      list(APPEND readmeCommands "${state} ${example}")
    endforeach()
  endif()
endforeach()
list(LENGTH readmeCommands count)
list(LENGTH pingPrefixes pings)
if(count LESS 20 OR pings LESS 10)
  message(SEND_ERROR "the README's radkym-host section holds only ${count} examples and ${pings} ping prefixes")
  math(EXPR failures "${failures} + 1")
endif()

set(RUN_DIR "${SOURCE_DIR}")
foreach(command IN LISTS readmeCommands)
  math(EXPR cases "${cases} + 1")
  get_property(known GLOBAL PROPERTY "readme_rc ${command}" SET)
  if(NOT known)
    message(SEND_ERROR "the README's example '${command}' has no expectation in radkymHostReadme.cmake")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  get_property(expectedRc GLOBAL PROPERTY "readme_rc ${command}")
  get_property(pattern GLOBAL PROPERTY "readme_out ${command}")
  get_property(forbidden GLOBAL PROPERTY "readme_forbid ${command}")
  separate_arguments(arguments UNIX_COMMAND "${command}")
  run_host(${arguments})
  set(problem "")
  if(NOT "${rc}" STREQUAL "${expectedRc}")
    string(APPEND problem "  exit code ${rc}, expected ${expectedRc}\n")
  endif()
  if(NOT "${out}" MATCHES "${pattern}")
    string(APPEND problem "  standard output does not show what the README says:\n[${pattern}]\n")
  endif()
  if(NOT forbidden STREQUAL "" AND "${out}" MATCHES "${forbidden}")
    string(APPEND problem "  standard output shows what it must not: [${forbidden}]\n")
  endif()
  list(FIND readmeErrors "${command}" errorAt)
  if(NOT errorAt EQUAL -1)
    math(EXPR errorAt "${errorAt} + 1")
    list(GET readmeErrors ${errorAt} reason)
    string(FIND "${err}" "${reason}" found)
    if(found EQUAL -1)
      string(APPEND problem "  standard error lacks the reason [${reason}]\n")
    endif()
  endif()
  if(NOT problem STREQUAL "")
    message(SEND_ERROR "the README's example '${command}' fails:\n${problem}  output:\n${out}\n  error:\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# Expectations whose example the README no longer shows.
get_property(known GLOBAL PROPERTY readme_known)
foreach(command IN LISTS known)
  list(FIND readmeCommands "${command}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "radkymHostReadme.cmake expects the README example '${command}', which the README lacks")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# One run for all liveness requests, each answering <ok/> (the collections'
# with the XML declaration in front).
set(pingArguments "")
set(expectedPings "")
foreach(prefix IN LISTS pingPrefixes)
  list(APPEND pingArguments get "${prefix}ping")
  string(APPEND expectedPings "<ok/>")
endforeach()
run_host(--state platform/host/data/example-state.txt ${pingArguments})
math(EXPR cases "${cases} + 1")
string(REPLACE [[<?xml version = "1.0"?>]] "" pings "${out}")
if(NOT rc EQUAL 0 OR NOT pings STREQUAL expectedPings)
  message(SEND_ERROR "the README marks ${pingPrefixes} with ping, but 'get PREFIXping' answers (exit code ${rc}):\n${out}\n${err}")
  math(EXPR failures "${failures} + 1")
endif()
unset(RUN_DIR)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} README cases failed")
endif()
message(STATUS "${cases} README cases passed")

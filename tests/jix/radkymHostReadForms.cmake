# End-to-end test through radkym-host of the forms in which a read of the
# SNMP, statistics, current-session and collection providers may be
# written: each answers exactly as its plain form does (exit status 0, the
# same answer), and a form that names nothing fails with its cause on
# standard error and no answer (exit status 1).
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostReadForms.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(data "${SOURCE_DIR}/platform/host/data")
set(state "${data}/example-state.txt")
set(db "${WORK_DIR}/read-forms.sqlite")
run_host(--db "${db}" --seed "${data}/example-kym.txt" get /status/)

# form | the plain form it answers as
set(same
  "/snmp/nas_clients?auth=2|/snmp/nas_clients/auth/2"
  "/snmp/nas_clients[auth='2']|/snmp/nas_clients/auth/2"
  "/snmp/nas_clients(acct)\"1\"|/snmp/nas_clients/acct/1"
  "/snmp/nas_clients/auth|/snmp/nas_clients/auth/0"
  "/snmp/lorm_clients|/snmp/lorm_clients/0"
  "/snmp/auth/server/extra|/snmp/auth/server"
  "/snmp/nas_clients/foo|/snmp/nas_clients"
  "/snmp/servers/foo|/snmp/servers"
  "/snmp/servers?acct=1&x|/snmp/servers/acct/1"
  "/statistics/radiusProxyTargets/anything|/statistics/radiusProxyTargets"
  "/statistics/raw/radiusClients|/statistics/radiusClients/raw"
  "/statistics/x/raw/y/radiusClients|/statistics/radiusClients/raw"
  "/statistics/radiusProxyTargets/raw|/statistics/radiusProxyTargets"
  "/statistics/radiusClients/raw[@id='example-config-1']|/statistics/radiusClients"
  "/statistics/addressPools/IP/x|/statistics/addressPools/IP"
  "/sessions/ping|/sessions/"
  "/sessions/delete/|/sessions/"
  "/sessions/delete?raw|/sessions/?raw"
  "/sessions/?brief&port|/sessions/?brief=port"
  "/sessions/?brief=|/sessions/?brief"
  "/sessions/?nas=nas-1&&raw|/sessions/?raw&nas=nas-1"
  "/profiles/brief/|/profiles/brief"
  "/profiles/brief=|/profiles/brief"
  "/profiles/brief=description&|/profiles/brief=description"
  "/profiles/brief=description&&brief=id|/profiles/brief=description")
# Forms that name nothing: a word misspelt or inside a longer one, a path
# that stops short, a name of nothing, a group that does not read whole.
set(refused
  /snmp/uptimex /snmp/auth /snmp/Auth/server /snmp/
  /statistics/systemjunk /statistics/raw /statistics/addressPools
  "/statistics/raw/radiusClients[@id='example-config-1']"
  "/statistics/system[@id='example-config-1'][@name='a']"
  "/statistics/system[@id='x\"]junk"
  "/sessions/?unknown=x" "/sessions/?brief=Port" "/sessions/?nas=a&nas=b" "/sessions/?raw&ping"
  /profiles/briefjunk "/profiles/brief[@id='nope']" /profiles/brief=nope "/profiles/brief&brief=description")

# One run of the host reads every form, each plain form before its form,
# one answer a line (--json).
set(gets "")
foreach(row IN LISTS same)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 form)
  list(GET row 1 plain)
  list(APPEND gets get "${plain}" get "${form}")
endforeach()
foreach(form IN LISTS refused)
  list(APPEND gets get "${form}")
endforeach()
run_host(--json --db "${db}" --state "${state}" ${gets})
set(log "${err}")
string(REPLACE ";" "\\;" answers "${out}")
string(REPLACE "\n" ";" answers "${answers}")
# The answer of line n without the request that heads it.
function(answer n var)
  list(GET answers ${n} line)
  string(FIND "${line}" "\"hresult\":" at)
  string(SUBSTRING "${line}" ${at} -1 line)
  set(${var} "${line}" PARENT_SCOPE)
endfunction()

set(n 0)
foreach(row IN LISTS same)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 form)
  list(GET row 1 plain)
  answer(${n} expected)
  math(EXPR n "${n} + 1")
  answer(${n} got)
  math(EXPR n "${n} + 1")
  math(EXPR cases "${cases} + 1")
  if(NOT expected MATCHES "^\"hresult\":\"0x00000000\",.*\"body\":\"<" AND NOT expected MATCHES "text/plain")
    fail("${plain} answers" "[${expected}]")
  elseif(NOT got STREQUAL expected)
    fail("${form} answers as ${plain}" "[${got}], expected [${expected}]")
  endif()
endforeach()

foreach(form IN LISTS refused)
  answer(${n} got)
  math(EXPR n "${n} + 1")
  math(EXPR cases "${cases} + 1")
  string(FIND "${log}" "get ${form}: logged: " at)
  set(cause "")
  if(NOT at EQUAL -1)
    string(SUBSTRING "${log}" ${at} -1 cause)
    string(FIND "${cause}" "\n" end)
    string(SUBSTRING "${cause}" 0 ${end} cause)
  endif()
  if(NOT got MATCHES "^\"hresult\":\"0x80070057\"" OR NOT cause MATCHES "names nothing|is not wholly a path")
    fail("${form} fails with its cause" "[${got}], cause [${cause}]")
  endif()
endforeach()

# Statistics forms holding brackets, which a CMake list would not keep
# apart, go through a file of requests, one a line, and their answers are
# read line by line: each pair of lines is a plain form and a form that
# answers as it (a bracket not followed by "@" makes no group, a later
# segment is not looked at but for its groups, where the id read last names
# the server and groups of other names beside it change nothing, a group
# left open at the end of a later segment adds nothing, a leading run of
# brackets before a path with groups is skipped); then forms that are
# refused.
set(pairs [=[
get /statistics/system
get /statistics/system/x[1]
get /statistics/system
get /statistics/system/[1]
get /statistics/radiusClients
get /statistics/radiusClients/[
get /statistics/radiusProxyTargets
get /statistics/radiusProxyTargets/][?)
get /statistics/addressPools/IP
get /statistics/addressPools/IP/[1(
get /statistics/system
get /statistics/system/x[1][@id='example-config-1']
get /statistics/system
get /statistics/system/[@id
get /statistics/system
get /statistics/system/[@
get /statistics/system
get /statistics/system[@id='example-config-1']/x[@id
get /statistics/system
get /statistics/]system[@id='example-config-1']
get /statistics/system
get /statistics/[system][@id='example-config-1']
get /statistics/system
get /statistics/system[@id='example-config-1']/x[@name='a']
get /statistics/system
get /statistics/system[@id='other']/[@id='example-config-1']
get /statistics/radiusClients
get /statistics/radiusClients[@name='a']/x[@id=example-config-1]/a='[@id=other]'
get /statistics/system
get /statistics/system/x[@id='example-config-1'][@name='a']
get /statistics/system
get /statistics/system[@id='other']/x[@name='a'][@id='example-config-1']
get /statistics/addressPools/IP
get /statistics/addressPools/IP/[@id='example-config-1'][@a=1]
get /statistics/radiusClients
get /statistics/radiusClients/raw[@id
]=])
set(bracketsRefused [=[
get /statistics/system[1]
get /statistics/system/x[1]=2]
get /statistics/radiusClients/x[@id='example-config-1'
get /statistics/junk/a='b'
get /statistics/a='b'/system
get /statistics/system/a='b'[@id
get /statistics/system[@id='example-config-1'][@id
get /statistics/radiusClients/[@id='example-config-1'
get /statistics/system[@id='example-config-1']/[@id='other'
get /statistics/system[@id='example-config-1']/x[@name='a']y
get /statistics/system[@id
get /statistics/addressPools/IP[@id='example-config-1'][@name='a']
get /statistics/raw[1]/radiusClients/a='b'
]=])
file(WRITE "${WORK_DIR}/bracket-forms.txt" "${pairs}${bracketsRefused}")
run_host(--json --db "${db}" --state "${state}" --requests "${WORK_DIR}/bracket-forms.txt")
set(rest "${out}")
string(REGEX MATCHALL "\n" pairLines "${pairs}")
list(LENGTH pairLines pairCount)
string(REGEX MATCHALL "\n" refusedLines "${bracketsRefused}")
list(LENGTH refusedLines refusedCount)
math(EXPR pairCount "${pairCount} / 2")
# The next answer line of rest, its request apart from its answer. The
# server's uptime follows the clock, not the request: a second may pass
# between two answers.
macro(next_answer)
  string(FIND "${rest}" "\n" end)
  string(SUBSTRING "${rest}" 0 ${end} line)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" ${end} -1 rest)
  string(FIND "${line}" "\"hresult\":" at)
  string(SUBSTRING "${line}" 0 ${at} request)
  string(SUBSTRING "${line}" ${at} -1 line)
  string(REGEX REPLACE "secondsSinceServerStarted=\\\\\"[^\\\\]*\\\\\"" "secondsSinceServerStarted=#" line "${line}")
endmacro()
foreach(i RANGE 1 ${pairCount})
  next_answer()
  set(expected "${line}")
  set(plain "${request}")
  next_answer()
  math(EXPR cases "${cases} + 1")
  if(NOT expected MATCHES "^\"hresult\":\"0x00000000\",.*\"body\":\"<")
    fail("${plain} answers" "[${expected}]")
  elseif(NOT line STREQUAL expected)
    fail("${request} answers as ${plain}" "[${line}], expected [${expected}]")
  endif()
endforeach()
foreach(i RANGE 1 ${refusedCount})
  next_answer()
  math(EXPR cases "${cases} + 1")
  if(NOT line MATCHES "^\"hresult\":\"0x80070057\"")
    fail("${request} is refused" "[${line}]")
  endif()
endforeach()

# A statistics read with another name than id is for the server it goes on
# to: forwarded under the proxy URL, not refused here.
run_host(--db "${db}" --state "${state}" get "/statistics/system[@name='a']")
math(EXPR cases "${cases} + 1")
if(NOT rc EQUAL 1 OR NOT err MATCHES "no registered prefix")
  fail("system[@name='a'] is forwarded under the proxy URL" "exit ${rc}, standard error:\n${err}")
endif()

# So are pairs without a name, wherever brackets stand (on a segment that
# the path is read by too, their values perhaps holding a group's text), and
# a path whose id read last is another server's: the system answers around
# them are the same, nothing was reset here.
set(forwarded [=[
get /statistics/system/x=1]
get /statistics/system/a='b'
get /statistics/system/=''
get /statistics/reset/a='b'
get /statistics/system/a='b'/x[1]
get /statistics/system/a='[b]'
get /statistics/reset/[1]/a='b'
get /statistics/radiusClients/[a='b'
get /statistics/system[@id='example-config-1']/[@id='other']
get /statistics/system[1]/a='b'
get /statistics/reset[x]//x=1]
get /statistics/system[1]/x=[@name=a]
get /statistics/addressPools/IP[1]/x=[@id=other]
get /statistics/]system/x=[@id=other]
get /statistics/raw/radiusClients[1]/x=[@id=other]
get /statistics/system[]/=[@id=example-config-1]
]=])
file(WRITE "${WORK_DIR}/forwarded-forms.txt" "get /statistics/system\n${forwarded}get /statistics/system\n")
run_host(--json --db "${db}" --state "${state}" --requests "${WORK_DIR}/forwarded-forms.txt")
set(rest "${out}")
next_answer()
set(before "${line}")
string(REGEX MATCHALL "\n" forwardedLines "${forwarded}")
foreach(unused IN LISTS forwardedLines)
  next_answer()
  math(EXPR cases "${cases} + 1")
  if(NOT line MATCHES "^\"hresult\":\"0x80070002\".*no registered prefix")
    fail("${request} is forwarded under the proxy URL" "[${line}]")
  endif()
endforeach()
next_answer()
math(EXPR cases "${cases} + 1")
if(NOT before MATCHES "^\"hresult\":\"0x00000000\",.*\"body\":\"<system" OR NOT line STREQUAL before)
  fail("the system answer after the forwarded forms is the one before" "[${line}], before [${before}]")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} read-form cases failed")
endif()
message(STATUS "${cases} read-form cases passed")

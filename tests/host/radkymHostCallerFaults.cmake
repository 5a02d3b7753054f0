# End-to-end test of requests refused as the caller's own fault, through
# radkym-host on the example host configuration: on every provider that
# takes an update, a request that cannot be carried out as sent (no body, an
# empty one, one that is no XML or not the document the URL names, a mode
# that names nothing, a record without its id) answers status 400 with its
# reason and changes nothing; and a provider reached on the caller's behalf
# (an export's collection) reads under the caller's rights.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostCallerFaults.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostCases.cmake)

set(db "${WORK_DIR}/kym.sqlite")
set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(state "${SOURCE_DIR}/platform/host/data/example-state.txt")

# The bodies of the table below, by name.
set(bodies "${WORK_DIR}/bodies")
file(MAKE_DIRECTORY "${bodies}")
file(WRITE "${bodies}/empty" "")
file(WRITE "${bodies}/notXml" "not xml <")
file(WRITE "${bodies}/users" [[<users><user id="a"/></users>]])
file(WRITE "${bodies}/logsEmpty" [[<logs/>]])
file(WRITE "${bodies}/profile" [[<profile id="new" description="x"/>]])
file(WRITE "${bodies}/profileWithoutId" [[<profile description="x"/>]])
file(WRITE "${bodies}/partialQuestion" [[<versionInfo brand="0" major="6"/>]])
file(WRITE "${bodies}/realmWithoutId" [[<authRealms><authRealm/></authRealms>]])

# What every provider answers before the refusals; compared afterwards, so
# that each refusal is seen to have changed nothing.
set(reads /profiles/ /crlWebProxy/ /reports/settings/ /tunnelConfiguration/nameParsing/ /authRealms/ /authReports/)
function(snapshot var)
  set(text "")
  foreach(url IN LISTS reads)
    run_host(--db "${db}" --seed "${seed}" --state "${state}" get "${url}")
    string(APPEND text "${url}: ${rc}\n${out}\n")
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
snapshot(before)

# URL | body (none: the put carries no body) | the reason the answer begins with
foreach(row
    "/crlWebProxy/|notXml|CRadKymCRLProxyConfigurationProvider::UpdateResource:  Invalid Request, the body is not well-formed XML!"
    "/crlWebProxy/|users|CRadKymCRLProxyConfigurationProvider::UpdateResource:  Invalid Request, the body is not a <crlWebProxy> document!"
    "/crlWebProxy/|empty|CRadKymCRLProxyConfigurationProvider::UpdateResource:  Invalid Request, the body is empty!"
    "/crlWebProxy/|none|CRadKymCRLProxyConfigurationProvider::UpdateResource:  Invalid Request, the update has no body!"
    "/tunnelConfiguration/nameParsing/|notXml|CRadKymTunnelConfigurationProvider::UpdateResource:  Invalid Request, the body is not well-formed XML!"
    "/tunnelConfiguration/nameParsing/|users|CRadKymTunnelConfigurationProvider::UpdateResource:  Invalid Request, the body is not a <nameParsing> document!"
    "/reports/settings/|notXml|CRadKymLogSettingProvider::UpdateResource:  Invalid Request, the body is not well-formed XML!"
    "/reports/settings/|users|CRadKymLogSettingProvider::UpdateResource:  Invalid Request, the body is not a <settings> document!"
    "/reports/settings/|empty|CRadKymLogSettingProvider::UpdateResource:  Invalid Request, the body is empty!"
    "/version/|notXml|CRadJixVersionInfoProvider::UpdateResource:  Invalid Request, the body is not well-formed XML!"
    "/version/|users|CRadJixVersionInfoProvider::UpdateResource:  Invalid Request, the body is not a <versionInfo> document!"
    "/version/|empty|CRadJixVersionInfoProvider::UpdateResource:  Invalid Request, the body is empty!"
    "/version/|partialQuestion|CRadJixVersionInfoProvider::UpdateResource:  Invalid Request, the version question needs brand, major and minor!"
    "/authRealms/|notXml|CRadJixAuthRealmProvider::UpdateResource:  Invalid Request, the body is not well-formed XML!"
    "/authRealms/|none|CRadJixAuthRealmProvider::UpdateResource:  Invalid Request, the update has no body!"
    "/authRealms/|users|CRadJixAuthRealmProvider::UpdateResource:  Invalid Request, the body is not a <authRealms> document!"
    "/authRealms/|realmWithoutId|CRadJixAuthRealmProvider::UpdateResource:  Invalid Request, a realm of the body has no id!"
    "/authReports/|notXml|CRadJixAuthReportProvider::UpdateResource:  Invalid Request, the body is not well-formed XML!"
    "/authReports/|users|CRadJixAuthReportProvider::UpdateResource:  Invalid Request, the element <user> in <users> is unknown: no report was switched!"
    "/authReports/|logsEmpty|CRadJixAuthReportProvider::UpdateResource:  Invalid Request, the body names no <log> to switch!"
    "/profiles/?mode=merge_all|users|According to the URL of this HTTP put, it seems to be merge_all, however, the HTTP body is not wrapped with outer/inner tag <profiles><profile>"
    "/profiles/?mode=bogus|profile|According to the URL of this HTTP out, it seems to be delete_one, however, XPath 'mode=bogus' is malformed"
    "/profiles/|profile|No parameters specified in URL, no action is taken"
    "/profiles/?mode=add|profileWithoutId|According to the URL of this HTTP put, it seems to be add_one, however, there is no id attribute in tag <profile>"
    "/profiles/?mode=add|empty|According to the URL of this HTTP put, it seems to be add_one, however, there is no HTTP body"
    "/profiles/?mode=add|notXml|Invalid Request, the body is not well-formed XML!"
    "/importExport/?import_uri=/profiles/&import_mode=merge_all|empty|import into /profiles/ refused (an import needs a body: it neither imports nor deletes anything without one): nothing was changed"
    "/importExport/?import_uri=/profiles/&import_mode=merge_nooverwrite|empty|import into /profiles/ refused (an import needs a body: it neither imports nor deletes anything without one): nothing was changed"
    "/importExport/?import_uri=/profiles/&import_mode=merge_all|none|import into /profiles/ refused (an import needs a body: it neither imports nor deletes anything without one): nothing was changed")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 url)
  list(GET row 1 body)
  list(GET row 2 said)
  set(args put "${url}")
  if(NOT body STREQUAL "none")
    list(APPEND args "${bodies}/${body}")
  endif()
  run_host(--db "${db}" --seed "${seed}" --state "${state}" ${args})
  math(EXPR cases "${cases} + 1")
  # The status line, then the reason: on its own line in a result object's
  # message, or after the host's fixed words for a result made whole. The
  # host tells the failure itself (a body that it finds no XML by its own
  # reading first).
  string(FIND "${out}" "status 400\n" atStatus)
  string(FIND "${out}" "${said}" atSaid)
  if(NOT rc EQUAL 1 OR NOT atStatus EQUAL 0 OR atSaid EQUAL -1
     OR NOT err MATCHES "(answered status 400|the body is not well-formed XML)")
    message(SEND_ERROR "case 'put ${url} with body ${body}': exit ${rc}, expected 1 with status 400 and [${said}]:\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

snapshot(after)
math(EXPR cases "${cases} + 1")
if(NOT before STREQUAL after)
  message(SEND_ERROR "the refusals changed what the providers answer:\nbefore:\n${before}\nafter:\n${after}")
  math(EXPR failures "${failures} + 1")
endif()

# --- Reads on the caller's behalf --------------------------------------------

# The suffix provider reads the address pools through the server; its read
# logs what it made of the example's pools, which shows that it ran.
set(export post "/importExport/?export_uri=/addressPoolSuffixes/&export_mode=all")
set(poolRead "XPath 'IP' is malformed")
run_host(--state "${state}" ${export})
math(EXPR cases "${cases} + 1")
string(FIND "${err}" "${poolRead}" at)
if(at EQUAL -1)
  message(SEND_ERROR "the export without a rule did not read the pools:\n${out}\n${err}")
  math(EXPR failures "${failures} + 1")
endif()
expect("a get whose provider reads what the caller may not" 1 "" "the caller may not read the resource"
  --state "${state}" --deny read:/addressPools/ get /addressPoolSuffixes/)
expect("an export whose provider reads what the caller may not" 1
  "${decl}<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/addressPoolSuffixes/\"/></exportResponse>"
  "the post answered an error: Unauthorized; source: /addressPoolSuffixes/"
  --state "${state}" --deny read:/addressPools/ ${export})
run_host(--state "${state}" --deny read:/addressPools/ ${export})
math(EXPR cases "${cases} + 1")
string(FIND "${err}" "${poolRead}" at)
if(NOT at EQUAL -1)
  message(SEND_ERROR "the refused pools were read on the export road:\n${err}")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} caller-fault cases failed")
endif()
message(STATUS "${cases} caller-fault cases passed")

# End-to-end test of the import and export handler and the posted requests
# through radkym-host on the example host configuration: export per child
# and whole, the refusal documents, the two calls of a replace_all import,
# chunked imports, the caller's rights and the deletion of current sessions.
# The answers are compared whole (CMake reads a carriage return followed by a
# line feed from a program as the line feed alone).
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostImportExport.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(db "${WORK_DIR}/kym.sqlite")
set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")

# --- Export ---------------------------------------------------------------------

set(request "${WORK_DIR}/request.xml")
file(WRITE "${request}" [[<exportRequest><profile id="guests"/><profile id="dial-in"/></exportRequest>]])
file(WRITE "${WORK_DIR}/request.bad" "<r<")
set(guests "<profile id=\"guests\" description=\"Guests\">\n</profile>\n")
set(dialIn "<profile id=\"dial-in\" description=\"Dial-in users\">\n</profile>\n")

expect("export of the children a request names" 0 "${decl}<profiles>${guests}${dialIn}</profiles>" ""
  post "/importExport/?export_uri=/profiles/" "${request}")
expect("the same through one media content" 0 "${decl}<profiles>${guests}${dialIn}</profiles>" ""
  --post-whole post "/importExport/?export_uri=/profiles/" "${request}")
expect("export of the whole collection" 0 "${decl}<profiles>\n${dialIn}${guests}</profiles>\n" ""
  post "/importExport/?export_uri=/profiles&export_mode=all")
expect("export as JSON" 0
  "{\"request\":\"post /importExport/export_uri=/profiles/\",\"hresult\":\"0x00000000\",\"contentType\":\"text/xml\",\"body\":\"<?xml version = \\\"1.0\\\"?><profiles></profiles>\"}\n" ""
  --json post "/importExport/export_uri=/profiles/")
expect("a caller without the read right" 1
  "${decl}<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/profiles/\"/></exportResponse>"
  "the post answered an error: Unauthorized; source: /profiles/"
  --deny read:/profiles/ post "/importExport/?export_uri=/profiles/" "${request}")
expect("a request that does not parse" 1
  "${decl}<exportResponse><error errMsg = \"XML Parsing error: code 4 line 1 column 2 byte 2\n\" errSource = \"/profiles/\"/></exportResponse>"
  "the post answered an error: XML Parsing error: code 4 line 1 column 2 byte 2; source: /profiles/" post "/importExport/?export_uri=/profiles/" "${WORK_DIR}/request.bad")
expect("no export URI" 1 "" "URL must have export uri specified"
  post "/importExport/?export_mode=all")
expect("an empty export URI" 1 "" "URL must have export uri specified"
  post "/importExport/?export_uri=&export_mode=all")
expect("a child that no provider serves" 1
  "${decl}<exportResponse><error errMsg = \"error in IZepResourceProvider::GetResource\" errSource = \"/nowhere/profile[@id=&quot;guests&quot;]/no_xmldirective\"/></exportResponse>"
  "0x80070002" post "/importExport/?export_uri=/nowhere/" "${request}")
expect("a URL that takes no post" 1 "" "does not answer with a posted-request object"
  post "/profiles/")

# --- Import ---------------------------------------------------------------------

run_host(--db "${db}" --seed "${seed}" post "/importExport/?export_uri=/profiles/&export_mode=all")
set(exported "${WORK_DIR}/exported.xml")
file(WRITE "${exported}" "${out}")
set(body "${WORK_DIR}/one.xml")
file(WRITE "${body}" [[<profiles><profile id="n&#233; &amp; &lt;1&gt;" description="x &quot;y&quot;"/></profiles>]])
expect("replace_all deletes, then merges" 0
  "status 200\n\nUpdate resource succeeded\n\n<comment><op>Import</op> <type>/profiles/</type></comment>\n<comment>/profiles/mode=delete_all</comment>\n<comment><result>200 OK</result></comment>\n<comment>/profiles/mode=merge_all</comment>\n<comment><op>Add/Modify</op> <type>profiles profile</type> <id>né &amp; &lt;1&gt;</id></comment>\n<comment><result>200 OK</result></comment>\n<comment><result>200 Update resource succeeded</result></comment>\n"
  "" --db "${db}" put "/importExport/?import_uri=/profiles/&import_mode=replace_all" "${body}")
expect("what is left" 0 "${decl}<profiles>\n<profile id=\"né &amp; &lt;1&gt;\" description=\"x &quot;y&quot;\">\n</profile>\n</profiles>\n" ""
  --db "${db}" get /profiles/)
run_host(--db "${db}" put "/importExport/?import_uri=/profiles/&import_mode=replace_all" "${exported}")
expect("the export imported again" 0 "${decl}<profiles>\n${dialIn}${guests}</profiles>\n" ""
  --db "${db}" get /profiles/)
set(wrong "${WORK_DIR}/wrong.xml")
file(WRITE "${wrong}" [[<users><user id="a"/></users>]])
expect("replace_all with another wrapper deletes nothing" 1
  "status 400\n\nreplace_all into /profiles/ refused at the check of the body (import data is invalid): nothing was changed\n\n<comment><op>Import</op> <type>/profiles/</type></comment>\n<comment><result>400 replace_all into /profiles/ refused at the check of the body (import data is invalid): nothing was changed</result></comment>\n"
  "import data is invalid" --db "${db}" put "/importExport/?import_uri=/profiles/&import_mode=replace_all" "${wrong}")
expect("so the profiles are still there" 0 "${decl}<profiles>\n${dialIn}${guests}</profiles>\n" ""
  --db "${db}" get /profiles/)
expect("a caller without the write right on the import URI" 1
  "status 500\n\nCRadKymConfigurationProvider::UpdateResource:  Access denied\n\n<comment><result>500 CRadKymConfigurationProvider::UpdateResource:  Access denied</result></comment>\n"
  "the provider answered status 500" --db "${db}" --deny write:/profiles/ put "/importExport/?import_uri=/profiles/&import_mode=merge_all" "${body}")
expect("an update of another provider without the right" 1 "" "the caller may not write to the URL"
  --deny write:/profiles/ put "/profiles/?mode=add" "${body}")
# A request's own fault is refused with 400 and its reason, nothing sent.
# NAME URL BODY SAID: the put answers exactly status 400 and SAID first.
function(refused_as_bad name url body said)
  run_host(--db "${db}" put "${url}" "${body}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "status 400\n\n${said}\n" at)
  if(NOT rc EQUAL 1 OR NOT at EQUAL 0)
    message(SEND_ERROR "case '${name}' (put ${url}): exit ${rc}, expected 1 with status 400 and [${said}]:\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  set(cases ${cases} PARENT_SCOPE)
  set(failures ${failures} PARENT_SCOPE)
endfunction()
foreach(row
    "no query|/importExport/|import refused (URL can't be empty for an import action)"
    "only a mode|/importExport/?import_mode=merge_all|import refused (URL must have import uri specified)"
    "the import URI twice|/importExport/?import_uri=/profiles/&import_uri=/users/|import refused (attempt to attach to non-empty string object)"
    "an import URI without a segment|/importExport/?import_uri=///|import into /// refused (the URI names no collection)"
    "an import URI that leads back|/importExport/?import_uri=/importExport/x/&import_mode=merge_all|import into /importExport/x/ refused (the request leads back to the import and export handler)"
    "an unknown collection|/importExport/?import_uri=/nowhere/&import_mode=merge_all|import into /nowhere/ refused (the import URI names no collection of a configuration-database provider)"
    "no import mode|/importExport/?import_uri=/profiles/|import into /profiles/ refused (an import needs import_mode replace_all, merge_all or merge_nooverwrite)"
    "an unknown import mode|/importExport/?import_uri=/profiles/&import_mode=bogus|import into /profiles/ refused (import_mode 'bogus' is none of replace_all, merge_all and merge_nooverwrite)"
    "an empty import URI|/importExport/?import_uri=&import_mode=merge_all|import refused (URL must have import uri specified)")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 url)
  list(GET row 2 said)
  refused_as_bad("${name}" "${url}" "${body}" "${said}: nothing was changed")
endforeach()
# A body that is no XML is the request's own fault on every road.
set(notXml "${WORK_DIR}/not.xml")
file(WRITE "${notXml}" "not xml <")
foreach(row
    "/importExport/?import_uri=/profiles/&import_mode=merge_all|import into /profiles/ refused (the body is not well-formed XML: syntax error): nothing was changed"
    "/importExport/?import_uri=/profiles/&import_mode=merge_nooverwrite|import into /profiles/ refused (the body is not well-formed XML: syntax error): nothing was changed"
    "/profiles/?mode=merge_all|Invalid Request, the body is not well-formed XML!"
    "/profiles/?mode=add|Invalid Request, the body is not well-formed XML!")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 url)
  list(GET row 1 said)
  refused_as_bad("a body that is no XML" "${url}" "${notXml}" "${said}")
endforeach()
expect("so the profiles are as they were" 0 "${decl}<profiles>\n${dialIn}${guests}</profiles>\n" ""
  --db "${db}" get /profiles/)

# A body beyond one chunk: records of about 500 bytes (as long as a stored
# description can be), 1200 of them.
string(REPEAT "x" 480 pad)
set(records "")
foreach(i RANGE 1 1200)
  string(APPEND records "<profile id=\"p${i}\" description=\"${pad}\"/>\n")
endforeach()
set(large "${WORK_DIR}/large.xml")
file(WRITE "${large}" "<?xml version=\"1.0\"?>\n<profiles>\n${records}</profiles>\n")
run_host(--json put "/importExport/?import_uri=/profiles/&import_mode=merge_all" "${large}")
math(EXPR cases "${cases} + 1")
string(REGEX MATCHALL "<comment>/profiles/mode=merge_all</comment>" chunks "${out}")
list(LENGTH chunks chunkCount)
if(NOT rc EQUAL 0 OR NOT out MATCHES "\"status\":200" OR NOT chunkCount EQUAL 2)
  message(SEND_ERROR "a chunked import: rc ${rc}, ${chunkCount} chunks\n${out}\n${err}")
  math(EXPR failures "${failures} + 1")
endif()

# --- Deletion of current sessions ---------------------------------------------

set(state "${WORK_DIR}/state.txt")
set(sessions "${WORK_DIR}/sessions.xml")
file(WRITE "${sessions}" [[<sessions><currentSession id="NAS-A" sessionID="s1"/></sessions>]])
set(empty "${WORK_DIR}/empty-session.xml")
file(WRITE "${empty}" [[<sessions><currentSession id=""/></sessions>]])
expect("a deletion" 0 "${decl}<ok/>" "" post /sessions/delete "${sessions}")
expect("a deletion without the write right" 1
  "${decl}<exportResponse><error errMsg = \"Unauthorized\" errSource = \"/sessions/delete\"/></exportResponse>"
  "the post answered an error: Unauthorized; source: /sessions/delete"
  --deny write:/sessions post /sessions/delete "${sessions}")
expect("an element that names no session" 1
  "${decl}<exportResponse><error errMsg = \"a currentSession element names no session\"/></exportResponse>"
  "the post answered an error: a currentSession element names no session\n"
  post /sessions/delete "${empty}")
set(other "${WORK_DIR}/other-document.xml")
file(WRITE "${other}" [[<foo/>]])
expect("a body that names no session" 1
  "${decl}<exportResponse><error errMsg = \"the body names no currentSession to delete\"/></exportResponse>"
  "the post answered an error: the body names no currentSession to delete"
  post /sessions/delete "${other}")
expect("a malformed --deny" 2 "" "--deny needs RIGHT:URLPREFIX" --deny write post /sessions/delete)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} import and export cases failed")
endif()
message(STATUS "${cases} import and export cases passed")

# End-to-end test through radkym-host of reads whose path names nothing:
# each fails (exit status 1) with its cause on standard error and no
# answer, on every read provider, while the whole path beside it answers;
# and of session deletions and version questions with a part that no read
# shows, refused naming it with nothing deleted.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostReadPaths.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(data "${SOURCE_DIR}/platform/host/data")
set(state "${data}/example-state.txt")
set(db "${WORK_DIR}/read-paths.sqlite")
run_host(--db "${db}" --seed "${data}/example-kym.txt" get /status/)

# A path that names nothing, and the whole one that it spoils.
set(rows
  "/profiles/briefjunk|/profiles/brief"
  "/profiles/brief[@id='nope']|/profiles/brief"
  "/profiles/brief=nope|/profiles/brief=description"
  "/profiles/rawno_xmldirective|/profiles/raw"
  "/profiles/no_xml/rawdirective|/profiles/raw"
  "/statistics/systemjunk|/statistics/system"
  "/statistics/system[@id='x\"]junk|/statistics/system"
  "/statistics/|/statistics/system"
  "/snmp/uptimex|/snmp/uptime"
  "/snmp/|/snmp/uptime"
  "/sessions/?unknown=x|/sessions/"
  "/sessions/?brief=Port|/sessions/?brief=port"
  "/sessions/?nas=a&nas=b|/sessions/?nas=a")
# Verification questions that do not read whole, beside the one they spoil.
set(question "hashed=hashedPassword&value='alice-secret'&uri=/users/[@id='alice']")
foreach(spoilt
    ""
    "hashed=hashedPassword&value='alice-secret'"
    "hashed=hashedPassword&value=alice-secret&uri=/users/[@id='alice']"
    "hashed=hashedPassword&value='alice-secret&uri=/users/[@id='alice']"
    "hashed=&value='alice-secret'&uri=/users/[@id='alice']"
    "hashed=hashedPassword&hashed=x&value='alice-secret'&uri=/users/[@id='alice']"
    "hashed=hashedPassword&other=1&value='alice-secret'&uri=/users/[@id='alice']"
    "hashed=hashedPassword&value='alice&secret'&uri=/users/[@id='alice']"
    "hashed=hashedPassword&value='&amp'&uri=/users/[@id='alice']"
    "hashed=hashedPassword&value='alice-secret'&uri=/verify/x")
  list(APPEND rows "/verify/?${spoilt}|/verify/?${question}")
endforeach()
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 spoilt)
  list(GET row 1 whole)
  run_host(--db "${db}" --state "${state}" get "${whole}")
  if(NOT rc EQUAL 0 OR out STREQUAL "")
    fail("${whole} answers" "exit ${rc}, answer [${out}]")
  endif()
  math(EXPR cases "${cases} + 1")
  run_host(--db "${db}" --state "${state}" get "${spoilt}")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 1 OR NOT out STREQUAL "" OR NOT err MATCHES "names nothing|is not wholly a path|malformed|verification question")
    fail("${spoilt} fails with its cause" "exit ${rc}, answer [${out}], standard error:\n${err}")
  endif()
endforeach()

# Session deletions: a part that no listing shows is refused, naming it,
# and no session goes.
function(body name text)
  file(WRITE "${WORK_DIR}/${name}.xml" "${text}")
endfunction()
set(unknown " is unknown: nothing was deleted!")
run_host(--state "${state}" get /sessions/)
set(sessions "${out}")
foreach(row "lowerD|<currentSession id=\"nas-1\" sessionId=\"0A1B0002\"/>|errSource = \"sessionId\""
            "extra|<sessions><currentSession id=\"nas-1\" sessionID=\"0A1B0002\"/><x/></sessions>|errSource = \"&lt"
            "wrapped|<sessions id=\"nas-1\"><currentSession sessionID=\"0A1B0002\"/></sessions>|errSource = \"id\"")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 text)
  list(GET row 2 named)
  body(${name} "${text}")
  run_host(--state "${state}" post /sessions/delete "${WORK_DIR}/${name}.xml" get /sessions/)
  string(FIND "${out}" "${unknown}" said)
  string(FIND "${out}" "${named}" told)
  string(FIND "${out}" "${sessions}" kept)
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 1 OR said EQUAL -1 OR told EQUAL -1 OR kept EQUAL -1)
    fail("session deletion ${name}: named and nothing deleted" "${out}")
  endif()
endforeach()

# A version question with a part that no read shows.
body(versionExtra [[<versionInfo brand="0" major="1" minor="0" bogus="1"/>]])
body(versionChild [[<versionInfo brand="0" major="1" minor="0"><x/></versionInfo>]])
foreach(row "versionExtra|the attribute 'bogus' of <versionInfo>" "versionChild|the element <x> in <versionInfo>")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 named)
  run_host(put /version/ "${WORK_DIR}/${name}.xml")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 1 OR NOT out MATCHES "status 400" OR NOT err MATCHES "${named} is unknown: nothing is answered!")
    fail("version question ${name}" "exit ${rc}, answer [${out}], standard error:\n${err}")
  endif()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} read-path cases failed")
endif()
message(STATUS "${cases} read-path cases passed")

# End-to-end test through radkym-host of the forms a read may take on the
# providers of one document and on the verification: below a provider of
# one document (status, version, variables, a dictionary, NAS makes, pool
# suffixes) the path is not read, so trailing segments and a query of the
# client's own answer what the bare prefix answers; a verification takes its
# keys in any order and asks with the empty candidate without value=, while
# one whose uri gives no document (no provider has it) fails with its cause
# rather than answer "false".
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostOneDocumentForms.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(data "${SOURCE_DIR}/platform/host/data")
set(state "${data}/example-state.txt")
set(db "${WORK_DIR}/one-document-forms.sqlite")
run_host(--db "${db}" --seed "${data}/example-kym.txt" get /status/)

# The bare prefix | the tails that answer as it does.
foreach(row
    "/status/|/status/a/b;/status?x=1;/status/?raw;/status/[@id='x']x"
    "/version/|/version/any/path;/version?x=1;/version/x"
    "/variables/|/variables?id=1;/variables/a//b/;/variables/x"
    "/dictionary/checkList/|/dictionary/checkList/x;/dictionary/checkList?brief"
    "/nasMakes/|/nasMakes/anything?x;/nasMakes/[@id='x']x;/nasMakes?mode=add"
    "/addressPoolSuffixes/|/addressPoolSuffixes/?x;/addressPoolSuffixes/a/b?c=d")
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} bare)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 tails)
  run_host(--db "${db}" --state "${state}" get "${bare}")
  if(NOT rc EQUAL 0 OR out STREQUAL "")
    fail("${bare} answers" "exit ${rc}, answer [${out}]\n${err}")
  endif()
  set(expected "${out}")
  foreach(url IN LISTS tails)
    expect("${url} answers as ${bare}" 0 "${expected}" "" --db "${db}" --state "${state}" get "${url}")
  endforeach()
endforeach()

# Verification: the keys in any order, the same answer as in the usual one.
set(alice "uri=/users/[@id='alice']")
foreach(row
    "true|hashed=hashedPassword&value='alice-secret'&${alice}"
    "true|${alice}&value='alice-secret'&hashed=hashedPassword"
    "true|value='alice-secret'&${alice}&hashed=hashedPassword"
    "true|encrypted=&${alice}&value='alice-secret'&hashed=hashedPassword"
    "false|${alice}&value='wrong'&hashed=hashedPassword"
    "false|hashed=hashedPassword&${alice}")
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} result)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${row}" ${bar} -1 question)
  expect("verify ${question}" 0 "<verify result=\"${result}\"/>" "" --db "${db}" get "/verify/?${question}")
endforeach()

# A resource that gives no document: nothing was read, nothing is answered.
set(unread "the resource that the verification question names could not be read, nothing was compared")
foreach(question
    "hashed=password&value='pw'&uri=//administrators/[@id='operator']"
    "hashed=password&value='pw'&uri=/nowhere/[@id='operator']"
    "hashed=hashedPassword&value='alice-secret'&${alice}&other=1")
  expect("verify ${question}" 1 "" "${unread}" --db "${db}" get "/verify/?${question}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} read-form cases failed")
endif()
message(STATUS "${cases} read-form cases passed")

# End-to-end test of the answers of updates of a whole collection through
# radkym-host on the example configuration with a file database, on both
# roads (the provider's own mode and the import handler): one item per id
# after a replace_all that moves an item to another database, one status for
# a record that a replace_all refuses, a merge whose
# answer carries its worst record and names it, an empty wrapper that
# empties the collection, and an import URI that reaches its collection
# whatever its slashes.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostBulkAnswers.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")

# A new file database of the example configuration, in db.
function(fresh_db name)
  set(db "${WORK_DIR}/${name}.sqlite" PARENT_SCOPE)
  run_host(--db "${WORK_DIR}/${name}.sqlite" --seed "${seed}" get /status/)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the database ${name} cannot be made: ${err}")
  endif()
endfunction()

# One case: how often the pattern occurs in the answer of the read.
function(expect_count name expected pattern)
  run_host(${ARGN})
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  string(REGEX MATCHALL "${pattern}" found "${out}")
  list(LENGTH found count)
  if(NOT rc EQUAL 0 OR NOT count EQUAL expected)
    message(SEND_ERROR "case '${name}': [${pattern}] ${count} times (exit ${rc}), expected ${expected}:\n${out}\n${err}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

# --- one item per id --------------------------------------------------------
# pool-a is an IP pool of the example; the body makes it an IPX pool.
set(moved "${WORK_DIR}/moved.xml")
file(WRITE "${moved}" [[<addressPools><addressPool id="pool-a" type="ipx" description="moved"><addressRanges><addressRange startingAddress="00A1B300" numberOfAddresses="8"/></addressRanges></addressPool></addressPools>]])
set(MATCH ON)
foreach(road provider import)
  fresh_db(moved-${road})
  if(road STREQUAL "provider")
    set(url "/addressPools/?mode=replace_all")
  else()
    set(url "/importExport/?import_uri=/addressPools/&import_mode=replace_all")
  endif()
  expect("${road}: replace_all moving pool-a to the IPX pools" 0 "^status 200\n" "" --db "${db}" put "${url}" "${moved}")
  expect_count("${road}: one pool-a after the move" 1 "id=\"pool-a\"" --db "${db}" get /addressPools/)
  expect_count("${road}: pool-a is the IPX pool of the body" 1 "id=\"pool-a\" type=\"ipx\" description=\"moved\""
    --db "${db}" get /addressPools/)
endforeach()

# A body that names pool-a twice, as an IPX pool and then as an IP pool: one
# outcome on both roads, a refusal naming both records, and pool-a as it was.
set(twice "${WORK_DIR}/twice.xml")
file(WRITE "${twice}" [[<addressPools><addressPool id="pool-a" type="ipx" description="first"><addressRanges><addressRange startingAddress="00A1B300" numberOfAddresses="8"/></addressRanges></addressPool><addressPool id="pool-a" type="ip" description="second"><addressRanges><addressRange startingAddress="10.9.0.1" numberOfAddresses="4"/></addressRanges></addressPool></addressPools>]])
set(repeated "the record 2 of the body, <addressPool>, repeats the id 'pool-a' of the record 1")
foreach(road provider import)
  fresh_db(twice-${road})
  run_host(--db "${db}" get /addressPools/)
  set(poolsBefore "${out}")
  if(road STREQUAL "provider")
    set(url "/addressPools/?mode=replace_all")
    set(said "^status 400\n\n${repeated}: nothing was stored or deleted\n")
  else()
    set(url "/importExport/?import_uri=/addressPools/&import_mode=replace_all")
    set(said "^status 400\n\nreplace_all into /addressPools/ refused at the check of the body \\(${repeated}\\): nothing was changed\n")
  endif()
  expect("${road}: replace_all naming pool-a twice" 1 "${said}" "" --db "${db}" put "${url}" "${twice}")
  unset(MATCH)
  expect("${road}: the pools after a body naming pool-a twice" 0 "${poolsBefore}" "" --db "${db}" get /addressPools/)
  set(MATCH ON)
endforeach()

# --- a merge answers its worst record -----------------------------------------
# alice is stored already; the scratch item's name is refused (403).
set(kept "${WORK_DIR}/kept.xml")
file(WRITE "${kept}" [[<users><user id="alice" description="other"/><user id="new-user"/></users>]])
set(refused "${WORK_DIR}/refused.xml")
file(WRITE "${refused}" [[<users><user id="alice" description="other"/><user id="abcdefghijklmnopqrstuvwxyz"/><user id="new-user"/></users>]])
set(named "merge_nooverwrite into /users/: the record 'abcdefghijklmnopqrstuvwxyz' was refused; the record 'new-user' was stored; the record 'alice' was kept as stored before")
set(exists "Entry exists, duplicate item not allowed")
foreach(road provider import)
  if(road STREQUAL "provider")
    set(url "/users/?mode=merge_nooverwrite")
    set(kept_said "^status 402\n\n${exists}\n")
    set(refused_said "^status 403\n\nInvalid Request, this id is reserved!\n\n\n${named}\n\n\n${exists}\n")
  else()
    set(url "/importExport/?import_uri=/users/&import_mode=merge_nooverwrite")
    set(kept_said "^status 402\n\nthe import to /users/mode=merge_nooverwrite answered status 402: ${exists}\n")
    set(refused_said "^status 403\n\nthe import to /users/mode=merge_nooverwrite answered status 403: Invalid Request, this id is reserved!; ${named}; ${exists}\n")
  endif()
  fresh_db(kept-${road})
  expect("${road}: merge_nooverwrite keeping a duplicate alone" 1 "${kept_said}" "" --db "${db}" put "${url}" "${kept}")
  fresh_db(refused-${road})
  expect("${road}: merge_nooverwrite keeping a duplicate and refusing a record" 1 "${refused_said}" ""
    --db "${db}" put "${url}" "${refused}")
  expect_count("${road}: the other record is stored, the kept one as it was" 1 "id=\"new-user\"|id=\"alice\" description=\"other\""
    --db "${db}" get /users/)
endforeach()

# --- a refused record: one status for one cause ---------------------------------
# A root certificate that is no certificate is refused (403): the answer and
# every result of its audit say 403, on both roads, and nothing is changed.
# The folder ROOT/ holds the example's certificate files, so the stored
# root's file can be deleted and put back.
set(state "${WORK_DIR}/private-state.txt")
file(REMOVE_RECURSE "${WORK_DIR}/private")
file(MAKE_DIRECTORY "${WORK_DIR}/private")
file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${WORK_DIR}/private")
file(WRITE "${state}" "privateDir ${WORK_DIR}/private/\n")
file(READ "${SOURCE_DIR}/tests/kym/data/root-ca.der" rootHex HEX)
set(roots "${WORK_DIR}/roots.xml")
file(WRITE "${roots}" "<rootCertificates><rootCertificate id=\"ok\" data=\"${rootHex}\"/><rootCertificate id=\"bad\" data=\"00\"/></rootCertificates>")
foreach(road provider import)
  if(road STREQUAL "provider")
    set(url "/rootCertificates/?mode=replace_all")
  else()
    set(url "/importExport/?import_uri=/rootCertificates/&import_mode=replace_all")
  endif()
  fresh_db(roots-${road})
  run_host(--db "${db}" --state "${state}" put "${url}" "${roots}")
  math(EXPR cases "${cases} + 1")
  # The import road's deletion went through (200) before the refused step.
  string(REGEX MATCHALL "<result>[0-9]+" results "${out}")
  list(REMOVE_DUPLICATES results)
  list(REMOVE_ITEM results "<result>200")
  if(NOT rc EQUAL 1 OR NOT out MATCHES "^status 403\n" OR NOT results STREQUAL "<result>403"
     OR NOT out MATCHES "the collection was put back as it was, nothing was changed")
    message(SEND_ERROR "case '${road}: replace_all with a refused root' (put ${url}): exit ${rc}, results ${results}, expected 1 and 403 throughout:\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  expect_count("${road}: the roots as they were after the refused replace_all" 1 "<rootCertificate id=\"[^\"]*\""
    --db "${db}" --state "${state}" get /rootCertificates/)
endforeach()

# --- the empty wrapper empties the collection ----------------------------------
foreach(collection profiles clients users proxies)
  foreach(form empty closed)
    if(form STREQUAL "empty")
      set(text "<${collection}/>")
    else()
      set(text "<${collection}></${collection}>")
    endif()
    file(WRITE "${WORK_DIR}/${collection}-${form}.xml" "${text}")
    fresh_db(${collection}-${form})
    expect("replace_all of ${collection} with ${text}" 0 "^status 200\n\nUpdate resource succeeded\n" ""
      --db "${db}" put "/importExport/?import_uri=/${collection}/&import_mode=replace_all"
      "${WORK_DIR}/${collection}-${form}.xml")
    unset(MATCH)
    expect("${collection} after ${text}" 0 "${decl}<${collection}>\n</${collection}>\n" "" --db "${db}" get "/${collection}/")
    set(MATCH ON)
  endforeach()
endforeach()

# --- an import URI reaches its collection whatever its slashes -----------------
set(i 0)
fresh_db(spelt)
foreach(uri "//users/" "///users" "users" "users/" "/users//")
  math(EXPR i "${i} + 1")
  file(WRITE "${WORK_DIR}/spelt-${i}.xml" "<users><user id=\"spelt-${i}\"/></users>")
  expect("merge_all into ${uri}" 0 "^status 200\n\nUpdate resource succeeded\n" ""
    --db "${db}" put "/importExport/?import_uri=${uri}&import_mode=merge_all" "${WORK_DIR}/spelt-${i}.xml")
  expect_count("the record imported into ${uri}" 1 "id=\"spelt-${i}\"" --db "${db}" get /users/)
endforeach()
file(WRITE "${WORK_DIR}/spelt-all.xml" "<users><user id=\"only\"/></users>")
expect("replace_all into ///users" 0 "^status 200\n" "" --db "${db}"
  put "/importExport/?import_uri=///users&import_mode=replace_all" "${WORK_DIR}/spelt-all.xml")
expect_count("replace_all into ///users leaves the body" 1 "<user id=" --db "${db}" get /users/)
unset(MATCH)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} bulk answer cases failed")
endif()
message(STATUS "${cases} bulk answer cases passed")

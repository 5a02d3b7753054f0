# End-to-end test through radkym-host with file databases of the example
# configuration: an id names one item of the address pools, whose ip and
# ipx pools are kept in two databases. A write that would store a second
# pool under an id that a pool of the other kind holds is refused (402,
# naming the id and what holds it) with nothing changed, on every road that
# could make one; a write that replaces the pool of that very id moves it;
# and the export of the pools is a backup that restores them. Also a typed
# IPv6 prefix stored with a reserved byte that a write never stores leaves
# its item out of the reads, naming the cause.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostOneItemPerId.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")

# A new file database of the example configuration, in db, with its pools
# as read in poolsBefore.
function(fresh_db name)
  set(db "${WORK_DIR}/${name}.sqlite")
  file(REMOVE "${db}")
  run_host(--db "${db}" --seed "${seed}" get /addressPools/)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the database ${name} cannot be made: ${err}")
  endif()
  set(db "${db}" PARENT_SCOPE)
  set(poolsBefore "${out}" PARENT_SCOPE)
endfunction()

# --- a second pool under an id is refused ---------------------------------------
# pool-b is an ip pool of the example, ipx-a an ipx pool.
set(ipxB "${WORK_DIR}/ipx-pool-b.xml")
file(WRITE "${ipxB}" [[<addressPool id="pool-b" type="ipx" description="second"/>]])
set(ipxBs "${WORK_DIR}/ipx-pools-b.xml")
file(WRITE "${ipxBs}" [[<addressPools><addressPool id="pool-b" type="ipx" description="second"/></addressPools>]])
set(held "Invalid Request, the id 'pool-b' is held by the <addressPool> of type 'ip': an id names one item, nothing is stored!")
set(merged "merge_nooverwrite into /addressPools/: the record 'pool-b' was refused; no record was stored")
set(imported "/importExport/?import_uri=/addressPools/&import_mode=merge_nooverwrite")
# The answers hold semicolons, which would split a list's rows: each row
# names its answer's variable.
set(addSaid "status 402\n\n${held}\n")
set(mergeSaid "status 402\n\n${held}\n\n\n${merged}\n")
set(importSaid "status 402\n\nthe import to /addressPools/mode=merge_nooverwrite answered status 402: ${held}; ${merged}\n")
# road|URL|body|answer's variable
set(roads
  "mode=add|/addressPools/?mode=add|${ipxB}|addSaid"
  "mode=replace to the id of a pool of the other kind|/addressPools/?mode=replace&child=[@id='ipx-a']|${ipxB}|addSaid"
  "merge_nooverwrite|/addressPools/?mode=merge_nooverwrite|${ipxBs}|mergeSaid"
  "an import's merge_nooverwrite|${imported}|${ipxBs}|importSaid")
set(MATCH ON)
foreach(row IN LISTS roads)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 road)
  list(GET fields 1 url)
  list(GET fields 2 body)
  list(GET fields 3 said)
  set(answer "${${said}}")
  string(REPLACE "[" "\\[" answer "${answer}")
  string(REPLACE "]" "\\]" answer "${answer}")
  string(REPLACE "<" "\\<" answer "${answer}")
  fresh_db(held)
  expect("${road}: refused naming the pool that holds the id" 1 "^${answer}" "logged: Provider: ${held}"
    --db "${db}" put "${url}" "${body}")
  unset(MATCH)
  expect("${road}: the pools as they were" 0 "${poolsBefore}" "" --db "${db}" get /addressPools/)
  set(MATCH ON)
  # The export of the pools restores them.
  run_host(--db "${db}" post "/importExport/?export_uri=/addressPools/&export_mode=all")
  file(WRITE "${WORK_DIR}/backup.xml" "${out}")
  expect("${road}: the pools' export imports back" 0 "^status 200\n" ""
    --db "${db}" put "/importExport/?import_uri=/addressPools/&import_mode=replace_all" "${WORK_DIR}/backup.xml")
  unset(MATCH)
  expect("${road}: the pools after the backup is restored" 0 "${poolsBefore}" "" --db "${db}" get /addressPools/)
  set(MATCH ON)
endforeach()

# --- a write that replaces the pool of the id moves it --------------------------
# One pool-b after each, the ipx pool of the body; a deletion of pool-b
# leaves none.
foreach(row
    "mode=replace of pool-b|/addressPools/?mode=replace&child=[@id='pool-b']|${ipxB}"
    "merge_all|/addressPools/?mode=merge_all|${ipxBs}"
    "an import's merge_all|/importExport/?import_uri=/addressPools/&import_mode=merge_all|${ipxBs}")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 road)
  list(GET fields 1 url)
  list(GET fields 2 body)
  fresh_db(moved)
  expect("${road}: pool-b moved to the ipx pools" 0 "^status 200\n" "" --db "${db}" put "${url}" "${body}")
  run_host(--db "${db}" get /addressPools/)
  math(EXPR cases "${cases} + 1")
  string(REGEX MATCHALL "id=\"pool-b\"[^>]*" found "${out}")
  if(NOT rc EQUAL 0 OR NOT found STREQUAL "id=\"pool-b\" type=\"ipx\" description=\"second\"")
    fail("${road}: one pool-b, the ipx one" "exit ${rc}, pool-b as [${found}]:\n${out}")
  endif()
  expect("${road}: a deletion of pool-b" 0 "^status 200\n" "" --db "${db}" put "/addressPools/[@id='pool-b']")
  run_host(--db "${db}" get /addressPools/)
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "id=\"pool-b\"" at)
  if(NOT rc EQUAL 0 OR NOT at EQUAL -1)
    fail("${road}: no pool-b after its deletion" "exit ${rc}:\n${out}")
  endif()
endforeach()
unset(MATCH)

# --- a typed IPv6 prefix whose reserved byte is not 0 ---------------------------
# The example configuration with a prefix property in the profiles' mapping.
file(READ "${SOURCE_DIR}/platform/host/data/host.xml" hostXml)
string(REPLACE [[<selectors><profiles kym_name="Profiles"/></selectors>]]
  [[<selectors><profiles kym_name="Profiles"/></selectors><property_map kym_name="Prefix" kym_type="ipv6prefix" xml_name="prefix"/>]]
  prefixXml "${hostXml}")
if(prefixXml STREQUAL hostXml)
  message(FATAL_ERROR "the profiles' mapping is not found in host.xml")
endif()
set(config "${WORK_DIR}/host.xml")
file(WRITE "${config}" "${prefixXml}")
set(pdb "${WORK_DIR}/prefix.sqlite")
set(prefixSeed "${WORK_DIR}/prefix-seed.txt")
file(WRITE "${prefixSeed}" "prop Profiles zero Prefix hex 003020010DB8002A00000000000000000000\nprop Profiles one Prefix hex 013020010DB8002A00000000000000000000\n")
run_host(--config "${config}" --db "${pdb}" --seed "${prefixSeed}" get /status/)
expect("a prefix stored as a write stores it" 0
  "${decl}<profile id=\"zero\" description=\"\" prefix=\"2001:db8:2a::/48\">\n</profile>\n" ""
  --config "${config}" --db "${pdb}" get "/profiles/[@id='zero']")
expect("a prefix with its reserved byte set: a single read" 1 "${decl}"
  "<Read success='0' type='Profiles' id='one' Comment='Item could not be read whole: its value prefix has a reserved byte that is not 0'/>"
  --config "${config}" --db "${pdb}" get "/profiles/[@id='one']")
run_host(--config "${config}" --db "${pdb}" get /profiles/)
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "id=\"one\"" shown)
string(FIND "${out}" "id=\"zero\"" other)
string(FIND "${err}" "its value prefix has a reserved byte that is not 0" told)
if(NOT rc EQUAL 1 OR NOT shown EQUAL -1 OR other EQUAL -1 OR told EQUAL -1)
  fail("a prefix with its reserved byte set: listed" "exit ${rc}, expected 1, the other shown and the cause told:\n${out}\n${err}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} one-item-per-id cases failed")
endif()
message(STATUS "${cases} one-item-per-id cases passed")

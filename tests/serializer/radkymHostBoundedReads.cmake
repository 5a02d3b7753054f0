# End-to-end test through radkym-host with a file database: a list that a
# provider reads in a buffer of fixed size (a tunnel's called-station ids,
# 255 bytes; a pool's address ranges, 4096) is never shown cut. A stored
# list longer than that leaves its item out of single reads, listings and
# exports with the cause; a read that leaves the list out shows the item;
# and a write of such a list is refused on both roads with nothing stored.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostBoundedReads.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)



# --- The stored lists ---------------------------------------------------------
# 300 ids of 3 characters: 1201 bytes with their NULs and the final one.
set(ids "")
set(idElements "")
foreach(i RANGE 100 399)
  string(APPEND ids "${i}\\x00")
  string(APPEND idElements "<calledStationID value=\"${i}\"/>")
endforeach()
# 5000 ranges of one address each, from 10.0.0.1, in host byte order.
string(REPEAT "0100000a01000000" 5000 ranges)
string(REPEAT "<addressRange startingAddress=\"10.0.0.1\" numberOfAddresses=\"1\"/>" 5000 rangeElements)

file(READ "${SOURCE_DIR}/platform/host/data/example-kym.txt" seedText)
set(seed "${WORK_DIR}/seed.txt")
file(WRITE "${seed}" "${seedText}\nprop Tunnels big Tunnel-Type uint32 1\nprop Tunnels big Called-Station-Ids string \"${ids}\\x00\"\nprop IP-Addr-Pool big Description stringz Big\nprop IP-Addr-Pool big Ranges hex ${ranges}\n")
set(db "${WORK_DIR}/bounded.sqlite")
run_host(--db "${db}" --seed "${seed}" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be seeded: ${err}")
endif()

# collection|item|database|comment|a read that leaves the list out|an item shown beside
set(tunnelComment "Item is too large to be read whole: its called-station list is longer than the 255 bytes a read holds")
set(poolComment "Item is too large to be read whole: its address ranges are more than the 4096 a read holds")
set(rows
  "tunnels|tunnel|Tunnels|${tunnelComment}|/tunnels/brief=tunnelType|corp-vpn"
  "addressPools|addressPool|IP-Addr-Pool|${poolComment}|/addressPools/brief=description|pool-a")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 collection)
  list(GET fields 1 item)
  list(GET fields 2 database)
  list(GET fields 3 comment)
  list(GET fields 4 brief)
  list(GET fields 5 beside)
  set(record "<Read success='0' type='${database}' id='big' Comment='${comment}'/>")

  expect_left_out("${collection}" "${db}" "${collection}" "${item}" big "${beside}" "${record}" "${brief}")
endforeach()

# --- Writes of lists that would not read back whole -----------------------------
set(tunnelBody "<tunnel id=\"big\" tunnelType=\"2\"><calledStationIDs>${idElements}</calledStationIDs></tunnel>")
set(poolBody "<addressPool id=\"big\" type=\"ip\" description=\"Changed\"><addressRanges>${rangeElements}</addressRanges></addressPool>")
file(WRITE "${WORK_DIR}/tunnel.xml" "${tunnelBody}")
file(WRITE "${WORK_DIR}/tunnels.xml" "<tunnels>${tunnelBody}</tunnels>")
file(WRITE "${WORK_DIR}/pool.xml" "${poolBody}")
file(WRITE "${WORK_DIR}/pools.xml" "<addressPools>${poolBody}</addressPools>")
set(tunnelRefusal "Invalid Request, the item 'big' is too large to be read back whole: nothing is stored! Its called-station list takes 1201 bytes, a read holds 255.")
set(poolRefusal "Invalid Request, the item 'big' is too large to be read back whole: nothing is stored! It has more than the 4096 address ranges a read holds.")
set(writes
  "tunnels, add|/tunnels/?mode=add|tunnel.xml|${tunnelRefusal}"
  "tunnels, replace|/tunnels/mode=replace&child=[@id='big']|tunnel.xml|${tunnelRefusal}"
  "tunnels, replace_all|/tunnels/?mode=replace_all|tunnels.xml|${tunnelRefusal}"
  "tunnels, import merge_all|/importExport/?import_uri=/tunnels/&import_mode=merge_all|tunnels.xml|${tunnelRefusal}"
  "tunnels, import replace_all|/importExport/?import_uri=/tunnels/&import_mode=replace_all|tunnels.xml|${tunnelRefusal}|403"
  "pools, add|/addressPools/?mode=add|pool.xml|${poolRefusal}"
  "pools, replace_all|/addressPools/?mode=replace_all|pools.xml|${poolRefusal}"
  "pools, import merge_all|/importExport/?import_uri=/addressPools/&import_mode=merge_all|pools.xml|${poolRefusal}"
  "pools, import replace_all|/importExport/?import_uri=/addressPools/&import_mode=replace_all|pools.xml|${poolRefusal}|403")
foreach(row IN LISTS writes)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 body)
  list(GET fields 3 refusal)
  # The import's replace_all puts the collection back and says so with 500,
  # the refusal it met named.
  set(status 403)
  list(LENGTH fields count)
  if(count GREATER 4)
    list(GET fields 4 status)
  endif()
  if(SQLITE3)
    database_rows("${db}" before)
  endif()
  run_host(--db "${db}" put "${url}" "${WORK_DIR}/${body}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "${refusal}" told)
  if(NOT rc EQUAL 1 OR NOT out MATCHES "^status ${status}\n" OR told EQUAL -1)
    fail("${what}" "exit code ${rc}, expected 1 with status ${status} and the refusal:\n${out}\n${err}")
  endif()
  if(SQLITE3)
    database_rows("${db}" after)
    if(NOT before STREQUAL after)
      fail("${what}" "the rows changed:\n${before}\n->\n${after}")
    endif()
  endif()
endforeach()
# Whatever the shell, the stored items still read as they were.
set(MATCH ON)
expect("the tunnel as it was" 0 "<tunnel id=\"big\" tunnelType=\"1\"" "" --db "${db}" get "/tunnels/brief=tunnelType")
expect("the pool as it was" 0 "<addressPool id=\"big\" description=\"Big\"" ""
  --db "${db}" get "/addressPools/brief=description")
unset(MATCH)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} bounded-read cases failed")
endif()
message(STATUS "${cases} bounded-read cases passed")

# End-to-end test through radkym-host of the item paths and ids that no
# request may act on in part: a deletion or replacement whose path is not
# one whole [@id=...] group is refused (400) with every item kept, and a
# read of it fails with its cause; a mode that acts on the whole collection
# beside an item's path or other text is refused (400) with nothing
# changed; a record with an empty id is refused (400) on every road with
# nothing stored; items stored under a name that no request can name are
# left out of the listing and the export with their cause (a name that
# begins or ends with a NUL fails the listing from there on), and a
# replace_all or delete_all of their collection is refused (500) with
# nothing changed.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostItemPaths.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(db "${WORK_DIR}/paths.sqlite")
# Every database of the script starts as the example, seeded once.
set(seeded "${WORK_DIR}/seeded.sqlite")
run_host(--db "${seeded}" --seed "${seed}" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be seeded: ${err}")
endif()
file(COPY_FILE "${seeded}" "${db}")
run_host(--db "${db}" get /profiles/)
set(profilesBefore "${out}")

function(body name text)
  file(WRITE "${WORK_DIR}/${name}.xml" "${text}")
endfunction()
body(changed [[<profile id="guests" description="changed"/>]])

# A put of URL (with the body file, or none) refused with 400 and the reason
# said, every profile as it was.
function(refused name url file said)
  if(file STREQUAL "")
    run_host(--db "${db}" put "${url}")
  elseif(url MATCHES " ")
    run_host(--db "${db}" put "${url}" "${WORK_DIR}/${file}.xml")
  else()
    # A bracket left open would hold the body's argument to the URL in a
    # CMake list: the request goes through a file of requests instead.
    file(WRITE "${WORK_DIR}/request.txt" "put ${url} ${file}.xml\n")
    run_host(--db "${db}" --requests "${WORK_DIR}/request.txt")
  endif()
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  string(FIND "${out}" "status 400\n\n" atStatus)
  string(FIND "${out}" "${said}" atSaid)
  run_host(--db "${db}" get /profiles/)
  if(NOT atStatus EQUAL 0 OR atSaid EQUAL -1 OR NOT out STREQUAL profilesBefore)
    message(SEND_ERROR "case '${name}' (put ${url}) failed: expected status 400 with [${said}] and the profiles kept:\n${out}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

set(malformed "According to the URL of this HTTP out, it seems to be")
foreach(path "[@id='guests'x']" "[@id='guests']x" "[@id='guests' or 1]" "[@id='guests'" "[@id='guests'][@id='dial-in']"
             "x/[@id='guests']" "[@id=gue'sts]")
  refused("delete ${path}" "/profiles/${path}" "" "${malformed} delete_one, however, XPath '${path}' is malformed")
  refused("replace ${path}" "/profiles/mode=replace&child=${path}" changed
    "${malformed} replace_one, however, XPath '${path}' is malformed")
  # A read of it fails with its cause, as every refused read does, and
  # hands nothing out: not even the declaration that a read of a missing
  # item answers.
  expect("read ${path}" 1 "" "get_one, however, XPath '${path}' is malformed" --db "${db}" get "/profiles/${path}")
endforeach()

# A mode that acts on the whole collection, or on the body's record, is all
# that the URL holds below the prefix: an item's path or any other text
# beside it is refused, never passed over.
set(besides "however, the URL holds more than the mode")
body(collection [[<profiles><profile id="guests" description="changed"/></profiles>]])
foreach(url "/profiles/[@id='dial-in']?mode=delete_all" "/profiles/garbage?mode=delete_all"
            "/profiles/?mode=delete_all&x" "/profiles/[@id='dial-in']?mode=replace_all|collection"
            "/profiles/[@id='dial-in']?mode=merge_all|collection" "/profiles/x?mode=merge_nooverwrite|collection"
            "/profiles/[@id='dial-in']?mode=add|changed")
  string(REPLACE "|" ";" url "${url}")
  list(LENGTH url parts)
  set(file "")
  if(parts EQUAL 2)
    list(GET url 1 file)
    list(GET url 0 url)
  endif()
  string(REGEX MATCH "mode=[a-z_]+" mode "${url}")
  string(REPLACE "mode=" "" mode "${mode}")
  if(mode STREQUAL "add")
    set(mode "add_one")
  endif()
  refused("${url}" "${url}" "${file}" "${mode}, ${besides}")
endforeach()
# So is a quote that closes what the other kind opened, and an item path
# with text after its group that would hide the mode from the path reader.
refused("mismatched quotes" "/profiles/[@id=\"guests']" "" "${malformed} delete_one, however, XPath '[@id=\"guests']' is malformed")
refused("spoilt path before a mode" "/profiles/[@id='dial-in'x']?mode=delete_all" ""
  "${malformed} delete_one, however, XPath '[@id='dial-in'x']?mode=delete_all' is malformed")

# An id that holds an apostrophe is named with it escaped, and only so.
body(quoted [[<profile id="a'b" description="d"/>]])
set(MATCH ON)
expect("add a'b" 0 "^status 200\n" "" --db "${db}" put "/profiles/?mode=add" "${WORK_DIR}/quoted.xml")
unset(MATCH)
run_host(--db "${db}" get /profiles/)
set(profilesBefore "${out}")
refused("delete [@id='a'b']" "/profiles/[@id='a'b']" "" "${malformed} delete_one, however, XPath '[@id='a'b']' is malformed")
set(MATCH ON)
expect("read [@id='a&apos;b']" 0 "<profile id=\"a&apos;b\" description=\"d\">" "" --db "${db}"
  get "/profiles/[@id='a&apos;b']")
expect("delete [@id='a&apos;b']" 0 "^status 200\n" "" --db "${db}" put "/profiles/[@id='a&apos;b']")
unset(MATCH)
expect("a'b is gone" 0 "${decl}" "" --db "${db}" get "/profiles/[@id='a&apos;b']")

# --- Empty ids ------------------------------------------------------------------
run_host(--db "${db}" get /profiles/)
set(profilesBefore "${out}")
set(emptyId "Invalid Request, the id is empty: nothing is stored!")
set(emptyRecord "the record 1 of the body, <profile>, has an empty id: nothing was stored or deleted")
body(emptyProfile [[<profile id="" description="x"/>]])
body(emptyProfiles [[<profiles><profile id="" description="x"/></profiles>]])
refused("add with an empty id" "/profiles/?mode=add" emptyProfile "${emptyId}")
refused("replace by an empty id" "/profiles/mode=replace&child=[@id='guests']" emptyProfile "${emptyId}")
refused("merge_all with an empty id" "/profiles/?mode=merge_all" emptyProfiles "${emptyRecord}")
refused("replace_all with an empty id" "/profiles/?mode=replace_all" emptyProfiles "${emptyRecord}")
refused("import merge_all with an empty id" "/importExport/?import_uri=/profiles/&import_mode=merge_all" emptyProfiles
  "${emptyRecord}")
foreach(pair "users|user" "tunnels|tunnel" "clientGroups|clientGroup" "administrators|administrator")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 collection)
  list(GET pair 1 tag)
  body(empty-${tag} "<${tag} id=\"\"/>")
  run_host(--db "${db}" get "/${collection}/")
  set(listed "${out}")
  set(MATCH ON)
  expect("${collection}: add with an empty id" 1 "^status 400\n\n[^\n]*${emptyId}\n" "answered status 400" --db "${db}"
    put "/${collection}/?mode=add" "${WORK_DIR}/empty-${tag}.xml")
  unset(MATCH)
  expect("${collection}: unchanged" 0 "${listed}" "" --db "${db}" get "/${collection}/")
endforeach()

# --- Stored names that no request can name -------------------------------------
if(SQLITE3)
  set(leftOut "the answer leaves out items that could not be read")
  set(nameless "the database stores an item under an empty name, which no request can name")
  # No text of the table may hold a ";" (an escaped apostrophe): it would
  # split the row.
  set(inPieces "but stores no item under it: a stored name that holds a NUL is listed in pieces")
  set(emptyListed "the database lists an empty name before the end of its names")
  foreach(name "780079|${inPieces}|of Profiles cannot be read" "|${nameless}|${nameless}")
    string(REPLACE "|" ";" name "${name}")
    list(GET name 0 hex)
    list(GET name 1 cause)
    list(GET name 2 replaceCause)
    set(ndb "${WORK_DIR}/names-${hex}.sqlite")
    file(COPY_FILE "${seeded}" "${ndb}")
    sqlite_run("${ndb}" "INSERT INTO item(db,name) VALUES(CAST('Profiles' AS BLOB), X'${hex}'); INSERT INTO property VALUES(last_insert_rowid(), CAST('Description' AS BLOB), X'6400');")
    # One listing, whose answer the cases below look at and write back.
    run_host(--db "${ndb}" get /profiles/)
    set(listing "${out}")
    math(EXPR cases "${cases} + 1")
    string(FIND "${out}" "<profile id=\"guests\"" shown)
    string(FIND "${err}" "${leftOut}: <comment><Read success='0' type='Profiles'" leftOutTold)
    if(NOT rc EQUAL 1 OR shown EQUAL -1 OR leftOutTold EQUAL -1)
      fail("name ${hex}: listed" "exit code ${rc}, expected 1 with guests shown and the item left out:\n${out}\n${err}")
    endif()
    string(FIND "${err}" "${cause}" told)
    math(EXPR cases "${cases} + 1")
    if(told EQUAL -1)
      fail("name ${hex}: the listing's cause" "standard error lacks [${cause}]:\n${err}")
    endif()
    set(MATCH ON)
    expect("name ${hex}: exported" 1 "errMsg" "" --db "${ndb}" post "/importExport/?export_uri=/profiles/&export_mode=all")
    file(WRITE "${WORK_DIR}/listing.xml" "${listing}")
    expect("name ${hex}: the listing written back" 1
      "^status 500\n\nreplace_all into /profiles/ refused at keeping the collection \\([^\n]*nothing was changed\n"
      "${replaceCause}" --db "${ndb}" put "/profiles/?mode=replace_all" "${WORK_DIR}/listing.xml")
    body(noProfiles "<profiles/>")
    foreach(url "/profiles/?mode=replace_all" "/profiles/?mode=delete_all")
      set(args put "${url}")
      if(url MATCHES "replace_all")
        list(APPEND args "${WORK_DIR}/noProfiles.xml")
      endif()
      expect("name ${hex}: ${url}" 1 "^status 500\n\ndelete_all of /profiles/ refused \\([^\n]*\\): nothing was deleted\n"
        "" --db "${ndb}" ${args})
    endforeach()
    unset(MATCH)
    execute_process(COMMAND "${SQLITE3}" "${ndb}" "SELECT count(*) FROM item WHERE db=CAST('Profiles' AS BLOB)"
      OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE)
    math(EXPR cases "${cases} + 1")
    if(NOT count STREQUAL "3")
      fail("name ${hex}: nothing deleted" "Profiles holds ${count} items, expected 3")
    endif()
  endforeach()

  # A name that begins or ends with a NUL, or holds two in a row: the host
  # lists an empty name before the end of its chunk. The listing fails with
  # that cause, the export fails, and no bulk update answers done (or
  # deletes anything) while the item stays.
  foreach(row "profiles|profile|Profiles|00" "profiles|profile|Profiles|780000" "users|user|Users|0078"
              "clients|client|Clients|00" "administrators|administrator|Administrators|7a00")
    string(REPLACE "|" ";" row "${row}")
    list(GET row 0 collection)
    list(GET row 1 tag)
    list(GET row 2 database)
    list(GET row 3 hex)
    set(ndb "${WORK_DIR}/nul-${collection}-${hex}.sqlite")
    file(COPY_FILE "${seeded}" "${ndb}")
    sqlite_run("${ndb}" "INSERT INTO item(db,name) VALUES(CAST('${database}' AS BLOB), X'${hex}'); INSERT INTO property VALUES(last_insert_rowid(), CAST('Description' AS BLOB), X'6400');")
    execute_process(COMMAND "${SQLITE3}" "${ndb}" "SELECT count(*) FROM item WHERE db=CAST('${database}' AS BLOB)"
      OUTPUT_VARIABLE stored OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(what "${collection} with ${hex}")
    set(MATCH ON)
    expect("${what}: listed" 1 "<${collection}>" "${emptyListed}" --db "${ndb}" get "/${collection}/")
    expect("${what}: exported" 1 "errMsg" "" --db "${ndb}" post "/importExport/?export_uri=/${collection}/&export_mode=all")
    expect("${what}: delete_all" 1 "^status 500\n\n" "" --db "${ndb}" put "/${collection}/?mode=delete_all")
    body(one "<${collection}><${tag} id=\"new\"/></${collection}>")
    expect("${what}: replace_all" 1 "^status 500\n\n" "" --db "${ndb}" put "/${collection}/?mode=replace_all" "${WORK_DIR}/one.xml")
    expect("${what}: import replace_all" 1 "^status 500\n\n" ""
      --db "${ndb}" put "/importExport/?import_uri=/${collection}/&import_mode=replace_all" "${WORK_DIR}/one.xml")
    unset(MATCH)
    execute_process(COMMAND "${SQLITE3}" "${ndb}" "SELECT count(*) FROM item WHERE db=CAST('${database}' AS BLOB)"
      OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE)
    math(EXPR cases "${cases} + 1")
    if(NOT count STREQUAL stored)
      fail("${what}: nothing deleted" "${database} holds ${count} items, expected ${stored}")
    endif()
  endforeach()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} item-path cases failed")
endif()
message(STATUS "${cases} item-path cases passed")

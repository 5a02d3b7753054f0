# Property test through radkym-host with file databases: properties that no
# mapping names, drawn (random names of any byte but NUL, names in another
# case than a mapped one, "--" names, the empty name, names holding a NUL)
# and stored beside an item with sqlite3, survive every road that writes
# what a read showed back: a replace of the item, a replace that moves it to
# a new id, the listing's replace_all and merge_all, and the export's import
# with replace_all. A write that cannot keep one (its name cannot be stored
# again) is refused and leaves the item as it was; any other is done.
#
# PART, when set, runs the writes of that round only (its draws are those of
# a whole run), so that CTest can run the rounds side by side.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... [-DROUNDS=n] [-DPART=round] -P radkymHostKeptProperties.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

if(NOT SQLITE3)
  message(STATUS "no sqlite3 shell: the drawn properties cannot be stored")
  return()
endif()

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
if(NOT ROUNDS)
  set(ROUNDS 2)
endif()
set(perRound 12)

# collection|database|id|names the mapping gives, drawn again in another
# case|names stored as they are in every round
set(targets
  "profiles|Profiles|guests|Description"
  "users|Users|alice|Description,--Store-Hash,Service-Type,Session-Timeout,--Password|--Store-Hash"
  "proxies|Proxies|proxy-1|Timeout,Auth-Method-List,Accounting"
  "tunnels|Tunnels|corp-vpn|Tunnel-Type,Called-Station-Ids,Server-Endpoint"
  "administrators|Administrators|operator|Access-Level,Password"
  "clientGroups|Client-Groups|vpn|Description,Max-Sessions")

set(draw 0)

# The drawn properties of the item (every one, with no names), name and
# value in hexadecimal.
function(kept_rows db database id names var)
  string(HEX "${database}" dbHex)
  string(HEX "${id}" idHex)
  list(JOIN names "," inList)
  set(drawnOnly "")
  if(names)
    set(drawnOnly "AND p.name IN (${inList})")
  endif()
  execute_process(COMMAND "${SQLITE3}" "${db}"
    "SELECT hex(p.name) || '=' || hex(p.value) FROM property p JOIN item i ON p.item = i.id WHERE i.db = X'${dbHex}' AND i.name = X'${idHex}' ${drawnOnly} ORDER BY 1;"
    OUTPUT_VARIABLE rows RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the rows of ${db} cannot be read: ${error}")
  endif()
  set(${var} "${rows}" PARENT_SCOPE)
endfunction()

# Every round of every target starts from the example database, seeded
# once.
set(seeded "${WORK_DIR}/seeded.sqlite")
run_host(--db "${seeded}" --seed "${seed}" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be seeded: ${err}")
endif()

set(body "${WORK_DIR}/body.xml")
set(checked 0)
foreach(round RANGE 1 ${ROUNDS})
  foreach(target IN LISTS targets)
    string(REPLACE "|" ";" fields "${target}")
    list(GET fields 0 collection)
    list(GET fields 1 database)
    list(GET fields 2 id)
    list(GET fields 3 mapped)
    string(REPLACE "," ";" mapped "${mapped}")
    set(exact "")
    list(LENGTH fields fieldCount)
    if(fieldCount GREATER 4)
      list(GET fields 4 exact)
      string(REPLACE "," ";" exact "${exact}")
    endif()
    # Every second round also draws names that no write can store again.
    math(EXPR odd "${round} % 2")
    set(db "${WORK_DIR}/${collection}-${round}.sqlite")
    file(COPY_FILE "${seeded}" "${db}")

    # --- The draw ---
    set(names "")
    set(inserts "")
    set(shown "")
    string(HEX "${database}" dbHex)
    string(HEX "${id}" idHex)
    set(exactHex "")
    foreach(name IN LISTS exact)
      string(HEX "${name}" nameHex)
      list(APPEND exactHex "${nameHex}")
    endforeach()
    foreach(n RANGE 1 ${perRound})
      drawn(kind 1 "0123456")
      if(exactHex)
        list(POP_FRONT exactHex nameHex)
      elseif(kind STREQUAL "0" OR kind STREQUAL "1")
        # Any byte but NUL, high ones included.
        drawn(length 1 "123456789")
        math(EXPR digits "${length} * 2")
        drawn(nameHex ${digits} "123456789ABCDEF")
      elseif(kind STREQUAL "2")
        drawn(tail 6 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-")
        string(HEX "Unmapped-${tail}" nameHex)
      elseif(kind STREQUAL "3")
        drawn(tail 5 "abcdefghijklmnopqrstuvwxyz")
        string(HEX "--${tail}" nameHex)
      elseif(kind STREQUAL "4" OR NOT odd EQUAL 0)
        # A mapped name in another case: all lower or all upper.
        list(LENGTH mapped count)
        math(EXPR last "${count} - 1")
        drawn(pick 1 "0123456789")
        math(EXPR pick "${pick} % ${count}")
        list(GET mapped ${pick} name)
        drawn(upper 1 "01")
        if(upper STREQUAL "1")
          string(TOUPPER "${name}" other)
        else()
          string(TOLOWER "${name}" other)
        endif()
        if(other STREQUAL name)
          set(other "${other}x")
        endif()
        string(HEX "${other}" nameHex)
      elseif(kind STREQUAL "5")
        set(nameHex "")
      else()
        # A NUL at the end or inside, after a mapped name or a drawn one.
        list(GET mapped 0 name)
        string(HEX "${name}" nameHex)
        drawn(tail 1 "0123")
        if(tail STREQUAL "0")
          string(APPEND nameHex "00")
        else()
          drawn(after ${tail} "123456789ABCDEF")
          string(APPEND nameHex "00${after}${after}")
        endif()
      endif()
      drawn(length 1 "0123456789")
      math(EXPR digits "${length} * 2")
      set(valueHex "")
      if(digits GREATER 0)
        drawn(valueHex ${digits} "0123456789ABCDEF")
      endif()
      list(FIND names "X'${nameHex}'" seen)
      if(NOT seen EQUAL -1)
        continue()
      endif()
      list(APPEND names "X'${nameHex}'")
      string(APPEND inserts
        "INSERT OR REPLACE INTO property (item, name, value) SELECT id, X'${nameHex}', X'${valueHex}' FROM item WHERE db = X'${dbHex}' AND name = X'${idHex}';")
    endforeach()
    if(PART AND NOT round EQUAL PART)
      continue()
    endif()
    sqlite_run("${db}" "${inserts}")
    kept_rows("${db}" "${database}" "${id}" "${names}" drawnRows)
    list(LENGTH names drawnCount)
    # Names that no write can store again: empty, or holding a NUL.
    string(REGEX MATCH "X''|X'([0-9A-Fa-f][0-9A-Fa-f])*00" unstorable "${names}")

    # --- The roads ---
    # road|URL of the read|URL of the write|id after the write
    set(itemUrl "/${collection}/[@id='${id}']")
    set(roads
      "replace|get|${itemUrl}|/${collection}/mode=replace&child=[@id='${id}']|${id}"
      "replace_all|get|/${collection}/|/${collection}/mode=replace_all|${id}"
      "merge_all|get|/${collection}/|/${collection}/mode=merge_all|${id}"
      "import|post|/importExport/?export_uri=/${collection}/&export_mode=all|/importExport/?import_uri=/${collection}/&import_mode=replace_all|${id}"
      "moved|get|${itemUrl}|/${collection}/mode=replace&child=[@id='${id}']|${id}-moved")
    foreach(road IN LISTS roads)
      string(REPLACE "|" ";" steps "${road}")
      list(GET steps 0 roadName)
      list(GET steps 1 verb)
      list(GET steps 2 readUrl)
      list(GET steps 3 writeUrl)
      list(GET steps 4 after)
      set(name "${collection} round ${round}, ${drawnCount} drawn ${names}: ${roadName}")
      math(EXPR cases "${cases} + 1")
      kept_rows("${db}" "${database}" "${id}" "" rowsBefore)
      run_host(--db "${db}" ${verb} "${readUrl}")
      if(NOT rc EQUAL 0)
        # What a read does not show whole is not written back from it.
        if(NOT unstorable)
          fail("${name}" "the read failed (${rc}): ${err}")
        endif()
        continue()
      endif()
      set(shownBody "${out}")
      if(roadName STREQUAL "moved")
        string(REPLACE "id=\"${id}\"" "id=\"${id}-moved\"" shownBody "${shownBody}")
      endif()
      file(WRITE "${body}" "${shownBody}")
      run_host(--db "${db}" put "${writeUrl}" "${body}")
      if(rc EQUAL 0)
        kept_rows("${db}" "${database}" "${after}" "${names}" afterRows)
        if(NOT afterRows STREQUAL drawnRows)
          fail("${name}" "answered done, but the drawn properties are now:\n[${afterRows}]\nnot:\n[${drawnRows}]\n${out}")
        endif()
      else()
        kept_rows("${db}" "${database}" "${id}" "" rowsAfter)
        if(NOT unstorable)
          fail("${name}" "refused (${rc}) a write that keeps every property:\n${out}\n${err}")
        elseif(NOT rowsAfter STREQUAL rowsBefore)
          fail("${name}" "refused, but the item changed:\n${out}")
        endif()
      endif()
      math(EXPR checked "${checked} + ${drawnCount}")
    endforeach()
  endforeach()
endforeach()

message(STATUS "${cases} write-backs, ${checked} drawn properties checked after them, ${failures} failed")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} cases failed")
endif()

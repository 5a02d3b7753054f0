# End-to-end test through radkym-host with file databases: an item that
# cannot be read back whole is never stored, and never shown as if it were
# whole. A user whose lists do not fit the item's blob view is refused on
# every road with nothing stored; one already stored that way, and a
# database whose keys the host hands out only in part, leave the reads and
# exports failed with the cause instead of quietly smaller, as does a text
# with bytes after an inner NUL.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostReadWhole.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(exportAll "/importExport/?export_uri=/users/&export_mode=all")
set(leftOut "the answer leaves out items that could not be read")
set(request "${WORK_DIR}/request.xml")


# --- Refused before anything is stored ----------------------------------------
# 180 check and 180 reply items of 206 bytes: each list fits its area, the
# user does not fit the one view through which its lists are read back.
string(REPEAT "v" 206 value)
string(REPEAT "<attribute name=\"Callback-Number\" type=\"string\" value=\"${value}\"/>" 180 checkItems)
string(REPEAT "<attribute name=\"Reply-Message\" type=\"string\" value=\"${value}\"/>" 180 replyItems)
set(bigUser "<checkItems>${checkItems}</checkItems><replyItems>${replyItems}</replyItems>")
set(addBig "${WORK_DIR}/add-big.xml")
file(WRITE "${addBig}" "<user id=\"big\" description=\"Big\">${bigUser}</user>")
set(replaceAlice "${WORK_DIR}/replace-alice.xml")
file(WRITE "${replaceAlice}" "<user id=\"alice\" description=\"Alice Changed\">${bigUser}</user>")
set(importBig "${WORK_DIR}/import-big.xml")
file(WRITE "${importBig}" "<users><user id=\"big\" description=\"Big\">${bigUser}</user></users>")
# The audit log repeats the refusal escaped.
set(refusal "Invalid Request, the item ('|&apos;)(big|alice)('|&apos;) is too large to be read back whole: nothing is stored!")

set(wdb "${WORK_DIR}/refused.sqlite")
run_host(--db "${wdb}" --seed "${seed}" get /status/)
set(rows
  "add|/users/?mode=add|${addBig}"
  "replace|/users/mode=replace&child=[@id='alice']|${replaceAlice}"
  "merge_all|/users/?mode=merge_all|${importBig}"
  "replace_all|/users/?mode=replace_all|${importBig}"
  "import merge_all|/importExport/?import_uri=/users/&import_mode=merge_all|${importBig}"
  "import replace_all|/importExport/?import_uri=/users/&import_mode=replace_all|${importBig}")
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 body)
  if(SQLITE3)
    database_rows("${wdb}" before)
  endif()
  run_host(--db "${wdb}" put "${url}" "${body}")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 1 OR NOT out MATCHES "^status [45]0[03]\n" OR NOT out MATCHES "${refusal}")
    fail("a large user, ${what}" "exit code ${rc}, expected 1 with the refusal:\n${out}\n${err}")
  endif()
  if(SQLITE3)
    database_rows("${wdb}" after)
    if(NOT before STREQUAL after)
      fail("a large user, ${what}" "the rows changed:\n${before}\n->\n${after}")
    endif()
  endif()
endforeach()

if(NOT SQLITE3)
  message(STATUS "no sqlite3 shell: the cases of items stored past what a read shows are left out")
else()
  # --- Stored too large to be read whole: left out with its cause ---------------
  # A user whose properties outgrow the item's blob view, as another writer
  # of the database could leave it.
  set(ldb "${WORK_DIR}/large.sqlite")
  set(small "${WORK_DIR}/small.xml")
  file(WRITE "${small}" "<user id=\"big\" description=\"Big\"><replyItems><attribute name=\"Reply-Message\" type=\"string\" value=\"hi\"/></replyItems></user>")
  run_host(--db "${ldb}" --seed "${seed}" put "/users/?mode=add" "${small}")
  foreach(pad Pad-A Pad-B)
    sqlite_run("${ldb}"
      "INSERT INTO property (item, name, value) SELECT id, CAST('${pad}' AS BLOB), zeroblob(40000) FROM item WHERE db = CAST('Users' AS BLOB) AND name = CAST('big' AS BLOB);")
  endforeach()
  set(tooLarge "<Read success='0' type='Users' id='big' Comment='Item is too large to be read whole'/>")
  set(tooLargeText "the export leaves out items that could not be read: &lt;Read success=&apos;0&apos; type=&apos;Users&apos; id=&apos;big&apos; Comment=&apos;Item is too large to be read whole&apos;/&gt;")
  expect("a user too large to be read, alone" 1 "${decl}" "${leftOut}: <comment>${tooLarge}</comment>"
    --db "${ldb}" get "/users/[@id='big']")
  run_host(--db "${ldb}" get "/users/")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "<user id=\"big\"" shown)
  string(FIND "${err}" "${leftOut}: <comment>${tooLarge}</comment>" told)
  if(NOT rc EQUAL 1 OR NOT shown EQUAL -1 OR told EQUAL -1 OR NOT out MATCHES "<user id=\"alice\"" OR
     NOT out MATCHES "<user id=\"bob\"")
    fail("a user too large to be read, listed" "exit code ${rc}, expected 1, the others shown and the cause told:\n${out}\n${err}")
  endif()
  # Without its lists the user is whole, and shown.
  set(MATCH ON)
  expect("a user too large to be read, listed without its lists" 0 "<user id=\"big\" description=\"Big\">" ""
    --db "${ldb}" get "/users/brief=description")
  unset(MATCH)
  expect("a user too large to be read, exported" 1
    "${decl}<exportResponse><error errMsg = \"${tooLargeText}\" errSource = \"/users/\"/></exportResponse>"
    "logged: Provider: the export leaves out items that could not be read"
    --db "${ldb}" post "${exportAll}")
  file(WRITE "${request}" "<exportRequest><user id=\"big\"/></exportRequest>")
  expect("a user too large to be read, exported by id" 1
    "${decl}<exportResponse><error errMsg = \"${tooLargeText}\" errSource = \"/users/user[@id=&quot;big&quot;]/no_xmldirective\"/></exportResponse>"
    "0x80004005 (E_FAIL)" --db "${ldb}" post "/importExport/?export_uri=/users/" "${request}")

  # --- Keys that the host hands out only in part --------------------------------
  # A key longer than a chunk of the key walk stops the host after "bob".
  set(kdb "${WORK_DIR}/keys.sqlite")
  run_host(--db "${kdb}" --seed "${seed}" get /status/)
  sqlite_run("${kdb}"
    "INSERT INTO item (db, name) VALUES (CAST('Users' AS BLOB), CAST('c' || replace(hex(zeroblob(35000)), '0', 'z') AS BLOB));")
  set(cut "<Read success='0' type='Users' id='bob' Comment='Keys of the database after this one could not be listed'/>")
  expect("a key walk cut short, listed" 1
    "${decl}<users>\n<user id=\"alice\" description=\"Alice Example\">\n</user>\n<user id=\"bob\" description=\"Bob Example\">\n</user>\n</users>\n"
    "${leftOut}: <comment>${cut}</comment>" --db "${kdb}" get "/users/brief=description")
  expect("a key walk cut short, exported" 1
    "${decl}<exportResponse><error errMsg = \"the export leaves out items that could not be read: &lt;Read success=&apos;0&apos; type=&apos;Users&apos; id=&apos;bob&apos; Comment=&apos;Keys of the database after this one could not be listed&apos;/&gt;\" errSource = \"/users/\"/></exportResponse>"
    "0x80004005 (E_FAIL)" --db "${kdb}" post "${exportAll}")
endif()

# --- A text with bytes after an inner NUL ---------------------------------------
# XML has no form for a NUL: such a text leaves its item out on every road,
# while one that only ends in NULs is shown whole and imports back.
set(ndb "${WORK_DIR}/nul.sqlite")
set(nulSeed "${WORK_DIR}/nul-seed.txt")
file(WRITE "${nulSeed}" "prop Profiles inner Description hex 6162006364\nprop Profiles padded Description hex 61620000\n")
run_host(--db "${ndb}" --seed "${nulSeed}" get /status/)
expect_left_out("a text with an inner NUL" "${ndb}" profiles profile inner padded
  "<Read success='0' type='Profiles' id='inner' Comment='Item could not be read whole: its value description holds bytes after a NUL'/>"
  "/profiles/brief=id")
file(WRITE "${request}" "<exportRequest><profile id=\"padded\"/></exportRequest>")
set(padded "${decl}<profiles><profile id=\"padded\" description=\"ab\">\n</profile>\n</profiles>")
expect("a text that ends in NULs, exported by id" 0 "${padded}" ""
  --db "${ndb}" post "/importExport/?export_uri=/profiles/" "${request}")
set(exported "${WORK_DIR}/nul-export.xml")
file(WRITE "${exported}" "${padded}")
set(MATCH ON)
expect("the export imports back" 0 "^status 200\n" ""
  --db "${ndb}" put "/importExport/?import_uri=/profiles/&import_mode=merge_all" "${exported}")
unset(MATCH)
expect("what the import stored" 0 "${decl}<profile id=\"padded\" description=\"ab\">\n</profile>\n" ""
  --db "${ndb}" get "/profiles/[@id='padded']")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} read-whole cases failed")
endif()
message(STATUS "${cases} read-whole cases passed")

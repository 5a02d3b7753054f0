# radkym-host with the example configuration, a file database and a private
# directory of the test's own: a root certificate's "data" is its file's
# bytes whenever the file was read, whether or not they parse (PEM text,
# bytes that are no DER, an empty file), with the parsed details empty; a
# file that is there but cannot be read leaves its item out of reads and
# exports with the cause; and writing a read back, on either road, never
# removes or changes a stored file (an empty one stays the same file); the
# names of a certificate are its common names, whole.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostCertificateReads.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

set(private "${WORK_DIR}/private/")
set(folder "${private}ROOT")
set(state "${WORK_DIR}/state.txt")
set(db "${WORK_DIR}/certificates.sqlite")
file(WRITE "${state}" "privateDir ${private}\n")


# The example's database and files, three roots whose files do not parse,
# and one whose file is not there until the last cases make it a folder.
file(READ "${SOURCE_DIR}/platform/host/data/example-kym.txt" seedText)
set(seed "${WORK_DIR}/seed.txt")
file(WRITE "${seed}" "${seedText}\nitem Root-Certificates pem\nitem Root-Certificates junk\nitem Root-Certificates empty\nitem Root-Certificates pem-folder\n")
file(COPY "${SOURCE_DIR}/platform/host/example-private/ROOT" DESTINATION "${private}")
file(WRITE "${folder}/pem" "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n")
file(WRITE "${folder}/junk" "no DER at all")
file(WRITE "${folder}/empty" "")
run_host(--db "${db}" --seed "${seed}" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be made: ${err}")
endif()

# The files' bytes as hexadecimal, in one text, and the empty file as the
# same file (inode and mode): written back with its empty "data", it stays.
file(CHMOD "${folder}/empty" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
function(file_bytes var)
  set(image "")
  foreach(name test-root-ca pem junk)
    file(READ "${folder}/${name}" hex HEX)
    string(APPEND image "${name}=${hex}\n")
  endforeach()
  execute_process(COMMAND stat -c "%i %a %s" "${folder}/empty" OUTPUT_VARIABLE empty ERROR_VARIABLE empty)
  string(APPEND image "empty=${empty}")
  set(${var} "${image}" PARENT_SCOPE)
endfunction()
file_bytes(original)

# --- Shown with their bytes -------------------------------------------------------
foreach(name pem junk empty)
  file(READ "${folder}/${name}" hex HEX)
  set(MATCH ON)
  expect("a root whose file does not parse: ${name}" 0
    "<rootCertificate id=\"${name}\" description=\"\" data=\"${hex}\" expiration_date=\"0\" friendly_name=\"\" issued_by=\"\" issued_to=\"\">"
    "" --state "${state}" --db "${db}" get "/rootCertificates/[@id='${name}']")
  unset(MATCH)
endforeach()

run_host(--state "${state}" --db "${db}" post "/importExport/?export_uri=/rootCertificates/&export_mode=all")
math(EXPR cases "${cases} + 1")
file(READ "${folder}/junk" junkHex HEX)
string(FIND "${out}" "data=\"${junkHex}\"" shown)
if(NOT rc EQUAL 0 OR shown EQUAL -1)
  fail("the export shows the bytes" "exit code ${rc}, expected 0 with the file's bytes:\n${out}\n${err}")
endif()
set(exported "${WORK_DIR}/export.xml")
file(WRITE "${exported}" "${out}")
run_host(--state "${state}" --db "${db}" get "/rootCertificates/")
set(listed "${WORK_DIR}/listed.xml")
file(WRITE "${listed}" "${out}")

# --- Written back, the files stay as they are ---------------------------------------
set(writes
  "import replace_all of the export|/importExport/?import_uri=/rootCertificates/&import_mode=replace_all|${exported}"
  "import merge_all of the export|/importExport/?import_uri=/rootCertificates/&import_mode=merge_all|${exported}"
  "replace_all of the listing|/rootCertificates/?mode=replace_all|${listed}"
  "merge_all of the listing|/rootCertificates/?mode=merge_all|${listed}")
foreach(row IN LISTS writes)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 what)
  list(GET fields 1 url)
  list(GET fields 2 body)
  run_host(--state "${state}" --db "${db}" put "${url}" "${body}")
  math(EXPR cases "${cases} + 1")
  file_bytes(now)
  if(NOT now STREQUAL original)
    fail("${what}" "the files changed:\n${original}\n->\n${now}\n${out}\n${err}")
  endif()
endforeach()

# --- A file that is there but cannot be read ----------------------------------------
file(MAKE_DIRECTORY "${folder}/pem-folder")
set(record "<Read success='0' type='Root-Certificates' id='pem-folder' Comment='Item could not be read whole: its certificate file cannot be read (not a regular file)'/>")
expect("a folder under a root's name, alone" 1 "${decl}"
  "the answer leaves out items that could not be read: <comment>${record}</comment>"
  --state "${state}" --db "${db}" get "/rootCertificates/[@id='pem-folder']")
run_host(--state "${state}" --db "${db}" get "/rootCertificates/")
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "id=\"pem-folder\"" shown)
string(FIND "${out}" "<rootCertificate id=\"test-root-ca\"" other)
string(FIND "${err}" "${record}" told)
if(NOT rc EQUAL 1 OR NOT shown EQUAL -1 OR other EQUAL -1 OR told EQUAL -1)
  fail("a folder under a root's name, listed" "exit code ${rc}, expected 1, the others shown and the cause told:\n${out}\n${err}")
endif()
run_host(--state "${state}" --db "${db}" post "/importExport/?export_uri=/rootCertificates/&export_mode=all")
math(EXPR cases "${cases} + 1")
string(FIND "${out}" "the export leaves out items that could not be read" told)
if(NOT rc EQUAL 1 OR told EQUAL -1)
  fail("a folder under a root's name, exported" "exit code ${rc}, expected 1 with the cause:\n${out}\n${err}")
endif()

# --- Names read from their entries, whole ------------------------------------------
# The issuer's common name follows 25 long units; the subject's organisation
# spells "/CN=fake-name" and its common name holds a "/".
file(READ "${SOURCE_DIR}/tests/kym/data/crafted-names.der" craftedHex HEX)
set(crafted "${WORK_DIR}/crafted.xml")
file(WRITE "${crafted}" "<rootCertificate id=\"crafted\" data=\"${craftedHex}\"/>")
run_host(--state "${state}" --db "${db}" put "/rootCertificates/?mode=add" "${crafted}")
set(MATCH ON)
expect("the names of a certificate, whole" 0 "issued_by=\"Long Issuer\" issued_to=\"real/name\""
  "" --state "${state}" --db "${db}" get "/rootCertificates/[@id='crafted']")
unset(MATCH)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} certificate read cases failed")
endif()
message(STATUS "${cases} certificate read cases passed")

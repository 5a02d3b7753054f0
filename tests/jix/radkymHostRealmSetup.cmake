# The setup that the realm's host scripts share: a private folder with an
# EAP options file, a file database seeded from the example, and the
# default realm as it reads before any update (realmBefore).

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)

set(private "${WORK_DIR}/private/")
file(MAKE_DIRECTORY "${private}")
set(state "${WORK_DIR}/state.txt")
file(WRITE "${state}" "privateDir ${private}\n")
set(db "${WORK_DIR}/realm.sqlite")
set(ini "[Local]\nEAP-Only=1\nEAP-Type=TLS\n[Other]\nk=v\n")
file(WRITE "${private}eap.ini" "${ini}")
set(realm "/authRealms/authRealm[@id='default']")

run_host(--db "${db}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" --state "${state}" get "${realm}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be seeded: ${err}")
endif()
set(realmBefore "${out}")

# After a run that put a refused body and read the realm: the put failed
# (exit 1, found not -1 where its refusal was looked for), and the read and
# the EAP options file show the realm as it was. A macro, so that a failure
# counts in the script's own scope.
macro(expect_realm_kept what found)
  string(FIND "${out}" "${realmBefore}" realmKept)
  file(READ "${private}eap.ini" iniAfter)
  if(NOT rc EQUAL 1 OR ${found} EQUAL -1)
    fail("${what}: refused" "exit code ${rc}:\n${out}\n${err}")
  elseif(realmKept EQUAL -1)
    fail("${what}: nothing changed" "the realm reads\n${out}")
  elseif(NOT iniAfter STREQUAL ini)
    fail("${what}: the EAP options file is kept" "it reads\n${iniAfter}")
  endif()
endmacro()

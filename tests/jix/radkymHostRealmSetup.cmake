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

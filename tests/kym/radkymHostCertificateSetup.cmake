# What the radkym-host certificate scripts share: a file database seeded from
# the example, a private directory named in the host's state, and the
# bodies of one server certificate and one root certificate.

set(seed "${SOURCE_DIR}/platform/host/data/example-kym.txt")
set(private "${WORK_DIR}/private/")
set(folder "${private}ROOT")
set(state "${WORK_DIR}/state.txt")
set(db "${WORK_DIR}/kym.sqlite")
file(WRITE "${state}" "privateDir ${private}\n")
file(READ "${SOURCE_DIR}/tests/kym/data/server-modern.p12" serverHex HEX)
file(READ "${SOURCE_DIR}/tests/kym/data/root-ca.der" rootHex HEX)
file(WRITE "${WORK_DIR}/server.xml"
  "<serverCertificate id=\"radius-server\" data=\"${serverHex}\" cleartextPassword=\"secret\"/>")

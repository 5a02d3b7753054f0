# End-to-end test through radkym-host with a file database: a settings
# record holding a value that its read cannot show whole (a text longer
# than the read's buffer or with bytes after its NUL, a number that is not
# 4 bytes long, a switch or a type that is none of its layout's numbers)
# fails its read
# and its export, naming the value, instead of answering it cut; the update
# that would store such a value is refused with nothing stored; and a proxy
# target whose flag value is not a 4-byte number is left out with its cause.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostSettingsReadWhole.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../host/radkymHostCases.cmake)



file(READ "${SOURCE_DIR}/platform/host/data/example-kym.txt" seedText)
string(REPEAT "h" 257 host257)
string(REPEAT "n" 2049 list2049)
string(REPEAT "d" 64 delimiter64)

# --- Settings reads -------------------------------------------------------------
# prefix|seed line|the failure's message
set(reads
  "/crlWebProxy/|prop Policy CRL-Web-Proxy-Settings CRL-HTTP-Proxy string \"${host257}\"|the stored CRL-HTTP-Proxy is longer than the 256 characters a read holds"
  "/crlWebProxy/|prop Policy CRL-Web-Proxy-Settings CRL-HTTP_No-Proxy-For stringz ${list2049}|the stored CRL-HTTP_No-Proxy-For is longer than the 2048 characters a read holds"
  "/crlWebProxy/|prop Policy CRL-Web-Proxy-Settings CRL-HTTP-Port hex 901f000000|the stored CRL-HTTP-Port is longer than the 4 bytes of a number"
  "/reports/settings/|prop Policy Log-Info Log-Max-Days hex 1e00|the stored Log-Max-Days is 2 bytes, not the 4 of a number"
  "/tunnelConfiguration/nameParsing/|prop Policy Tunnel-Info Tunnel-Delimiter stringz ${delimiter64}|the stored Tunnel-Delimiter is longer than the 63 characters a read holds"
  "/crlWebProxy/|prop Policy CRL-Web-Proxy-Settings CRL-HTTP-Proxy hex 68006900|the stored CRL-HTTP-Proxy holds bytes after a NUL"
  "/crlWebProxy/|prop Policy CRL-Web-Proxy-Settings CRL-HTTP_No-Proxy-For hex 61006200|the stored CRL-HTTP_No-Proxy-For holds bytes after a NUL"
  "/crlWebProxy/|prop Policy CRL-Web-Proxy-Settings CRL-Web-Proxy hex 02000000|the stored CRL-Web-Proxy holds a number that its layout does not give"
  "/tunnelConfiguration/nameParsing/|prop Policy Tunnel-Info Tunnel-Type hex 07000000|the stored Tunnel-Type holds a number that its layout does not give"
  "/tunnelConfiguration/nameParsing/|prop Policy Tunnel-Info Tunnel-Delimiter hex 40007800|the stored Tunnel-Delimiter holds bytes after a NUL")
set(n 0)
foreach(row IN LISTS reads)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 prefix)
  list(GET fields 1 line)
  list(GET fields 2 message)
  math(EXPR n "${n} + 1")
  set(seed "${WORK_DIR}/settings-${n}.txt")
  set(db "${WORK_DIR}/settings-${n}.sqlite")
  file(REMOVE "${db}")
  file(WRITE "${seed}" "${seedText}\n${line}\n")
  expect("${prefix} ${message}: read" 1 "" "message: ${message}"
    --db "${db}" --seed "${seed}" get "${prefix}")
  expect("${prefix} ${message}: exported" 1
    "${decl}<exportResponse><error errMsg = \"error in IZepResourceProvider::GetResource\" errSource = \"${prefix}\"/></exportResponse>"
    "message: ${message}"
    --db "${db}" post "/importExport/?export_uri=${prefix}&export_mode=all")
endforeach()

# --- Settings writes that would not read back whole -------------------------------
set(db "${WORK_DIR}/settings-writes.sqlite")
file(REMOVE "${db}")
run_host(--db "${db}" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt" get /status/)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the database cannot be seeded: ${err}")
endif()
file(WRITE "${WORK_DIR}/crl.xml" "<crlWebProxy port=\"1\" httpProxy=\"${host257}\"/>")
file(WRITE "${WORK_DIR}/nameParsing.xml" "<nameParsing type=\"prefix\" delimiter=\"${delimiter64}\"/>")
# prefix|body|refusal (its semicolon spelled out, as a list would split at
# it)|the record read afterwards
set(writes
  "/crlWebProxy/|crl.xml|CRadKymCRLProxyConfigurationProvider::UpdateResource:  httpProxy is longer than 256 characters<semicolon> nothing was stored.|<crlWebProxy webProxy=\"false\" port=\"8080\" httpProxy=\"proxy.example.net\" httpNoProxyFor=\"localhost,127.0.0.1\"/>"
  "/tunnelConfiguration/nameParsing/|nameParsing.xml|CRadKymTunnelConfigurationProvider::UpdateResource:  delimiter is longer than 63 characters<semicolon> nothing was stored.|<nameParsing type=\"suffix\" delimiter=\"@\"/>")
foreach(row IN LISTS writes)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 prefix)
  list(GET fields 1 body)
  list(GET fields 2 refusal)
  list(GET fields 3 record)
  string(REPLACE "<semicolon>" ";" refusal "${refusal}")
  expect("${prefix}: a value too long to read back" 1
    "status 403\nException occured during UpdateResource: ${refusal}\n\n" "the provider answered status 403"
    --db "${db}" put "${prefix}" "${WORK_DIR}/${body}")
  expect("${prefix}: nothing stored" 0 "${record}" ""
    --db "${db}" get "${prefix}")
endforeach()

# --- Proxy targets whose flags are not 4-byte numbers ----------------------------
# seed lines|comment
set(proxies
  "prop Proxies proxy-1 Accounting hex 0100|Item could not be read whole: its Accounting (2 bytes) runs past its stored bytes"
  "prop Proxies proxy-1 Auth-Method-List hex 0100000000|Item is too large to be read whole: its Auth-Method-List is longer than the 4 bytes of a number")
foreach(row IN LISTS proxies)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 line)
  list(GET fields 1 comment)
  math(EXPR n "${n} + 1")
  set(seed "${WORK_DIR}/proxies-${n}.txt")
  set(db "${WORK_DIR}/proxies-${n}.sqlite")
  file(REMOVE "${db}")
  file(WRITE "${seed}" "${seedText}\n${line}\n")
  set(record "<Read success='0' type='Proxies' id='proxy-1' Comment='${comment}'/>")

  expect_left_out("proxy ${comment}" "${db}" proxies proxy proxy-1 proxy-2 "${record}" "/proxies/brief=description"
    --seed "${seed}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} settings read-whole cases failed")
endif()
message(STATUS "${cases} settings read-whole cases passed")

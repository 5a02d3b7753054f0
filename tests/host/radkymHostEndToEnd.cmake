# End-to-end test of radkym-host: runs the built binary on host
# configurations and state files of its own and compares what it prints,
# whole. The cases of a provider run only once the library creates its class,
# so the test holds at every stage of the library.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] [-DMODULE=radKym.so]
#       -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostEndToEnd.cmake

cmake_minimum_required(VERSION 3.25)

foreach(required HOST SOURCE_DIR WORK_DIR)
  if(NOT ${required})
    message(FATAL_ERROR "${required} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(failures 0)
set(cases 0)

# Runs radkym-host with the arguments; sets out, err and rc.
set(module_option "")
if(MODULE)
  set(module_option --module "${MODULE}")
endif()

function(run_host)
  execute_process(COMMAND ${EMULATOR} "${HOST}" ${module_option} ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result
    WORKING_DIRECTORY "${WORK_DIR}")
  set(out "${output}" PARENT_SCOPE)
  set(err "${error}" PARENT_SCOPE)
  set(rc "${result}" PARENT_SCOPE)
endfunction()

# One case: NAME, the expected exit code, the expected standard output (whole)
# and a text that standard error must contain (empty: anything), then ARGS.
function(expect name expected_rc expected_out expected_err)
  run_host(${ARGN})
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  set(problem "")
  if(NOT "${rc}" STREQUAL "${expected_rc}")
    string(APPEND problem "  exit code ${rc}, expected ${expected_rc}\n")
  endif()
  if(NOT "${out}" STREQUAL "${expected_out}")
    string(APPEND problem "  standard output:\n[${out}]\n  expected:\n[${expected_out}]\n")
  endif()
  if(NOT "${expected_err}" STREQUAL "")
    string(FIND "${err}" "${expected_err}" at)
    if(at EQUAL -1)
      string(APPEND problem "  standard error lacks [${expected_err}]\n")
    endif()
  endif()
  if(NOT "${problem}" STREQUAL "")
    message(SEND_ERROR "case '${name}' (radkym-host ${ARGN}) failed:\n${problem}  standard error was:\n${err}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

# --- Files of the cases -------------------------------------------------------

set(config "${WORK_DIR}/host.xml")
file(WRITE "${config}" [[<?xml version="1.0"?>
<radkymHost>
  <component progid="RadKym.NoSuchProvider"><init resource_provider_uri="/none/"/></component>
  <component clsid="{00000000-1111-2222-3333-444444444444}"><init resource_provider_uri="/none2/"/></component>
  <mappings>
    <users xml_name_inner="user" xml_name_outer="users" note="a &amp; b &lt; 'c'"/>
  </mappings>
</radkymHost>
]])
set(malformed "${WORK_DIR}/malformed.xml")
file(WRITE "${malformed}" "<radkymHost><component>")
set(badState "${WORK_DIR}/bad-state.txt")
file(WRITE "${badState}" "branding many\n")
set(body "${WORK_DIR}/body.xml")
file(WRITE "${body}" "<users/>")

# --- The host itself ----------------------------------------------------------

expect("usage" 2 "" "usage: radkym-host" get)
expect("usage for an unknown command" 2 "" "usage: radkym-host" --config "${config}" frob /x)
run_host(classes)
math(EXPR cases "${cases} + 1")
if(NOT rc EQUAL 0 OR NOT out MATCHES "RadKym.RadExportPost.1 {568DF77F-176D-45D0-8703-46FE8D45A3DF}\n")
  message(SEND_ERROR "classes does not list the class names (exit code ${rc}):\n${out}\n${err}")
  math(EXPR failures "${failures} + 1")
endif()
set(classes "${out}")

expect("a node of the configuration tree, with unknown classes skipped" 0
  [[<users xml_name_inner="user" xml_name_outer="users" note="a &amp; b &lt; &apos;c&apos;"/>]]
  "warning: skipping component RadKym.NoSuchProvider"
  --config "${config}" get /radkymHost/mappings/users)
expect("the same as JSON" 0
  "{\"hresult\":\"0x00000000\",\"contentType\":\"text/xml\",\"body\":\"<users xml_name_inner=\\\"user\\\" xml_name_outer=\\\"users\\\" note=\\\"a &amp; b &lt; &apos;c&apos;\\\"/>\"}\n"
  "warning: skipping component {00000000-1111-2222-3333-444444444444}"
  --config "${config}" --json get /radkymHost/mappings/users)
expect("no provider for the URL" 1 "" "0x80070002"
  --config "${config}" get /nowhere/)
expect("no provider for the URL, as JSON" 1 "{\"hresult\":\"0x80070002\"}\n" "0x80070002"
  --config "${config}" --json get /nowhere/)
expect("an update of the configuration tree is refused" 1 "{\"hresult\":\"0x80000001\"}\n" "0x80000001"
  --config "${config}" --json put /radkymHost/mappings/users "${body}")
expect("a configuration that is no XML" 1 "" "is not well-formed XML"
  --config "${malformed}" get /x)
expect("a state file that is refused" 1 "" "bad-state.txt:1: "
  --config "${config}" --state "${badState}" get /radkymHost)
expect("a database file" 0 "<mappings><users xml_name_inner=\"user\" xml_name_outer=\"users\" note=\"a &amp; b &lt; &apos;c&apos;\"/></mappings>" ""
  --config "${config}" --db "${WORK_DIR}/kym.sqlite" --seed "${SOURCE_DIR}/platform/host/data/example-kym.txt"
  get /radkymHost/mappings)

# --- The example configuration with the providers built so far ---------------

# True when the library creates the class of that ProgID.
function(has_class progid result)
  string(FIND "${classes}" "${progid}.1 {" at)
  set(found FALSE)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${classes}" ${at} -1 rest)
    string(FIND "${rest}" "\n" end)
    string(SUBSTRING "${rest}" 0 ${end} line)
    if(line MATCHES "dependencies=")
      set(found TRUE)
    endif()
  endif()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

set(exampleState "${SOURCE_DIR}/platform/host/data/example-state.txt")
set(markupState "${WORK_DIR}/markup-state.txt")
file(WRITE "${markupState}" "productName \"R&D <lab>\"\nhostName node-7a\ninitLog \"one\\r\\n\\r\\ntwo 'quoted'\"\n")

has_class(RadKym.RadJixGlobalVariablesProvider variables)
if(variables)
  expect("global variables" 0
    [[<variables><variable id="gszPrivateDir" value="/var/lib/radkym/"/></variables>]] ""
    --state "${exampleState}" get /variables/)
  expect("global variables under any path" 0
    [[<variables><variable id="gszPrivateDir" value="./"/></variables>]] ""
    get /variables/some/path?key=1)
  expect("liveness" 0 "<ok/>" "" get /variables/ping)
  expect("global variables accept no update" 1 "" "0x80000001" put /variables/ "${body}")
endif()

has_class(RadKym.RadJixServerStatusProvider status)
if(status)
  expect("server status" 0
    [[<serverStatus name="RadKym Example Server (NODE7)"><line text="Loading configuration."/><line text="Listening on port 1812."/></serverStatus>]]
    "" --state "${exampleState}" get /status/)
  expect("server status with markup characters" 0
    [[<serverStatus name="R&amp;D &lt;lab&gt; (NODE-7A)"><line text="one"/><line text="two &apos;quoted&apos;"/></serverStatus>]]
    "" --state "${markupState}" get /status)
endif()

has_class(RadKym.RadJixVersionInfoProvider version)
if(version)
  expect("version information" 0
    [[<versionInfo brand="1" major="6" minor="18" build="1"><compatibleVersions><version major="6" minor="18" build="1"/><version major="6" minor="17"/></compatibleVersions></versionInfo>]]
    "" --state "${exampleState}" get /version/)
  set(compatible "${WORK_DIR}/compatible.xml")
  file(WRITE "${compatible}" [[<versionInfo brand="0" major="6" minor="18"/>]])
  set(incompatible "${WORK_DIR}/incompatible.xml")
  file(WRITE "${incompatible}" [[<versionInfo brand="0" major="7" minor="0"/>]])
  run_host(--state "${exampleState}" --json put /version/ "${compatible}")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^{\"hresult\":\"0x00000000\",\"status\":200,")
    message(SEND_ERROR "a compatible version: rc ${rc}\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
  run_host(--state "${exampleState}" --json put /version/ "${incompatible}")
  math(EXPR cases "${cases} + 1")
  if(NOT rc EQUAL 1 OR NOT out MATCHES "^{\"hresult\":\"0x80004005\",\"status\":500,")
    message(SEND_ERROR "an incompatible version: rc ${rc}\n${out}\n${err}")
    math(EXPR failures "${failures} + 1")
  endif()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} radkym-host cases failed")
endif()
message(STATUS "${cases} radkym-host cases passed")

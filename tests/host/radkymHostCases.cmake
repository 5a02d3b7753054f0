# What the radkym-host end-to-end scripts share: a fresh WORK_DIR, the case
# counters, and the functions that run the host and check one case.
# Included by a script run with cmake -P, with HOST, SOURCE_DIR and WORK_DIR
# set (EMULATOR and MODULE optional).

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

# Runs in WORK_DIR, or in RUN_DIR when that is set.
function(run_host)
  set(directory "${WORK_DIR}")
  if(RUN_DIR)
    set(directory "${RUN_DIR}")
  endif()
  execute_process(COMMAND ${EMULATOR} "${HOST}" ${module_option} ${ARGN}
    OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result
    WORKING_DIRECTORY "${directory}")
  set(out "${output}" PARENT_SCOPE)
  set(err "${error}" PARENT_SCOPE)
  set(rc "${result}" PARENT_SCOPE)
endfunction()

# The XML declaration that begins every answer of the host.
set(decl [[<?xml version = "1.0"?>]])

# A case that failed, with what went wrong.
function(fail name text)
  message(SEND_ERROR "case '${name}' failed: ${text}")
  math(EXPR f "${failures} + 1")
  set(failures ${f} PARENT_SCOPE)
endfunction()

# One case: NAME, the expected exit code, the expected standard output (whole)
# and a text that standard error must contain (empty: anything), then ARGS.
# With MATCH set, the expected output is a regular expression instead.
function(expect name expected_rc expected_out expected_err)
  run_host(${ARGN})
  math(EXPR n "${cases} + 1")
  set(cases ${n} PARENT_SCOPE)
  set(problem "")
  if(NOT "${rc}" STREQUAL "${expected_rc}")
    string(APPEND problem "  exit code ${rc}, expected ${expected_rc}\n")
  endif()
  if(MATCH)
    if(NOT "${out}" MATCHES "${expected_out}")
      string(APPEND problem "  standard output:\n[${out}]\n  does not match:\n[${expected_out}]\n")
    endif()
  elseif(NOT "${out}" STREQUAL "${expected_out}")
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

# An item that a read cannot show whole, on every road that reads it: a
# single read and a listing leave it out and tell its read record (exit 1,
# the item BESIDE still listed), a listing that does not show the value
# shows it (exit 0), and an export fails naming it. ARGN goes to the single
# read (a --seed that makes the database, say).
# NAME DB COLLECTION ITEM ID BESIDE RECORD BRIEF_URL [ARGS...]
function(expect_left_out name db collection item id beside record brief)
  set(leftOut "the answer leaves out items that could not be read")
  expect("${name}: a single read" 1 "${decl}" "${leftOut}: <comment>${record}</comment>"
    --db "${db}" ${ARGN} get "/${collection}/[@id='${id}']")

  run_host(--db "${db}" get "/${collection}/")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "<${item} id=\"${id}\"" shown)
  string(FIND "${out}" "<${item} id=\"${beside}\"" other)
  string(FIND "${err}" "${leftOut}: <comment>${record}</comment>" told)
  if(NOT rc EQUAL 1 OR NOT shown EQUAL -1 OR other EQUAL -1 OR told EQUAL -1)
    math(EXPR failures "${failures} + 1")
    message(SEND_ERROR "case '${name}: listed' failed: exit code ${rc}, expected 1, the others shown and the cause told:\n${out}\n${err}")
  endif()

  run_host(--db "${db}" get "${brief}")
  math(EXPR cases "${cases} + 1")
  string(FIND "${out}" "<${item} id=\"${id}\"" shown)
  if(NOT rc EQUAL 0 OR shown EQUAL -1)
    math(EXPR failures "${failures} + 1")
    message(SEND_ERROR "case '${name}: listed without the value' failed: exit code ${rc}, expected 0 with the item shown:\n${out}\n${err}")
  endif()

  # The record as the export's error message escapes it.
  string(REPLACE "'" "&apos;" escaped "${record}")
  string(REPLACE "<" "&lt;" escaped "${escaped}")
  string(REPLACE ">" "&gt;" escaped "${escaped}")
  expect("${name}: exported" 1
    "${decl}<exportResponse><error errMsg = \"the export leaves out items that could not be read: ${escaped}\" errSource = \"/${collection}/\"/></exportResponse>"
    "logged: Provider: the export leaves out items that could not be read"
    --db "${db}" post "/importExport/?export_uri=/${collection}/&export_mode=all")
  set(cases ${cases} PARENT_SCOPE)
  set(failures ${failures} PARENT_SCOPE)
endfunction()


# A stored state made once and laid again for every case, cp -a keeping
# the modes and times: keep_state(DIR PATH...) keeps the paths in DIR, and
# lay_state(DIR) copies what DIR keeps into WORK_DIR, setting `laid` in the
# caller to whether DIR kept anything yet.
function(keep_state dir)
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND cp -a ${ARGN} "${dir}/" RESULT_VARIABLE copied)
  if(NOT copied EQUAL 0)
    message(FATAL_ERROR "the stored state cannot be kept in ${dir}")
  endif()
endfunction()

function(lay_state dir)
  set(laid FALSE PARENT_SCOPE)
  if(NOT EXISTS "${dir}")
    return()
  endif()
  execute_process(COMMAND cp -a "${dir}/." "${WORK_DIR}/" RESULT_VARIABLE copied)
  if(NOT copied EQUAL 0)
    message(FATAL_ERROR "the stored state kept in ${dir} cannot be laid again")
  endif()
  set(laid TRUE PARENT_SCOPE)
endfunction()

# The stored state, for the cases that compare it byte for byte. Needs the
# sqlite3 shell, found here once.
find_program(SQLITE3 sqlite3)

# Runs the SQL on the database file; a failure stops the script.
function(sqlite_run db sql)
  execute_process(COMMAND "${SQLITE3}" "${db}" "${sql}" RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sqlite3 ${db} failed (${sql}): ${error}")
  endif()
endfunction()

# Every row of the database, item by item, every name and value in
# hexadecimal.
function(database_rows file var)
  execute_process(COMMAND "${SQLITE3}" "${file}"
    "SELECT hex(i.db), hex(i.name), hex(p.name), hex(p.value) FROM item i LEFT JOIN property p ON p.item = i.id ORDER BY 1, 2, 3;"
    OUTPUT_VARIABLE rows RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the rows of ${file} cannot be read: ${error}")
  endif()
  set(${var} "${rows}" PARENT_SCOPE)
endfunction()

# Each entry of the folder, hidden ones included, with the hash of its bytes.
function(folder_image folder var)
  file(GLOB files LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
  list(SORT files)
  set(image "")
  foreach(f ${files})
    if(IS_DIRECTORY "${f}")
      string(APPEND image "folder ${f}\n")
    else()
      file(SHA256 "${f}" hash)
      string(APPEND image "file ${f} ${hash}\n")
    endif()
  endforeach()
  set(${var} "${image}" PARENT_SCOPE)
endfunction()

# A random string of LENGTH characters of ALPHABET, drawn from the next
# seed: a script sets draw (to 0) once, and each draw counts it up, so
# that a run repeats its cases.
function(drawn var length alphabet)
  math(EXPR next "${draw} + 1")
  set(draw ${next} PARENT_SCOPE)
  string(RANDOM LENGTH ${length} ALPHABET "${alphabet}" RANDOM_SEED ${next} text)
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

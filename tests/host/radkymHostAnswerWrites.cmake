# End-to-end test of answers that radkym-host cannot write: with standard
# output on a full device (/dev/full) every request that answers something
# fails (exit 1) with the cause on standard error, whether the answer is
# small or large, streamed or whole, a read, an update, an export or the
# help; the same requests to a file succeed and write their answers whole.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostAnswerWrites.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/radkymHostCases.cmake)

if(NOT EXISTS /dev/full)
  message(FATAL_ERROR "/dev/full is needed to fill standard output")
endif()

configure_file("${SOURCE_DIR}/platform/host/data/host.xml" "${WORK_DIR}/host.xml" COPYONLY)
set(config --config "${WORK_DIR}/host.xml")
file(MAKE_DIRECTORY "${WORK_DIR}/authReports")
# A report file larger than any output buffer, so its download fails at a
# write rather than at the flush.
string(REPEAT "\"2026/01/14\",\"10:00:00\",\"alice\",\"nas\"\n" 4096 lines)
file(WRITE "${WORK_DIR}/authReports/accepts_20260114.csv" "${lines}")
file(WRITE "${WORK_DIR}/switch.xml" [[<logs><log id="accepts" enable="true"/></logs>]])

set(cause "the answer could not be written to standard output: No space left on device")
set(into "${WORK_DIR}/answer.out")

# Each row: what | the arguments, each after a "|".
set(download "/authReports/log[@id='accepts']/logFile=20260114&download")
foreach(row
    "a small read|get|/version/"
    "a listing|get|/profiles/"
    "a large download|get|${download}"
    "a read as JSON|--json|get|/profiles/"
    "an update|put|/authReports/|${WORK_DIR}/switch.xml"
    "an export|post|/importExport/?export_uri=/profiles/&export_mode=all"
    "the classes|classes"
    "two reads, the second one large|get|/version/|get|${download}")
  string(REPLACE "|" ";" args "${row}")
  list(POP_FRONT args what)

  # To a file: done, and the whole answer is there.
  math(EXPR cases "${cases} + 1")
  execute_process(COMMAND ${EMULATOR} "${HOST}" ${module_option} ${config} ${args}
    OUTPUT_FILE "${into}" ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK_DIR}")
  file(SIZE "${into}" size)
  if(NOT rc EQUAL 0 OR size EQUAL 0)
    fail("${what} to a file" "exit ${rc} with ${size} bytes, expected 0 with the answer:\n${err}")
  endif()

  # To a full device: failed, with its cause.
  math(EXPR cases "${cases} + 1")
  execute_process(COMMAND ${EMULATOR} "${HOST}" ${module_option} ${config} ${args}
    OUTPUT_FILE /dev/full ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK_DIR}")
  string(FIND "${err}" "${cause}" told)
  if(NOT rc EQUAL 1 OR told EQUAL -1)
    fail("${what} to a full device" "exit ${rc}, expected 1 with [${cause}]:\n${err}")
  endif()
endforeach()

math(EXPR cases "${cases} + 1")
execute_process(COMMAND ${EMULATOR} "${HOST}" --help
  OUTPUT_FILE /dev/full ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK_DIR}")
string(FIND "${err}" "the help could not be written to standard output: No space left on device" told)
if(NOT rc EQUAL 1 OR told EQUAL -1)
  fail("the help to a full device" "exit ${rc}, expected 1 with its cause:\n${err}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} cases failed")
endif()
message(STATUS "${cases} cases passed")

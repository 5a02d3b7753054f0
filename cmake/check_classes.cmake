# Runs `radkym-host classes` and checks that every class name is registered
# under both of its ProgIDs with one class identifier.
execute_process(COMMAND ${EMULATOR} ${HOST} --module ${MODULE} classes
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "radkym-host classes failed (${rc})")
endif()
string(REGEX MATCHALL "RadKym\\.[A-Za-z]+\\.1 {[0-9A-F-]+}" versioned "${out}")
list(LENGTH versioned count)
if(NOT count EQUAL 33)
  message(FATAL_ERROR "expected 33 versioned ProgIDs, got ${count}:\n${out}")
endif()
foreach(entry ${versioned})
  string(REGEX REPLACE "\\.1 {" " {" plain "${entry}")
  string(FIND "${out}" "${plain}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no unversioned ProgID for ${entry}")
  endif()
endforeach()

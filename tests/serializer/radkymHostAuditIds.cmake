# Through radkym-host: the records of a collection-wide update name each id as
# the body spells it, in UTF-8, in the write event as in the item change; and
# the URL that such a record names is taken as it stands.
#
# cmake -DHOST=radkym-host [-DEMULATOR=qemu-i386] -DSOURCE_DIR=... -DWORK_DIR=... -P radkymHostAuditIds.cmake

cmake_minimum_required(VERSION 3.25)

include(${SOURCE_DIR}/tests/host/radkymHostCases.cmake)

# "café-中" and a character beyond the 16-bit range.
string(ASCII 195 169 eAcute)
string(ASCII 228 184 173 zhong)
string(ASCII 240 159 152 128 smile)
set(ids "caf${eAcute}-${zhong}" "smile-${smile}")
set(body "${WORK_DIR}/profiles.xml")
file(WRITE "${body}" "<?xml version=\"1.0\"?>\n<profiles>\n")
foreach(id ${ids})
  file(APPEND "${body}" "<profile id=\"${id}\" description=\"d\"/>\n")
endforeach()
file(APPEND "${body}" "</profiles>\n")

foreach(mode "replace_all" "merge_nooverwrite")
  if(mode STREQUAL "replace_all")
    set(query "child=")
  else()
    set(query "mode=replace&amp;child=")
  endif()
  set(audit "")
  foreach(id ${ids})
    string(APPEND audit
      "<writeEvent object='profiles/'>PUT profiles/?${query}&apos;profile[@id=&apos;${id}&apos;]&apos;</writeEvent>\n"
      "<comment><op>Add/Modify</op> <type>profiles profile</type> <id>${id}</id></comment>\n")
  endforeach()
  set(requests "${WORK_DIR}/requests-${mode}.txt")
  file(WRITE "${requests}" "put /profiles/?mode=${mode} ${body}\n")
  expect("${mode} of non-ASCII ids" 0 "status 200\n\n\n${audit}<comment><result>200 OK</result></comment>\n" ""
    --requests "${requests}")
endforeach()

# The URL that such a record writes, put again as it stands: the query after
# the "?" names its item as it does after a "/".
set(db "${WORK_DIR}/replayed.sqlite")
set(guests "${WORK_DIR}/guests.xml")
file(WRITE "${guests}" [[<profile id="guests" description="replayed"/>]])
foreach(url "/profiles/?mode=replace&child=[@id='guests']" "/profiles/?mode=replace&child='profile[@id='guests']'"
    "/profiles?mode=replace&child=[@id='guests']")
  set(requests "${WORK_DIR}/replay.txt")
  file(WRITE "${requests}" "put ${url} ${guests}\nget /profiles/[@id='guests']\n")
  expect("put ${url}" 0
    "status 200\n\n\n<comment><op>Add/Modify</op> <type>profiles profile</type> <id>guests</id></comment>\n<comment><result>200 OK</result></comment>\n${decl}<profile id=\"guests\" description=\"replayed\">\n</profile>\n"
    "" --db "${db}" --requests "${requests}")
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${cases} cases failed")
endif()
message(STATUS "${cases} cases passed")

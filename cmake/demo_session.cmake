# The demo's session: makes the sample database as of a fixed time and runs
# the tool on it with the stand-in's clock at that time (NOTES_NOW) and a
# fixed zone, so that it prints the same session on every machine and every
# day. README.md shows this session between the markers
#   <!-- demo session -->  and  <!-- end of demo session -->
# and a test checks that it is the same.
#
#   cmake -DTOOL=<tarnwick> -DMAKE=<notesdb-make> -DDIR=<dir> [-DREADME=<README.md>]
#         -P demo_session.cmake
#
# The commands run in DIR, where the sample is made (sample.ndb, replaced
# each time). Without README the session is printed; with it, the script
# fails, showing the difference, unless README.md shows exactly this session.

cmake_minimum_required(VERSION 3.25)

set(now 2026-12-12T12:00:00Z)
set(ENV{TZ} UTC)
set(ENV{NOTES_NOW} ${now})
# The stand-in's data directory is then the current one, DIR; none of its
# test settings applies.
foreach(setting NOTES_DATA NOTES_FAIL NOTES_DELAY NOTES_TRACE)
  unset(ENV{${setting}})
endforeach()

set(session "$ export TZ=UTC NOTES_NOW=${now}\n")

# One command of the session: SHOWN as it is typed, then what it prints.
# It must succeed and print nothing to standard error.
function(step shown)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${DIR}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "demo: ${shown}: exit status ${result}\n${out}${err}")
  endif()
  set(session "${session}$ ${shown}\n${out}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY "${DIR}")
step("./notesdb-make sample.ndb --notes 2000 --stubs 25 --days 60 --now $NOTES_NOW --force"
     "${MAKE}" sample.ndb --notes 2000 --stubs 25 --days 60 --now ${now} --force)
step("./tarnwick sample.ndb" "${TOOL}" sample.ndb)
step("./tarnwick sample.ndb /s:1 /e:1 /l" "${TOOL}" sample.ndb /s:1 /e:1 /l)
step("./tarnwick sample.ndb /e:31" "${TOOL}" sample.ndb /e:31)
step("./tarnwick sample.ndb /e:31 /r" "${TOOL}" sample.ndb /e:31 /r)
step("./tarnwick sample.ndb" "${TOOL}" sample.ndb)

set(output "${DIR}/demo-session.txt")
file(WRITE "${output}" "${session}")
if(NOT DEFINED README)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${output}")
  return()
endif()

file(READ "${README}" readme)
set(begin_marker "<!-- demo session -->\n```\n")
set(end_marker "```\n<!-- end of demo session -->")
string(FIND "${readme}" "${begin_marker}" begin)
string(FIND "${readme}" "${end_marker}" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${README} has no demo session between the markers\n"
                      "<!-- demo session -->, a line ```, the session, a line ```, "
                      "<!-- end of demo session -->")
endif()
string(LENGTH "${begin_marker}" skip)
math(EXPR begin "${begin} + ${skip}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${readme}" ${begin} ${length} shown)
if(NOT shown STREQUAL session)
  file(WRITE "${DIR}/readme-session.txt" "${shown}")
  execute_process(COMMAND diff -u "${DIR}/readme-session.txt" "${output}")
  message(FATAL_ERROR "README.md's demo session (${DIR}/readme-session.txt) is not what the "
                      "demo prints (${output}): put the demo's session into README.md")
endif()
message(STATUS "README.md shows the demo's session as it prints it")

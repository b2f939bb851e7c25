# Shows that foreign_names.cmake catches a planted name, in a file's text and
# in a file's name, and passes a clean tree. The planted word is made from its
# character codes, so that it is not spelled out here.
#
#   cmake -DCHECK=<foreign_names.cmake> -DWORK_DIR=<scratch folder> -P foreign_names_selftest.cmake

cmake_minimum_required(VERSION 3.25)

string(ASCII 110 115 102 planted)  # a database extension of another product
file(REMOVE_RECURSE "${WORK_DIR}")

function(run_check tree expect_failure)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(expect_failure AND result EQUAL 0)
    message(FATAL_ERROR "the check passed ${tree}, which carries a planted name")
  elseif(NOT expect_failure AND NOT result EQUAL 0)
    message(FATAL_ERROR "the check failed ${tree}, which is clean")
  endif()
endfunction()

file(WRITE "${WORK_DIR}/clean/readme.txt" "tarnwick srv1 mail/user1.ndb /l\n")
run_check("${WORK_DIR}/clean" FALSE)

file(WRITE "${WORK_DIR}/in_text/readme.txt" "tarnwick srv1 mail/user1.${planted} /l\n")
run_check("${WORK_DIR}/in_text" TRUE)

file(WRITE "${WORK_DIR}/in_upper_case/readme.txt" "SAMPLE.")
string(TOUPPER "${planted}" upper)
file(APPEND "${WORK_DIR}/in_upper_case/readme.txt" "${upper}\n")
run_check("${WORK_DIR}/in_upper_case" TRUE)

file(WRITE "${WORK_DIR}/in_name/sample.${planted}" "nothing here\n")
run_check("${WORK_DIR}/in_name" TRUE)

file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "the check finds planted names and passes a clean tree")

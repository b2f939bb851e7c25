# Fails when a tracked C++ source is not as clang-format (with the committed
# .clang-format) would write it.
#
#   cmake -DSOURCE_DIR=<tree> -DCLANG_FORMAT=<clang-format> -P format.cmake

cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND git -C "${SOURCE_DIR}" ls-files "*.cpp" "*.h"
  OUTPUT_VARIABLE tracked RESULT_VARIABLE git_result ERROR_QUIET)
if(NOT git_result EQUAL 0)
  message(STATUS "not a git work tree: nothing to check")
  return()
endif()
string(REPLACE "\n" ";" files "${tracked}")
list(FILTER files EXCLUDE REGEX "^$")
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
  WORKING_DIRECTORY "${SOURCE_DIR}" RESULT_VARIABLE result ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "not formatted (run clang-format -i on these):\n${report}")
endif()
list(LENGTH files count)
message(STATUS "${count} sources formatted")

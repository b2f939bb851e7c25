# Fails when a tracked file, or a tracked file's name, carries a name that
# belongs to an existing product, its maker or the files of an existing
# installation rather than to this project. The names are listed only as the
# SHA-256 digests of their lower-cased words, so that this list does not put
# them back in the tree.
#
#   cmake -DSOURCE_DIR=<tree> -P foreign_names.cmake
#
# The files are those git tracks in SOURCE_DIR; outside a git work tree,
# every file under it.

cmake_minimum_required(VERSION 3.25)

set(foreign_digests
  db5104af6afdb0ec131cbf3db59611618bf9e2a79e9c00e940554f86835f639c
  b610b3d279921d478b73002b93b73645558a2d03dec45a7e87e3283461d83456
  acfe8450840b39679e65881fa8c11974b339f0ad72918bf03f8be9bc2f4bb534
  6013de0381f648b7f21518885c02b40b7583adfb33c6d9b64d3aed52c3934798
  47944637b32facc94c1c49b32202b63e23b6ea7f225baa1d89868b3ff32d4a1e
  916a98f0fa2a39af1a736b1a3744cb655dc8638a6953e2fb13e39934ab60d55a
  b572abbc249671ee1f316b174c6f7ec682692ff351edd9d6d1b764c95c051ebe
  b149b6a5017adb9845048213179676d1b1f88ec8707b40646e4c131a9fb831c6
  3d72e46cb77db1039fa140de6f1a69d066bb67b1cc9561cf07bf599b0162f814
  d30a5f57532a603697ccbb51558fa02ccadd74a0c499fcf9d45b33863ee1582f)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P foreign_names.cmake")
endif()

execute_process(COMMAND git -C "${SOURCE_DIR}" ls-files
  OUTPUT_VARIABLE tracked RESULT_VARIABLE git_result ERROR_QUIET)
if(git_result EQUAL 0 AND NOT tracked STREQUAL "")
  string(REPLACE "\n" ";" files "${tracked}")
else()
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
endif()

# The words of a text: each run of letters, digits, '.', '_' and '-', and each
# piece of such a run between those marks, lower-cased ("a.b" gives "a.b",
# "a" and "b").
function(words_of text out)
  string(TOLOWER "${text}" text)
  string(REGEX MATCHALL "[a-z0-9._-]+" runs "${text}")
  set(words ${runs})
  foreach(run IN LISTS runs)
    string(REGEX MATCHALL "[a-z0-9]+" pieces "${run}")
    list(APPEND words ${pieces})
  endforeach()
  list(REMOVE_DUPLICATES words)
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# Which words go with which file, so that a finding names its file.
set(found "")
foreach(file IN LISTS files)
  if(file STREQUAL "" OR IS_DIRECTORY "${SOURCE_DIR}/${file}")
    continue()
  endif()
  words_of("${file}" name_words)
  file(STRINGS "${SOURCE_DIR}/${file}" lines)
  words_of("${lines}" text_words)
  set(words ${name_words} ${text_words})
  list(REMOVE_DUPLICATES words)
  foreach(word IN LISTS words)
    string(SHA256 digest "${word}")
    if(digest IN_LIST foreign_digests)
      list(APPEND found "${file}")
      break()
    endif()
  endforeach()
endforeach()

if(found)
  list(JOIN found "\n  " found)
  message(FATAL_ERROR "a name that belongs to another product is back in:\n  ${found}\n"
    "Use this project's own names (databases end in .ndb; servers srv1, srv2 ...).")
endif()
list(LENGTH files count)
message(STATUS "${count} files checked: no foreign names")

# Run by cpack once it has made the package (CPACK_POST_BUILD_SCRIPTS):
# rewrites each package file with fixed times, order and attributes, so that
# one commit always gives the same package (reproducible_zip.py).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND "${CPACK_TARNWICK_PYTHON3}" -B "${CPACK_TARNWICK_REPRODUCIBLE_ZIP}" "${package}"
            "${CPACK_TARNWICK_SOURCE_DIR}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "reproducible_zip.cmake: ${package} could not be rewritten")
  endif()
endforeach()

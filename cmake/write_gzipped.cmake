# cmake [-DTOOL=<program>] -DPAGE=<file> -P write_gzipped.cmake
# With TOOL, writes the manual page PAGE from "TOOL --man"; then writes
# PAGE.gz, compressed at the highest level without a file name or time stamp
# (gzip -9n), so that every build gives the same bytes.
if(TOOL)
  execute_process(COMMAND ${TOOL} --man OUTPUT_FILE ${PAGE}.new RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE ${PAGE}.new)
    message(FATAL_ERROR "${TOOL} --man failed: ${result}")
  endif()
  file(RENAME ${PAGE}.new ${PAGE})
endif()
execute_process(COMMAND gzip -9n -c ${PAGE} OUTPUT_FILE ${PAGE}.gz RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${PAGE}.gz)
  message(FATAL_ERROR "gzip -9n ${PAGE} failed: ${result}")
endif()

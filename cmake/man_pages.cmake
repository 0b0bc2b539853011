# Manual pages. ridgekit(1) is written by the tool itself from its command
# definitions ("ridgekit --man"), so that the page lists every command and
# option that --help lists; printdesk(1) comes from docs/man/printdesk.1.in.
# Both are installed compressed the way Debian wants them (gzip -9n).
set(RIDGEKIT_MAN_DIR ${PROJECT_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${RIDGEKIT_MAN_DIR})

# Instrumented builds (sanitizers, fuzzing) do not run their tool while
# building; their trees install no page.
if(NOT RIDGEKIT_SANITIZE AND NOT RIDGEKIT_TSAN AND NOT RIDGEKIT_FUZZ)
  add_custom_command(OUTPUT ${RIDGEKIT_MAN_DIR}/ridgekit.1 ${RIDGEKIT_MAN_DIR}/ridgekit.1.gz
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:ridgekit_cli> -DPAGE=${RIDGEKIT_MAN_DIR}/ridgekit.1
            -P ${CMAKE_CURRENT_LIST_DIR}/write_gzipped.cmake
    DEPENDS ridgekit_cli ${CMAKE_CURRENT_LIST_DIR}/write_gzipped.cmake
    COMMENT "Writing the manual page ridgekit(1)" VERBATIM)
  list(APPEND RIDGEKIT_MAN_PAGES ${RIDGEKIT_MAN_DIR}/ridgekit.1.gz)
endif()

if(TARGET printdesk)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/printdesk.1.in ${RIDGEKIT_MAN_DIR}/printdesk.1 @ONLY)
  add_custom_command(OUTPUT ${RIDGEKIT_MAN_DIR}/printdesk.1.gz
    COMMAND ${CMAKE_COMMAND} -DPAGE=${RIDGEKIT_MAN_DIR}/printdesk.1
            -P ${CMAKE_CURRENT_LIST_DIR}/write_gzipped.cmake
    DEPENDS ${RIDGEKIT_MAN_DIR}/printdesk.1 ${CMAKE_CURRENT_LIST_DIR}/write_gzipped.cmake
    COMMENT "Compressing the manual page printdesk(1)" VERBATIM)
  list(APPEND RIDGEKIT_MAN_PAGES ${RIDGEKIT_MAN_DIR}/printdesk.1.gz)
endif()

if(RIDGEKIT_MAN_PAGES)
  add_custom_target(ridgekit_man_pages ALL DEPENDS ${RIDGEKIT_MAN_PAGES})
  install(FILES ${RIDGEKIT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endif()

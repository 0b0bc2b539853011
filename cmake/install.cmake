# Installation and packaging: the library with its soname, the public header,
# a CMake package (find_package(ridgekit) gives ridgekit::ridgekit), a
# pkg-config file, the programs, and Debian packages built with CPack.
include(CMakePackageConfigHelpers)

install(TARGETS ridgekit EXPORT ridgekitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(RIDGEKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ridgekit)
install(EXPORT ridgekitTargets NAMESPACE ridgekit:: DESTINATION ${RIDGEKIT_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ridgekitConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ridgekitConfig.cmake INSTALL_DESTINATION ${RIDGEKIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ridgekitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ridgekitConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ridgekitConfigVersion.cmake
  DESTINATION ${RIDGEKIT_CMAKE_DIR} COMPONENT development)

# The pkg-config file finds the prefix from its own place, so that an install
# into any prefix (or a package extracted anywhere) works.
file(RELATIVE_PATH RIDGEKIT_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ridgekit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ridgekit.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ridgekit.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

install(TARGETS ridgekit_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
include(${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake)
if(TARGET printdesk)
  # The installed desk program finds the library through the system's search
  # and keeps its working folder in the user's data directory, where it copies
  # this header of "center.bmp" and the empty reader ("blank.bmp", as
  # "input.bmp") on first start. A sample finger (FVC2002 DB1 set B, 101_1)
  # goes with them, to lay on the reader.
  install(TARGETS printdesk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES ${RIDGEKIT_TESTDATA_DIR}/200.bmp ${RIDGEKIT_TESTDATA_DIR}/blank.bmp
                ${RIDGEKIT_TESTDATA_DIR}/101_1.bmp
          DESTINATION ${CMAKE_INSTALL_DATADIR}/ridgekit COMPONENT programs)
  # The menu entry and its icon.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/printdesk.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programs)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/printdesk.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT programs)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packages.cmake)

if(RIDGEKIT_BUILD_TESTS AND NOT RIDGEKIT_SANITIZE)
  # The Debian packages pass lintian (packaging/lintian-overrides lists what
  # it may still report, with reasons), and unpacked into a throw-away root
  # they start and build the example. A tree not configured for /usr builds
  # them in a package tree of its own (build/deb-tree), the first time in a
  # few minutes.
  add_test(NAME debian_packages
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/package_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(debian_packages PROPERTIES RUN_SERIAL TRUE TIMEOUT 1200 LABELS packaging)
  # The example program built against an installed copy, through the CMake
  # package and through pkg-config, enrolls and matches real images.
  add_test(NAME installed_example
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(installed_example PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
endif()

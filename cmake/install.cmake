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

# Read by cpack: Debian packages install into /usr, and only a tree
# configured for /usr has the paths they need (the multiarch library
# directory, lib/x86_64-linux-gnu, comes from GNUInstallDirs for /usr only).
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_RIDGEKIT_CONFIGURED_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "This tree installs into ${CPACK_RIDGEKIT_CONFIGURED_PREFIX}; Debian packages need a tree "
    "configured with -DCMAKE_INSTALL_PREFIX=/usr (scripts/build_packages.sh makes one).")
endif()

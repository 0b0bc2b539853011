# Debian packages built with CPack: the library (libridgekit1), its
# development files (libridgekit-dev) and the programs (ridgekit-tools), each
# with a machine-readable copyright file and the Debian changelog, stripped,
# with their debugging symbols in -dbgsym packages.
#
# Build them from a tree configured for /usr, so that the library goes to the
# multiarch directory (lib/x86_64-linux-gnu) as GNUInstallDirs gives it:
#   cmake -S . -B build-deb -G Ninja -DCMAKE_INSTALL_PREFIX=/usr
#   cmake --build build-deb && (cd build-deb && cpack)
# scripts/build_packages.sh does this.

# Who the packages name as their maintainer (and who signs the changelog).
set(RIDGEKIT_PACKAGE_MAINTAINER "ridgekit maintainers <maintainers@ridgekit.example>"
  CACHE STRING "Maintainer of the Debian packages: \"Name <address>\"")
if(NOT RIDGEKIT_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "RIDGEKIT_PACKAGE_MAINTAINER wants \"Name <user@host.domain>\", "
                      "not \"${RIDGEKIT_PACKAGE_MAINTAINER}\"")
endif()

# The package version is the first entry of the Debian changelog: the
# project's version and a Debian revision. A new project version needs a new
# entry there.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in RIDGEKIT_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT RIDGEKIT_CHANGELOG_TOP MATCHES "^ridgekit \\(([^)-]+)-([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog.in does not start with \"ridgekit (VERSION-REVISION) \"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog.in starts with version ${CMAKE_MATCH_1}, the project is "
                      "${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
set(RIDGEKIT_DEBIAN_REVISION ${CMAKE_MATCH_2})
set(RIDGEKIT_PACKAGE_VERSION ${PROJECT_VERSION}-${RIDGEKIT_DEBIAN_REVISION})

set(RIDGEKIT_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${RIDGEKIT_PACKAGING_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${RIDGEKIT_PACKAGING_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DPAGE=${RIDGEKIT_PACKAGING_DIR}/changelog
          -P ${CMAKE_CURRENT_LIST_DIR}/write_gzipped.cmake
  DEPENDS ${RIDGEKIT_PACKAGING_DIR}/changelog ${CMAKE_CURRENT_LIST_DIR}/write_gzipped.cmake
  COMMENT "Compressing the Debian changelog" VERBATIM)
add_custom_target(ridgekit_changelog ALL DEPENDS ${RIDGEKIT_PACKAGING_DIR}/changelog.gz)

# The copyright files: the project's for every package; the programs' adds
# the sample finger and the header-only libraries compiled into the tool.
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${RIDGEKIT_PACKAGING_DIR}/copyright @ONLY)
file(READ ${RIDGEKIT_PACKAGING_DIR}/copyright RIDGEKIT_COPYRIGHT)
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright-tools.in RIDGEKIT_COPYRIGHT_TOOLS)
file(WRITE ${RIDGEKIT_PACKAGING_DIR}/copyright-tools.new
  "${RIDGEKIT_COPYRIGHT}${RIDGEKIT_COPYRIGHT_TOOLS}")
configure_file(${RIDGEKIT_PACKAGING_DIR}/copyright-tools.new ${RIDGEKIT_PACKAGING_DIR}/copyright-tools
  COPYONLY)

set(RIDGEKIT_RUNTIME_PACKAGE libridgekit${PROJECT_VERSION_MAJOR})
set(RIDGEKIT_COMPONENTS runtime development programs)
set(RIDGEKIT_PACKAGES ${RIDGEKIT_RUNTIME_PACKAGE} libridgekit-dev ridgekit-tools)
set(RIDGEKIT_COPYRIGHTS copyright copyright copyright-tools)
if(RIDGEKIT_HAVE_PGEXTENSION)
  # The PostgreSQL extension, named as Debian names a server's extensions.
  set(RIDGEKIT_PGEXTENSION_PACKAGE postgresql-${RIDGEKIT_PG_MAJOR}-ridgekit)
  list(APPEND RIDGEKIT_COMPONENTS pgextension)
  list(APPEND RIDGEKIT_PACKAGES ${RIDGEKIT_PGEXTENSION_PACKAGE})
  list(APPEND RIDGEKIT_COPYRIGHTS copyright)
endif()
foreach(component package copyright IN ZIP_LISTS
        RIDGEKIT_COMPONENTS RIDGEKIT_PACKAGES RIDGEKIT_COPYRIGHTS)
  install(FILES ${RIDGEKIT_PACKAGING_DIR}/${copyright} RENAME copyright
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  install(FILES ${RIDGEKIT_PACKAGING_DIR}/changelog.gz RENAME changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ridgekit)
set(CPACK_PACKAGE_VENDOR "The ridgekit Authors")
set(CPACK_PACKAGE_CONTACT "${RIDGEKIT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description starts with its own synopsis. CPack puts the
# project's summary before it unless the summary is CPack's default, so the
# default it is.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${RIDGEKIT_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${RIDGEKIT_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RIDGEKIT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# Dependencies from the libraries the programs and the library link
# (dpkg-shlibdeps), so that a new link is picked up by itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped binaries; their debugging symbols in <package>-dbgsym (.ddeb).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${RIDGEKIT_RUNTIME_PACKAGE})
# A shlibs file (libridgekit 1 libridgekit1 (>= 1.2.0-1)) for the packages
# that link the library, and the ldconfig trigger. CPack would also write
# maintainer scripts that call ldconfig; packaging/finish_packages.cmake
# takes them out again (the trigger does their work) and mends the -dbgsym
# packages.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/finish_packages.cmake)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "fingerprint capture, extraction, enrollment and matching library
libridgekit samples a fingerprint reader (the image file input.bmp in the
working directory), detects a finger lying still, extracts up to 30 minutiae
into a 256-byte feature code, enrolls a finger from several codes and
matches a fresh code against an enrolled one. Its identification engine
searches many enrolled codes at once, on every core.

This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libridgekit-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${RIDGEKIT_RUNTIME_PACKAGE} (= ${RIDGEKIT_PACKAGE_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "fingerprint library ridgekit - development files
libridgekit samples a fingerprint reader, extracts minutiae into feature
codes, enrolls fingers and matches and identifies them.

This package holds the public header ridgekit.h, the CMake package
(find_package(ridgekit)) and the pkg-config file.")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ridgekit-tools)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS
  "${RIDGEKIT_RUNTIME_PACKAGE} (= ${RIDGEKIT_PACKAGE_VERSION}), libqt6sql6-sqlite, fonts-wqy-zenhei")
# Qt loads its SQL drivers as plugins, which dpkg-shlibdeps cannot see: the
# desk on db1.mdb needs the SQLite driver above, a desk on a PostgreSQL
# store (several desks on one server) the PostgreSQL driver. Most sites
# want it, but a desk alone does not, so it is recommended (apt installs it
# unless told not to).
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION
  "fingerprint desk program and command-line tool of ridgekit
printdesk, a Qt desktop program, enrolls people with a fingerprint and
their details into a database (a file, or a PostgreSQL server that several
desks share), identifies a finger against the stored records, deletes and
browses them. The command-line tool ridgekit converts
images to the reader's format, extracts, enrolls, matches and identifies
fingers and evaluates accuracy over a set of images.")

if(RIDGEKIT_HAVE_PGEXTENSION)
  set(CPACK_DEBIAN_PGEXTENSION_PACKAGE_NAME ${RIDGEKIT_PGEXTENSION_PACKAGE})
  set(CPACK_DEBIAN_PGEXTENSION_PACKAGE_SECTION database)
  # The module links libridgekit, which the tree built: dpkg-shlibdeps finds
  # it there (the dependency on it is the one named below).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/ridgekit)
  set(CPACK_DEBIAN_PGEXTENSION_PACKAGE_DEPENDS
    "${RIDGEKIT_RUNTIME_PACKAGE} (= ${RIDGEKIT_PACKAGE_VERSION}), postgresql-${RIDGEKIT_PG_MAJOR}")
  set(CPACK_COMPONENT_PGEXTENSION_DESCRIPTION
    "fingerprint comparisons of ridgekit for PostgreSQL ${RIDGEKIT_PG_MAJOR}
The extension ridgekit compares the fingerprint codes and templates a
record store keeps on a PostgreSQL server where they are stored:
fp_score, fp_match and fp_template_score as SQL functions, and the
identification engine's first, best and top searches over the store's
tables, on the server's parallel workers or, through postgres_fdw, on
several servers at once.")
endif()

# The packages are right only for a tree that installs into /usr.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/check_prefix.cmake)
set(CPACK_RIDGEKIT_CONFIGURED_PREFIX "${CMAKE_INSTALL_PREFIX}")

include(CPack)

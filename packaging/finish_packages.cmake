# Run by cpack after the packages are built (CPACK_POST_BUILD_SCRIPTS); puts
# right what CPack 3.25 gets wrong for Debian, and builds a package it
# changes again with dpkg-deb:
# - a package with a shared library in /usr/lib gets a postinst and a postrm
#   that only call ldconfig; the package's ldconfig trigger does that work,
#   so such scripts are taken out (scripts that do anything else are kept);
# - the md5sums of a -dbgsym package name the files by their paths in CPack's
#   staging tree: they are written again, relative to the root, and its
#   files are made read-only data (0644);
# - a -dbgsym package has no copyright file or changelog: its documentation
#   directory becomes a link to that of the package it belongs to (on which
#   it depends), as Debian's own -dbgsym packages have it;
# - Installed-Size counts a symbolic link as the file it points to (the
#   library twice): it is counted again as dpkg-gencontrol counts it, files
#   in KiB rounded up, 1 KiB for every directory and link.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.d?deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package} failed")
  endif()
  set(changed FALSE)

  foreach(script postinst postrm)
    if(NOT EXISTS ${tree}/DEBIAN/${script})
      continue()
    endif()
    file(STRINGS ${tree}/DEBIAN/${script} lines)
    # Every line one of CPack's: the shell, set -e, the test of $1, ldconfig.
    list(FILTER lines EXCLUDE REGEX
      "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi|[ \t]*)$")
    if(lines STREQUAL "")
      file(REMOVE ${tree}/DEBIAN/${script})
      set(changed TRUE)
    endif()
  endforeach()

  file(STRINGS ${tree}/DEBIAN/control name REGEX "^Package: ")
  string(REGEX REPLACE "^Package: " "" name "${name}")
  if(name MATCHES "^(.+)-dbgsym$")
    set(parent ${CMAKE_MATCH_1})
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${tree} ${tree}/usr/*)
    list(SORT files)
    set(md5sums "")
    foreach(file IN LISTS files)
      file(MD5 ${tree}/${file} sum)
      string(APPEND md5sums "${sum}  ${file}\n")
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
    # Debugging symbols are data, not programs.
    list(TRANSFORM files PREPEND ${tree}/ OUTPUT_VARIABLE paths)
    file(CHMOD ${paths} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${parent} ${tree}/usr/share/doc/${name} SYMBOLIC)
    set(changed TRUE)
  endif()

  # Installed-Size as dpkg-gencontrol counts it.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
  list(FILTER entries EXCLUDE REGEX "^DEBIAN(/|$)")
  set(size 1)
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${tree}/${entry} OR IS_DIRECTORY ${tree}/${entry})
      math(EXPR size "${size} + 1")
    else()
      file(SIZE ${tree}/${entry} bytes)
      math(EXPR size "${size} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ ${tree}/DEBIAN/control control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" fixed "${control}")
  if(NOT fixed STREQUAL control)
    file(WRITE ${tree}/DEBIAN/control "${fixed}")
    set(changed TRUE)
  endif()

  if(changed)
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${package}
                    OUTPUT_QUIET RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --build ${tree} failed")
    endif()
    message(STATUS "${package}: finished for Debian")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()

# Checks that includes run one way, from the programs down to the library:
# every #include "..." of a room's code names a header of the room itself or
# of a room it stands on, as the table below says. A test program (a file
# *_test.cpp, or one in a folder named testing or tools) may drive the whole
# program it belongs to (a desk test drives the real window), but no other
# program, and it may use the shared test helpers.
#
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
#
# Prints every include that climbs and fails when there is one.

# Each room, and the rooms whose headers it may include besides its own. A
# file belongs to the longest room that holds it; a room named here covers
# its subfolders too. The library's older folders are one room here (its
# public header and its test helpers named apart, for the rooms above it);
# the whole-finger templates and their interchange records stand apart, on
# the code extraction's stages and the internal result codes only.
set(ROOMS
  "ridgekit: ridgekit"
  "ridgekit/interface: ridgekit"
  "ridgekit/testing: ridgekit"
  "ridgekit/extract: ridgekit"
  "ridgekit/interchange:"
  "ridgekit/template: ridgekit/extract ridgekit/interface"
  "ridgekit/compare: ridgekit/interface"
  "imaging:"
  "readerbridge: imaging ridgekit/interface"
  "casefold:"
  "recordstore:"
  "testing/postgres:"
  "pgextension: ridgekit/interface recordstore"
  "tool/cli: imaging ridgekit"
  "tool/records: ridgekit"
  "tool/library: tool/cli imaging ridgekit"
  "tool/eval: tool/library tool/cli imaging ridgekit"
  "tool/store: tool/library tool/cli imaging recordstore casefold ridgekit"
  "tool/commands: tool/eval tool/store tool/records tool/library tool/cli readerbridge imaging recordstore casefold ridgekit"
  "tool: tool readerbridge imaging recordstore casefold ridgekit"
  "printdesk/library: ridgekit/interface"
  "printdesk/store: printdesk/library printdesk/folder recordstore casefold"
  "printdesk/state: printdesk/library"
  "printdesk/reader: printdesk/state printdesk/library printdesk/folder"
  "printdesk/window: printdesk/reader printdesk/state printdesk/store printdesk/library printdesk/folder"
  "printdesk/commands: printdesk/window printdesk/reader printdesk/state printdesk/store printdesk/library printdesk/folder ridgekit/interface"
  "printdesk/folder:"
  "printdesk: printdesk recordstore casefold ridgekit/interface")
# What every test program may use as well.
set(TEST_HELPERS ridgekit/testing testing/postgres)
# Where an include is looked for after the including file's own folder and
# its program's root: the include folders of the rooms below the programs.
set(INCLUDE_ROOTS ridgekit ridgekit/interface imaging readerbridge casefold recordstore
  testing/postgres)

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P check_layers.cmake")
endif()

set(room_names "")
foreach(entry IN LISTS ROOMS)
  string(REGEX REPLACE ":.*" "" name "${entry}")
  string(REGEX REPLACE "^[^:]*:" "" allowed "${entry}")
  string(STRIP "${allowed}" allowed)
  string(REPLACE " " ";" allowed "${allowed}")
  string(REPLACE "/" "_" key "${name}")
  set(ALLOWED_${key} "${allowed}")
  list(APPEND room_names "${name}")
endforeach()

# The longest room name that holds `path` (relative to SOURCE_DIR), or "".
function(room_of path out)
  set(best "")
  string(LENGTH "" best_length)
  foreach(name IN LISTS room_names)
    string(LENGTH "${name}" length)
    string(FIND "${path}" "${name}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best "${name}")
      set(best_length ${length})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# True when room `target` is `allowed` or lies inside it.
function(covered target allowed out)
  set(result FALSE)
  foreach(entry IN LISTS allowed)
    if(target STREQUAL entry)
      set(result TRUE)
    else()
      string(FIND "${target}" "${entry}/" at)
      if(at EQUAL 0)
        set(result TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

set(sources "")
foreach(top IN ITEMS ridgekit imaging readerbridge casefold recordstore testing tool printdesk)
  file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}"
    "${SOURCE_DIR}/${top}/*.cpp" "${SOURCE_DIR}/${top}/*.h" "${SOURCE_DIR}/${top}/*.c")
  list(APPEND sources ${found})
endforeach()
set(climbs 0)
set(checked 0)
foreach(source IN LISTS sources)
  room_of("${source}" room)
  if(room STREQUAL "")
    continue()
  endif()
  string(REPLACE "/" "_" key "${room}")
  set(allowed ${ALLOWED_${key}})
  string(REGEX REPLACE "/.*" "" program "${source}")
  set(is_test FALSE)
  if(source MATCHES "_test\\.cpp$" OR source MATCHES "(^|/)(testing|tools)/")
    set(is_test TRUE)
    string(REPLACE "/" "_" program_key "${program}")
    list(APPEND allowed ${program} ${ALLOWED_${program_key}} ${TEST_HELPERS})
  endif()
  get_filename_component(folder "${source}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" header "${line}")
    set(found "")
    foreach(root IN ITEMS "${folder}" "${program}" ${INCLUDE_ROOTS})
      if(EXISTS "${SOURCE_DIR}/${root}/${header}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${root}/${header}")
        file(RELATIVE_PATH found "${SOURCE_DIR}" "${SOURCE_DIR}/${root}/${header}")
        break()
      endif()
    endforeach()
    if(found STREQUAL "")
      continue()  # a system or generated header
    endif()
    math(EXPR checked "${checked} + 1")
    room_of("${found}" target)
    if(target STREQUAL room OR target STREQUAL "")
      continue()
    endif()
    covered("${target}" "${allowed}" ok)
    if(NOT ok)
      message("${source}: includes ${found}, of ${target}, which ${room} may not use")
      math(EXPR climbs "${climbs} + 1")
    endif()
  endforeach()
endforeach()

if(climbs GREATER 0)
  message(FATAL_ERROR "${climbs} includes climb (of ${checked} checked)")
endif()
message("includes run one way: ${checked} checked")

# Checks that every link of the README and of the pages in docs/ resolves: a
# link to a file names a file or folder of the tree, and a link to a heading
# (page.md#heading, or #heading within the page) names a heading that the page
# has, as a Markdown renderer makes its anchor (lower case, punctuation
# dropped, spaces as hyphens). Links to web addresses are not followed.
#
#   cmake -DSOURCE_DIR=<tree> -P check_links.cmake
#
# Prints every link that does not resolve and fails when there is one.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P check_links.cmake")
endif()

# The anchors of the headings of a Markdown file, outside code blocks.
function(heading_anchors file out)
  file(STRINGS "${file}" lines)
  set(anchors "")
  set(in_code FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^```")
      if(in_code)
        set(in_code FALSE)
      else()
        set(in_code TRUE)
      endif()
      continue()
    endif()
    if(in_code OR NOT line MATCHES "^#+ ")
      continue()
    endif()
    string(REGEX REPLACE "^#+ +" "" title "${line}")
    string(TOLOWER "${title}" anchor)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" anchor "${anchor}")
    string(REPLACE " " "-" anchor "${anchor}")
    list(APPEND anchors "${anchor}")
  endforeach()
  set(${out} "${anchors}" PARENT_SCOPE)
endfunction()

file(GLOB pages RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/README.md" "${SOURCE_DIR}/docs/*.md")
set(broken 0)
set(checked 0)
foreach(page IN LISTS pages)
  get_filename_component(folder "${SOURCE_DIR}/${page}" DIRECTORY)
  file(READ "${SOURCE_DIR}/${page}" text)
  # Code spans and blocks hold no links.
  string(REGEX REPLACE "```[^`]*```" "" text "${text}")
  string(REGEX REPLACE "`[^`\n]*`" "" text "${text}")
  # Whole links, "[text](target)": a list element with an opening bracket for
  # each closing one, as CMake's lists want them.
  string(REGEX MATCHALL "\\[[^]\n]*\\]\\([^)\n]+\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\[[^]]*\\]\\(([^)]+)\\)$" "\\1" target "${link}")
    string(REGEX REPLACE " +\"[^\"]*\"$" "" target "${target}")  # a title after the address
    if(target MATCHES "^[a-z]+:")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    set(anchor "")
    if(target MATCHES "#")
      string(REGEX REPLACE "^[^#]*#" "" anchor "${target}")
      string(REGEX REPLACE "#.*$" "" target "${target}")
    endif()
    if(target STREQUAL "")
      set(path "${SOURCE_DIR}/${page}")
    else()
      set(path "${folder}/${target}")
    endif()
    if(NOT EXISTS "${path}")
      message("${page}: ${target} does not exist")
      math(EXPR broken "${broken} + 1")
      continue()
    endif()
    if(NOT anchor STREQUAL "")
      heading_anchors("${path}" anchors)
      if(NOT anchor IN_LIST anchors)
        message("${page}: ${target}#${anchor} names no heading")
        math(EXPR broken "${broken} + 1")
      endif()
    endif()
  endforeach()
endforeach()

if(broken GREATER 0)
  message(FATAL_ERROR "${broken} links do not resolve (of ${checked} checked)")
endif()
message("every link resolves: ${checked} checked")

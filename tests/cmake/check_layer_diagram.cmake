# SPDX-License-Identifier: GPL-3.0-or-later
# Compares the layer diagram of ARCHITECTURE.md (the text between its two
# markers) with the one the configure step drew from the link lines
# (tests/cmake/layer_diagram.cmake); with -DUPDATE=1 writes the drawn one in
# its place. Run with -DDOC=<ARCHITECTURE.md> -DDRAWN=<drawn block>
# -DWORK=<a folder for the comparison's files> -DREWRITE=<the command to tell>.
set(begin_marker "<!-- layer diagram: drawn from the CMake link lines, do not edit by hand -->\n")
set(end_marker "<!-- end of layer diagram -->")

file(READ "${DOC}" doc)
file(READ "${DRAWN}" drawn)
string(FIND "${doc}" "${begin_marker}" begin)
string(FIND "${doc}" "${end_marker}" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${DOC} has no layer diagram between the lines\n  ${begin_marker}and\n  ${end_marker}")
endif()
string(LENGTH "${begin_marker}" marker_length)
math(EXPR block_start "${begin} + ${marker_length}")
math(EXPR block_length "${end} - ${block_start}")
string(SUBSTRING "${doc}" ${block_start} ${block_length} written)

if(UPDATE)
  if(written STREQUAL drawn)
    message(STATUS "The layer diagram of ${DOC} is up to date")
    return()
  endif()
  string(SUBSTRING "${doc}" 0 ${block_start} head)
  string(SUBSTRING "${doc}" ${end} -1 tail)
  # The temporary file and the rename, so an interrupted run leaves the old page.
  file(WRITE "${DOC}.tmp" "${head}${drawn}${tail}")
  file(RENAME "${DOC}.tmp" "${DOC}")
  message(STATUS "Rewrote the layer diagram of ${DOC}")
  return()
endif()

if(written STREQUAL drawn)
  return()
endif()
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/layer-diagram-written.txt" "${written}")
file(WRITE "${WORK}/layer-diagram-drawn.txt" "${drawn}")
find_program(DIFF diff)
set(difference "")
if(DIFF)
  execute_process(COMMAND ${DIFF} -u --label ARCHITECTURE.md --label "the link lines"
    "${WORK}/layer-diagram-written.txt" "${WORK}/layer-diagram-drawn.txt" OUTPUT_VARIABLE difference)
else()
  set(difference "ARCHITECTURE.md has:\n${written}\nthe link lines give:\n${drawn}")
endif()
# A plain message keeps the lines as they are; FATAL_ERROR would re-flow them.
message("The layer diagram of ARCHITECTURE.md is not what the CMake link lines give:\n${difference}")
message(FATAL_ERROR "Rewrite it with: ${REWRITE}")

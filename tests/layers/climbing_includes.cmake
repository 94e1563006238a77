# SPDX-License-Identifier: GPL-3.0-or-later
# Fails on any #include "../…" in the system's sources and tests: the layer
# checks see only what a target's include folders give, and a relative climb
# goes around them.
set(folders platform engine masking acquisition app tools tests bench)
set(found "")
foreach(folder ${folders})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.c)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][.][.]/")
    foreach(line ${lines})
      file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
      string(APPEND found "\n  ${relative}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of their folder:${found}")
endif()

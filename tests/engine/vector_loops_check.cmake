# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles each engine source that marks a loop "// vector loop" with the
# compiler's vectorisation report and fails unless every marked loop is
# reported vectorised with 32-byte (AVX2) vectors.
# In: COMPILER, SOURCE_DIR, INCLUDES (;-list), FLAGS (;-list).
file(GLOB sources ${SOURCE_DIR}/engine/*.cpp)
set(failures "")
set(checked 0)
foreach(source ${sources})
  # Line numbers of the marks (file(STRINGS) would skip the empty lines).
  execute_process(COMMAND grep -n "// vector loop" ${source} OUTPUT_VARIABLE found)
  string(REGEX MATCHALL "(^|\n)[0-9]+:" numbers "${found}")
  set(marked "")
  foreach(number ${numbers})
    string(REGEX REPLACE "[^0-9]" "" number "${number}")
    list(APPEND marked ${number})
  endforeach()
  if(NOT marked)
    continue()
  endif()
  set(includeFlags "")
  foreach(dir ${INCLUDES})
    list(APPEND includeFlags "-I${dir}")
  endforeach()
  execute_process(
    COMMAND ${COMPILER} ${FLAGS} -std=c++20 -ffp-contract=off -fopt-info-vec-optimized ${includeFlags}
            -c ${source} -o /dev/null
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE report)
  if(NOT result EQUAL 0)
    string(APPEND failures "${source}: does not compile\n${report}\n")
    continue()
  endif()
  get_filename_component(name ${source} NAME)
  foreach(n ${marked})
    math(EXPR checked "${checked} + 1")
    string(REGEX MATCH "${name}:${n}:[0-9]+: optimized: loop vectorized using 32 byte vectors" hit "${report}")
    if(NOT hit)
      string(APPEND failures "engine/${name}:${n}: a marked loop is not vectorised for AVX2\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${checked} marked loops vectorised")

# SPDX-License-Identifier: GPL-3.0-or-later
# A layer's headers are included as "<folder>/<file>.h" from the repository
# root. The root itself is no include folder: each layer target gets one of its
# own in the build tree holding a link to its source folder, PUBLIC, so only
# the targets that link a layer find its headers, and an include of a higher
# layer fails to build.
function(softlune_layer_headers target)  # folders or single headers
  set(dir ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${dir}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()

# Parsing the standard library is most of a file's compile time here, so a
# target of many files precompiles the standard headers most of them include,
# with the third-party headers it names, once for all its files (when
# SOFTLUNE_PCH is on). PRIVATE: a target that links it builds its own.
set(SOFTLUNE_PCH_STANDARD <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <sstream> <string>
  <string_view> <thread> <vector>)
function(softlune_precompile target)  # the target's third-party headers
  if(SOFTLUNE_PCH)
    target_precompile_headers(${target} PRIVATE ${SOFTLUNE_PCH_STANDARD} ${ARGN})
  endif()
endfunction()

# The engine's and masking's arithmetic is taken literally: no contraction of
# a*b+c into a fused multiply-add, no fast-math. PUBLIC through the layers
# whose headers carry inline arithmetic, so their users compile it alike.
add_library(softlune_arithmetic INTERFACE)
target_compile_options(softlune_arithmetic INTERFACE -ffp-contract=off -fno-fast-math)

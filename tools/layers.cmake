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

# The engine's and masking's arithmetic is taken literally: no contraction of
# a*b+c into a fused multiply-add, no fast-math. PUBLIC through the layers
# whose headers carry inline arithmetic, so their users compile it alike.
add_library(softlune_arithmetic INTERFACE)
target_compile_options(softlune_arithmetic INTERFACE -ffp-contract=off -fno-fast-math)

# SPDX-License-Identifier: GPL-3.0-or-later
# A CTest test per GoogleTest suite, not per test: a test program loads the
# OpenCV codec and video stacks, over a hundred shared libraries, which costs
# a third of a second (most of a second under the sanitizers), more than most
# tests take. The suites are listed when ctest starts, so a rebuilt
# program's new suites show without a CMake run.
#   softlune_gtest_suites(target [TIMEOUT seconds] [RESOURCE_LOCK name] [ENVIRONMENT VAR=value ...])
# RESOURCE_LOCK: the program's suites run one at a time, and apart from
# every other test that holds the same lock.
set(SOFTLUNE_LIST_SUITES ${CMAKE_CURRENT_LIST_DIR}/list_suites.cmake)
function(softlune_gtest_suites target)
  cmake_parse_arguments(arg "" "TIMEOUT;RESOURCE_LOCK" "ENVIRONMENT" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
"set(program [==[$<TARGET_FILE:${target}>]==])
set(program_name ${target})
set(environment [==[${arg_ENVIRONMENT}]==])
set(timeout ${arg_TIMEOUT})
set(resource_lock [==[${arg_RESOURCE_LOCK}]==])
include([==[${SOFTLUNE_LIST_SUITES}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

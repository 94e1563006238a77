# SPDX-License-Identifier: GPL-3.0-or-later
# Run by ctest at its start, with program, program_name, environment,
# timeout and resource_lock set: adds a test per suite the program lists.
if(NOT EXISTS "${program}")
  add_test(${program_name}_NOT_BUILT ${CMAKE_COMMAND} -E false)
  set_tests_properties(${program_name}_NOT_BUILT PROPERTIES LABELS ${program_name})
  return()
endif()
execute_process(COMMAND "${program}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(WARNING "${program_name}: listing its tests failed (${status}): ${errors}")
  add_test(${program_name}_LISTING_FAILED "${program}" --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line is flush left and ends in a dot, a typed suite's with a
  # comment after it; its tests are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    add_test(${suite} "${program}" --gtest_filter=${suite}.*)
    # A suite whose tests all skipped exits 77 (tests/support/test_main.cpp);
    # one with a failure fails whatever else it printed. The label is the
    # program, so a run can take one program's suites (ctest -L test_engine).
    set_tests_properties(${suite} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout}
      SKIP_RETURN_CODE 77 LABELS ${program_name})
    if(resource_lock)
      set_tests_properties(${suite} PROPERTIES RESOURCE_LOCK ${resource_lock})
    endif()
  endif()
endforeach()

# Run by ctest as it starts (test_layout.cmake): asks the test program for its heavy tests and
# writes the program's entries to LAYOUT_FILE.
function(tarnell_write_test_layout)
  cmake_parse_arguments(ARG "" "NAME;PROGRAM;LAYOUT_FILE;SHARDS;RESULTS_DIR" "ENVIRONMENT" ${ARGN})

  # The program prints its heavy tests and ends before running any (support/heavy_tests.cpp); the
  # filter leaves it nothing to run should it not know the variable. ctest's own environment is
  # put back afterwards: its tests inherit it.
  set(changed TARNELL_LIST_HEAVY_TESTS)
  set(ENV{TARNELL_LIST_HEAVY_TESTS} 1)
  foreach(setting IN LISTS ARG_ENVIRONMENT)
    string(REGEX MATCH "^[^=]+" variable "${setting}")
    string(LENGTH "${variable}=" skip)
    string(SUBSTRING "${setting}" ${skip} -1 value)
    if(DEFINED ENV{${variable}})
      set(saved_${variable} "$ENV{${variable}}")
    endif()
    list(APPEND changed ${variable})
    set(ENV{${variable}} "${value}")
  endforeach()
  execute_process(COMMAND "${ARG_PROGRAM}" --gtest_filter=-* OUTPUT_VARIABLE listed ERROR_VARIABLE errors RESULT_VARIABLE status
                  TIMEOUT 600)
  foreach(variable IN LISTS changed)
    if(DEFINED saved_${variable})
      set(ENV{${variable}} "${saved_${variable}}")
    else()
      unset(ENV{${variable}})
    endif()
  endforeach()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAM} could not list its heavy tests (${status}):\n${listed}\n${errors}")
  endif()

  string(REPLACE ";" "\\;" listed "${listed}")
  string(REPLACE "\n" ";" lines "${listed}")
  set(heavy "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^heavy test: ([A-Za-z0-9_]+\\.[A-Za-z0-9_]+)$")
      list(APPEND heavy "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT heavy)

  set(script "")
  set(environment "")
  foreach(setting IN LISTS ARG_ENVIRONMENT)
    string(APPEND environment ";${setting}")
  endforeach()
  if(ARG_SHARDS GREATER 0)
    # The shards run every test but the heavy ones.
    set(others "")
    if(heavy)
      list(JOIN heavy ":" joined)
      set(others ";GTEST_FILTER=-${joined}")
    endif()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      set(entry "${ARG_NAME}.shard${shard}")
      string(APPEND script
        "add_test([==[${entry}]==] [==[${ARG_PROGRAM}]==])\n"
        "set_tests_properties([==[${entry}]==] PROPERTIES ENVIRONMENT [==[GTEST_TOTAL_SHARDS=${ARG_SHARDS};"
        "GTEST_SHARD_INDEX=${shard}${others};GTEST_OUTPUT=xml:${ARG_RESULTS_DIR}/${entry}.xml${environment}]==])\n")
    endforeach()
    foreach(test IN LISTS heavy)
      set(entry "${ARG_NAME}.${test}")
      string(APPEND script
        "add_test([==[${entry}]==] [==[${ARG_PROGRAM}]==] [==[--gtest_filter=${test}]==])\n"
        "set_tests_properties([==[${entry}]==] PROPERTIES COST 1000 ENVIRONMENT "
        "[==[GTEST_OUTPUT=xml:${ARG_RESULTS_DIR}/${entry}.xml${environment}]==])\n")
    endforeach()
  else()
    # Every test is an entry already (gtest_discover_tests, named Suite.Name).
    foreach(test IN LISTS heavy)
      string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES COST 1000)\n")
    endforeach()
  endif()
  file(WRITE "${ARG_LAYOUT_FILE}" "${script}")
endfunction()

# How ctest runs a test program's tests. Heavy tests (marked TARNELL_HEAVY_TEST in their source,
# support/heavy_test.h) are each a ctest entry of their own with a COST, so ctest starts them first
# and spreads them over the cores, and its limit for an entry applies to one heavy test, never to
# a sum of them. Every other test needs no mark and no edit here.
#
#   tarnell_test_layout(<target> SHARDS <n> [ENVIRONMENT var=value...])
#     the program's other tests run in <n> entries <target>.shard<i>, each a share of them (the
#     framework's sharding) in one process: an instrumented program pays a quarter of a second
#     only to start, which a thousand one-test processes would pay a thousand times. The tests of
#     a shard share one process, so a test leaves no process-wide state behind (the alert
#     presenter, the document controller, the main-thread poster) that another needs. The heavy
#     tests are the entries <target>.<Suite>.<Name>.
#   tarnell_test_layout(<target> [ENVIRONMENT var=value...])
#     after gtest_discover_tests, which makes every test an entry of its own: the heavy ones get
#     their COST.
#
# The layout is read from the program when ctest starts and the program is newer than the layout
# last written (as gtest_discover_tests does in its PRE_TEST mode), so a new heavy test needs only
# its mark. Each entry writes the framework's XML report into build/test-results/, where
# scripts/test-times reads every test's duration.
set(TARNELL_TEST_LAYOUT_WRITER ${CMAKE_CURRENT_LIST_DIR}/test_layout_write.cmake)
set(TARNELL_TEST_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)

function(tarnell_test_layout target)
  cmake_parse_arguments(ARG "" "SHARDS" "ENVIRONMENT" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 0)
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_layout")
  string(CONCAT content
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  if(NOT EXISTS [==[${base}_tests.cmake]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:${target}>]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN [==[${TARNELL_TEST_LAYOUT_WRITER}]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include([==[${TARNELL_TEST_LAYOUT_WRITER}]==])\n"
    "    tarnell_write_test_layout(\n"
    "      NAME [==[${target}]==]\n"
    "      PROGRAM [==[$<TARGET_FILE:${target}>]==]\n"
    "      LAYOUT_FILE [==[${base}_tests.cmake]==]\n"
    "      SHARDS ${ARG_SHARDS}\n"
    "      RESULTS_DIR [==[${TARNELL_TEST_RESULTS_DIR}]==]\n"
    "      ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\n"
    "  endif()\n"
    "  include([==[${base}_tests.cmake]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

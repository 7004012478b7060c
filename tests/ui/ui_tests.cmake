# Window tests: real widgets offscreen, driven by Qt Test's key and mouse events.
find_package(Qt6 REQUIRED COMPONENTS Test)
file(GLOB ui_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(ui_tests ${ui_test_sources} ${CMAKE_CURRENT_LIST_DIR}/../support/test_time_limit.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../support/heavy_tests.cpp)
target_link_libraries(ui_tests PRIVATE tarnell_ui Qt6::Test GTest::gtest GTest::gmock)
target_compile_definitions(ui_tests PRIVATE QT_NO_KEYWORDS TARNELL_CORPUS_DIR="${TARNELL_CORPUS_DIR}"
                                           TARNELL_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/../fixtures"
                                           TARNELL_FILE_PICKER_PATH="$<TARGET_FILE:TarnellFilePicker>")
tarnell_warnings(ui_tests)
tarnell_uninstrumented(ui_tests)
if(TARNELL_SANITIZE)
  target_compile_definitions(ui_tests PRIVATE TARNELL_LEAK_CHECK=1)
endif()
set_target_properties(ui_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
# Optimised for the reason the other test programs are (tests/CMakeLists.txt): the libraries run
# the test objects' copies of the templates they share with them.
target_compile_options(ui_tests PRIVATE -O1)
add_dependencies(ui_tests tarnell_resources TarnellFilePicker)
# Every window test is an entry of its own (the window code is not instrumented, so a process
# starts quickly); the heavy ones start first (support/test_layout.cmake).
gtest_discover_tests(ui_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 XML_OUTPUT_DIR ${TARNELL_TEST_RESULTS_DIR}
                     PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
tarnell_test_layout(ui_tests ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The program itself under a real X server and window manager, typed into with xdotool: what
# offscreen cannot show, which window the keyboard goes to. Skipped without Xvfb, openbox or
# xdotool (scripts/setup installs them).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND TARGET TarnellLedger)
  add_test(NAME panel_keyboard_x11
           COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/panel_keyboard_x11.py $<TARGET_FILE:TarnellLedger>)
  set_tests_properties(panel_keyboard_x11 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200)
  # A double click on a sheet tab and the Rename Sheet dialog's field; Quit with unsaved work.
  foreach(scenario rename quit)
    add_test(NAME window_keys_x11_${scenario}
             COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/window_keys_x11.py $<TARGET_FILE:TarnellLedger>
                     ${scenario})
    set_tests_properties(window_keys_x11_${scenario} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1200)
  endforeach()
endif()

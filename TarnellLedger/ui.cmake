# tarnell_ui: the window code (folders named `ui`, and platform/qt), and the TarnellLedger
# program. Built once per build type, as a unity build over precompiled Qt headers. In the
# sanitizer build the window code itself is not instrumented (tarnell_uninstrumented): its tests
# run against the instrumented core, which is what the sanitizers are there to check.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Pdf PdfWidgets PrintSupport)

tarnell_sources(UI_CANDIDATES ${CMAKE_CURRENT_SOURCE_DIR})
set(UI_SOURCES)
foreach(source IN LISTS UI_CANDIDATES)
  if((source MATCHES "/ui/" OR source MATCHES "/platform/qt/") AND NOT source MATCHES "/shell/ui/main\\.cpp$")
    list(APPEND UI_SOURCES ${source})
  endif()
endforeach()

# The window's folders are layered as the core's: a `ui` folder includes its own folder and
# lower ones (core or `ui`), in the order of TARNELL_CORE_FOLDERS, whose top is `shell`. An
# include that runs upward stops the configuration, so it never builds.
set(rank 0)
foreach(folder IN LISTS TARNELL_CORE_FOLDERS)
  set(ui_rank_of_${folder} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()
set(ui_upward_includes "")
file(GLOB_RECURSE ui_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/ui/*.h
                                               ${CMAKE_CURRENT_SOURCE_DIR}/platform/qt/*.h)
foreach(text IN LISTS UI_SOURCES ui_headers)
  file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${text})
  string(REGEX REPLACE "/.*" "" owner "${relative}")
  if(NOT DEFINED ui_rank_of_${owner})
    continue()
  endif()
  file(STRINGS ${text} includes REGEX "^#include \"[A-Za-z_-]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([A-Za-z_-]+)/.*" "\\1" target "${line}")
    if(DEFINED ui_rank_of_${target} AND ui_rank_of_${target} GREATER ui_rank_of_${owner})
      string(APPEND ui_upward_includes "\n  ${relative}: ${line}")
    endif()
  endforeach()
endforeach()
if(ui_upward_includes)
  message(FATAL_ERROR "Window code that includes a folder above its own:${ui_upward_includes}")
endif()

add_library(tarnell_ui STATIC ${UI_SOURCES})
target_link_libraries(tarnell_ui PUBLIC tarnell_core Qt6::Widgets Qt6::Gui Qt6::Core Qt6::PdfWidgets Qt6::Pdf
                                        Qt6::PrintSupport)
target_compile_definitions(tarnell_ui PRIVATE
  TARNELL_SHORT_VERSION="${PROJECT_VERSION}"
  QT_NO_KEYWORDS)
set_target_properties(tarnell_ui PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
target_precompile_headers(tarnell_ui PRIVATE
  <QtWidgets/QtWidgets> <QtGui/QtGui> <QtCore/QtCore>)
tarnell_warnings(tarnell_ui)
tarnell_uninstrumented(tarnell_ui)

include(GNUInstallDirs)

# The program and its resources, laid out as when installed: bin/ and share/tarnell-ledger/.
set(TARNELL_RESOURCE_BUILD_DIR "${CMAKE_BINARY_DIR}/share/tarnell-ledger")
add_executable(TarnellLedger ${CMAKE_CURRENT_SOURCE_DIR}/shell/ui/main.cpp)
target_link_libraries(TarnellLedger PRIVATE tarnell_ui)
set_target_properties(TarnellLedger PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin"
                                                INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
tarnell_warnings(TarnellLedger)
tarnell_uninstrumented(TarnellLedger)

# The fonts that stand in for the ones workbooks name: Carlito and Liberation from the Debian
# packages, found through fontconfig and shipped beside the program.
find_program(FC_MATCH fc-match)
set(TARNELL_FONT_FILES)
if(FC_MATCH)
  foreach(pattern IN ITEMS
      "Carlito:style=Regular" "Carlito:style=Bold" "Carlito:style=Italic" "Carlito:style=Bold Italic"
      "Liberation Sans:style=Regular" "Liberation Sans:style=Bold"
      "Liberation Serif:style=Regular" "Liberation Mono:style=Regular")
    execute_process(COMMAND ${FC_MATCH} -f "%{file}" "${pattern}" OUTPUT_VARIABLE font_file
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REGEX MATCH "[^:]+" family "${pattern}")
    get_filename_component(font_name "${font_file}" NAME)
    string(REPLACE " " "" family_compact "${family}")
    if(font_file AND EXISTS "${font_file}" AND font_name MATCHES "^${family_compact}")
      list(APPEND TARNELL_FONT_FILES "${font_file}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES TARNELL_FONT_FILES)
endif()

set(TARNELL_RESOURCE_FILES
  "${CMAKE_CURRENT_SOURCE_DIR}/resources/Quick Start.txt"
  "${CMAKE_CURRENT_SOURCE_DIR}/resources/tarnell-ledger.svg")
set(resource_outputs)
foreach(file IN LISTS TARNELL_RESOURCE_FILES)
  get_filename_component(name "${file}" NAME)
  add_custom_command(OUTPUT "${TARNELL_RESOURCE_BUILD_DIR}/${name}"
                     COMMAND ${CMAKE_COMMAND} -E copy "${file}" "${TARNELL_RESOURCE_BUILD_DIR}/${name}"
                     DEPENDS "${file}" VERBATIM)
  list(APPEND resource_outputs "${TARNELL_RESOURCE_BUILD_DIR}/${name}")
endforeach()
foreach(file IN LISTS TARNELL_FONT_FILES)
  get_filename_component(name "${file}" NAME)
  add_custom_command(OUTPUT "${TARNELL_RESOURCE_BUILD_DIR}/Fonts/${name}"
                     COMMAND ${CMAKE_COMMAND} -E copy "${file}" "${TARNELL_RESOURCE_BUILD_DIR}/Fonts/${name}"
                     DEPENDS "${file}" VERBATIM)
  list(APPEND resource_outputs "${TARNELL_RESOURCE_BUILD_DIR}/Fonts/${name}")
endforeach()
add_custom_target(tarnell_resources DEPENDS ${resource_outputs})
add_dependencies(TarnellLedger tarnell_resources)

# The example workbook as a file, written by the program itself from the workbook it builds.
add_custom_command(OUTPUT "${TARNELL_RESOURCE_BUILD_DIR}/Example.xlsx"
                   COMMAND TarnellLedger "--write-example=${TARNELL_RESOURCE_BUILD_DIR}/Example.xlsx"
                   DEPENDS TarnellLedger VERBATIM)
add_custom_target(tarnell_example_workbook ALL DEPENDS "${TARNELL_RESOURCE_BUILD_DIR}/Example.xlsx")

install(TARGETS TarnellLedger RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tarnell_engine LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${TARNELL_RESOURCE_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnell-ledger)
install(FILES "${TARNELL_RESOURCE_BUILD_DIR}/Example.xlsx" DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnell-ledger)
install(FILES ${TARNELL_FONT_FILES} DESTINATION ${CMAKE_INSTALL_DATADIR}/tarnell-ledger/Fonts)
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/resources/tarnell-ledger.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/resources/tarnell-ledger.svg"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

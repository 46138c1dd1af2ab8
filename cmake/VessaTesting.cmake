# vessa_add_test(NAME <exe> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [GUI]
#                [FIXTURES <ctest fixtures the tests require>] [ENV_CHANGE <NAME=op:value>]
#                [PROCESS_PER_TEST])
# One GoogleTest executable per area, in build/tests/<exe>; ctest runs each GoogleTest suite as one
# test named after the suite (VessaTestSuites.cmake), so `ctest -R '^Suite$'` selects. GUI gives
# the test a QApplication (offscreen unless QT_QPA_PLATFORM says otherwise); otherwise a
# QCoreApplication. PROCESS_PER_TEST gives each test a process of its own (named Suite.Test), for
# tests of the process-wide singletons that must each start from a fresh process.

# Test and benchmark executables link without debug sections unless asked: each one pulls in most of
# the static libraries, so their debug info made a build tree of many gigabytes and slow links.
# Symbol names stay, so a crash still shows a readable backtrace; -DVESSA_TEST_DEBUGINFO=ON for gdb.
option(VESSA_TEST_DEBUGINFO "Keep debug sections in test and benchmark executables" OFF)
function(vessa_lean_link target)
  if(NOT VESSA_TEST_DEBUGINFO)
    target_link_options(${target} PRIVATE -Wl,--strip-debug)
    # The link drops the debug sections anyway: not making them saves a good part of each compile.
    target_compile_options(${target} PRIVATE -g0)
  endif()
endfunction()

function(vessa_add_test)
  cmake_parse_arguments(T "GUI;PROCESS_PER_TEST" "NAME;TIMEOUT;ENV_CHANGE" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  vessa_common_options(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_GUI)
    set(test_main vessa_test_main_gui)
  else()
    set(test_main vessa_test_main_core)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${test_main} GTest::gtest GTest::gmock Qt6::Test)
  vessa_lean_link(${T_NAME})
  set(signature ${T_LIBS})
  if(T_GUI)
    list(APPEND signature GUI)
  endif()
  vessa_speed_target(${T_NAME} test ${signature})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(environment "VESSA_RESOURCES=${CMAKE_BINARY_DIR}/resources" "VESSA_TEST_SKIP_CODE=77")
  set(include_file ${CMAKE_BINARY_DIR}/tests/${T_NAME}_suites_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(VESSA_SUITES_EXE [==[$<TARGET_FILE:${T_NAME}>]==])
set(VESSA_SUITES_TARGET [==[${T_NAME}]==])
set(VESSA_SUITES_PER_TEST ${T_PROCESS_PER_TEST})
set(VESSA_SUITES_INCLUDE [==[${include_file}]==])
set(VESSA_SUITES_CACHE [==[${CMAKE_BINARY_DIR}/tests/${T_NAME}_suites.cmake]==])
set(VESSA_SUITES_WORKDIR [==[${CMAKE_BINARY_DIR}/tests]==])
set(VESSA_SUITES_CMAKE [==[${CMAKE_COMMAND}]==])
set(VESSA_SUITES_LIST_ENV [==[VESSA_RESOURCES=${CMAKE_BINARY_DIR}/resources;QT_QPA_PLATFORM=offscreen]==])
set(VESSA_SUITES_TIMEOUT [==[${T_TIMEOUT}]==])
set(VESSA_SUITES_ENVIRONMENT [==[${environment}]==])
set(VESSA_SUITES_LABELS [==[${T_LABELS}]==])
set(VESSA_SUITES_FIXTURES [==[${T_FIXTURES}]==])
set(VESSA_SUITES_ENV_CHANGE [==[${T_ENV_CHANGE}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/VessaTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  vessa_place_runtime(${T_NAME})
endfunction()

# vessa_add_bench(NAME <exe> SOURCES <files...> [LIBS <targets...>]): built, never run by ctest.
function(vessa_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  vessa_common_options(${B_NAME})
  set_target_properties(${B_NAME} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  vessa_lean_link(${B_NAME})
  vessa_speed_target(${B_NAME} bench ${B_LIBS})
  vessa_place_runtime(${B_NAME})
endfunction()

# vessa_add_tool(NAME <exe> SOURCES <files...> [LIBS <targets...>]): developer programs in build/tools.
function(vessa_add_tool)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  vessa_common_options(${B_NAME})
  set_target_properties(${B_NAME} PROPERTIES AUTOMOC ON RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  vessa_speed_target(${B_NAME} tool ${B_LIBS})
  vessa_place_runtime(${B_NAME})
endfunction()

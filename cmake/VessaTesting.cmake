# vessa_add_test(NAME <exe> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [GUI]
#                [FIXTURES <ctest fixtures the tests require>] [ENV_CHANGE <NAME=op:value>])
# One GoogleTest executable per area, in build/tests/<exe>, each test discovered by ctest
# under its Suite.Name, so `ctest -R '^Suite\.'` selects. GUI gives the test a QApplication
# (offscreen unless QT_QPA_PLATFORM says otherwise); otherwise a QCoreApplication.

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
  cmake_parse_arguments(T "GUI" "NAME;TIMEOUT;ENV_CHANGE" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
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
  set(props TIMEOUT ${T_TIMEOUT} ENVIRONMENT "VESSA_RESOURCES=${CMAKE_BINARY_DIR}/resources")
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_ENV_CHANGE)
    list(APPEND props ENVIRONMENT_MODIFICATION "${T_ENV_CHANGE}")
  endif()
  gtest_discover_tests(${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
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

vessa_add_test(NAME test_main_content GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ContentTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/MainContentTest.cpp
  LIBS vessa_ui)
vessa_add_test(NAME test_launch_checks GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ContentTestSupport.h
    ${CMAKE_CURRENT_LIST_DIR}/LaunchChecksTest.cpp
  LIBS vessa_ui)

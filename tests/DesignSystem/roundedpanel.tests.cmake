vessa_add_test(NAME test_rounded_panel GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RoundedPanelTest.cpp
  LIBS vessa_ui)

vessa_add_test(NAME test_updates GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/UpdateCheckTest.cpp
  LIBS vessa_ui)

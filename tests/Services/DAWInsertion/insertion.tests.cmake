vessa_add_test(NAME test_insertion GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/InsertionFlowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/FakeDesktop.h
  LIBS vessa_ui)

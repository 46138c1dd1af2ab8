vessa_add_test(NAME test_visualize
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AudioVisualProcessorTest.cpp
  LIBS vessa_core)

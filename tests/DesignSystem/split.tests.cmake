vessa_add_test(NAME test_split_fraction GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SplitFractionTest.cpp
  LIBS vessa_ui)

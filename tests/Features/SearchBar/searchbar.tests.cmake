# The search bar's widgets, on real widgets offscreen.
vessa_add_test(NAME test_search_bar GUI
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CriteriaRecorder.h
    ${CMAKE_CURRENT_LIST_DIR}/TextFieldTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QueryPillsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilterItemsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilterBarTest.cpp
  LIBS vessa_ui)

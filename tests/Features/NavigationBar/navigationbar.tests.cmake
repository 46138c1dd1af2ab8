vessa_add_test(NAME test_navigation_bar GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/NavigationBarViewTest.cpp
  LIBS vessa_ui)

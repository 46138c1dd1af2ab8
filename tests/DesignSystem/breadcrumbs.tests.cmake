vessa_add_test(NAME test_shared_breadcrumbs GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/BreadcrumbsViewTest.cpp
  LIBS vessa_ui)

vessa_add_test(NAME test_sidebar_pane GUI
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/SidebarLibraryFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/SidebarStatusViewsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SidebarMenusTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SidebarMotionTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SidebarViewTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SidebarPaintTest.cpp
  LIBS vessa_ui)
vessa_add_test(NAME test_sidebar_paint_2x GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SidebarPaint2xTest.cpp
  LIBS vessa_ui
  ENV_CHANGE "QT_SCALE_FACTOR=set:2")

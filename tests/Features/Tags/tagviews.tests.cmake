# The tag chip, the add-tag popover and the All Tags page on real widgets (offscreen).
vessa_add_test(NAME test_tagviews GUI
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/SidebarLibraryFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/TagStoreFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/TagViewsTest.cpp
  LIBS vessa_ui)

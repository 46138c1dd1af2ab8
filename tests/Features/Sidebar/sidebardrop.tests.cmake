vessa_add_test(NAME test_sidebar_drop
  SOURCES
    ${CMAKE_SOURCE_DIR}/tests/support/SidebarLibraryFixture.h
    ${CMAKE_CURRENT_LIST_DIR}/SidebarDropControllerTest.cpp
  LIBS vessa_core)

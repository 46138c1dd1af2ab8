vessa_add_test(NAME test_bookmark
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BookmarkTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FileSystemIdTest.cpp
  LIBS vessa_core)

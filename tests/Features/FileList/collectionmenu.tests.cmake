vessa_add_test(NAME test_collection_menu GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CollectionMenuItemTest.cpp
  LIBS vessa_ui)

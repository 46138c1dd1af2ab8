vessa_add_test(NAME test_settings_window GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ClipFolderMoveTest.cpp
  LIBS vessa_ui)

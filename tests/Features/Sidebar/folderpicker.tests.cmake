vessa_add_test(NAME test_folder_picker_dialog GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FolderPickerDialogTest.cpp
  LIBS vessa_ui)

vessa_add_test(NAME test_external_editor GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopEntryTest.cpp ${CMAKE_CURRENT_LIST_DIR}/ExternalEditorRegistryTest.cpp
  LIBS vessa_ui)

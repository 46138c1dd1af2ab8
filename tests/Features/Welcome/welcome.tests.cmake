vessa_add_test(NAME test_welcome GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WelcomeFlowTest.cpp ${CMAKE_CURRENT_LIST_DIR}/LegacyImportPageTest.cpp
  LIBS vessa_ui)

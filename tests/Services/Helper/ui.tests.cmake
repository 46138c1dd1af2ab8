vessa_add_test(NAME test_shared_windows GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AppWindowsTest.cpp ${CMAKE_CURRENT_LIST_DIR}/GlobalShortcutStoreTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageBoxAlertPresenterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AlertBoxTest.cpp
  LIBS vessa_ui)

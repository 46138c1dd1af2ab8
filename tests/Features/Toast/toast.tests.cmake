vessa_add_test(NAME test_toast_overlay GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ToastOverlayTest.cpp
  LIBS vessa_ui)

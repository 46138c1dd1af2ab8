# Real X11 key grabs and drags: run under Xvfb in scripts/test's second pass, one at a time.
vessa_add_test(NAME test_shared_x11 GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/GlobalShortcutsX11Test.cpp ${CMAKE_CURRENT_LIST_DIR}/DragOutX11Test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/X11Platform.cpp
  LIBS vessa_ui X11::Xtst
  LABELS x11)

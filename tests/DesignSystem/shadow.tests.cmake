vessa_add_test(NAME test_painted_shadow GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PaintedShadowTest.cpp
  LIBS vessa_ui)

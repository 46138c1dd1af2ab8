vessa_add_test(NAME test_serial_paint GUI
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SerialPaintTest.cpp
  LIBS vessa_ui)

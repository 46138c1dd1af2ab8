vessa_add_test(NAME test_shared_hexcolor
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HexColorTest.cpp
  LIBS vessa_core)

vessa_add_test(NAME test_vecscan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/VectorScanTest.cpp
  LIBS vessa_core)

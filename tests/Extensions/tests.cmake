vessa_add_test(NAME test_extensions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VessaErrorTest.cpp
  LIBS vessa_core)

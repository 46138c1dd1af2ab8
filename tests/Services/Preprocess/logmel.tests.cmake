vessa_add_test(NAME test_logmel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogMelTest.cpp
  LIBS vessa_model)

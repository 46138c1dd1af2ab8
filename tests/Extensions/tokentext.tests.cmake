vessa_add_test(NAME test_token_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/StringTokenTextTest.cpp
  LIBS vessa_core)

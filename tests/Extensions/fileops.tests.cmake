vessa_add_test(NAME test_fileops
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FileOpsTest.cpp
  LIBS vessa_core)

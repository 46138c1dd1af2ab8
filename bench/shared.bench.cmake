vessa_add_bench(NAME shared_pieces
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SharedHelpersBench.cpp
  LIBS vessa_core)
